// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/ChatForm.h"

#include "wire/MultipartBody.h"

#include <QJsonDocument>
#include <QStringDecoder>

namespace service {

namespace {

// Turns a multipart form into a ChatForm or the reason to refuse it. The loops first check the
// form of texts, numbers and flags, also for fields that are not read afterwards, such as
// "category_id". Only then are values taken out and tested for presence and range, so the later
// steps can rely on well-formed content. The first failure ends the work, so an error names a
// single field.
ChatFormResult refused(const QString& error) {
    return {std::nullopt, error};
}

// Stateless makes a character cut off at the end an error; otherwise the decoder would hold it
// back and wait for more bytes.
std::optional<QString> utf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Spaces around the number are allowed: " 42 " gives 42. "12.5", an empty value and a number
// beyond 64 bits give nothing.
std::optional<qint64> integer(const QByteArray& bytes) {
    bool ok = false;
    const qint64 value = bytes.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

ChatFormResult readChatForm(const MultipartForm& form, bool continuing) {
    ChatForm request;
    for (const char* name : {"message", "assistant", "source_title", "prompt", "visionPrompt"}) {
        const FormPart* part = form.field(name);
        if (part && !utf8(part->content))
            return refused(QString("field \"%1\" is not UTF-8 text").arg(name));
    }
    for (const char* name :
         {"chat", "max_token", "thinking", "search", "file_search", "category_id", "fileCount"}) {
        const FormPart* part = form.field(name);
        if (part && !integer(part->content))
            return refused(QString("field \"%1\" needs a whole number").arg(name));
    }
    for (const char* name : {"thinking_title_stop", "thinking_summary_stop"}) {
        const FormPart* part = form.field(name);
        const QByteArray value = part ? part->content.trimmed() : QByteArray();
        // A missing flag counts as empty and passes; "True" or "1" does not.
        if (!value.isEmpty() && value != "true" && value != "false")
            return refused(QString("field \"%1\" needs true or false").arg(name));
    }
    // Dereferences without a test, so it may be called only with names from the UTF-8 loop above.
    // A missing field gives an empty string.
    auto text = [&](const char* name) {
        const FormPart* part = form.field(name);
        return part ? *utf8(part->content) : QString();
    };
    // Malformed numbers were refused above, so nothing here means that the field is missing.
    auto number = [&](const char* name) -> std::optional<qint64> {
        const FormPart* part = form.field(name);
        return part ? integer(part->content) : std::nullopt;
    };

    request.message = text("message");
    // The text is not trimmed, so a message of one space is accepted.
    if (request.message.isEmpty())
        return refused("field \"message\" is required and must not be empty");
    request.chat = number("chat");
    // A new chat may carry any whole number here, as the range is tested only when continuing.
    if (continuing && (!request.chat || *request.chat < 1))
        return refused("field \"chat\" is required: the number of the chat to continue");
    request.maxToken = number("max_token");
    // Tested only when given: 1 and 1000000 pass, 0 and 1000001 are refused.
    if (request.maxToken && (*request.maxToken < 1 || *request.maxToken > 1000000))
        return refused("field \"max_token\" must be from 1 to 1000000");
    request.assistant = text("assistant");
    request.sourceTitle = text("source_title");
    // Any number but 0 switches it on, and a missing field leaves it off.
    request.thinking = number("thinking").value_or(0) != 0;
    request.search = number("search").value_or(0) != 0;
    // A missing field leaves the object empty, but one that is present must hold an object: an
    // empty value or "[]" is refused.
    if (const FormPart* part = form.field("questions")) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(part->content, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return refused("field \"questions\" must be a JSON object");
        request.questions = document.object();
    }
    return {request, {}};
}

} // namespace service
