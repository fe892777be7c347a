// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HeadGate.h"
#include "ServiceContext.h"

#include <QString>

#include <memory>

namespace service {

// The HTTP side: routes, 404/405/413 answers as JSON, one log line per request, a pool
// of request threads fed by the head gate, and 127.0.0.1 only.
class HttpService {
public:
    // `script` may be null. All references must outlive the service. `maxConnections`
    // requests are served at once; connections waiting for a request do not count.
    HttpService(Store& store, const Documents& documents, Responder& responder,
                ScriptSource* script, int maxConnections, ConnectionLimits limits = {});
    ~HttpService();

    // Offers transcription through `relay` (which outlives the service); call before run().
    // `engine`: the supervised engine the relay reaches, whose preparation the watch is told of.
    void setTranscription(TranscriptionRelay* relay, const EngineSupervisor* engine = nullptr);
    // Speaks English texts with `voice` (which outlives the service); call before run().
    void setVoice(VoiceEngine* voice);
    // Binds 127.0.0.1:port; port 0 picks a free one. False when the port is taken, also
    // by a program that would share it.
    bool bind(quint16 port);
    quint16 port() const { return port_; }
    // Serves until stop(); call after bind().
    void run();
    // True once run() accepts connections.
    bool isRunning() const;
    // Ends run(): open streams stop at their next write or pause. Safe from any thread.
    void stop();

private:
    class Server;
    void addMethodAnswers();

    ServiceContext context_;
    std::unique_ptr<Server> server_;
    quint16 port_ = 0;
};

} // namespace service
