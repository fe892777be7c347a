// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/EngineSupervisor.h"

#include "RequestLog.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace service {

namespace {

// Runs a model engine as a child process and keeps it running from one supervising thread. start()
// launches that thread, where supervise() calls runOnce() for each life of the process: start it,
// poll /health, load the configured models, then wait for its exit. Results reach other threads
// through state_, problem_ and progress_, which mutex_ guards, and through the callbacks in
// config_. stop() sets stopping_, which the loops here check, signals the process group and joins
// the thread. Once the state is Unavailable, the supervising thread ends.
const int pollMilliseconds = 250;
const int stopGraceMilliseconds = 5000;

// A port nobody listens on now; the engine binds it a moment later.
quint16 freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    // Port 0 in the zeroed address lets the kernel choose, and getsockname() reads its choice
    // back. A failure leaves 0, which start() reports as Unavailable.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Signal 0 delivers nothing and only tests whether the group has a member.
bool groupAlive(qint64 group) {
    return ::kill(pid_t(-group), 0) == 0;
}

} // namespace

// 300 of 1200 gives 25. An unknown total of 0 gives 0 instead of a division by zero, and a count
// past the total stays at 100.
int LoadProgress::percent() const {
    return total > 0 ? int(std::clamp<qint64>(done * 100 / total, 0, 100)) : 0;
}

EngineSupervisor::EngineSupervisor(EngineConfig config)
    : config_(std::move(config)), port_(freeLoopbackPort()) {}

EngineSupervisor::~EngineSupervisor() {
    stop();
}

bool EngineSupervisor::installed() const {
    const QFileInfo program(config_.program);
    return program.isFile() && program.isExecutable();
}

// True means only that the supervising thread was started; the engine becomes Ready later, or
// Unavailable. On false there is no thread, and problem() tells why.
bool EngineSupervisor::start() {
    if (!installed()) {
        setState(EngineState::Unavailable,
                 "the model engine is not installed (no " + config_.program + ")");
        return false;
    }
    if (port_ == 0) {
        setState(EngineState::Unavailable, "no loopback port is free for the model engine");
        return false;
    }
    thread_ = std::thread([this] { supervise(); });
    return true;
}

// The flag is set before the signal, so the supervising thread takes the engine's end for a stop
// and does not start it again. The joinable() test lets the destructor call this after an earlier
// stop(), or when start() never succeeded.
void EngineSupervisor::stop() {
    stopping_ = true;
    // Also ends a model load that the supervising thread waits for.
    if (const qint64 pid = pid_; pid > 0)
        ::kill(pid_t(-pid), SIGTERM);
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

QString EngineSupervisor::baseUrl() const {
    return QString("http://127.0.0.1:%1/v1").arg(port_);
}

EngineState EngineSupervisor::state() const {
    const std::lock_guard lock(mutex_);
    return state_;
}

QString EngineSupervisor::problem() const {
    const std::lock_guard lock(mutex_);
    return problem_;
}

LoadProgress EngineSupervisor::loadProgress() const {
    const std::lock_guard lock(mutex_);
    return progress_;
}

// The callback runs outside the lock, so it may call loadProgress() without a deadlock.
void EngineSupervisor::setProgress(const LoadProgress& progress) {
    {
        const std::lock_guard lock(mutex_);
        progress_ = progress;
    }
    if (config_.progressed)
        config_.progressed(progress);
}

// Unavailable also ends the wait, and a timeout returns whatever the state is then, so the caller
// must compare the result with what it wanted.
EngineState EngineSupervisor::waitFor(EngineState wanted, int milliseconds) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                      [&] { return state_ == wanted || state_ == EngineState::Unavailable; });
    return state_;
}

// The callback runs without the lock, and state() still gives the old state there. Progress is
// cleared for states other than Starting.
void EngineSupervisor::setState(EngineState state, const QString& problem) {
    // Told before anyone waiting sees the state.
    if (state == EngineState::Unavailable && config_.unavailable)
        config_.unavailable(problem);
    {
        const std::lock_guard lock(mutex_);
        state_ = state;
        problem_ = problem;
        if (state != EngineState::Starting)
            progress_ = {};
    }
    changed_.notify_all();
}

