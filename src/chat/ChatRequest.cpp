// SPDX-License-Identifier: GPL-3.0-or-later
#include "chat/ChatRequest.h"

#include "account/AuthToken.h"
#include "account/CurrentUser.h"
#include "platform/Diagnostics.h"
#include "platform/Endpoints.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

namespace chat {

namespace {

// Qt counts this from the last transferred bytes, not from the start, so a long answer is not cut
// off while data keeps arriving.
constexpr int requestTimeoutMs = 60 * 1000;
// Multipart bodies and their part headers need CRLF line ends; a bare newline would not separate
// them.
const QByteArray crlf = QByteArrayLiteral("\r\n");

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder works lazily: converting its result to a QString is what runs it, so hasError()
    // means nothing without this otherwise unused variable.
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

// A token that would break the header line (and could smuggle in headers) is not sent.
bool isHeaderSafe(const QByteArray& value) {
    for (const char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

// Assembles the multipart body in memory, in call order. A part is opened with beginPart, its
// content is appended with a closing CRLF supplied by the caller, and close() ends the body.
class MultipartBody {
public:
    explicit MultipartBody(QByteArray boundary) : boundary_(std::move(boundary)) {}

    void beginPart(const QByteArray& dispositionTail,
                   const std::optional<QByteArray>& contentType = std::nullopt) {
        // With boundary B a part opens with the line "--B"; the two dashes belong to the body and
        // are not in the Content-Type header's boundary.
        bytes_ += "--" + boundary_ + crlf;
        bytes_ += "Content-Disposition: form-data; " + dispositionTail + crlf;
        if (contentType)
            bytes_ += "Content-Type: " + *contentType + crlf;
        // The empty line ends the part's headers; without it the content would be read as another
        // header.
        bytes_ += crlf;
    }
    void append(const QByteArray& bytes) { bytes_ += bytes; }
    // The two trailing dashes mark the last boundary. The result is a new array and the stored
    // bytes stay as they were.
    QByteArray close() { return bytes_ + "--" + boundary_ + "--" + crlf; }

private:
    QByteArray boundary_;
    QByteArray bytes_;
};

void appendParameters(MultipartBody& body, ChatRequestKind kind, const ChatParameters& parameters) {
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
        const QString text = parameterText(it.value());
        body.beginPart("name=\"" + it.key().toUtf8() + "\"");
        // The continue endpoint takes its Boolean parameters as parts without a value.
        if (kind == ChatRequestKind::StartChat || !std::holds_alternative<bool>(it.value()))
            body.append(text.toUtf8() + crlf);
        // Logs the value even where the part was left empty, so a true Boolean of a continued chat
        // still shows as "true".
        platform::diagnostic(it.key() + QStringLiteral(": ") + text);
    }
}

void appendQuestions(MultipartBody& body) {
    const QJsonObject payload = questionsPayload();
    // Only a missing list skips the part: a present but empty one gives {"question": {}}, which is
    // not an empty object and is sent.
    if (payload.isEmpty())
        return;
    body.beginPart("name=\"questions\"");
    body.append(QJsonDocument(payload).toJson(QJsonDocument::Compact) + crlf);
}

void appendFiles(MultipartBody& body, const QList<ChatAttachment>& files) {
    for (qsizetype i = 0; i < files.size(); ++i) {
        const ChatAttachment& file = files[i];
        // Files share the field name "file" and keep the list's order; the file name is what tells
        // them apart.
        body.beginPart("name=\"file\"; filename=\"" + file.fileName.toUtf8() + "\"",
                       file.mimeType.toUtf8());
        body.append(file.data + crlf);
        platform::diagnostic(QStringLiteral("File %1: %2").arg(i).arg(file.fileName));
    }
}

} // namespace

QString parameterText(const ChatParameterValue& value) {
    if (const auto* number = std::get_if<qint64>(&value))
        return QString::number(*number);
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    // Bool is the one alternative left here. A type added to the variant needs its own branch
    // above, or std::get throws.
    return std::get<bool>(value) ? QStringLiteral("true") : QStringLiteral("false");
}

QJsonObject questionsPayload() {
    const auto& user = account::currentUser();
    if (!user || !user->userSettings || !user->userSettings->questions)
        return {};
    QJsonObject questions;
    for (const account::UserQuestion& question : *user->userSettings->questions) {
        // A question without answers is kept, with an empty array.
        QJsonArray answers;
        for (const account::UserAnswer& answer :
             question.answers.value_or(QList<account::UserAnswer>{}))
            answers.append(answer.answerText);
        questions.insert(question.questionText, answers); // a repeated question: the later wins
    }
    return QJsonObject{{QStringLiteral("question"), questions}};
}

std::optional<ChatRequest> buildChatRequest(ChatRequestKind kind, const ChatParameters& parameters,
                                            const QList<ChatAttachment>& files) {
    const bool starting = kind == ChatRequestKind::StartChat;
    const QUrl url(starting ? platform::startChatUrl() : platform::continueChatUrl(),
                   QUrl::StrictMode);
    // QUrl accepts a relative address as valid, so a text without a scheme, such as "chats", has
    // to be caught separately.
    if (!url.isValid() || url.isRelative()) {
        platform::diagnostic(QStringLiteral("Invalid URL"));
        return std::nullopt;
    }

    ChatRequest chatRequest;
    QNetworkRequest& request = chatRequest.request;
    request.setUrl(url);
    request.setTransferTimeout(requestTimeoutMs);
    // A fresh UUID of 36 characters is very unlikely to occur inside an attachment, where it would
    // end the part early. Header and body must use this same value.
    const QByteArray boundary = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    if (const std::optional<QString> token = account::readAuthToken()) {
        // The token is sent exactly as stored; no scheme word is put before it.
        const QByteArray value = token->toUtf8();
        if (isHeaderSafe(value))
            request.setRawHeader("Authorization", value);
        else
            platform::diagnostic(QStringLiteral(
                "The stored auth token cannot travel in a header; the request goes without it."));
    }

    MultipartBody body(boundary);
    if (starting)
        platform::diagnostic(QStringLiteral("\nAdding Parameters:"));
    appendParameters(body, kind, parameters);
    // Questions go only with the request that opens a chat, between the parameters and the files;
    // files are sent with both kinds.
    if (starting) {
        appendQuestions(body);
        platform::diagnostic(QStringLiteral("\nAdding Files:"));
    }
    appendFiles(body, files);
    chatRequest.body = body.close();

    if (starting) {
        platform::diagnostic(
            QStringLiteral("\nTotal body size: %1 bytes").arg(chatRequest.body.size()));
        // One attachment that is not UTF-8 suppresses the whole dump: a PNG, for example, begins
        // with the byte 0x89, which cannot start a character.
        if (isValidUtf8(chatRequest.body)) {
            platform::diagnostic(QStringLiteral("\nRequest Body:"));
            platform::diagnostic(QString::fromUtf8(chatRequest.body));
        }
    }
    return chatRequest;
}

} // namespace chat
