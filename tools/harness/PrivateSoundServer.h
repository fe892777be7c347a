// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace harness {

// A PulseAudio daemon of the caller's own, never the desktop's: its runtime folder and HOME
// are throw-away, it listens on a socket in them, and its only microphone (the default source)
// is a pipe that plays whatever 16 kHz mono signed 16-bit little-endian audio is written into
// it. Its only speaker is a null sink, whose monitor hands on what was played to it.
class PrivateSoundServer {
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the daemon and waits until it listens; the reason when it cannot.
    std::optional<QString> start();

    // What a client process needs to reach this server and no other, without starting one of
    // its own. Before start() the server it names is not there.
    QProcessEnvironment clientEnvironment() const;
    // Plays `audio` into the microphone, as fast as the daemon reads it; false when it could
    // not, without waiting for a daemon that is gone.
    bool play(const QByteArray& audio) const;
    // Starts `recorder` writing what the speaker plays, in 16 kHz mono signed 16-bit
    // little-endian samples, to its standard output; the reason when it cannot.
    std::optional<QString> record(QProcess& recorder) const;

private:
    QString socket() const;
    QString microphonePipe() const;

    QTemporaryDir dir_;
    QProcess daemon_;
};

} // namespace harness
