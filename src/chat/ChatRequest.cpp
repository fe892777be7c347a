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

#include <variant>

namespace chat {

using namespace Qt::StringLiterals;

namespace {

// Turns a prompt, its files and the signed-in user's questions into one multipart POST held in
// memory. buildChatRequest picks the endpoint by whether the prompt has a chat id, then lets
// appendFields, appendQuestions and appendFiles write into one MultipartBody in that order, and
// closes it last. The boundary in the Content-Type header must be the one the body was built with.
// A prompt without a chat id takes extra fields, the questions and more diagnostic lines.
constexpr int requestTimeoutMs = 60 * 1000;
const QByteArray crlf = QByteArrayLiteral("\r\n");

bool isValidUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

// A token that would break the header line (and could smuggle in headers) is not sent.
bool isHeaderSafe(const QByteArray& value) {
    // An empty value passes, as it holds none of the three refused bytes.
    for (const char c : value)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

// Collects the parts in one growing array. For a part with a value, call beginPart and then append
// with the value and its closing CRLF; beginPart writes the next delimiter straight away, so
// without that CRLF the delimiter would run into the value.
class MultipartBody {
public:
    explicit MultipartBody(QByteArray boundary) : boundary_(std::move(boundary)) {}

    void beginPart(const QByteArray& dispositionTail,
                   const std::optional<QByteArray>& contentType = std::nullopt) {
        bytes_ += "--" + boundary_ + crlf;
        bytes_ += "Content-Disposition: form-data; " + dispositionTail + crlf;
        if (contentType)
            bytes_ += "Content-Type: " + *contentType + crlf;
        // The empty line ends the part's headers; whatever is appended next is its value.
        bytes_ += crlf;
    }
    void append(const QByteArray& bytes) { bytes_ += bytes; }
    // The two hyphens after the boundary end the whole body. The result is a new array; bytes_
    // itself stays unclosed.
    QByteArray close() { return bytes_ + "--" + boundary_ + "--" + crlf; }

private:
    QByteArray boundary_;
    QByteArray bytes_;
};

// One part of the prompt: a number, a text or a Boolean.
struct Field {
    QLatin1StringView name;
    std::variant<qint64, QString, bool> value;

    QString text() const {
        if (const auto* number = std::get_if<qint64>(&value))
            return QString::number(*number);
        if (const auto* string = std::get_if<QString>(&value))
            return *string;
        return std::get<bool>(value) ? QStringLiteral("true") : QStringLiteral("false");
    }
};

// The prompt's parts under the service's names, in the order of their names. Every prompt of
// the watch asks for no search, no files and no thinking.
QList<Field> promptFields(const Prompt& prompt) {
    QList<Field> fields;
    if (prompt.chatId) {
        fields << Field{"chat"_L1, *prompt.chatId};
    } else {
        fields << Field{"assistant"_L1, prompt.firstAnswer} << Field{"category_id"_L1, qint64(0)};
    }
    fields << Field{"fileCount"_L1, qint64(0)} << Field{"file_search"_L1, qint64(0)};
    // The checks for a new chat stand apart so that each field falls in its sorted place. A new
    // chat gets 13 fields, from assistant to visionPrompt; a continued one gets 10, from chat to
    // visionPrompt.
    if (!prompt.chatId)
        fields << Field{"max_token"_L1, prompt.maxToken};
    fields << Field{"message"_L1, prompt.text};
    if (!prompt.chatId)
        fields << Field{"prompt"_L1, QString()};
    fields << Field{"search"_L1, qint64(0)} << Field{"source_title"_L1, QStringLiteral("Sources;")}
           << Field{"thinking"_L1, qint64(0)} << Field{"thinking_summary_stop"_L1, false}
           << Field{"thinking_title_stop"_L1, false} << Field{"visionPrompt"_L1, QString()};
    return fields;
}

void appendFields(MultipartBody& body, const Prompt& prompt) {
    for (const Field& field : promptFields(prompt)) {
        const QString text = field.text();
        body.beginPart("name=\"" + QByteArray(field.name.data(), field.name.size()) + "\"");
        // The continue endpoint takes its Boolean parameters as parts without a value.
        if (!prompt.chatId || !std::holds_alternative<bool>(field.value))
            body.append(text.toUtf8() + crlf);
        // The line shows the value even where the part has none: with a chat id,
        // thinking_title_stop travels empty but is written here as false.
        platform::diagnostic(field.name + QStringLiteral(": ") + text);
    }
}

void appendQuestions(MultipartBody& body) {
    // A user whose question list is present but empty still gets the part, because the payload
    // then holds the key "question" with an empty object.
    const QJsonObject payload = questionsPayload();
    if (payload.isEmpty())
        return;
    body.beginPart("name=\"questions\"");
    body.append(QJsonDocument(payload).toJson(QJsonDocument::Compact) + crlf);
}

void appendFiles(MultipartBody& body, const QList<ChatAttachment>& files) {
    for (qsizetype i = 0; i < files.size(); ++i) {
        const ChatAttachment& file = files[i];
        // All files share the part name "file" and keep the order of the list.
        body.beginPart("name=\"file\"; filename=\"" + file.fileName.toUtf8() + "\"",
                       file.mimeType.toUtf8());
        body.append(file.data + crlf);
        platform::diagnostic(QStringLiteral("File %1: %2").arg(i).arg(file.fileName));
    }
}

} // namespace

QJsonObject questionsPayload() {
    const auto& user = account::currentUser();
    if (!user || !user->userSettings || !user->userSettings->questions)
        return {};
    QJsonObject questions;
    for (const account::UserQuestion& question : *user->userSettings->questions) {
        QJsonArray answers;
        // A question without answers is kept, with an empty array.
        for (const account::UserAnswer& answer :
             question.answers.value_or(QList<account::UserAnswer>{}))
            answers.append(answer.answerText);
        questions.insert(question.questionText, answers); // a repeated question: the later wins
    }
    return QJsonObject{{QStringLiteral("question"), questions}};
}

std::optional<ChatRequest> buildChatRequest(const Prompt& prompt,
                                            const QList<ChatAttachment>& files) {
    const bool starting = !prompt.chatId;
    // Strict parsing turns away a malformed address instead of mending it. An address without a
    // scheme can still be valid to QUrl, so isRelative is tested too.
    const QUrl url(starting ? platform::startChatUrl() : platform::continueChatUrl(),
                   QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        platform::diagnostic(QStringLiteral("Invalid URL"));
        return std::nullopt;
    }

    ChatRequest chatRequest;
    QNetworkRequest& request = chatRequest.request;
    request.setUrl(url);
    // Counts the time without any transfer, not the whole length of the request, so a long answer
    // goes on as long as bytes keep coming within 60,000 ms of each other.
    request.setTransferTimeout(requestTimeoutMs);
    // The body is not searched for the boundary, so it must be one that the data will not contain
    // by chance; each request gets a new random UUID.
    const QByteArray boundary = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    if (const std::optional<QString> token = account::readAuthToken()) {
        const QByteArray value = token->toUtf8();
        // The token goes out as stored, with no scheme word put before it. Without a stored token
        // the header is left out.
        if (isHeaderSafe(value))
            request.setRawHeader("Authorization", value);
        else
            platform::diagnostic(QStringLiteral(
                "The stored auth token cannot travel in a header; the request goes without it."));
    }

    MultipartBody body(boundary);
    if (starting)
        platform::diagnostic(QStringLiteral("\nAdding Parameters:"));
    appendFields(body, prompt);
    if (starting) {
        appendQuestions(body);
        platform::diagnostic(QStringLiteral("\nAdding Files:"));
    }
    appendFiles(body, files);
    chatRequest.body = body.close();

    if (starting) {
        platform::diagnostic(
            QStringLiteral("\nTotal body size: %1 bytes").arg(chatRequest.body.size()));
        if (isValidUtf8(chatRequest.body)) {
            platform::diagnostic(QStringLiteral("\nRequest Body:"));
            platform::diagnostic(QString::fromUtf8(chatRequest.body));
        }
    }
    return chatRequest;
}

} // namespace chat
