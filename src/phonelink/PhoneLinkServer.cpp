// SPDX-License-Identifier: GPL-3.0-or-later
#include "phonelink/PhoneLinkServer.h"

#include "phonelink/PhoneLinkAddress.h"
#include "phonelink/PhoneLinkFrame.h"
#include "platform/Diagnostics.h"
#include "platform/OwnedCallback.h"
#include "platform/Scheduler.h"

#include <QEvent>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <memory>

namespace phonelink {

using phoneframe::Channel;

// Owns the listening socket and the accepted connections; lives on the link's thread.
class PhoneLinkWorker : public QObject {
public:
    explicit PhoneLinkWorker(PhoneLinkServer& link) : link_(link) {}

    ~PhoneLinkWorker() override {
        if (server_)
            server_->removeEventFilter(this);
        // Shutting down is not a reachability change anyone can observe.
        for (QLocalSocket* socket : readers_.keys())
            socket->disconnect(this);
        readers_.clear();
    }

    void listen() {
        if (std::optional<QString> failure =
                phoneaddress::preparePrivateDirectory(link_.socketPath_)) {
            complete(PhoneLinkActivationState::NotActivated, *failure);
            return;
        }
        server_ = new QLocalServer(this);
        server_->installEventFilter(this);
        connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
        if (!bindSocket()) {
            complete(PhoneLinkActivationState::NotActivated, server_->errorString());
            return;
        }
        complete(PhoneLinkActivationState::Activated, std::nullopt);
    }

protected:
    // Qt 6 closes the listening socket and removes its file when accepting a connection fails
    // (with EMFILE, say, once the process is out of files), and it emits nothing. What shows
    // it is the end of the server's socket notifier, a child of the server that Qt deletes
    // when it closes the socket.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == server_ && event->type() == QEvent::ChildRemoved && listening_ &&
            !server_->isListening())
            stoppedListening();
        return false;
    }

