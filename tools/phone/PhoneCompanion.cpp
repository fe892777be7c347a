// SPDX-License-Identifier: GPL-3.0-or-later
#include "PhoneCompanion.h"

#include "phonelink/PhoneLinkAddress.h"
#include "platform/Diagnostics.h"

#include <cstdio>

namespace phone {

namespace {

// Keeps a link to the watch going through Qt signals: each attempt starts with a cleared state,
// and a link that comes up has its peer's user checked before the identifier is sent. Arriving
// bytes are cut into lines and decoded as replies. A lost link or a failed attempt arms a timer
// for the next one, except in one-shot mode, where the run ends with finished(). connected_
// separates the two cases, so one failure is not handled twice.
void say(FILE* stream, const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

constexpr int retryMs = 1000;

} // namespace

PhoneCompanion::PhoneCompanion(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // Single shot, so an attempt follows only when retryLater() arms the timer, not while an
    // earlier one is still under way.
    retry_.setSingleShot(true);
    retry_.setInterval(retryMs);
    connect(&retry_, &QTimer::timeout, this, &PhoneCompanion::connectToWatch);
    connect(&socket_, &QLocalSocket::connected, this, &PhoneCompanion::onConnected);
    connect(&socket_, &QLocalSocket::disconnected, this, &PhoneCompanion::onDisconnected);
    connect(&socket_, &QLocalSocket::errorOccurred, this, &PhoneCompanion::onError);
    connect(&socket_, &QLocalSocket::readyRead, this, &PhoneCompanion::onReadyRead);
}

void PhoneCompanion::start() {
    connectToWatch();
}

void PhoneCompanion::connectToWatch() {
    // Half a line left from the last link must not be joined to the first bytes of the new one.
    reader_ = {};
    connected_ = false;
    socket_.connectToServer(options_.socketPath);
}

void PhoneCompanion::onConnected() {
    // Whoever listens here gets the identifier, so it must be this user's own watch.
    const std::optional<uint> uid = phonelink::phoneaddress::peerUid(socket_.socketDescriptor());
    // An owner that cannot be read counts as a stranger. connected_ is still false here, so
    // onDisconnected() ignores the abort and no retry follows: this ends the run in both modes.
    if (!uid || *uid != phonelink::phoneaddress::ownUid()) {
        socket_.abort();
        fail(QStringLiteral("the socket %1 is not served by this user's watch")
                 .arg(options_.socketPath));
        return;
    }
    connected_ = true;
    announcedWaiting_ = false;
    say(stdout, QStringLiteral("Connected to the watch at ") + options_.socketPath);
    send();
}

void PhoneCompanion::send() {
    phonelink::phoneframe::Inbound frame;
    frame.channel = options_.channel;
    frame.payload.insert(QStringLiteral("deviceID"), options_.deviceId);
    // Numbers go on across reconnects: the first send awaits reply 1, the one after a reconnect
    // awaits 2. Without a wanted reply the frame keeps its default replyId.
    if (options_.wantsReply) {
        awaitedReply_ = nextReplyId_++;
        frame.replyId = awaitedReply_;
    }
    socket_.write(phonelink::phoneframe::encode(frame));
    // The identifier signs the device in: the log shows only its fingerprint.
    say(stdout, QStringLiteral("Sent deviceID %1 as %2")
                    .arg(platform::fingerprint(options_.deviceId),
                         phonelink::phoneframe::channelName(options_.channel)));
    // done_ is set before the disconnect because onDisconnected() reads it to choose exit code 0.
    // disconnectFromServer() lets the written frame go out first, while abort() would drop it.
    if (options_.once && !options_.wantsReply) {
        done_ = true;
        socket_.disconnectFromServer();
    }
}

void PhoneCompanion::onReadyRead() {
    // One read may bring part of a line or several lines, so the reader keeps the rest and the
    // loop takes what is complete.
    reader_.append(socket_.readAll());
    while (std::optional<QByteArray> line = reader_.next()) {
        const std::optional<phonelink::phoneframe::Reply> reply =
            phonelink::phoneframe::decodeReply(*line);
        if (!reply) {
            say(stderr, QStringLiteral("parlova-phone: ignoring a malformed frame from the watch"));
            continue;
        }
        say(stdout, QStringLiteral("Reply: ") + phonelink::phoneframe::printable(reply->payload));
        // In one-shot mode a reply to another number is printed, but the wait goes on.
        if (options_.once && reply->replyTo == awaitedReply_) {
            done_ = true;
            socket_.disconnectFromServer();
            return;
        }
    }
    // Checked after the loop, so complete lines are printed first. The abort then takes the path
    // of a lost link: a reconnect, or a failure in one-shot mode.
    if (reader_.overflowed()) {
        say(stderr, QStringLiteral("parlova-phone: the watch sent an oversized frame"));
        socket_.abort();
    }
}

// Acts only on links that passed the user check. connected_ is cleared before retryLater() aborts
// the socket, so a signal from that abort does nothing here.
void PhoneCompanion::onDisconnected() {
    if (!connected_)
        return;
    connected_ = false;
    if (options_.once) {
        if (done_)
            emit finished(0);
        else
            fail(QStringLiteral("the watch closed the link before replying"));
        return;
    }
    say(stdout, QStringLiteral("Disconnected from the watch; reconnecting"));
    retryLater();
}

void PhoneCompanion::onError(QLocalSocket::LocalSocketError error) {
    // Losing an open connection is handled by onDisconnected.
    if (connected_ || error == QLocalSocket::PeerClosedError)
        return;
    // No socket file, or one that nobody serves: the watch is not running (yet).
    const bool nobodyListens =
        error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
    const QString problem = nobodyListens
                                ? QStringLiteral("no watch is listening at %1 (is parlova-watch "
                                                 "running?)")
                                      .arg(options_.socketPath)
                                : QStringLiteral("cannot reach the watch at %1: %2")
                                      .arg(options_.socketPath, socket_.errorString());
    if (options_.once) {
        fail(problem);
        return;
    }
    // Attempts come a second apart, so a watch that is away for a minute gives one line, not about
    // sixty. onConnected() resets the flag for the next outage.
    if (!announcedWaiting_) {
        announcedWaiting_ = true;
        say(stdout, QStringLiteral("Waiting: ") + problem);
    }
    retryLater();
}

// The abort returns the socket to its unconnected state, which connectToServer() needs. Starting a
// running timer restarts it, so two calls still lead to one attempt.
void PhoneCompanion::retryLater() {
    socket_.abort();
    retry_.start();
}

// Only reports and emits; it does not stop the caller, which has to return by itself.
void PhoneCompanion::fail(const QString& message) {
    say(stderr, QStringLiteral("parlova-phone: ") + message);
    emit finished(1);
}

} // namespace phone
