// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace platform {

// The present fields of a form record as (key, text) pairs.
using FormFields = QList<QPair<QString, QString>>;

// An application/x-www-form-urlencoded body: pairs sorted by key and joined by "&", keys and
// values as UTF-8 with letters, digits and "-._~/?" kept and everything else as upper-case %XX.
QByteArray formEncode(FormFields fields);

inline constexpr char formContentType[] = "application/x-www-form-urlencoded; charset=utf-8";

} // namespace platform
