// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace service {

struct FormPart {
    QString name;
    QByteArray content;
    QString fileName; // empty for a plain field
};

// The parts of a multipart/form-data body.
struct MultipartForm {
    QList<FormPart> parts;
    QString error; // set when the body or its Content-Type is malformed

    bool ok() const { return error.isEmpty(); }
    // The first part named `name` that is not a file, or nullptr.
    const FormPart* field(const QString& name) const;
};

// Parses a multipart/form-data body with GMime. Parts whose headers are followed directly
// by the next boundary (no line end of their own, as the watch writes its Boolean fields)
// are read as empty fields.
MultipartForm parseMultipartBody(const QByteArray& contentType, const QByteArray& body);

} // namespace service
