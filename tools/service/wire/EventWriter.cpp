// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/EventWriter.h"

#include "wire/ByteSink.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace service {

QByteArray SseEventWriter::encode(const QString& name, const QJsonValue& value) {
    // Compact JSON escapes line breaks inside strings, so one event is one line.
    return "data: " + QJsonDocument(QJsonObject{{name, value}}).toJson(QJsonDocument::Compact) +
           "\n\n";
}

bool SseEventWriter::send(const QString& name, const QJsonValue& value) {
    return sink_.write(encode(name, value));
}

bool SseEventWriter::pause(double seconds) {
    return seconds <= 0 || sink_.wait(seconds);
}

} // namespace service
