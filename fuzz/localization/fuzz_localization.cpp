// SPDX-License-Identifier: GPL-3.0-or-later
// The strict record decoder over the localization document against any bytes (see
// RecordWriter.h): a body that is not JSON gives nothing, the document written again by Qt
// reads the same, and a document read, written back key by key, reads back equal. Besides:
// every declared text is found by its key and by its field name, and is the document's
// member of that key; a screen's text is that member or the fallback.

#include "FuzzCheck.h"
#include "RecordWriter.h"
#include "config/LocalizationModel.h"
#include "config/LocalizedTextTable.h"

using fuzzcheck::require;

namespace config {

QJsonValue toJson(const LocalizationListModel& r) {
    fuzzwrite::Writer writer;
    const auto fields = localizedTextFields();
    require(r.texts.size() == qsizetype(fields.size()), "one slot per declared text");
    for (qsizetype i = 0; i < r.texts.size(); ++i) {
        if (fields[i].key)
            writer.optional(fields[i].key, r.texts[i]);
        else
            require(!r.texts[i], "a text without a key is always absent");
    }
    return writer.object;
}

QJsonValue toJson(const LocalizationModel& r) {
    return fuzzwrite::Writer{}
        .optional("status", r.status)
        .optional("lang", r.lang)
        .shared("list", r.list)
        .object;
}

} // namespace config

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<config::LocalizationModel> document =
        fuzzwrite::checkRecord<config::LocalizationModel>(body);
    fuzzwrite::checkRecord<config::LocalizationListModel>(body);
    if (!document || !document->list)
        return 0;
    const QJsonObject members = QJsonDocument::fromJson(body).object().value("list").toObject();
    const auto fields = config::localizedTextFields();
    for (qsizetype i = 0; i < qsizetype(fields.size()); ++i) {
        const config::LocalizedTextField& field = fields[i];
        const std::optional<QString> text = document->list->texts[i];
        require(document->list->byField(QString::fromLatin1(field.field)) == text,
                "a text is found by its field name");
        if (!field.key)
            continue;
        const QString key = QString::fromLatin1(field.key);
        require(document->list->byKey(key) == text, "a text is found by its key");
        const QJsonValue member = members.value(key);
        require(text ==
                    (member.isString() ? std::optional<QString>(member.toString()) : std::nullopt),
                "a text is the member of its key");
        require(config::localizedText(document, key, QStringLiteral("\x01")) ==
                    text.value_or(QStringLiteral("\x01")),
                "a screen's text is the member or the fallback");
    }
    return 0;
}
