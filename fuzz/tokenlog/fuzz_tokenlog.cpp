// SPDX-License-Identifier: GPL-3.0-or-later
// The token redaction of the sign-in answer's log line against any bytes. Every byte 0x01 of
// the input stands for a secret token text. Checks:
//  - the log line is the fixed line for an empty or non-UTF-8 body, else "Ham Response: " and
//    the redacted body; a text that does not start with an object is left as it is;
//  - when every copy of the secret is inside top-level "token" values, it is in neither the
//    redacted text nor the log line, nor in the redaction of the text cut off just after it;
//  - a JSON object stays valid JSON and reads as the same object with "token" (at the top
//    level only) replaced by the text "<redacted>", and every "device_id" (at any depth) by
//    its fingerprint, or by "<redacted>" when it is not a text.

#include "FuzzCheck.h"
#include "account/AnswerLog.h"
#include "platform/Diagnostics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

using fuzzcheck::require;

namespace {

const QString secret = QStringLiteral("Zq7SeCrEt7qZ");

bool startsWithObject(const QString& text) {
    for (QChar c : text) {
        if (c == u'{')
            return true;
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    }
    return false;
}

// True when the secret is only in top-level "token" values: every copy of it in the text is
// in the token the object keeps (a repeated member name would hide another copy), and with
// another text in its place, the object less its token reads the same.
bool onlyInTokenValues(const QByteArray& body, QJsonObject object) {
    if (body.count(secret.toUtf8()) !=
        object.value(QStringLiteral("token")).toString().count(secret))
        return false;
    QByteArray other = body;
    other.replace(secret.toUtf8(), QByteArrayLiteral("Xy5OtHeR5yX"));
    const QJsonDocument otherDocument = QJsonDocument::fromJson(other);
    QJsonObject otherObject = otherDocument.object();
    object.remove(QStringLiteral("token"));
    otherObject.remove(QStringLiteral("token"));
    return otherDocument.isObject() && object == otherObject;
}

// What the redaction makes of a value found at `depth` (1 for the top-level object's members).
QJsonValue redactedValue(const QJsonValue& value, int depth) {
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray())
            out.append(redactedValue(item, depth + 1));
        return out;
    }
    if (!value.isObject())
        return value;
    QJsonObject out = value.toObject();
    for (auto member = out.begin(); member != out.end(); ++member) {
        if (depth == 0 && member.key() == u"token")
            *member = QStringLiteral("<redacted>");
        else if (member.key() == u"device_id")
            *member = member->isString() ? platform::fingerprint(member->toString())
                                         : QStringLiteral("<redacted>");
        else
            *member = redactedValue(*member, depth + 1);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    body.replace('\x01', secret.toUtf8());
    const QString line = account::answerLogLine(body);

    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (body.isEmpty() || decoder.hasError()) {
        require(!line.startsWith(QStringLiteral("Ham Response: ")), "the fixed line");
        require(!line.contains(secret), "the fixed line holds no token");
        return 0;
    }
    const QString redacted = account::redactSecrets(text);
    require(line == QStringLiteral("Ham Response: ") + redacted,
            "the line holds the redacted body");
    if (!startsWithObject(text))
        require(redacted == text, "a text that is not an object stays as it is");

    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    const QJsonObject object = document.object();
    if (text.contains(secret) && error.error == QJsonParseError::NoError && document.isObject() &&
        onlyInTokenValues(body, object)) {
        require(!redacted.contains(secret), "the token value is not in the redacted text");
        require(!line.contains(secret), "the token value is not in the log line");
        const QString cutOff = text.left(text.indexOf(secret) + secret.size());
        require(!account::redactSecrets(cutOff).contains(secret),
                "a token value cut off by the end of the text is hidden too");
    }

    if (error.error == QJsonParseError::NoError && document.isObject()) {
        QJsonParseError again{};
        const QJsonDocument out = QJsonDocument::fromJson(redacted.toUtf8(), &again);
        require(again.error == QJsonParseError::NoError && out.isObject(),
                "an object stays valid JSON");
        require(out.object() == redactedValue(object, 0).toObject(),
                "the same object with the token and the device identifiers replaced");
    }
    return 0;
}
