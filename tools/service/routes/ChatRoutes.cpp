// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/Routes.h"

#include "HeadRefusal.h"
#include "RequestLog.h"
#include "ServiceContext.h"
#include "responders/AnswerStream.h"
#include "responders/ChatTurn.h"
#include "routes/HttpReplies.h"
#include "script/ScriptPlayer.h"
#include "script/ScriptSource.h"
#include "store/Documents.h"
#include "store/Store.h"
#include "wire/ByteSink.h"
#include "wire/ChatForm.h"
#include "wire/EventWriter.h"
#include "wire/MultipartBody.h"

#include <QElapsedTimer>

#include <httplib.h>

#include <chrono>
#include <memory>
#include <thread>

namespace service {

namespace {

const int historyLimit = 40;

// The response stream of one request. Waits in short slices so that a stopping service
// ends its streams at once.
class HttpByteSink final : public ByteSink {
public:
    HttpByteSink(httplib::DataSink& sink, const std::atomic<bool>& stopping)
        : sink_(sink), stopping_(stopping) {}

    bool write(QByteArrayView bytes) override {
        // An empty write would end the response early.
        return bytes.isEmpty() || sink_.write(bytes.data(), size_t(bytes.size()));
    }
    bool wait(double seconds) override {
        QElapsedTimer elapsed;
        elapsed.start();
        const qint64 total = qint64(seconds * 1000);
        while (!stopping_) {
            const qint64 left = total - elapsed.elapsed();
            if (left <= 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, 20)));
        }
        return false;
    }

private:
    httplib::DataSink& sink_;
    const std::atomic<bool>& stopping_;
};

// The whole body. The watch writes header-only parts for its Boolean fields, which
// httplib's own multipart reader rejects, so the body is read raw and GMime parses it.
std::optional<QByteArray> rawBody(const httplib::Request& request,
                                  const httplib::ContentReader& reader) {
    auto& writable = const_cast<httplib::Request&>(request); // httplib owns it non-const
    writable.headers.erase("Content-Type");
    writable.headers.emplace("Content-Type", "application/octet-stream");
    QByteArray body;
    const bool complete = reader([&body](const char* data, size_t length) {
        body.append(data, qsizetype(length));
        return true;
    });
    if (!complete)
        return std::nullopt;
    return body;
}

// Everything one streamed answer needs after the handler has returned.
struct AnswerJob {
    ServiceContext& context;
    ChatRecord chat;
    bool newChat = false;
    ChatTurn turn;
    std::optional<ScriptAnswer> script;

    // False when the connection must close without a proper end.
    bool run(ByteSink& sink) {
        if (script)
            return runScript(sink);
        SseEventWriter writer(sink);
        return AnswerStream(context.store, chat, newChat, writer).run(context.responder, turn);
    }

    bool runScript(ByteSink& sink) {
        const qint64 messageId =
            context.store.addMessage(chat.id, {0, "assistant", {}, "text", {}, 0});
        const QMap<QByteArray, QByteArray> values{{"${chat_id}", QByteArray::number(chat.id)},
                                                  {"${message_id}", QByteArray::number(messageId)}};
        const PlayOutcome outcome = playScript(*script, values, sink);
        context.store.setMessageText(messageId, script->contentText());
        return outcome == PlayOutcome::Completed;
    }
};

