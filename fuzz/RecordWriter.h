// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Writes decoded records back as JSON, field by field, for the round-trip checks of the
// record targets (the watch only reads these records; the targets hold the writing side).

#include "FuzzCheck.h"
#include "platform/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace fuzzwrite {

inline QJsonValue toJson(const QString& v) {
    return v;
}
inline QJsonValue toJson(bool v) {
    return v;
}
inline QJsonValue toJson(qint64 v) {
    return QJsonValue(v);
}

// Record targets write `QJsonValue toJson(const Record&)` in the record's own namespace, so
// that the calls below find it by argument-dependent lookup.
template <class T> QJsonValue toJson(const QList<T>& items) {
    QJsonArray array;
    for (const T& item : items)
        array.append(toJson(item));
    return array;
}

// An absent optional field is left out, or written as null when this is set: the readers take
// both as absent.
inline bool nullForAbsent = false;

// One object being written.
struct Writer {
    QJsonObject object;

    template <class T> Writer& required(const char* key, const T& value) {
        object.insert(QLatin1StringView(key), toJson(value));
        return *this;
    }
    template <class T> Writer& optional(const char* key, const std::optional<T>& value) {
        if (value)
            object.insert(QLatin1StringView(key), toJson(*value));
        else if (nullForAbsent)
            object.insert(QLatin1StringView(key), QJsonValue::Null);
        return *this;
    }
    template <class T> Writer& shared(const char* key, const std::shared_ptr<const T>& value) {
        return optional(key, value ? std::optional<T>(*value) : std::nullopt);
    }
};

// The bytes written back as one document, compact or indented.
inline QByteArray document(const QJsonValue& value, bool indented) {
    const QJsonDocument doc =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return doc.toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
}

// The checks of one record type T over a body:
//  - a body that is not JSON gives no record;
//  - the same document written again by Qt, compact or indented, gives the same result;
//  - a record read, written back (absent fields left out or null), reads back equal, both as
//    a value and through its bytes.
template <class T> std::optional<T> checkRecord(const QByteArray& body) {
    using fuzzcheck::require;
    const std::optional<T> decoded = platform::json::decodeBody<T>(body);
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        require(!decoded, "a body that is not JSON gives no record");
    } else {
        const QJsonValue root =
            parsed.isObject() ? QJsonValue(parsed.object()) : QJsonValue(parsed.array());
        for (bool indented : {false, true})
            require(platform::json::decodeBody<T>(document(root, indented)) == decoded,
                    "the document written again by Qt reads the same");
    }
    if (!decoded)
        return decoded;
    for (bool nulls : {false, true}) {
        nullForAbsent = nulls;
        const QJsonValue written = toJson(*decoded);
        require(T::fromJson(written) == decoded, "decode(encode(x)) == x");
        require(platform::json::decodeBody<T>(document(written, nulls)) == decoded,
                "decode(encode(x)) == x through bytes");
    }
    nullForAbsent = false;
    return decoded;
}

} // namespace fuzzwrite
