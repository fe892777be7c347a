// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Tokens.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace service {

// Makes tokens from eight random 32-bit words, 32 bytes written as 43 base64url characters, and
// turns them into the hashes the store looks them up by.
QString newToken() {
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()), sizeof(words));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// No salt is added, so a token gives the same 64 hex digits each time and can be found by
// equality.
QString tokenHash(const QString& token) {
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace service