void EngineSupervisor::supervise() {
    int quickFailures = 0;
    while (!stopping_) {
        const bool answered = runOnce();
        if (stopping_ || state() == EngineState::Unavailable)
            return;
        // Counts failed runs in a row. With config_.quickFailures at 3, two failures, a good run
        // and two more failures still lead to a restart; a third in a row gives up.
        quickFailures = answered ? 0 : quickFailures + 1;
        if (quickFailures >= config_.quickFailures) {
            setState(EngineState::Unavailable,
                     QString("the model engine did not start in %1 tries (its output: %2)")
                         .arg(quickFailures)
                         .arg(config_.logFile.isEmpty() ? "above" : config_.logFile));
            return;
        }
        writeLog("parlova-service: the model engine stopped; starting it again");
        setState(EngineState::Starting);
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(config_.restartPauseMilliseconds),
                          [&] { return stopping_.load(); });
    }
}

// One life of the engine, up to the end of its process group. False, for an engine that never
// answered or died while loading, counts as a failure in supervise(); true resets that count.
bool EngineSupervisor::runOnce() {
    QProcess process;
    process.setProgram(config_.program);
    process.setArguments(config_.arguments +
                         QStringList{"--host", "127.0.0.1", "--port", QString::number(port_)});
    // Its tracebacks are long; the service's log keeps one line for each event.
    if (config_.logFile.isEmpty()) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    } else {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setStandardOutputFile(config_.logFile, QIODevice::Append);
    }
    // Its own process group, so that the model processes it starts end with it; and it ends
    // when the service does, even when the service is killed. The service blocks SIGTERM and
    // SIGINT for its stopping thread; the engine must not inherit that, or it never hears them.
    process.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    });
    QElapsedTimer started;
    started.start();
    process.start();
    if (!process.waitForStarted()) {
        writeLog("parlova-service: cannot start the model engine: " + process.errorString());
        return false;
    }
    // Published for stop(), which uses it as the group's id, as setpgid(0, 0) in the child made it
    // one. A stop() that came earlier found no id; the loops below see stopping_ instead.
    pid_ = process.processId();
    const bool answered = waitUntilAnswering(process);
    if (answered) {
        for (const QString& model : config_.models) {
            const QString problem = loadModel(model);
            // A stop breaks off the load, which may then return a text too. Testing stopping_
            // first keeps that from being reported as a model that cannot be loaded.
            if (stopping_)
                break;
            // An engine that died while it loaded is started again, as one that never answered.
            if (!problem.isEmpty() && (process.state() == QProcess::NotRunning ||
                                       process.waitForFinished(pollMilliseconds * 4))) {
                endProcessGroup(process);
                return false;
            }
            if (!problem.isEmpty()) {
                setState(EngineState::Unavailable,
                         "the model " + model + " cannot be loaded: " + problem);
                break;
            }
        }
        if (!stopping_ && state() != EngineState::Unavailable) {
            writeLog(QString("parlova-service: the model engine is ready (%1 s after its start)")
                         .arg(double(started.elapsed()) / 1000, 0, 'f', 1));
            setState(EngineState::Ready);
            // Each wait gives up after 250 ms, so a stop is noticed within about that time, while
            // the engine's exit ends the loop at once.
            while (!stopping_ && !process.waitForFinished(pollMilliseconds)) {
            }
            // Prompts wait for the next start rather than go to a port nobody serves.
            if (!stopping_)
                setState(EngineState::Starting);
        }
    }
    endProcessGroup(process);
    return answered;
}

// waitForFinished() is also the pause between tries. A refused connection or a status other than
// 200 means not ready yet. The deadline is tested between tries, so the last request may overrun
// it.
bool EngineSupervisor::waitUntilAnswering(QProcess& process) {
    const QDeadlineTimer deadline(std::chrono::seconds(config_.startSeconds));
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(1);
    client.set_read_timeout(2);
    while (!stopping_ && !deadline.hasExpired()) {
        if (process.waitForFinished(pollMilliseconds))
            return false;
        if (const httplib::Result result = client.Get("/health"); result && result->status == 200)
            return true;
    }
    if (!stopping_)
        writeLog(QString("parlova-service: the model engine did not answer within %1 s")
                     .arg(config_.startSeconds));
    return false;
}

