// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/MultipartBody.h"

#include <gmime/gmime.h>

#include <memory>
#include <mutex>

namespace service {

namespace {

// Drops one reference when the pointer goes out of scope, which covers the early returns of the
// parser below. It suits GObject types alone; the parser options and the byte array are freed by
// their own functions.
struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
template <class T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// Request threads may arrive here together; call_once makes the others wait until GMime is ready.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Problems that mean the parts cannot be trusted.
void noteWarning(gint64, GMimeParserWarning code, const gchar*, gpointer flag) {
    // The parser calls this while it reads, with the address of the caller's bool as `flag`. The
    // bool is set and not cleared again, so one listed problem anywhere condemns the body, while
    // other codes leave it acceptable.
    switch (code) {
    case GMIME_WARN_MALFORMED_MULTIPART:
    case GMIME_WARN_TRUNCATED_MESSAGE:
    case GMIME_WARN_MALFORMED_MESSAGE:
    case GMIME_CRIT_INVALID_HEADER_NAME:
    case GMIME_CRIT_CONFLICTING_HEADER:
    case GMIME_CRIT_CONFLICTING_PARAMETER:
    case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY:
    case GMIME_CRIT_NESTING_OVERFLOW:
    case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT:
        *static_cast<bool*>(flag) = true;
        break;
    default:
        break;
    }
}

MultipartForm malformedMultipart(const QString& error) {
    return {{}, error};
}

// Copies a part's decoded content out of GMime; a part without a content object gives an empty
// array.
QByteArray partContent(GMimePart* part) {
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return {};
    GByteArray* bytes = g_byte_array_new();
    {
        GPtr<GMimeStream> out(g_mime_stream_mem_new_with_byte_array(bytes));
        // The array stays with this function, so it outlives the stream, which is released at the
        // end of the inner block, and is freed once below.
        g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(out.get()), FALSE);
        g_mime_data_wrapper_write_to_stream(wrapper, out.get());
    }
    // This constructor copies the bytes, so the array can be freed right after.
    QByteArray content(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
    g_byte_array_free(bytes, TRUE);
    return content;
}

} // namespace

// With duplicate names the first plain part wins, since parsing does not refuse them. The pointer
// leads into `parts` and is valid while the form lives unchanged.
const FormPart* MultipartForm::field(const QString& name) const {
    for (const FormPart& part : parts)
        if (part.name == name && part.fileName.isEmpty())
            return &part;
    return nullptr;
}

MultipartForm parseMultipartBody(const QByteArray& contentType, const QByteArray& body) {
    // Lower-cased for this comparison only; the header is used as received later, because
    // boundaries are case-sensitive.
    if (!contentType.toLower().startsWith("multipart/form-data"))
        return malformedMultipart("expected a multipart/form-data body");
    // The value is pasted into a header line below, where a line break would end it early, and is
    // passed on as a C string, which a NUL would cut short.
    if (contentType.contains('\r') || contentType.contains('\n') || contentType.contains('\0'))
        return malformedMultipart("malformed Content-Type header");
    initialiseOnce();

    GPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, contentType.constData()));
    // The boundary text belongs to `type`, which therefore has to stay alive while it is used.
    const char* boundary =
        type ? g_mime_content_type_get_parameter(type.get(), "boundary") : nullptr;
    if (!boundary || !*boundary)
        return malformedMultipart("multipart/form-data without a boundary");
    // GMime reads a whole entity: give it the header the HTTP request carried.
    if (!body.contains("--" + QByteArray(boundary) + "--"))
        return malformedMultipart("malformed multipart body: the closing boundary is missing");
    const QByteArray entity = "Content-Type: " + contentType + "\r\n\r\n" + body;

    // Written through the callback during the parse, so it must outlive the construct call and is
    // read only after it.
    bool broken = false;
    GMimeParserOptions* options = g_mime_parser_options_new();
    g_mime_parser_options_set_warning_callback(options, noteWarning, &broken);
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(entity.constData(), entity.size()));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GPtr<GMimeObject> root(g_mime_parser_construct_part(parser.get(), options));
    g_mime_parser_options_free(options);
    // The parser can return an object even after reporting a problem, so a non-null root is not
    // enough. The type check comes before the cast to a multipart.
    if (!root || broken || !GMIME_IS_MULTIPART(root.get()))
        return malformedMultipart("malformed multipart body");

    MultipartForm form;
    GMimeMultipart* multipart = GMIME_MULTIPART(root.get());
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
        // Borrowed from `root`, so it is not unreferenced here.
        GMimeObject* part = g_mime_multipart_get_part(multipart, i);
        const char* name = g_mime_object_get_content_disposition_parameter(part, "name");
        // Also refuses a nested multipart, which is no GMimePart, before the cast below. One bad
        // part rejects the whole form.
        if (!GMIME_IS_PART(part) || !name)
            return malformedMultipart("malformed multipart body: a part without a form-data name");
        const char* fileName = g_mime_object_get_content_disposition_parameter(part, "filename");
        // A missing file name becomes an empty string, which is how field() recognises a plain
        // field.
        form.parts.append({QString::fromUtf8(name), partContent(GMIME_PART(part)),
                           fileName ? QString::fromUtf8(fileName) : QString()});
    }
    return form;
}

} // namespace service
