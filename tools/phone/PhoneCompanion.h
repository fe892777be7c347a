// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "phonelink/PhoneLinkFrame.h"

#include <QLocalSocket>
#include <QObject>
#include <QTimer>

namespace phone {

// The phone side of the link: connects to the watch's socket, sends the device identifier
// on one channel, prints the watch's replies, and stays connected (the phone is then
// reachable), reconnecting and sending again whenever the watch restarts. In one-shot mode
// it sends once, waits for the reply when one is expected, and ends.
class PhoneCompanion : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString socketPath;
        QString deviceId;
        phonelink::phoneframe::Channel channel = phonelink::phoneframe::Channel::ApplicationContext;
        bool wantsReply = false;
        bool once = false;
    };

    explicit PhoneCompanion(Options options, QObject* parent = nullptr);

    void start();

signals:
    // The companion is done: in one-shot mode after sending (and the reply), in either mode
    // after a failure it cannot recover from.
    void finished(int exitCode);

private:
    void connectToWatch();
    void onConnected();
    void onDisconnected();
    void onError(QLocalSocket::LocalSocketError error);
    void onReadyRead();
    void send();
    void fail(const QString& message);
    void retryLater();

    Options options_;
    QLocalSocket socket_;
    QTimer retry_;
    phonelink::phoneframe::LineReader reader_;
    qint64 nextReplyId_ = 1;
    qint64 awaitedReply_ = 0;
    bool connected_ = false;
    bool done_ = false;
    bool announcedWaiting_ = false;
};

} // namespace phone
