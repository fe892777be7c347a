// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace service {

// A fresh auth token: 32 bytes from the system's secure random source, base64url.
QString newToken();
// What the store keeps instead of the token: its SHA-256, in hex.
QString tokenHash(const QString& token);

} // namespace service
