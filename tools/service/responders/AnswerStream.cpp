// SPDX-License-Identifier: GPL-3.0-or-later
#include "responders/AnswerStream.h"

#include "responders/ChatTurn.h"
#include "responders/Responder.h"
#include "wire/EventWriter.h"

#include <QJsonValue>

namespace service {

namespace {

// Passes events on and keeps what must be stored.
class RecordingWriter final : public EventWriter {
public:
    RecordingWriter(Store& store, qint64 chatId, EventWriter& out)
        : store_(store), chatId_(chatId), out_(out) {}

    // Each event goes to the client first and is recorded only if that worked. Once a send fails,
    // `live_` stays false and everything later is refused. With "content" "Hi", then "error", then
    // "content" "no reply", `text_` is "Hi" and `failure_` is "no reply".
    bool send(const QString& name, const QJsonValue& value) override {
        if (!live_ || !out_.send(name, value))
            return live_ = false;
        if (name == "error")
            failed_ = true;
        else if (name == "content" && failed_)
            failure_ += value.toString();
        else if (name == "content" || name == "sources")
            text_ += value.toString();
        else if (name == "thinking_summary")
            step_ += value.toString();
        else if (name == "thinking_part_end")
            endStep();
        else if (name == "thinking_duration")
            duration_ = value.toInteger();
        else if (name == "thinking_end")
            return storeSummary();
        else if (name == "image_generate_end" || name == "url")
            image_ = value.toString();
        return true;
    }
    // Checks `live_` first, so a client that has gone is not waited for.
    bool pause(double seconds) override { return live_ && (live_ = out_.pause(seconds)); }

    // Stores the answer and sends its number; nothing when the client has gone or the service
    // stops. False when the answer did not get there.
    bool finish() {
        if (!live_)
            return false;
        // Picture, text and failure become separate messages in this order, but only the last
        // number is sent: with a picture stored as 7 and its text as 8, the client gets 8. An
        // answer with nothing to store still counts as finished.
        std::optional<qint64> last;
        if (!image_.isEmpty())
            last = store_.addMessage(chatId_, {0, "assistant", {}, "image", image_, 0});
        if (!text_.isEmpty())
            last = store_.addMessage(chatId_, {0, "assistant", text_, "text", {}, 0});
        // Kept for the user, but it is not the model's words.
        if (!failure_.isEmpty())
            last =
                store_.addMessage(chatId_, {0, "assistant", failure_.trimmed(), "failure", {}, 0});
        return !last || out_.send("message_id", *last);
    }

private:
    // Steps are parted by a blank line. An empty step adds nothing, so no double gaps arise.
    void endStep() {
        if (step_.isEmpty())
            return;
        if (!summary_.isEmpty())
            summary_ += "\n\n";
        summary_ += step_;
        step_.clear();
    }
    bool storeSummary() {
        // Takes in a last step that got no "thinking_part_end". The duration must have arrived
        // before "thinking_end", since it is stored with the summary here.
        endStep();
        const qint64 id =
            store_.addMessage(chatId_, {0, "summary", summary_.trimmed(), "text", {}, duration_});
        // Cleared so that a second thinking phase does not repeat the first.
        summary_.clear();
        return live_ = out_.send("summary_message_id", id);
    }

    Store& store_;
    qint64 chatId_;
    EventWriter& out_;
    bool live_ = true;
    QString text_;
    bool failed_ = false;
    QString failure_; // what the responder wrote after its "error" event
    QString step_;
    QString summary_;
    qint64 duration_ = 0;
    QString image_;
};

} // namespace

QString chatTitle(const QString& prompt) {
    // Line breaks and runs of blanks become single blanks, so the title is one line and the search
    // below needs to look for ' ' only.
    const QString text = prompt.simplified();
    if (text.isEmpty())
        return "New chat";
    if (text.size() <= 40)
        return text;
    // Searches backwards from index 40, so a blank right after 40 characters still keeps them all.
    // A blank at 10 or earlier, or none (-1), would leave too little: "See " and a 60-letter word
    // is cut inside the word at 40. With the ellipsis a title has at most 41 characters.
    const qsizetype blank = text.lastIndexOf(' ', 40);
    return text.left(blank > 10 ? blank : 40) + QChar(0x2026);
}

AnswerStream::AnswerStream(Store& store, const ChatRecord& chat, bool newChat, EventWriter& out)
    : store_(store), chat_(chat), newChat_(newChat), out_(out) {}

bool AnswerStream::run(Responder& responder, const ChatTurn& turn) {
    // If the client is already gone, the responder is not asked at all and nothing is stored.
    if (newChat_ && (!out_.send("chat_id", chat_.id) || !out_.send("title", chat_.title)))
        return false;
    RecordingWriter recorder(store_, chat_.id, out_);
    // The responder reports no result; whether the client stayed to the end is known to the
    // recorder, whose finish() must therefore come after it.
    responder.answer(turn, recorder);
    return recorder.finish();
}

} // namespace service
