// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <optional>

namespace platform::json {

// The JSON string literal for `text`, quotes included. Lone surrogates are kept as \u escapes
// so that no code unit is lost.
QByteArray quoted(QStringView text);

// A JSON array of already-encoded values.
QByteArray array(const QList<QByteArray>& encodedElements);

// Writes one compact JSON object with its keys in the order they are added. QJsonObject
// sorts its keys, so records with a fixed key order are written through this instead.
class ObjectWriter {
public:
    ObjectWriter& add(QLatin1StringView key, qint64 value);
    ObjectWriter& add(QLatin1StringView key, const QString& value);
    ObjectWriter& addNull(QLatin1StringView key);
    // `encoded` must already be valid JSON (an array or object written elsewhere).
    ObjectWriter& addEncoded(QLatin1StringView key, const QByteArray& encoded);

    template <class T> ObjectWriter& addOrNull(QLatin1StringView key, const std::optional<T>& v) {
        return v ? add(key, *v) : addNull(key);
    }
    template <class T>
    ObjectWriter& addIfPresent(QLatin1StringView key, const std::optional<T>& v) {
        return v ? add(key, *v) : *this;
    }

    QByteArray finish() const { return out_ + '}'; }

private:
    void beginMember(QLatin1StringView key);

    QByteArray out_ = "{";
};

} // namespace platform::json
