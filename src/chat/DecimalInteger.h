// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <optional>

namespace chat {

// Reads an optional single "+" or "-" followed by one or more digits 0-9 and nothing else,
// within the signed 64-bit range.
std::optional<qint64> parseDecimalInteger(QStringView text);

// A duration text as the service reports it: trimmed of white space and line breaks, then
// read as above; 0 when that fails.
qint64 durationValue(QStringView text);

} // namespace chat
