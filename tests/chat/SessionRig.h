// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "VirtualClock.h"
#include "chat/ChatViewModel.h"
#include "platform/PathMonitor.h"

#include <QMetaProperty>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace testsupport {

// A path monitor the test reports through, from any thread.
class ScriptedPathMonitor final : public platform::PathMonitor {
public:
    void start(Handler handler) override { handler_ = std::move(handler); }
    void report(bool satisfied) { handler_(satisfied); }

private:
    Handler handler_;
};

// "data: <payload>" lines with the blank line the service puts after each event.
inline QByteArray eventStream(const QStringList& payloads) {
    QByteArray stream;
    for (const QString& payload : payloads)
        stream += "data: " + payload.toUtf8() + "\n\n";
    return stream;
}

// One chat session on a virtual clock, with the main queue drained after construction.
struct SessionRig {
    VirtualClock clock;
    ScriptedPathMonitor* monitor = nullptr;
    std::unique_ptr<chat::ChatViewModel> session;

    SessionRig() {
        auto scripted = std::make_unique<ScriptedPathMonitor>();
        monitor = scripted.get();
        session = std::make_unique<chat::ChatViewModel>(std::move(scripted));
        clock.drain();
    }

    // What the chat screen does when it sends, without the request itself.
    void send(const QString& prompt) {
        chat::ChatViewModel* s = session.get();
        s->setFirstMessage(false);
        clock.post(s, [s, prompt] { s->addUserMessage(prompt); });
        s->setRetryUserMessage(prompt);
        s->setRetryMessage(!s->internetConnection());
        clock.post(s, [s] { s->refreshCurrentMessageId(); });
        clock.post(s, [s] { s->beginAwaitingResponse(0, true); });
        clock.drain();
    }

    // Delivers `bytes` in pieces of `pieceSize` bytes (all at once for 0), draining the main
    // queue after each piece as the event loop would.
    void deliver(const QByteArray& bytes, qsizetype pieceSize = 0) {
        const qsizetype step = pieceSize > 0 ? pieceSize : qMax<qsizetype>(1, bytes.size());
        for (qsizetype at = 0; at < bytes.size(); at += step) {
            session->stream().receiveStreamData(bytes.mid(at, step));
            clock.drain();
        }
    }
};

// One message as a line: number, chat number, writer, type, time, whether it has a creation
// time, the image it carries, and after a colon its text.
inline QString describe(const chat::Message& m) {
    QString line =
        QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(m.id())
            .arg(m.chat() ? QString::number(*m.chat()) : QStringLiteral("-"))
            .arg(m.writer(), m.type().value_or(QStringLiteral("-")))
            .arg(m.time())
            .arg(m.created().isEmpty() ? QStringLiteral("undated") : QStringLiteral("dated"));
    if (m.image_data())
        line += " image=" + *m.image_data();
    if (!m.message().isEmpty())
        line += ": " + m.message();
    return line;
}

inline QStringList describeMessages(const chat::ChatViewModel& session) {
    QStringList lines;
    if (session.chat())
        for (const chat::MessagePtr& m : session.chat()->messages)
            lines << describe(*m);
    return lines;
}

inline QString describeChat(const std::optional<chat::Chat>& c) {
    if (!c)
        return QStringLiteral("none");
    return QStringLiteral("id=%1 name=%2")
        .arg(c->id ? QString::number(*c->id) : QStringLiteral("-"),
             c->name.value_or(QStringLiteral("-")));
}

// Every published flag, text and number of the session, its unpublished numbers and flags,
// and its chat: two sessions in the same state give equal snapshots.
inline QVariantMap snapshot(const chat::ChatViewModel& session) {
    QVariantMap state;
    const QMetaObject* meta = session.metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const int type = property.metaType().id();
        if (type == QMetaType::Bool || type == QMetaType::QString || type == QMetaType::LongLong)
            state.insert(QString::fromLatin1(property.name()), property.read(&session));
    }
    state.insert("currentMessageId", session.currentMessageId());
    state.insert("isThinkingContinue", session.isThinkingContinue());
    state.insert("chat", describeChat(session.chat()));
    state.insert("messages", describeMessages(session));
    return state;
}

inline QVariantMap withChanges(QVariantMap state, const QVariantMap& changes) {
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        state.insert(it.key(), it.value());
    return state;
}

inline QString shown(const QVariant& value) {
    if (value.metaType().id() == QMetaType::QStringList)
        return "[" + value.toStringList().join(" | ") + "]";
    return value.toString();
}

// The keys whose values differ, each with both values, for a readable failure.
inline QString differences(const QVariantMap& actual, const QVariantMap& expected) {
    QStringList lines;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant got = actual.value(it.key());
        if (got != it.value())
            lines << QStringLiteral("%1: got %2, expected %3")
                         .arg(it.key(), shown(got), shown(it.value()));
    }
    if (actual.size() != expected.size())
        lines << QStringLiteral("keys differ");
    return lines.join('\n');
}

} // namespace testsupport
