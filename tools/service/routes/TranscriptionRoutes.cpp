// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/Routes.h"

#include "HeadRefusal.h"
#include "ServiceContext.h"
#include "engine/EngineSupervisor.h"
#include "responders/TranscriptionRelay.h"
#include "routes/HttpReplies.h"
#include "store/Documents.h"
#include "store/Store.h"
#include "wire/RecordingBody.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

namespace service {

namespace {

// While the engine starts or loads its models, the watch keeps the recording and sends it again
// after Retry-After: an answer now, not one held, so that the watch can show how far the
// preparation is. False when the engine serves.
bool replyWhileNotServing(const EngineSupervisor& engine, httplib::Response& response) {
    switch (engine.state()) {
    case EngineState::Ready:
        return false;
    case EngineState::Starting:
        response.set_header("Retry-After", "1");
        // Written out here because replyError() has no place for the "preparing" percentage.
        replyJson(response, 503,
                  QJsonDocument(QJsonObject{{"success", false},
                                            {"error", "the model is being prepared"},
                                            {"preparing", engine.loadProgress().percent()}})
                      .toJson(QJsonDocument::Compact));
        return true;
    case EngineState::Unavailable:
        replyError(response, 502, "the local model is not available: " + engine.problem());
        return true;
    }
    // Reached only if the state matches none of the cases above.
    return false;
}

// The checks run from cheap to costly, and each failed one has written its reply before the
// return. The language is checked before the recording is read.
void handleTranscription(ServiceContext& context, const httplib::Request& request,
                         httplib::Response& response, const QByteArray& body) {
    if (!signedInUser(context.store, request, response))
        return;
    if (!context.transcription) {
        replyError(response, 404, "this service does not transcribe recordings");
        return;
    }
    const QString language = QString::fromStdString(request.get_param_value("language"));
    if (!context.documents.language(language)) {
        replyError(response, 400, "the language \"" + language + "\" is not one of the service's");
        return;
    }
    const QByteArray type =
        QByteArray::fromStdString(request.get_header_value("Content-Type")).toLower();
    // The type was lowercased above, and only its start is compared, so parameters may follow it.
    if (!type.startsWith("audio/wav")) {
        replyError(response, 415, "a recording is sent as audio/wav");
        return;
    }
    const RecordingBody recording = readRecordingBody(body);
    if (!recording.ok()) {
        replyError(response, recording.status, recording.error);
        return;
    }
    // Asked only after the recording has passed its checks, so a malformed one is refused at once
    // and not sent again after a wait. Without a local engine there is nothing to wait for, and
    // the relay is called directly.
    if (context.transcriptionEngine && replyWhileNotServing(*context.transcriptionEngine, response))
        return;
    const Transcription words = context.transcription->transcribe(recording.samples, language);
    // Success depends on the error text alone: a silent recording has no words but is still
    // answered with 200 and an empty "text".
    if (!words.ok()) {
        replyError(response, words.status, words.error);
        return;
    }
    replyJson(response, 200,
              QJsonDocument(QJsonObject{{"success", true}, {"text", words.text}})
                  .toJson(QJsonDocument::Compact));
}

} // namespace

// Registers two handlers for the same path: one reads the body in chunks under the recording
// limit, the other serves requests that carry none. Both end in handleTranscription(), the second
// with an empty body.
void addTranscriptionRoutes(httplib::Server& server, ServiceContext& context) {
    server.Post(transcriptionPath,
                [&context](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& reader) {
                    // The whole body first, so that the connection stays usable whatever the
                    // answer.
                    QByteArray body;
                    // Returning false stops the reading as soon as the body passes the limit; a
                    // body of exactly maxRecordingBytes is still accepted.
                    const bool complete = reader([&body](const char* data, size_t length) {
                        body.append(data, qsizetype(length));
                        return std::size_t(body.size()) <= maxRecordingBytes;
                    });
                    // Reading can also stop for httplib's own reasons. Only a body over the limit
                    // shows that the lambda above ended it, and then no status has been set yet,
                    // so the 413 is written here.
                    if (!complete && std::size_t(body.size()) > maxRecordingBytes) {
                        replyError(response, 413, bodyTooLargeText(maxRecordingBytes));
                        return;
                    }
                    if (complete) // else httplib has set the status
                        handleTranscription(context, request, response, body);
                });
    // A request without a body does not reach the handler above.
    server.Post(transcriptionPath,
                [&context](const httplib::Request& request, httplib::Response& response) {
                    handleTranscription(context, request, response, {});
                });
}

} // namespace service
