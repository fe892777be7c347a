// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "phonelink/PhoneLink.h"

#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>

#include <optional>

// Records what a link reports, as a delegate would see it on the link's thread.
class LinkRecorder final : public phonelink::PhoneLinkDelegate {
public:
    struct Event {
        QString kind; // activation, reachability, context, userInfo, message, messageWithReply
        QJsonObject payload;
        // Stays -1 for every kind but activation, the one callback that stores a state here.
        int state = -1;
        std::optional<QString> error;
        bool reachable = false; // the link's isReachable() during the call
    };

    // Replies this many times to each message that expects a reply.
    explicit LinkRecorder(phonelink::PhoneLink& link, int repliesPerMessage = 1)
        : link_(link), repliesPerMessage_(repliesPerMessage) {
        // The recorder registers itself and keeps a reference, so the link must outlive it: the
        // destructor still calls the link.
        link_.setDelegate(this);
    }
    // Clears the delegate so the link is not left pointing at a destroyed recorder. A delegate set
    // before this one is not put back.
    ~LinkRecorder() override { link_.setDelegate(nullptr); }

    QList<Event> events() const {
        // The list is copied while the mutex is held, so a test can walk its copy while the link's
        // thread goes on appending.
        QMutexLocker lock(&mutex_);
        return events_;
    }
    QList<Event> eventsOf(const QString& kind) const {
        QList<Event> found;
        for (const Event& event : events())
            if (event.kind == kind)
                found.append(event);
        return found;
    }

    void activationDidComplete(phonelink::PhoneLinkActivationState state,
                               const std::optional<QString>& error) override {
        Event event = make(QStringLiteral("activation"));
        event.state = int(state);
        event.error = error;
        record(event);
    }
    void reachabilityDidChange() override { record(make(QStringLiteral("reachability"))); }
    void didReceiveApplicationContext(const QJsonObject& context) override {
        record(make(QStringLiteral("context"), context));
    }
    void didReceiveUserInfo(const QJsonObject& userInfo) override {
        record(make(QStringLiteral("userInfo"), userInfo));
    }
    void didReceiveMessage(const QJsonObject& message) override {
        record(make(QStringLiteral("message"), message));
    }
    void didReceiveMessage(const QJsonObject& message,
                           phonelink::PhoneLinkReplyHandler reply) override {
        // Recorded before any reply goes out, so whatever a reply sets off already finds this
        // event in the list.
        record(make(QStringLiteral("messageWithReply"), message));
        // 0 leaves the message unanswered; 2 calls the same handler twice, with attempt 0 and then
        // 1.
        for (int i = 0; i < repliesPerMessage_; ++i)
            reply(QJsonObject{{QStringLiteral("status"), QStringLiteral("received")},
                              {QStringLiteral("attempt"), i}});
    }

private:
    static Event make(const QString& kind, const QJsonObject& payload = {}) {
        Event event;
        event.kind = kind;
        event.payload = payload;
        return event;
    }
    void record(Event event) {
        // Asked before the mutex is taken, so no link code runs under the lock, and the value
        // belongs to the moment of the callback.
        event.reachable = link_.isReachable();
        QMutexLocker lock(&mutex_);
        events_.append(std::move(event));
    }

    phonelink::PhoneLink& link_;
    const int repliesPerMessage_;
    mutable QMutex mutex_;
    QList<Event> events_;
};
