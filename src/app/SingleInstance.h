// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace app {

// What a later start of the watch hands to the one that runs: raise the window, and with
// --listen open the chat screen listening.
struct HandOver {
    bool listen = false;

    // One JSON line, as it goes over the socket.
    QByteArray encode() const;
    // Nothing for anything but such a line.
    static std::optional<HandOver> decode(const QByteArray& line);
};

// $XDG_RUNTIME_DIR/parlova-watch/instance, beside the phone link (without XDG_RUNTIME_DIR,
// /tmp/parlova-watch-<uid>/instance).
QString defaultInstancePath();

// One watch window per user. The first start listens on a Unix socket in the user's private
// runtime folder (0700; peers of another uid are closed at once); a later start finds it
// there, hands its options over and ends. A socket left by a watch that crashed answers no
// connection, so the next start takes its place. A lock file beside it keeps two starts at
// the same moment from both taking the place.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Start {
        First,      // this process listens for later starts
        HandedOver, // a running watch took the options: this process ends
        Alongside,  // a watch runs, but this start keeps to itself (options of its own)
        Failed,     // see errorText(); the process goes on without hand-overs
    };

    explicit SingleInstance(QString socketPath = defaultInstancePath(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Waits (a few seconds at most) for the lock, then hands `handOver` to a running watch,
    // or, when none runs, listens. With `mayHandOver` false a running watch is left alone.
    Start start(const HandOver& handOver, bool mayHandOver = true);
    QString errorText() const { return error_; }

    // How long a start waits for the running watch to take its options.
    static constexpr int answerWaitMs = 5000;
    // A hand-over line longer than this closes the connection.
    static constexpr qsizetype maxLineLength = 4096;

signals:
    // A later start handed its options over.
    void handedOver(const app::HandOver& handOver);

private:
    Start handTo(QLocalSocket& running, const HandOver& handOver);
    Start listen();
    void accept();
    Start fail(const QString& error);

    const QString socketPath_;
    QLocalServer* server_;
    QString error_;
};

} // namespace app
