// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/LocalizationModel.h"

#include "config/LocalizedTextTable.h"
#include "config/SharedRecord.h"

namespace config {

using namespace Qt::StringLiterals;
using platform::json::FieldReader;

namespace {

// Decodes the localization answer and looks texts up in it. The table of declared texts drives
// both: decoding fills slot i from table entry i, and a lookup turns a name into that same index.
// The bounds check makes the table's -1 for an unknown name, and a list with no slots yet, read as
// an absent text.
std::optional<QString> textAt(const LocalizationListModel& list, qsizetype index) {
    if (index < 0 || index >= list.texts.size())
        return std::nullopt;
    return list.texts.at(index);
}

} // namespace

std::optional<QString> LocalizationListModel::byKey(QStringView key) const {
    return textAt(*this, localizedTextIndexOfKey(key));
}

std::optional<QString> LocalizationListModel::byField(QStringView field) const {
    return textAt(*this, localizedTextIndexOfField(field));
}

std::optional<LocalizationListModel> LocalizationListModel::fromJson(const QJsonValue& value) {
    const auto fields = localizedTextFields();
    LocalizationListModel r;
    // Sized up front so that an entry without a key leaves an empty slot and later texts keep
    // their positions.
    r.texts.resize(qsizetype(fields.size()));
    FieldReader f(value);
    for (qsizetype i = 0; i < r.texts.size(); ++i) {
        const LocalizedTextField& field = fields[i];
        if (!field.key)
            continue;
        const QLatin1StringView key(field.key);
        if (field.presence == LocalizedTextField::Presence::Required) {
            QString text;
            f.required(key, text);
            r.texts[i] = std::move(text);
        } else {
            f.optional(key, r.texts[i]);
        }
    }
    return f.finish(std::move(r));
}

std::optional<LocalizationModel> LocalizationModel::fromJson(const QJsonValue& value) {
    LocalizationModel r;
    FieldReader f(value);
    f.optional("status"_L1, r.status);
    f.optional("lang"_L1, r.lang);
    readShared(f, "list"_L1, r.list);
    return f.finish(r);
}

bool LocalizationModel::operator==(const LocalizationModel& other) const {
    // The lists are held by shared pointer, so a defaulted comparison would compare addresses, and
    // reloading equal texts would count as a change.
    return status == other.status && lang == other.lang && sameContents(list, other.list);
}

QString localizedText(const std::optional<LocalizationModel>& model, QStringView key,
                      const QString& fallback) {
    if (!model || !model->list)
        return fallback;
    return model->list->byKey(key).value_or(fallback);
}

} // namespace config
