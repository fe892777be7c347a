// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace service {

// One step of a scripted answer.
struct ScriptStep {
    enum class Kind { Event, Raw, Delay };
    Kind kind = Kind::Raw;
    QByteArray text;      // Event: the data after "data: "; Raw: the bytes
    int milliseconds = 0; // Delay
};

// One scripted answer: its transport settings and its steps.
struct ScriptAnswer {
    int status = 200;
    bool crlf = false;     // event lines end in CR LF instead of LF
    int pieceSize = 0;     // write in pieces of this many bytes; 0: each step at once
    int pieceDelayMs = 0;  // pause between pieces
    qint64 dropAfter = -1; // close the connection after this many body bytes; -1: never
    QList<ScriptStep> steps;

    // The text of its well-formed "content" events, which is stored as the answer.
    QString contentText() const;
};

struct Script {
    QList<ScriptAnswer> answers; // one per section; the last one repeats
    QString error;               // "line N: ..." when the file is malformed

    bool ok() const { return error.isEmpty(); }
};

// The longest stall; a stalled answer ends after it even when the client stays.
constexpr int maxStallMs = 600000;

// Reads a script file's text (format in the service's documentation).
Script parseScript(const QByteArray& text);

} // namespace service
