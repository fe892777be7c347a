// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpService.h"

#include "ConnectionStream.h"
#include "HeadGate.h"
#include "HeadRefusal.h"
#include "RequestLog.h"
#include "routes/HttpReplies.h"
#include "routes/Routes.h"

#include <QElapsedTimer>

#include <httplib.h>

#include <mutex>

#include <sys/socket.h>

namespace service {

namespace {

// Each request is handled, written and logged on one pool thread.
thread_local QElapsedTimer requestClock;

// `pattern` is an httplib route pattern; `allowed` is both compared as text and sent as the Allow
// header.
struct RouteMethod {
    const char* pattern;
    const char* allowed;
};

const RouteMethod routes[] = {
    {"/api/users/login", "POST"},
    {"/api/users/register", "POST"},
    {"/api/chats", "POST"},
    {"/api/message", "POST"},
    {transcriptionPath, "POST"},
    {speechPath, "POST"},
    {"/api/v1/parlova/settings", "GET"},
    {R"(/api/v1/parlova/localization/([^/]*))", "GET"},
};

QString statusMessage(const httplib::Request& request, int status) {
    switch (status) {
    case 400:
        return "malformed request";
    case 404:
        return "no such endpoint: " + QString::fromStdString(request.path);
    case 413:
        return bodyTooLargeText(maxBodyBytesOf(QString::fromStdString(request.path)));
    default:
        return QString("HTTP error %1").arg(status);
    }
}

// Accepting only hands the socket to the head gate, which takes no time: run it on the
// accepting thread.
class AcceptedInline final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> task) override { task(); }
    // Nothing to join: this queue has no thread, and the request pool is shut down by
    // Server::finish().
    void shutdown() override {}
};

} // namespace

// httplib's server with its connections taken over: a request reaches a pool thread only
// once its head is complete, and between requests a connection waits in the gate again.
class HttpService::Server final : public httplib::Server {
public:
    Server(int maxConnections, ConnectionLimits limits)
        : limits_(limits), pool_(size_t(maxConnections)),
          gate_(limits, [this](int socket, QByteArray received) {
              // Called on the gate's thread, which only queues the work here. The lambda is
              // mutable so that serve() can take the buffer by move instead of copying it.
              pool_.enqueue([this, socket, received = std::move(received)]() mutable {
                  serve(socket, std::move(received));
              });
          }) {
        // httplib takes ownership of the queue it gets from this function and deletes it when
        // listening ends.
        new_task_queue = [] { return new AcceptedInline; };
        // Without SO_REUSEPORT a taken port is refused instead of shared with its owner.
        set_socket_options([](socket_t socket) {
            const int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        // httplib counts this timeout in whole seconds. Rounding up keeps a short limit from
        // becoming 0: 1500 ms gives 2 s, and the default 5000 ms stays 5 s.
        set_keep_alive_timeout(std::chrono::ceil<std::chrono::seconds>(limits.idle).count());
    }
    // Needed when run() was never reached, for example after a failed bind(): the pool threads
    // exist from construction and must be joined before they are destroyed.
    ~Server() override { finish(); }

    // httplib listens with a backlog of 5, so a burst of connections waits for SYN retries
    // (a second each); its listening socket is only reachable from a subclass.
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

    // Closes waiting connections and waits for the requests being served.
    void finish() {
        // The gate stops first, so it cannot queue a request on a pool that is shutting down. A
        // request that ends meanwhile may still call gate_.add(), which closes the socket at once.
        // Both run() and the destructor come here, hence the once_flag.
        std::call_once(finished_, [this] {
            gate_.stop();
            pool_.shutdown();
        });
    }

private:
    // Replaces httplib's own loop of serving and closing. The socket now belongs to the gate, so
    // it must not be closed here; the gate or serve() does that later.
    bool process_and_close_socket(socket_t socket) override {
        gate_.add(socket);
        return true;
    }

    void serve(int socket, QByteArray received) {
        // The body deadline starts when a pool thread takes the request, so time spent queued for
        // a thread does not count against the client.
        ConnectionStream stream(socket, std::move(received),
                                ConnectionStream::Clock::now() + limits_.body,
                                std::chrono::seconds(write_timeout_sec_));
        bool closed = false;
        // The second argument asks httplib to close the connection after this answer, which is
        // wanted once the server is stopping. `closed` is set by the call.
        const bool kept = process_request(stream, !is_running(), closed, {});
        // Only a connection that can carry another request goes back to the gate. Bytes read
        // beyond this request go with it, or a client that sends requests back to back would lose
        // the start of the next one.
        if (kept && !closed && is_running())
            gate_.add(socket, stream.unread());
        else
            closeConnection(socket);
    }

    const ConnectionLimits limits_;
    httplib::ThreadPool pool_; // every open stream holds one of its threads
    // Declared after pool_, so it is destroyed first: its callback uses the pool.
    HeadGate gate_;
    std::once_flag finished_;
};

HttpService::HttpService(Store& store, const Documents& documents, Responder& responder,
                         ScriptSource* script, int maxConnections, ConnectionLimits limits)
    : context_{store, documents, responder, script},
      server_(std::make_unique<Server>(maxConnections, limits)) {
    // httplib's bound is the largest of any route; each route keeps to its own.
    server_->set_payload_max_length(maxRecordingBytes);
    server_->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        requestClock.start();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_logger([](const httplib::Request& request, const httplib::Response& response) {
        const qint64 ms = requestClock.isValid() ? requestClock.elapsed() : 0;
        requestClock.invalidate();
        writeLog(
            requestLogLine(QString::fromStdString(request.method.empty() ? "-" : request.method),
                           QString::fromStdString(request.path.empty() ? "-" : request.path),
                           response.status, ms));
    });
    server_->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& request, httplib::Response& response) {
            if (response.has_header("Content-Type"))
                return httplib::Server::HandlerResponse::Unhandled; // the handler's own answer
            replyError(response, response.status, statusMessage(request, response.status));
            return httplib::Server::HandlerResponse::Handled;
        }));
    server_->set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                writeLog(QString("internal error: ") + e.what());
            } catch (...) {
                writeLog("internal error");
            }
            replyError(response, 500, "internal error of the service");
        });
    addAccountRoutes(*server_, context_);
    addChatRoutes(*server_, context_);
    addConfigRoutes(*server_, context_);
    addTranscriptionRoutes(*server_, context_);
    addSpeechRoutes(*server_, context_);
    addMethodAnswers();
}

