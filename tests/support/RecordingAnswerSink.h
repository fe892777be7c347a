// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/ChatAnswerStream.h"

#include <QList>
#include <QStringList>

namespace testsupport {

// Keeps what an answer stream reports, in order: "bytes", "status <n>", "line <line>",
// "text <text>", "too long", "fetching", "end [<code>] [refused] [stale]".
class RecordingAnswerSink : public chat::AnswerStream::Sink {
public:
    void answerBytesArrived() override { events << QStringLiteral("bytes"); }
    void answerStatus(int status) override { events << QStringLiteral("status %1").arg(status); }
    void answerLine(const QString& line) override { events << QStringLiteral("line ") + line; }
    void answerText(const QString& text) override { events << QStringLiteral("text ") + text; }
    void answerLineTooLong() override { events << QStringLiteral("too long"); }
    void answerStillFetching() override { events << QStringLiteral("fetching"); }
    void answerEnded(const chat::AnswerStream::End& end) override {
        QString line = QStringLiteral("end");
        if (end.error)
            line += QStringLiteral(" %1").arg(end.error->code);
        if (end.refused)
            line += QStringLiteral(" refused");
        if (!end.current)
            line += QStringLiteral(" stale");
        events << line;
        ends << end;
    }

    // The events but "bytes", which come once per delivered piece.
    QStringList decoded() const {
        QStringList kept = events;
        kept.removeAll(QStringLiteral("bytes"));
        return kept;
    }

    QStringList events;
    QList<chat::AnswerStream::End> ends;
};

} // namespace testsupport