private:
    // Listens at the link's socket path; the server's error tells why not.
    bool bindSocket() {
        // No socket options: with them Qt renames its socket over an existing one, which
        // would steal the link from a running watch. The private directory guards access.
        bool listening = server_->listen(link_.socketPath_);
        if (!listening && server_->serverError() == QAbstractSocket::AddressInUseError &&
            !anotherWatchListens()) {
            // A socket file left behind by a watch that did not shut down.
            QLocalServer::removeServer(link_.socketPath_);
            listening = server_->listen(link_.socketPath_);
        }
        listening_ = listening;
        return listening;
    }

    void stoppedListening() {
        listening_ = false;
        // Once for each time the link runs out, not for each connection that finds it out.
        if (!stopTold_)
            platform::diagnostic(QStringLiteral("Watch: The phone link stopped listening: ") +
                                 server_->errorString() + QStringLiteral("; listening again"));
        stopTold_ = true;
        listenAgainLater();
    }

    void listenAgainLater() {
        platform::mainQueue().postAfter(listenAgainSeconds, this, [this] {
            // The main queue may run this on the main thread; the server lives on this one.
            QMetaObject::invokeMethod(
                this, [this] { listenAgain(); }, Qt::QueuedConnection);
        });
    }

    void listenAgain() {
        if (!bindSocket())
            listenAgainLater();
    }

    void complete(PhoneLinkActivationState state, const std::optional<QString>& error) {
        link_.notify([&](PhoneLinkDelegate& d) { d.activationDidComplete(state, error); });
    }

    bool anotherWatchListens() const {
        QLocalSocket probe;
        probe.connectToServer(link_.socketPath_);
        return probe.waitForConnected(1000);
    }

    void accept() {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // A flood of connections must not use up the process's files, or accepting the
            // phone's own would fail.
            if (readers_.size() >= PhoneLinkServer::maxConnections) {
                if (!capTold_)
                    platform::diagnostic(
                        QStringLiteral(
                            "Watch: Closing new phone link connections while %1 are open")
                            .arg(PhoneLinkServer::maxConnections));
                capTold_ = true;
                socket->abort();
                socket->deleteLater();
                continue;
            }
            const std::optional<uint> uid = phoneaddress::peerUid(socket->socketDescriptor());
            if (!uid || *uid != phoneaddress::ownUid()) {
                platform::diagnostic(
                    QStringLiteral("Watch: Refused a phone link connection from uid %1")
                        .arg(uid ? QString::number(*uid) : QStringLiteral("unknown")));
                socket->abort();
                socket->deleteLater();
                continue;
            }
            readers_.insert(socket, {});
            // The link serves again: the next flood or failure is news again.
            capTold_ = false;
            stopTold_ = false;
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                forget(socket);
                socket->deleteLater();
            });
            if (link_.openConnections_.fetch_add(1) == 0)
                reachabilityChanged();
            read(socket);
        }
    }

    void read(QLocalSocket* socket) {
        auto reader = readers_.find(socket);
        if (reader == readers_.end())
            return;
        reader->append(socket->readAll());
        while (std::optional<QByteArray> line = reader->next()) {
            std::optional<phoneframe::Inbound> frame = phoneframe::decodeInbound(*line);
            if (!frame) {
                drop(socket, QStringLiteral("malformed frame"));
                return;
            }
            dispatch(socket, *frame);
        }
        if (reader->overflowed())
            drop(socket,
                 QStringLiteral("frame longer than %1 bytes").arg(phoneframe::maxFrameBytes));
    }

    void dispatch(QLocalSocket* socket, const phoneframe::Inbound& frame) {
        switch (frame.channel) {
        case Channel::ApplicationContext:
            link_.rememberContext(frame.payload);
            link_.notify(
                [&](PhoneLinkDelegate& d) { d.didReceiveApplicationContext(frame.payload); });
            return;
        case Channel::UserInfo:
            link_.notify([&](PhoneLinkDelegate& d) { d.didReceiveUserInfo(frame.payload); });
            return;
        case Channel::Message:
            if (!frame.replyId) {
                link_.notify([&](PhoneLinkDelegate& d) { d.didReceiveMessage(frame.payload); });
                return;
            }
            link_.notify([&](PhoneLinkDelegate& d) {
                d.didReceiveMessage(frame.payload, replyHandler(socket, *frame.replyId));
            });
            return;
        }
    }

    static PhoneLinkReplyHandler replyHandler(QLocalSocket* socket, qint64 replyId) {
        auto sent = std::make_shared<bool>(false);
        return platform::ownedCallback<const QJsonObject&>(
            socket, [socket, replyId, sent](const QJsonObject& reply) {
                Q_ASSERT(socket->thread() == QThread::currentThread());
                if (*sent)
                    return;
                *sent = true;
                if (socket->state() == QLocalSocket::ConnectedState)
                    socket->write(phoneframe::encode(phoneframe::Reply{replyId, reply}));
            });
    }

    void drop(QLocalSocket* socket, const QString& reason) {
        platform::diagnostic(QStringLiteral("Watch: Closed a phone link connection: ") + reason);
        socket->disconnect(this);
        forget(socket);
        socket->abort();
        socket->deleteLater();
    }

    void forget(QLocalSocket* socket) {
        if (readers_.remove(socket) == 0)
            return;
        if (link_.openConnections_.fetch_sub(1) == 1)
            reachabilityChanged();
    }

    void reachabilityChanged() {
        link_.notify([](PhoneLinkDelegate& d) { d.reachabilityDidChange(); });
    }

    static constexpr double listenAgainSeconds = 1.0;

    PhoneLinkServer& link_;
    QLocalServer* server_ = nullptr;
    bool listening_ = false; // as far as this worker knows
    bool capTold_ = false;
    bool stopTold_ = false;
    QHash<QLocalSocket*, phoneframe::LineReader> readers_;
};

PhoneLinkServer::PhoneLinkServer(QString socketPath, PhoneLinkContextStore contextStore)
    : socketPath_(std::move(socketPath)), contextStore_(std::move(contextStore)),
      context_(contextStore_.load()), worker_(new PhoneLinkWorker(*this)) {
    thread_.setObjectName(QStringLiteral("PhoneLink"));
    worker_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
}

PhoneLinkServer::~PhoneLinkServer() {
    shutdown();
}

void PhoneLinkServer::shutdown() {
    thread_.quit();
    thread_.wait();
}

void PhoneLinkServer::setDelegate(PhoneLinkDelegate* delegate) {
    QMutexLocker lock(&delegateMutex_);
    delegate_ = delegate;
}

void PhoneLinkServer::activate() {
    if (activationRequested_.exchange(true) || !thread_.isRunning())
        return;
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { worker->listen(); }, Qt::QueuedConnection);
}

bool PhoneLinkServer::isReachable() const {
    return openConnections_.load() > 0;
}

QJsonObject PhoneLinkServer::receivedApplicationContext() const {
    QMutexLocker lock(&contextMutex_);
    return context_;
}

void PhoneLinkServer::rememberContext(const QJsonObject& context) {
    {
        QMutexLocker lock(&contextMutex_);
        context_ = context;
    }
    if (std::optional<QString> failure = contextStore_.save(context))
        platform::diagnostic(QStringLiteral("Watch: Could not keep the application context: ") +
                             *failure);
}

} // namespace phonelink
