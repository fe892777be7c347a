// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QProcess;

namespace service {

// How far the engine is with the model it loads: the bytes of its download, or the parts of
// the model read into memory once the files are there.
struct LoadProgress {
    QString model;
    bool downloading = false;
    qint64 done = 0;
    qint64 total = 0; // 0 while unknown
    // 0 to 100; 0 while the total is unknown.
    int percent() const;
};

struct EngineConfig {
    QString program;        // the engine's server executable
    QStringList arguments;  // before "--host 127.0.0.1 --port N", which are added
    QStringList models;     // loaded (downloaded the first time) once the engine answers
    QString logFile;        // where the engine's output goes; empty: the service's stderr
    int startSeconds = 120; // longest wait for a started engine to answer
    int stallSeconds = 120; // longest time without progress while the engine loads a model
    int quickFailures = 3;  // starts in a row that never answer before it is given up
    int restartPauseMilliseconds = 1000; // so that one that fails at once is no busy loop
    // Told once, from any thread, why the engine is given up.
    std::function<void(const QString& problem)> unavailable;
    // Told, on the supervising thread, each time a load gets further.
    std::function<void(const LoadProgress& progress)> progressed;
};

enum class EngineState {
    Starting,   // the engine is started (again) or loads its models
    Ready,      // it answers with its models loaded
    Unavailable // given up: problem() says why
};

// Runs the local model engine as a child on a free loopback port: waits for it to answer,
// has it load its models, starts it again when it dies, and ends it (with everything it
// started) when stopped.
class EngineSupervisor {
public:
    // Chooses the port (0 when none is free), so that the address is known before the start.
    explicit EngineSupervisor(EngineConfig config);
    ~EngineSupervisor();
    EngineSupervisor(const EngineSupervisor&) = delete;
    EngineSupervisor& operator=(const EngineSupervisor&) = delete;

    // Starts supervising. False, with problem(), when the engine is not installed or no port
    // is free.
    bool start();
    void stop();

    bool installed() const; // whether the engine's program is there
    quint16 port() const { return port_; }
    QString baseUrl() const; // http://127.0.0.1:port/v1
    EngineState state() const;
    QString problem() const;
    // Where the load of the models stands while the state is Starting.
    LoadProgress loadProgress() const;
    // Waits until the state is `wanted` or Unavailable, at most `milliseconds`.
    EngineState waitFor(EngineState wanted, int milliseconds) const;
    qint64 enginePid() const { return pid_; }

private:
    void supervise();
    // One run of the engine, until it exits or the service stops. False when it never answered.
    bool runOnce();
    bool waitUntilAnswering(QProcess& process);
    QString loadModel(const QString& model);
    void setProgress(const LoadProgress& progress);
    void setState(EngineState state, const QString& problem = {});
    void endProcessGroup(QProcess& process);

    EngineConfig config_;
    quint16 port_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<qint64> pid_{0};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    EngineState state_ = EngineState::Starting;
    QString problem_;
    LoadProgress progress_;
};

} // namespace service