void handleChat(ServiceContext& context, bool continuing, const httplib::Request& request,
                httplib::Response& response, const QByteArray& contentType,
                const QByteArray& body) {
    const std::optional<UserRecord> user = signedInUser(context.store, request, response);
    if (!user)
        return;
    const MultipartForm form = parseMultipartBody(contentType, body);
    if (!form.ok()) {
        replyError(response, contentType.toLower().startsWith("multipart/form-data") ? 400 : 415,
                   form.error);
        return;
    }
    const ChatFormResult fields = readChatForm(form, continuing);
    if (!fields.request) {
        replyError(response, 400, fields.error);
        return;
    }
    const ChatForm& chatForm = *fields.request;

    auto job = std::make_shared<AnswerJob>(AnswerJob{context, {}, !continuing, {}, {}});
    if (continuing) {
        const std::optional<ChatRecord> chat = context.store.chat(*chatForm.chat, user->id);
        if (!chat) {
            replyError(response, 404, QString("no chat %1 of this user").arg(*chatForm.chat));
            return;
        }
        job->chat = *chat;
    }
    if (context.script) {
        QString error;
        job->script = context.script->next(error);
        if (!job->script) {
            replyError(response, 500, error);
            return;
        }
    }
    if (!continuing)
        job->chat =
            context.store.createChat(user->id, chatTitle(chatForm.message),
                                     chatForm.maxToken.value_or(context.documents.maxToken()));

    ChatTurn& turn = job->turn;
    turn.prompt = chatForm.message;
    turn.history = context.store.recentMessages(job->chat.id, historyLimit);
    turn.earlierAnswer = chatForm.assistant;
    turn.maxToken = job->chat.maxToken;
    turn.thinking = chatForm.thinking;
    turn.search = chatForm.search;
    turn.sourceTitle = chatForm.sourceTitle;
    turn.questions = chatForm.questions;
    // The address is the one this request came in on, so the client can reach it.
    turn.keepPicture = [&context, port = request.local_port](const QByteArray& png) {
        return QString("http://127.0.0.1:%1/api/pictures/%2")
            .arg(port)
            .arg(context.pictures.keep(png));
    };
    context.store.addMessage(job->chat.id, {0, "user", chatForm.message, "text", {}, 0});

    response.status = job->script ? job->script->status : 200;
    response.set_header("Cache-Control", "no-cache");
    response.set_chunked_content_provider(
        "text/event-stream", [job](size_t, httplib::DataSink& sink) {
            HttpByteSink bytes(sink, job->context.stopping);
            try {
                if (!job->run(bytes))
                    return false;
            } catch (const std::exception& e) {
                // Headers are out already: all that is left is to end the stream broken.
                writeLog(QString("internal error while streaming: ") + e.what());
                return false;
            }
            sink.done();
            return true;
        });
}

} // namespace

void addChatRoutes(httplib::Server& server, ServiceContext& context) {
    // No sign-in: a picture's address may be handed on, and its random name is its key.
    server.Get(R"(/api/pictures/([0-9a-f]{32}\.png))",
               [&context](const httplib::Request& request, httplib::Response& response) {
                   const std::optional<QByteArray> png =
                       context.pictures.find(QString::fromStdString(request.matches[1].str()));
                   if (!png) {
                       replyError(response, 404, "no such picture");
                       return;
                   }
                   response.set_header("Cache-Control", "private, max-age=86400");
                   response.set_content(png->constData(), size_t(png->size()), "image/png");
               });
    for (const bool continuing : {false, true}) {
        const std::string path = continuing ? "/api/message" : "/api/chats";
        server.Post(path, [&context, continuing](const httplib::Request& request,
                                                 httplib::Response& response,
                                                 const httplib::ContentReader& reader) {
            const QByteArray type =
                QByteArray::fromStdString(request.get_header_value("Content-Type"));
            // Read the body first, so that the connection stays usable whatever the answer.
            const std::optional<QByteArray> body = rawBody(request, reader);
            if (!body) // httplib has set the status (413 for an oversized body)
                return;
            // httplib's bound is the recordings' one; a chunked body may come past this one.
            if (std::size_t(body->size()) > maxBodyBytes)
                replyError(response, 413, bodyTooLargeText(maxBodyBytes));
            else
                handleChat(context, continuing, request, response, type, *body);
        });
        // A request without a body does not reach the handler above.
        server.Post(path, [&context, continuing](const httplib::Request& request,
                                                 httplib::Response& response) {
            handleChat(context, continuing, request, response,
                       QByteArray::fromStdString(request.get_header_value("Content-Type")), {});
        });
    }
}

} // namespace service
