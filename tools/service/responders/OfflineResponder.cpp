// SPDX-License-Identifier: GPL-3.0-or-later
#include "responders/OfflineResponder.h"

#include "responders/Arithmetic.h"
#include "responders/ChatTurn.h"
#include "responders/PictureDrawing.h"
#include "wire/EventWriter.h"

#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>

namespace service {

namespace {

// The dot matches line breaks too, so the echo rule returns a text of several lines whole.
QRegularExpression words(const char* pattern) {
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
}

bool asks(const QString& prompt, const char* pattern) {
    return words(pattern).match(prompt).hasMatch();
}

bool asksToThink(const QString& prompt) {
    return asks(prompt, R"(\b(think|reason|step by step)\b)");
}
bool asksToSearch(const QString& prompt) {
    return asks(prompt, R"(\b(search|look up|google|web)\b)");
}
bool asksToDraw(const QString& prompt) {
    return asks(prompt, R"(\b(draw|paint|sketch|picture|image|illustration)\b)");
}

const int countLimit = 10000;

QString countTo(qint64 limit) {
    // A larger number is refused rather than cut short: 10000 is counted out, 10001 gets this
    // sentence.
    if (limit > countLimit)
        return QString("I count to %1 at most.").arg(countLimit);
    QStringList numbers;
    for (qint64 i = 1; i <= limit; ++i)
        numbers.append(QString::number(i));
    return numbers.join(", ") + ".";
}

QString connectHelp() {
    return "I'm the offline responder of parlova-service. To answer with a real language model, "
           "start the service with --upstream and --model, for example: parlova-service "
           "--upstream http://127.0.0.1:8080/v1 --model llama3. Any OpenAI-compatible chat "
           "completions server works, such as llama.cpp or Ollama; add --api-key-file FILE "
           "when it needs a key.";
}

QString offlineNote() {
    return "I'm running offline, so I can't answer that properly. I can tell the time and the "
           "date, do simple arithmetic (try \"what is 12 * 7\"), echo text (\"echo hello\"), "
           "count (\"count to 10\"), draw a small picture, or explain how to connect a real "
           "model (\"how do I connect a model?\").";
}

// Works on the absolute offset and adds the sign separately, so that division and remainder stay
// positive: -12600 seconds are 210 minutes, which gives "UTC-03:30".
QString utcOffset(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    if (offset == 0)
        return "UTC";
    const int minutes = std::abs(offset) / 60;
    return QString("UTC%1%2:%3")
        .arg(offset < 0 ? '-' : '+')
        .arg(minutes / 60, 2, 10, QChar('0'))
        .arg(minutes % 60, 2, 10, QChar('0'));
}

} // namespace

OfflineResponder::OfflineResponder(double pace, Clock clock)
    : pace_(pace), clock_(std::move(clock)) {}

// The rules are tried in order and the first match answers, so their order matters. Echo comes
// first and must open the prompt: "echo count to 3" returns "count to 3" instead of counting.
// "help me count to 5" gets the connection help, because that rule stands before counting.
QString OfflineResponder::replyText(const QString& prompt) const {
    const QRegularExpressionMatch echo = words(R"(^\s*(?:echo|repeat|say)\s+(.+)$)").match(prompt);
    if (echo.hasMatch())
        return echo.captured(1);
    if (asks(prompt, R"(\b(connect|model|llm|upstream|ollama|llama|api key|help)\b)"))
        return connectHelp();
    // At most nine digits match, so the conversion to a 64-bit number cannot overflow; countTo()
    // then applies its own limit.
    const QRegularExpressionMatch count = words(R"(\bcount (?:up )?to (\d{1,9})\b)").match(prompt);
    if (count.hasMatch())
        return countTo(count.captured(1).toLongLong());
    if (const std::optional<Calculation> calculation = calculateInPrompt(prompt)) {
        if (calculation->ok)
            return calculation->expression + " = " + calculation->result;
        // An expression that cannot be evaluated is still an answer: "1 / 0" gives "1 / 0 has no
        // value: division by zero."
        return calculation->expression + " has no value: " + calculation->result + ".";
    }
    // Day and month names come from a fixed locale, so they stay English like the rest of the
    // sentence whatever the system's settings are.
    const QLocale english(QLocale::English);
    // The clock is read once, so the time and the date in one reply belong to the same moment,
    // even around midnight.
    const QDateTime now = clock_();
    const bool time = asks(prompt, R"(\b(time|clock|hour)\b)");
    const bool date = asks(prompt, R"(\b(date|day|today)\b)");
    const QString timeText = "It's " + now.toString("HH:mm") + " (" + utcOffset(now) + ").";
    const QString dateText = "Today is " + english.toString(now.date(), "dddd, d MMMM yyyy") + ".";
    if (time && date)
        return timeText + " " + dateText;
    if (time)
        return timeText;
    if (date)
        return dateText;
    return offlineNote();
}

// Blanks go with the word before them, and only leading blanks of the text go with the first word:
// "  two words" gives "  two " and "words". Joining the pieces restores the text; a text of blanks
// alone gives no pieces.
QStringList OfflineResponder::pieces(const QString& text) {
    static const QRegularExpression piece(R"(\s*\S+\s*)");
    QStringList out;
    auto matches = piece.globalMatch(text);
    while (matches.hasNext())
        out.append(matches.next().captured());
    return out;
}

QString OfflineResponder::pictureFor(const ChatTurn& turn) {
    const QByteArray png = drawPicture(turn.prompt);
    if (turn.keepPicture)
        return turn.keepPicture(png);
    return "data:image/png;base64," + QString::fromLatin1(png.toBase64());
}

// An optional thinking phase comes first, then exactly one of picture, search or plain reply.
// Drawing is tested before searching, so "search for a picture" draws. A false result from a phase
// means that the client has gone, and nothing more is sent.
void OfflineResponder::answer(const ChatTurn& turn, EventWriter& out) {
    if (turn.thinking || asksToThink(turn.prompt)) {
        if (!think(turn, out))
            return;
    }
    if (asksToDraw(turn.prompt)) {
        draw(turn, out);
        return;
    }
    if (turn.search || asksToSearch(turn.prompt)) {
        search(turn, out);
        return;
    }
    bool cut = false;
    if (stream(replyText(turn.prompt), turn, out, cut))
        out.send("finish_reason", cut ? "length" : "stop");
}

// Sends two fixed steps, each as a thinking part of its own, word by word. Every send is checked,
// so the phase stops at the first one that fails.
bool OfflineResponder::think(const ChatTurn& turn, EventWriter& out) {
    // A pace of 0 means no pauses and must not be divided by; a pace of 20 gives 0.05 seconds per
    // piece.
    const double step = pace_ > 0 ? 1.0 / pace_ : 0;
    const QStringList steps = {
        "Reading the question: \"" + turn.prompt.left(200) + "\".",
        "The service runs offline, so the built-in rules give the answer.",
    };
    if (!out.send("thinking_start", QJsonValue::Null))
        return false;
    int piecesSent = 0;
    for (const QString& text : steps) {
        if (!out.send("thinking_part_start", QJsonValue::Null))
            return false;
        for (const QString& piece : pieces(text)) {
            if (!out.pause(step) || !out.send("thinking_summary", piece))
                return false;
            ++piecesSent;
        }
        if (!out.send("thinking_part_end", QJsonValue::Null))
            return false;
    }
    // The duration is worked out from the pieces and the pace, not measured, so it does not vary
    // between runs. Adding 0.5 rounds to the nearest second: 30 pieces at 0.05 seconds are 1.5,
    // reported as 2. Without pauses it is still 1.
    const qint64 seconds = std::max<qint64>(1, qint64(piecesSent * step + 0.5));
    return out.send("thinking_duration", seconds) && out.send("thinking_end", QJsonValue::Null);
}

// Goes through the events of a search without making one: the phase, a text that says so, the
// source list and the finish reason. The || chain stops at the first failed send or pause.
bool OfflineResponder::search(const ChatTurn& turn, EventWriter& out) {
    if (!out.send("web_search_start", QJsonValue::Null) || !out.pause(pace_ > 0 ? 0.5 : 0) ||
        !out.send("web_search_end", QJsonValue::Null))
        return false;
    bool cut = false;
    if (!stream("I'm running offline, so I could not search the web for \"" +
                    turn.prompt.left(200) +
                    "\". Connect a model with web access to get current results.",
                turn, out, cut))
        return false;
    const QString title = turn.sourceTitle.isEmpty() ? QString("Sources:") : turn.sourceTitle;
    return out.send("sources", "\n\n" + title + "\n1. No web pages: the service runs offline.") &&
           out.send("finish_reason", cut ? "length" : "stop");
}

// The picture is the payload of the end event, and no content is streamed. It is drawn only after
// the pause has succeeded, so a client that left by then costs no drawing.
bool OfflineResponder::draw(const ChatTurn& turn, EventWriter& out) {
    if (!out.send("image_generate_start", QJsonValue::Null) || !out.pause(pace_ > 0 ? 1.0 : 0) ||
        !out.send("image_generate_end", pictureFor(turn)))
        return false;
    return out.send("finish_reason", "stop");
}

bool OfflineResponder::stream(const QString& text, const ChatTurn& turn, EventWriter& out,
                              bool& cut) {
    const double step = pace_ > 0 ? 1.0 / pace_ : 0;
    const QStringList all = pieces(text);
    // A piece counts as one token. At least one is allowed, so a budget of 0 or less still sends
    // the first word. With 300 pieces and a budget of 250, `cut` is set and the first 250 go out.
    const qint64 budget = std::max<qint64>(1, turn.maxToken);
    cut = all.size() > budget;
    for (qsizetype i = 0; i < std::min<qint64>(all.size(), budget); ++i) {
        if (!out.pause(step) || !out.send("content", all[i]))
            return false;
    }
    return true;
}

} // namespace service
