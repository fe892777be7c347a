// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

namespace service {

class Documents;
struct UserRecord;

// The answer to a sign-in or registration: {"success": true, "user": {...}, "token": ...}.
QByteArray signInAnswer(const UserRecord& user, const QString& token, const Documents& documents);

} // namespace service
