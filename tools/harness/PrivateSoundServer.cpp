// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateSoundServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace harness {

namespace {

// Runs a PulseAudio daemon apart from the desktop's, with its script, log, socket and microphone
// pipe under one folder. start() writes the script and waits until the socket and the pipe exist;
// after that play() feeds samples into the pipe, clients find the daemon through
// clientEnvironment(), and record() captures what they play. The script and its users take both
// paths from socket() and microphonePipe(), which keeps the two sides in agreement.
bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// start() gives the daemon these folders as its HOME and runtime folder, and the script places the
// socket and the pipe in the second, so they are made beforehand.
PrivateSoundServer::PrivateSoundServer() {
    QDir(dir_.path()).mkpath("home");
    QDir(dir_.path()).mkpath("runtime");
    // A client that finds no server must not start one of its own.
    writeFile(dir_.filePath("client.conf"), "autospawn = no\n");
}

// The body runs before the members are destroyed, so the daemon is ended while the object for its
// folder still exists. A server that was never started returns at once.
PrivateSoundServer::~PrivateSoundServer() {
    if (daemon_.state() == QProcess::NotRunning)
        return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}

std::optional<QString> PrivateSoundServer::start() {
    if (!dir_.isValid())
        return QStringLiteral("no temporary folder");
    // module-null-sink gives the daemon an output, which clients expect to find.
    const QString script =
        QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                       "load-module module-null-sink sink_name=speaker\n"
                       "load-module module-pipe-source file=%2 format=s16le rate=16000 "
                       "channels=1 source_name=microphone\n"
                       "set-default-source microphone\n")
            .arg(socket(), microphonePipe());
    if (!writeFile(dir_.filePath("server.pa"), script.toUtf8()))
        return QStringLiteral("cannot write the server's script");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir_.filePath("home"));
    environment.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
    environment.insert("PULSE_RUNTIME_PATH", dir_.filePath("runtime"));
    // Keep it off the desktop's session bus.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.remove("DISPLAY");
    daemon_.setProcessEnvironment(environment);
    daemon_.setProcessChannelMode(QProcess::MergedChannels);
    daemon_.setStandardOutputFile(dir_.filePath("server.log"));
    // With -n the default script is left out and the modules above are the ones that load. Without
    // the endless idle time the daemon would end by itself while no client is connected, for
    // example before the watch first speaks.
    daemon_.start("pulseaudio",
                  {"--daemonize=no", "--exit-idle-time=-1", "-n", "--disable-shm=yes",
                   "--use-pid-file=no", "--log-target=stderr", "-F", dir_.filePath("server.pa")});
    if (!daemon_.waitForStarted(5000))
        return QStringLiteral("pulseaudio does not start: %1").arg(daemon_.errorString());
    // A started process does not listen yet: a client connecting before the socket exists, or
    // play() before the pipe does, would fail. On failure the daemon's log becomes part of the
    // reason.
    const QDeadlineTimer deadline(15000);
    while (!QFileInfo::exists(socket()) || !QFileInfo::exists(microphonePipe())) {
        if (daemon_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            QFile log(dir_.filePath("server.log"));
            log.open(QIODevice::ReadOnly);
            return QStringLiteral("pulseaudio did not come up: %1")
                .arg(QString::fromUtf8(log.readAll()).trimmed());
        }
        QThread::msleep(20);
    }
    return std::nullopt;
}

QProcessEnvironment PrivateSoundServer::clientEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", "unix:" + socket());
    environment.insert("PULSE_CLIENTCONFIG", dir_.filePath("client.conf"));
    environment.insert("HOME", dir_.filePath("home"));
    environment.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    return environment;
}

bool PrivateSoundServer::play(const QByteArray& audio) const {
    // Opening without O_NONBLOCK would wait forever when no daemon holds the other end.
    const int pipe =
        ::open(QFile::encodeName(microphonePipe()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0)
        return false;
    ::fcntl(pipe, F_SETFL, 0);
    // The descriptor blocks from here on, so write() waits while the pipe is full instead of
    // failing. One write may take just a part: if 4096 of 64000 bytes go first, the next starts at
    // offset 4096.
    qsizetype written = 0;
    while (written < audio.size()) {
        const ssize_t n = ::write(pipe, audio.constData() + written, audio.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    ::close(pipe);
    return written == audio.size();
}

// The caller keeps the process: it has to read the raw samples from standard output, 32000 bytes
// for each second, and end the recorder itself. The monitor belongs to the null sink loaded by
// start(), which must have succeeded before.
std::optional<QString> PrivateSoundServer::record(QProcess& recorder) const {
    recorder.setProcessEnvironment(clientEnvironment());
    recorder.start(QStringLiteral("parec"),
                   {QStringLiteral("--device=speaker.monitor"), QStringLiteral("--format=s16le"),
                    QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                    QStringLiteral("--raw"),
                    // Small pieces: the null sink idles after speech, and a piece held back
                    // then would not arrive.
                    QStringLiteral("--latency-msec=50")});
    if (!recorder.waitForStarted(5000))
        return QStringLiteral("parec does not start: %1").arg(recorder.errorString());
    return std::nullopt;
}

QString PrivateSoundServer::microphonePipe() const {
    return dir_.filePath("runtime/microphone");
}

QString PrivateSoundServer::socket() const {
    return dir_.filePath("runtime/native");
}

} // namespace harness
