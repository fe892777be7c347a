// SPDX-License-Identifier: GPL-3.0-or-later
#include "routes/Routes.h"

#include "ServiceContext.h"
#include "engine/VoiceEngine.h"
#include "routes/HttpReplies.h"
#include "store/Store.h"

#include <httplib.h>

#include <cmath>

namespace service {

// Registers the route that turns a posted text into a WAV recording. The handler checks the user,
// the voice, the language, the content type, the encoding and the rate in that order, and the
// first failed check writes its reply and returns. Only then does the voice engine speak, and its
// own status and error are passed on if it fails.
void addSpeechRoutes(httplib::Server& server, ServiceContext& context) {
    server.Post(
        speechPath, [&context](const httplib::Request& request, httplib::Response& response) {
            if (!signedInUser(context.store, request, response))
                return;
            if (!context.voice) {
                replyError(response, 404, "this service has no voice");
                return;
            }
            // A missing parameter reads as an empty string and is refused like an unknown
            // language.
            const QString language = QString::fromStdString(request.get_param_value("language"));
            if (language != voiceLanguage) {
                replyError(response, 404, "this service has no voice for \"" + language + "\"");
                return;
            }
            const QByteArray type =
                QByteArray::fromStdString(request.get_header_value("Content-Type")).toLower();
            // Only the start is compared, so that a charset may follow the type.
            if (!type.startsWith("text/plain")) {
                replyError(response, 415, "a text to speak is sent as text/plain; charset=utf-8");
                return;
            }
            const QByteArray body = QByteArray::fromStdString(request.body);
            const QString text = QString::fromUtf8(body);
            // Bytes that are not UTF-8 do not survive the way there and back.
            if (text.toUtf8() != body) {
                replyError(response, 400, "a text to speak is UTF-8");
                return;
            }
            // Stays 0 when the request names no rate.
            double rate = 0;
            if (request.has_param("rate")) {
                bool number = false;
                rate = QString::fromStdString(request.get_param_value("rate")).toDouble(&number);
                if (!number || !std::isfinite(rate)) {
                    replyError(response, 400, "the rate is a number from -1 to 1");
                    return;
                }
            }
            const SpokenAudio audio = context.voice->speak(text, rate);
            if (!audio.ok()) {
                replyError(response, audio.status, audio.error);
                return;
            }
            response.status = 200;
            response.set_content(audio.wav.toStdString(), "audio/wav");
        });
}

} // namespace service
