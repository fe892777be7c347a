// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/StreamingTransport.h"

#include <QList>
#include <QStringList>

namespace testsupport {

// Keeps everything a streaming request delivers, and the order of data and end events.
class RecordingStreamDelegate : public platform::StreamDelegate {
public:
    void receiveStreamData(const QByteArray& bytes) override {
        pieces << bytes;
        events << QStringLiteral("data");
    }
    void completeRequest(const std::optional<platform::TransportError>& error) override {
        errors << error;
        events << (error ? QStringLiteral("end %1").arg(error->code) : QStringLiteral("end"));
    }

    QByteArray received() const { return pieces.join(); }
    qsizetype completions() const { return errors.size(); }

    QList<QByteArray> pieces;
    QList<std::optional<platform::TransportError>> errors;
    QStringList events; // "data", then "end" or "end <code>"
};

} // namespace testsupport
