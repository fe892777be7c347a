// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <concepts>
#include <optional>

namespace platform::json {

// Strict decoding of one JSON value into T. Records take part by providing
// `static std::optional<T> fromJson(const QJsonValue&)`.
template <class T> struct Decoder;

template <class T>
concept Record = requires(const QJsonValue& v) {
    { T::fromJson(v) } -> std::same_as<std::optional<T>>;
};

template <> struct Decoder<bool> {
    static bool decode(const QJsonValue& v, bool& out) {
        if (!v.isBool())
            return false;
        out = v.toBool();
        return true;
    }
};

template <> struct Decoder<QString> {
    static bool decode(const QJsonValue& v, QString& out) {
        if (!v.isString())
            return false;
        out = v.toString();
        return true;
    }
};

template <> struct Decoder<double> {
    static bool decode(const QJsonValue& v, double& out) {
        if (!v.isDouble())
            return false;
        out = v.toDouble();
        return true;
    }
};

// A nested object kept as it is, for payloads whose keys the reader looks up itself.
template <> struct Decoder<QJsonObject> {
    static bool decode(const QJsonValue& v, QJsonObject& out) {
        if (!v.isObject())
            return false;
        out = v.toObject();
        return true;
    }
};

// A whole number that fits 64 bits; 4.5 or 1e30 is the wrong type.
template <> struct Decoder<qint64> {
    static bool decode(const QJsonValue& v, qint64& out) {
        if (!v.isDouble())
            return false;
        const qint64 a = v.toInteger(0);
        const qint64 b = v.toInteger(1);
        if (a != b)
            return false;
        out = a;
        return true;
    }
};

template <Record T> struct Decoder<T> {
    static bool decode(const QJsonValue& v, T& out) {
        std::optional<T> decoded = T::fromJson(v);
        if (!decoded)
            return false;
        out = std::move(*decoded);
        return true;
    }
};

template <class T> struct Decoder<QList<T>> {
    static bool decode(const QJsonValue& v, QList<T>& out) {
        if (!v.isArray())
            return false;
        const QJsonArray array = v.toArray();
        QList<T> items;
        items.reserve(array.size());
        for (const QJsonValue& element : array) {
            T item{};
            if (!Decoder<T>::decode(element, item))
                return false;
            items.append(std::move(item));
        }
        out = std::move(items);
        return true;
    }
};

// Reads the fields of one JSON object by key, in the style of a field table:
//   FieldReader f(value); f.required("id", r.id); f.optional("name", r.name); return f.finish(r);
// Unknown keys are ignored; a missing or null required key, or any value of the wrong
// type, fails the whole record; error() then names the first key that failed.
class FieldReader {
public:
    explicit FieldReader(const QJsonValue& value)
        : object_(value.toObject()), ok_(value.isObject()) {
        if (!ok_)
            error_ = QStringLiteral("not a JSON object");
    }

    template <class T> void required(QLatin1StringView key, T& out) {
        if (!ok_)
            return;
        const QJsonValue v = object_.value(key);
        if (v.isUndefined())
            fail(key, QStringLiteral("is missing"));
        else if (v.isNull())
            fail(key, QStringLiteral("is null"));
        else if (!Decoder<T>::decode(v, out))
            fail(key, QStringLiteral("has the wrong type"));
    }

    template <class T> void optional(QLatin1StringView key, std::optional<T>& out) {
        if (!ok_)
            return;
        const QJsonValue v = object_.value(key);
        if (v.isUndefined() || v.isNull()) {
            out.reset();
            return;
        }
        T decoded{};
        if (!Decoder<T>::decode(v, decoded)) {
            fail(key, QStringLiteral("has the wrong type"));
            return;
        }
        out = std::move(decoded);
    }

    // Records one failure found by the caller's own checks.
    void fail(QLatin1StringView key, const QString& what) {
        if (!ok_)
            return;
        ok_ = false;
        error_ = QStringLiteral("key \"%1\" %2").arg(key, what);
    }

    bool ok() const { return ok_; }
    // Empty while ok().
    const QString& error() const { return error_; }
    const QJsonObject& object() const { return object_; }

    template <class R> std::optional<R> finish(R record) const {
        if (!ok_)
            return std::nullopt;
        return record;
    }

private:
    QJsonObject object_;
    bool ok_;
    QString error_;
};

// Decodes a whole response body as T; nothing when it is not JSON or does not match.
template <class T> std::optional<T> decodeBody(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    const QJsonValue root =
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    T out{};
    if (!Decoder<T>::decode(root, out))
        return std::nullopt;
    return out;
}

} // namespace platform::json
