// SPDX-License-Identifier: GPL-3.0-or-later
#include "script/ScriptPlayer.h"

#include "script/ScriptFile.h"
#include "wire/ByteSink.h"

namespace service {

namespace {

// Plays a scripted answer into a byte sink, with the faults the script asks for. Each step becomes
// either a pause or bytes, and the bytes pass through one writer that cuts them into pieces and
// counts them. That count runs over the whole answer, so a single writer must serve all steps for
// the drop to fall at the right byte. The first outcome other than Completed ends the playing and
// is returned.
class FaultyWriter {
public:
    FaultyWriter(const ScriptAnswer& answer, ByteSink& sink) : answer_(answer), sink_(sink) {}

    PlayOutcome write(QByteArrayView bytes) {
        while (!bytes.isEmpty()) {
            if (answer_.dropAfter >= 0 && sent_ >= answer_.dropAfter)
                return PlayOutcome::Dropped;
            qsizetype size = answer_.pieceSize > 0 ? answer_.pieceSize : bytes.size();
            // Shortens the piece that would cross the limit. With pieceSize 4 and dropAfter 10, a
            // long text goes out as 4, 4 and 2 bytes.
            if (answer_.dropAfter >= 0)
                size = std::min<qsizetype>(size, answer_.dropAfter - sent_);
            size = std::min(size, bytes.size());
            // Pauses before each piece but the very first of the answer, so the delay also falls
            // between the last piece of one step and the first of the next.
            if (sent_ > 0 && answer_.pieceSize > 0 && answer_.pieceDelayMs > 0 &&
                !sink_.wait(answer_.pieceDelayMs / 1000.0))
                return PlayOutcome::ClientGone;
            if (!sink_.write(bytes.first(size)))
                return PlayOutcome::ClientGone;
            sent_ += size;
            bytes = bytes.sliced(size);
        }
        // Needed when the limit is reached by the last of these bytes: the loop ends then without
        // testing it again.
        if (answer_.dropAfter >= 0 && sent_ >= answer_.dropAfter)
            return PlayOutcome::Dropped;
        return PlayOutcome::Completed;
    }

private:
    const ScriptAnswer& answer_;
    ByteSink& sink_;
    qint64 sent_ = 0;
};

QByteArray filled(QByteArray text, const QMap<QByteArray, QByteArray>& values) {
    for (auto it = values.begin(); it != values.end(); ++it)
        text.replace(it.key(), it.value());
    return text;
}

} // namespace

PlayOutcome playScript(const ScriptAnswer& answer, const QMap<QByteArray, QByteArray>& values,
                       ByteSink& sink) {
    FaultyWriter writer(answer, sink);
    const QByteArray lineEnd = answer.crlf ? "\r\n" : "\n";
    // Tested before any step, because a script that begins with a delay would otherwise wait
    // first, and one without steps would count as completed.
    if (answer.dropAfter == 0)
        return PlayOutcome::Dropped;
    for (const ScriptStep& step : answer.steps) {
        PlayOutcome outcome = PlayOutcome::Completed;
        switch (step.kind) {
        case ScriptStep::Kind::Event:
            // The second line end makes the blank line that closes an event. Placeholders are
            // filled before writing, so piece sizes and the drop limit count the final bytes.
            outcome = writer.write("data: " + filled(step.text, values) + lineEnd + lineEnd);
            break;
        case ScriptStep::Kind::Raw:
            outcome = writer.write(filled(step.text, values));
            break;
        case ScriptStep::Kind::Delay:
            if (!sink.wait(step.milliseconds / 1000.0))
                outcome = PlayOutcome::ClientGone;
            break;
        }
        if (outcome != PlayOutcome::Completed)
            return outcome;
    }
    return PlayOutcome::Completed;
}

} // namespace service
