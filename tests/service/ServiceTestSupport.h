// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RequestLog.h"
#include "wire/ByteSink.h"
#include "wire/EventWriter.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QStringList>

namespace servicetest {

// Keeps the service's log lines while it lives.
class LogCapture {
public:
    LogCapture() {
        service::setLogSink([this](const QString& line) {
            QMutexLocker lock(&mutex_);
            lines_.append(line);
        });
    }
    ~LogCapture() { service::setLogSink({}); }
    QStringList lines() {
        QMutexLocker lock(&mutex_);
        return lines_;
    }

private:
    QMutex mutex_;
    QStringList lines_;
};

// Keeps every write and wait instead of sending or sleeping.
class RecordingSink final : public service::ByteSink {
public:
    bool write(QByteArrayView bytes) override {
        if (gone)
            return false;
        writes.append(bytes.toByteArray());
        return true;
    }
    bool wait(double seconds) override {
        waits.append(seconds);
        return !gone;
    }
    QByteArray all() const { return writes.join(); }

    QList<QByteArray> writes;
    QList<double> waits;
    bool gone = false;
};

// Keeps the events; after `limit` events it reports the client as gone.
class RecordingWriter final : public service::EventWriter {
public:
    bool send(const QString& name, const QJsonValue& value) override {
        if (limit >= 0 && events.size() >= limit)
            return false;
        events.append({name, value});
        return true;
    }
    bool pause(double seconds) override {
        pauses.append(seconds);
        return limit < 0 || events.size() < limit;
    }
    QStringList names() const {
        QStringList out;
        for (const auto& event : events)
            out.append(event.first);
        return out;
    }
    QString joined(const QString& name) const {
        QString text;
        for (const auto& event : events)
            if (event.first == name)
                text += event.second.toString();
        return text;
    }
    QJsonValue value(const QString& name) const {
        for (const auto& event : events)
            if (event.first == name)
                return event.second;
        return QJsonValue::Undefined;
    }

    QList<QPair<QString, QJsonValue>> events;
    QList<double> pauses;
    int limit = -1;
};

// The event names of a stream without repeats of the same name in a row, which shows
// the shape of an answer ("content" x 12 -> "content").
inline QStringList shape(const QStringList& names) {
    QStringList out;
    for (const QString& name : names)
        if (out.isEmpty() || out.last() != name)
            out.append(name);
    return out;
}

} // namespace servicetest