// Defined here because unique_ptr needs the complete Server type to delete it, and the header only
// declares it.
HttpService::~HttpService() = default;

// Without these handlers httplib would answer a known path with the wrong method as 404. For the
// login route, GET, PUT, PATCH, DELETE and OPTIONS get 405 with "Allow: POST". HEAD follows the
// GET handlers in httplib.
void HttpService::addMethodAnswers() {
    for (const RouteMethod& route : routes) {
        const std::string allowed = route.allowed;
        const auto refuse = [allowed](const httplib::Request& request,
                                      httplib::Response& response) {
            response.set_header("Allow", allowed);
            replyError(
                response, 405,
                QString("%1 is not allowed here; use %2")
                    .arg(QString::fromStdString(request.method), QString::fromStdString(allowed)));
        };
        if (allowed != "GET")
            server_->Get(route.pattern, refuse);
        if (allowed != "POST")
            server_->Post(route.pattern, refuse);
        // Refused without a test, which holds only while the table allows nothing but GET and
        // POST.
        server_->Put(route.pattern, refuse);
        server_->Patch(route.pattern, refuse);
        server_->Delete(route.pattern, refuse);
        server_->Options(route.pattern, refuse);
    }
}

bool HttpService::bind(quint16 port) {
    if (port == 0) {
        const int bound = server_->bind_to_any_port("127.0.0.1");
        // httplib returns a negative number on failure; port_ then stays 0, which stands for "not
        // bound" below.
        port_ = bound > 0 ? quint16(bound) : 0;
    } else if (server_->bind_to_port("127.0.0.1", port)) {
        port_ = port;
    }
    // Binding already listens, so the second listen() only raises the backlog of the same socket.
    if (port_ != 0)
        server_->widenBacklog();
    return port_ != 0;
}

void HttpService::run() {
    // Blocks until the server stops; finish() then waits for requests still on the pool.
    server_->listen_after_bind();
    server_->finish();
}

void HttpService::setTranscription(TranscriptionRelay* relay, const EngineSupervisor* engine) {
    context_.transcription = relay;
    context_.transcriptionEngine = engine;
}

void HttpService::setVoice(VoiceEngine* voice) {
    context_.voice = voice;
}

bool HttpService::isRunning() const {
    return server_->is_running();
}

void HttpService::stop() {
    // Set before the server stops: run() goes on to wait for the open requests, and this flag
    // tells their handlers to end early.
    context_.stopping = true;
    server_->stop();
}

} // namespace service
