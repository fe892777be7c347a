// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/StreamDecoder.h"
#include "platform/Diagnostics.h"

#include <QStringList>

namespace testsupport {

// Records what a stream decoder hands on and logs, in one list and in order:
// "line:<data line>", "text:<plain text>", "too long", "log:<diagnostic line>". Captures the
// diagnostics while it lives.
class StreamRecorder final : public chat::StreamDecoder::Sink {
public:
    StreamRecorder() {
        platform::setDiagnosticSink([this](const QString& line) { events << "log:" + line; });
    }
    ~StreamRecorder() override { platform::setDiagnosticSink({}); }
    StreamRecorder(const StreamRecorder&) = delete;
    StreamRecorder& operator=(const StreamRecorder&) = delete;

    void dataLine(const QString& line) override { events << "line:" + line; }
    void fallbackText(const QString& text) override { events << "text:" + text; }
    void lineTooLong() override { events << "too long"; }

    QStringList only(const QString& kind) const {
        QStringList picked;
        for (const QString& event : events)
            if (event.startsWith(kind + ':'))
                picked << event.mid(kind.size() + 1);
        return picked;
    }

    QStringList events;
};

} // namespace testsupport
