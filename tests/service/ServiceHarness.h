// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HttpService.h"
#include "responders/OfflineResponder.h"
#include "store/Documents.h"
#include "store/Store.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMap>

#include <httplib.h>

#include <memory>
#include <thread>

namespace servicetest {

// A whole service on a free loopback port, served from a thread of the test.
class RunningService {
public:
    // Returns only once http reports that it is running, so a test can send requests straight
    // away. A null responder means the offline one answers. The pointers are never deleted here;
    // what they point to stays the caller's.
    explicit RunningService(service::Responder* responder = nullptr,
                            service::ScriptSource* script = nullptr, int maxConnections = 32,
                            const QMap<QString, qint64>& quotas = {},
                            service::ConnectionLimits limits = {},
                            service::TranscriptionRelay* transcription = nullptr,
                            const service::EngineSupervisor* transcriptionEngine = nullptr,
                            service::VoiceEngine* voice = nullptr)
        : store(":memory:"), documents(quotas, std::nullopt, transcription != nullptr, false,
                                       voice ? QStringList{service::voiceLanguage} : QStringList{}),
          offline(0),
          http(store, documents, responder ? *responder : offline, script, maxConnections, limits) {
        // Both setters come before the thread starts, so the serving thread sees their values
        // without locking.
        http.setTranscription(transcription, transcriptionEngine);
        http.setVoice(voice);
        if (!http.bind(0))
            qFatal("cannot bind a loopback port");
        // The lambda holds this, so the object must stay where it was built; the std::thread
        // member already rules out copying.
        thread = std::thread([this] { http.run(); });
        // stop() before run() has started would leave run() serving forever.
        while (!http.isRunning())
            std::this_thread::yield();
    }
    // stop() makes run() return, which join() waits for. Destroying a thread that is still
    // joinable would end the test program.
    ~RunningService() {
        http.stop();
        thread.join();
    }

    // Members are built in this order and destroyed in reverse: http is given the three above it,
    // so it must come after them.
    service::Store store;
    service::Documents documents;
    service::OfflineResponder offline;
    service::HttpService http;
    std::thread thread;
};

struct Reply {
    int status = 0; // 0: no response
    QByteArray body;
    QByteArray contentType;
    QByteArray allow;
    // Separate from status, since a response cut off in its body has a status but is not complete.
    bool complete = false; // the response ended properly
};

struct Call {
    Call(std::string method, std::string path, QByteArray contentType = {}, QByteArray body = {},
         QByteArray authorization = {}, qsizetype stopAfterBytes = -1)
        : method(std::move(method)), path(std::move(path)), contentType(std::move(contentType)),
          body(std::move(body)), authorization(std::move(authorization)),
          stopAfterBytes(stopAfterBytes) {}

    std::string method;
    std::string path;
    QByteArray contentType;
    QByteArray body;
    QByteArray authorization;      // empty: no header
    qsizetype stopAfterBytes = -1; // leave after this many body bytes
    // Not a constructor parameter: set it on the Call before passing it to exchange().
    int readTimeoutSeconds = 20;   // a real model on a loaded machine may be slower
};

inline Reply exchange(quint16 port, const Call& call) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(call.readTimeoutSeconds);
    httplib::Request request;
    request.method = call.method;
    request.path = call.path;
    if (!call.contentType.isEmpty())
        request.set_header("Content-Type", call.contentType.toStdString());
    if (!call.authorization.isEmpty())
        request.set_header("Authorization", call.authorization.toStdString());
    request.body = call.body.toStdString();
    Reply reply;
    // Runs when the headers are in, before the body, so status and headers are kept even if the
    // body breaks off.
    request.response_handler = [&](const httplib::Response& response) {
        reply.status = response.status;
        reply.contentType = QByteArray::fromStdString(response.get_header_value("Content-Type"));
        reply.allow = QByteArray::fromStdString(response.get_header_value("Allow"));
        return true;
    };
    // The size is checked after appending, so the body can exceed the limit: with a limit of 5 and
    // a first piece of 8 bytes, all 8 are kept. Returning false cancels the request, which leaves
    // complete false.
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        reply.body.append(data, qsizetype(length));
        return call.stopAfterBytes < 0 || reply.body.size() < call.stopAfterBytes;
    };
    const httplib::Result result = client.send(request);
    reply.complete = bool(result);
    return reply;
}

// Text that is not a JSON object gives an empty object, so looking up a member yields undefined
// instead of failing.
inline QJsonObject jsonOf(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

// A new user's token.
inline QByteArray registerAt(quint16 port) {
    const Reply reply =
        exchange(port, {"POST", "/api/users/register", "application/x-www-form-urlencoded",
                        "apple_id=&device_id=wrist&email=&language=en&password="});
    return jsonOf(reply.body).value("token").toString().toUtf8();
}

// The events of an answer body: each "data: {...}" line's single member.
inline QList<QPair<QString, QJsonValue>> eventsOf(const QByteArray& body) {
    // A list, not a map, because names repeat and their order matters.
    QList<QPair<QString, QJsonValue>> events;
    for (const QByteArray& line : body.split('\n')) {
        if (!line.startsWith("data: "))
            continue;
        // 6 is the length of "data: ". The line data: {"content":"Hi"} becomes the pair content,
        // "Hi"; a line cut off midway does not parse, gives an empty object and is skipped.
        const QJsonObject object = jsonOf(line.mid(6));
        if (object.size() == 1)
            events.append({object.begin().key(), object.begin().value()});
    }
    return events;
}

} // namespace servicetest
