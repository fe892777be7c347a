// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Documents.h"

#include <QFile>
#include <QJsonDocument>

#include <stdexcept>

namespace service {

namespace {

// The data files are part of the program; a broken one is a build fault, not bad input.
QJsonDocument readData(const QString& name) {
    // The ":/" prefix names a resource linked into the executable, so the lookup does not depend
    // on the working directory.
    QFile file(":/service/" + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing data file " + name.toStdString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Rejects syntax errors alone. A file of the wrong shape, such as an array where an object is
    // expected, passes here and reads as empty through object() or array().
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("bad data file " + name.toStdString() + ": " +
                                 error.errorString().toStdString());
    return document;
}

} // namespace

// Builds the settings in layers: the file's "list", then the quotas, then the token limit, then
// the speech entries. A later insert replaces an earlier one under the same key, so the order
// decides which value clients see. Throws when a data file is absent or does not parse.
Documents::Documents(const QMap<QString, qint64>& quotas, std::optional<qint64> maxToken,
                     bool transcription, bool transcriptionOnDevice,
                     const QStringList& voiceLanguages) {
    QJsonObject settings = readData("settings.json").object();
    QJsonObject list = settings.value("list").toObject();
    for (auto it = quotas.begin(); it != quotas.end(); ++it)
        list.insert(it.key(), it.value());
    if (maxToken)
        list.insert("max_token", *maxToken);
    // Read back after the overrides, so the budget and the published settings agree: an argument
    // of 400 gives 400, and 250 applies when no integer is there.
    maxToken_ = list.value("max_token").toInteger(250);
    list.insert("transcription", transcription);
    // On-device cannot be announced without transcription itself: false with true gives false.
    list.insert("transcription_on_device", transcription && transcriptionOnDevice);
    list.insert("speech_synthesis", QJsonArray::fromStringList(voiceLanguages));
    // toObject() returned a copy, so the edited list has to be put back before serialising.
    settings.insert("list", list);
    settings_ = QJsonDocument(settings).toJson(QJsonDocument::Compact);

    for (const QJsonValue& entry : readData("languages.json").array()) {
        const QJsonObject object = entry.toObject();
        LanguageRecord record{object.value("id").toInteger(), object.value("language").toString(),
                              object.value("code").toString()};
        languages_.insert(record.code, record);
        // A listed language whose localization file is missing throws and stops construction, so
        // both maps hold the same codes.
        localizations_.insert(
            record.code,
            readData("localization/" + record.code + ".json").toJson(QJsonDocument::Compact));
    }
    userSettings_ = readData("user_settings.json").object();
}

std::optional<QByteArray> Documents::localization(const QString& code) const {
    const auto it = localizations_.constFind(code);
    if (it == localizations_.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<LanguageRecord> Documents::language(const QString& code) const {
    const auto it = languages_.constFind(code);
    if (it == languages_.constEnd())
        return std::nullopt;
    return *it;
}

// Gives a record with id 0 and empty strings if the language data has no "en".
LanguageRecord Documents::fallbackLanguage() const {
    return languages_.value("en");
}

} // namespace service
