// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace account {

// What replaces the auth token in a logged answer.
inline constexpr char redactedTokenValue[] = "\"<redacted>\"";

// The text with the value of every "token" member of its top-level object replaced by
// redactedTokenValue, and the text of every "device_id" member at any depth (the identifier
// alone signs a device in) replaced by its fingerprint; other members, and texts that are
// not a JSON object, stay as they are. Keys are compared after unescaping, so "\u0074oken"
// is "token" too; a value cut off by the end of the text is hidden up to that end.
QString redactSecrets(const QString& text);

// The diagnostic line for the body of a sign-in or registration answer: "Ham Response: " and
// the body with its secrets hidden, or the fixed Turkish line when the body is empty or not
// valid UTF-8.
QString answerLogLine(const QByteArray& body);

} // namespace account
