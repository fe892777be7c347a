// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/FormBody.h"

#include <QStringDecoder>

namespace service {

namespace {

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decodes one key or value, in an order that matters: "+" becomes a blank before the escapes are
// resolved, so "a+b%2Bc" gives "a b+c" and the escaped plus survives.
std::optional<QString> decodeComponent(QByteArray raw) {
    raw.replace('+', ' ');
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%')
            continue;
        // fromPercentEncoding does not report bad escapes, so they are caught here. "%4" fails
        // because its second digit would lie past the end.
        if (i + 2 >= raw.size() || !isHex(raw[i + 1]) || !isHex(raw[i + 2]))
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
    // Stateless makes a character cut off at the end an error instead of keeping it for a later
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() means something only after
    // it.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Builds a new result, so fields decoded before the fault are dropped.
FormFields malformedForm(const QString& error) {
    return {{}, error};
}

} // namespace

std::optional<QString> FormFields::value(const QString& key) const {
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return std::nullopt;
    return *it;
}

FormFields parseFormBody(const QByteArray& body) {
    FormFields fields;
    if (body.isEmpty())
        return fields;
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        // The first "=" separates, so "a=b=c" gives key "a" and value "b=c".
        const qsizetype equals = pair.indexOf('=');
        const std::optional<QString> key = decodeComponent(pair.left(equals));
        const std::optional<QString> value =
            decodeComponent(equals < 0 ? QByteArray() : pair.mid(equals + 1));
        if (!key || !value)
            return malformedForm("malformed form body: bad %-escape or text that is not UTF-8");
        if (key->isEmpty())
            return malformedForm("malformed form body: a field without a name");
        // Compares decoded keys, so "a=1&%61=2" counts as the same field twice.
        if (fields.values.contains(*key))
            return malformedForm("malformed form body: field \"" + *key + "\" given twice");
        fields.values.insert(*key, *value);
    }
    return fields;
}

} // namespace service