// Empty when the model is loaded, else what the engine said, or that the load stalled.
QString EngineSupervisor::loadModel(const QString& model) {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(2);
    client.set_read_timeout(config_.stallSeconds);
    writeLog("parlova-service: the model engine loads " + model +
             " (downloaded into the Hugging Face cache the first time)");
    const QString stalled = QString("no progress for %1 s").arg(config_.stallSeconds);
    // Holds the start of a line until its rest arrives, since chunks may break anywhere: a "data:"
    // line cut in the middle of its JSON waits here for its newline.
    QByteArray pending;
    QString problem = "the engine ended the load without a word";
    // Set once receive() has its verdict; return !(decided = true) sets it and returns false in
    // one step. That false makes httplib cancel the request and report an error, so decided must
    // be tested before result.
    bool decided = false;
    LoadProgress progress{model};
    setProgress(progress);
    QDeadlineTimer stall(std::chrono::seconds(config_.stallSeconds));
    const QByteArray body =
        QJsonDocument(QJsonObject{{"model", model}}).toJson(QJsonDocument::Compact);
    // Its progress comes as server-sent events, the last one "ready" or "error".
    const auto receive = [&](const char* data, size_t length) {
        pending.append(data, qsizetype(length));
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!line.startsWith("data:"))
                continue;
            const QJsonObject event = QJsonDocument::fromJson(line.mid(5).trimmed()).object();
            const QString status = event.value("status").toString();
            if (status == "ready")
                problem.clear();
            else if (status == "error")
                problem = event.value("message").toString().section('\n', 0, 0);
            // The engine may keep the stream open after its last word.
            if (status == "ready" || status == "error")
                return !(decided = true);
            const QJsonObject counts = event.value("progress").toObject();
            LoadProgress next{model, event.value("stage").toString() == "download",
                              qint64(counts.value("current").toDouble()),
                              qint64(counts.value("total").toDouble())};
            // Only changed figures restart the stall clock and reach the callback; a repeated
            // event does neither.
            if (next.downloading != progress.downloading || next.done != progress.done ||
                next.total != progress.total) {
                progress = next;
                setProgress(progress);
                stall.setRemainingTime(std::chrono::seconds(config_.stallSeconds));
            }
        }
        // Events that repeat the same figures are no progress either.
        if (stall.hasExpired()) {
            problem = stalled;
            return !(decided = true);
        }
        return !stopping_.load();
    };
    httplib::Request request;
    request.method = "POST";
    request.path = "/load_model";
    request.set_header("Content-Type", "application/json");
    request.body.assign(body.constData(), size_t(body.size()));
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        return receive(data, length);
    };
    const httplib::Result result = client.send(request);
    if (decided)
        return problem;
    // An expired stall clock here means that the stream fell silent until the read timeout; other
    // failures keep httplib's own text.
    if (!result)
        return stall.hasExpired()
                   ? stalled
                   : "the engine did not answer (" +
                         QString::fromStdString(httplib::to_string(result.error())) + ")";
    if (result->status != 200)
        return QString("HTTP status %1").arg(result->status);
    return problem;
}

// Works in two rounds: the engine itself gets SIGTERM and 5 s before SIGKILL, then whatever is
// left of its group gets the same. It can thus block for about 10 s, and stop() with it, as that
// joins this thread.
void EngineSupervisor::endProcessGroup(QProcess& process) {
    const qint64 group = pid_;
    if (group <= 0)
        return;
    if (process.state() != QProcess::NotRunning) {
        ::kill(pid_t(-group), SIGTERM);
        if (!process.waitForFinished(stopGraceMilliseconds)) {
            ::kill(pid_t(-group), SIGKILL);
            process.waitForFinished(-1);
        }
    }
    // What the engine started may outlive it by a moment.
    const QDeadlineTimer deadline(stopGraceMilliseconds);
    if (groupAlive(group))
        ::kill(pid_t(-group), SIGTERM);
    while (groupAlive(group) && !deadline.hasExpired())
        ::usleep(50 * 1000);
    if (groupAlive(group))
        ::kill(pid_t(-group), SIGKILL);
    // Cleared last, so stop() can signal the group while it is being ended, but not a later one
    // that got the same number.
    pid_ = 0;
}

} // namespace service
