// SPDX-License-Identifier: GPL-3.0-or-later
// The multipart reader (GMime) against any Content-Type and body. Input: the Content-Type up
// to the first line feed, then the body. A body it accepts, written again with a fresh
// boundary, reads back as the same parts (names, file names and contents), when the names
// can be written as plain quoted parameters.

#include "FuzzCheck.h"
#include "wire/MultipartBody.h"

using fuzzcheck::require;

namespace {

bool plainParameter(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == '"' || c == '\\')
            return false;
    return !text.contains("=?") && !text.trimmed().isEmpty() && text.trimmed() == text;
}

bool rewritable(const service::MultipartForm& form) {
    for (const service::FormPart& part : form.parts)
        if (!plainParameter(part.name) ||
            (!part.fileName.isEmpty() && !plainParameter(part.fileName)))
            return false;
    return true;
}

QByteArray freshBoundary(const service::MultipartForm& form) {
    for (int n = 0;; ++n) {
        const QByteArray boundary = "rewritten-" + QByteArray::number(n);
        bool used = false;
        for (const service::FormPart& part : form.parts)
            used = used || part.content.contains(boundary);
        if (!used)
            return boundary;
    }
}

QByteArray rewritten(const service::MultipartForm& form, const QByteArray& boundary) {
    QByteArray body;
    for (const service::FormPart& part : form.parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                part.name.toLatin1() + '"';
        if (!part.fileName.isEmpty())
            body += "; filename=\"" + part.fileName.toLatin1() + '"';
        body += "\r\n\r\n" + part.content + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\n');
    if (split < 0)
        return 0;
    const service::MultipartForm form =
        service::parseMultipartBody(input.left(split), input.mid(split + 1));
    require(form.ok() || form.parts.isEmpty(), "a malformed body keeps no parts");
    if (!form.ok() || !rewritable(form))
        return 0;
    const QByteArray boundary = freshBoundary(form);
    const service::MultipartForm again = service::parseMultipartBody(
        "multipart/form-data; boundary=" + boundary, rewritten(form, boundary));
    require(again.ok(), "a rewritten body is accepted");
    require(again.parts.size() == form.parts.size(), "a rewritten body has the same parts");
    for (qsizetype i = 0; i < form.parts.size(); ++i) {
        require(again.parts[i].name == form.parts[i].name, "same part names");
        require(again.parts[i].fileName == form.parts[i].fileName, "same file names");
        require(again.parts[i].content == form.parts[i].content, "same contents");
    }
    return 0;
}
