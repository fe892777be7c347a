// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace service {

// The fields of an application/x-www-form-urlencoded body.
struct FormFields {
    QMap<QString, QString> values;
    QString error; // set when the body is malformed; `values` is then empty

    bool ok() const { return error.isEmpty(); }
    std::optional<QString> value(const QString& key) const;
};

// Decodes a form body: pairs joined by "&", "+" for a blank, %XX escapes, UTF-8 text.
// A bad escape, text that is not UTF-8, or a key given twice makes the body malformed.
FormFields parseFormBody(const QByteArray& body);

} // namespace service
