// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace httplib {
class Server;
}

namespace service {

struct ServiceContext;

// POST /api/users/login and /api/users/register.
void addAccountRoutes(httplib::Server& server, ServiceContext& context);
// POST /api/chats and /api/message, answered as event streams; GET /api/pictures/<name>,
// the pictures drawn for those answers.
void addChatRoutes(httplib::Server& server, ServiceContext& context);
// POST /api/transcriptions?language=<code>: a WAV recording in, its words out.
void addTranscriptionRoutes(httplib::Server& server, ServiceContext& context);
// POST /api/speech?language=<code>[&rate=<-1..1>]: a text in, the installed voice saying it out
// (audio/wav).
void addSpeechRoutes(httplib::Server& server, ServiceContext& context);
// GET /api/v1/parlova/settings and /api/v1/parlova/localization/<code>.
void addConfigRoutes(httplib::Server& server, ServiceContext& context);

} // namespace service
