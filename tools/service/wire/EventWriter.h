// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonValue>
#include <QString>

namespace service {

class ByteSink;

// Receives the events of one answer, in order.
class EventWriter {
public:
    virtual ~EventWriter() = default;
    // One event: a JSON object with the single member `name`. False: stop, the client is gone.
    virtual bool send(const QString& name, const QJsonValue& value) = 0;
    // A pause between events; false: stop.
    virtual bool pause(double seconds) = 0;
};

// Writes each event as one server-sent event line, "data: {...}", LF, LF.
class SseEventWriter final : public EventWriter {
public:
    explicit SseEventWriter(ByteSink& sink) : sink_(sink) {}

    bool send(const QString& name, const QJsonValue& value) override;
    bool pause(double seconds) override;

    static QByteArray encode(const QString& name, const QJsonValue& value);

private:
    ByteSink& sink_;
};

} // namespace service
