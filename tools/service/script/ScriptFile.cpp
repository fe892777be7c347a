// SPDX-License-Identifier: GPL-3.0-or-later
#include "script/ScriptFile.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace service {

namespace {

// \n \r \t \\ and \xHH; anything else after a backslash is an error.
std::optional<QByteArray> unescape(const QByteArray& text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps on to the character after the backslash; a backslash that ends the text has none
        // and is an error.
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        case 'x': {
            bool ok = false;
            // Reads the two hex digits after the x: \x41 gives 65, the byte "A".
            const int value = text.mid(i + 1, 2).toInt(&ok, 16);
            // Near the end of the text mid() returns fewer than two characters, which can still
            // parse. The size test refuses that: in \x4 the x is at 1 and the size is 3, so 1 + 2
            // >= 3 fails it.
            if (!ok || i + 2 >= text.size())
                return std::nullopt;
            out += char(value);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

// A whole number within [low, high], or nothing.
std::optional<qint64> number(const QByteArray& text, qint64 low, qint64 high) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // Empty text also ends here, since it does not convert; directives that need a number rely on
    // this when their value is missing.
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// Placeholders stand for numbers; check the JSON with one in their place.
bool isJsonWithPlaceholders(QByteArray json) {
    // Works on a copy, so the caller's text keeps its placeholders for the player to fill.
    json.replace("${chat_id}", "1").replace("${message_id}", "1");
    QJsonParseError error{};
    // A JSON document has an array or object at its root; the brackets let a bare value such as
    // null or 5 be checked too.
    QJsonDocument::fromJson("[" + json + "]", &error);
    return error.error == QJsonParseError::NoError;
}

} // namespace

// Joins the texts in step order, from the script alone and not from what was sent: Raw steps never
// count, and events beyond the drop-after point still do.
QString ScriptAnswer::contentText() const {
    QString text;
    for (const ScriptStep& step : steps) {
        if (step.kind != ScriptStep::Kind::Event)
            continue;
        // Data that does not parse as a JSON object gives an empty object here and so adds no
        // text.
        const QJsonObject event = QJsonDocument::fromJson(step.text).object();
        if (event.value("content").isString())
            text += event.value("content").toString();
    }
    return text;
}

// Goes through the file once, line by line, and lets each directive change the newest answer. The
// first bad line ends the reading with an error and no answers, so a caller never gets half a
// script.
Script parseScript(const QByteArray& text) {
    Script script;
    // There is an answer from the start, so last() below is valid before any "---". An empty file
    // thus gives one answer with status 200 and no steps.
    script.answers.append(ScriptAnswer{});
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QByteArray line = lines[index];
        // Drops the CR of a file saved with CR LF, which would otherwise end up in the bytes of
        // data and raw steps.
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        auto fail = [&](const QString& what) {
            // Lines count from 1 and include blank lines and comments, so the number matches what
            // an editor shows.
            return Script{{}, QString("line %1: %2").arg(index + 1).arg(what)};
        };
        if (trimmed == "---") {
            script.answers.append(ScriptAnswer{});
            continue;
        }
        ScriptAnswer& answer = script.answers.last();
        // A directive without a blank gets an empty rest, and its branch decides what that means:
        // status refuses it, stall takes it as the longest pause.
        const qsizetype blank = trimmed.indexOf(' ');
        const QByteArray word = blank < 0 ? trimmed : trimmed.left(blank);
        // Everything after the directive's single blank, untrimmed for raw bytes.
        const QByteArray rest = blank < 0 ? QByteArray() : line.mid(line.indexOf(' ') + 1);

        if (word == "status") {
            const auto value = number(rest, 100, 599);
            if (!value)
                return fail("status needs an HTTP status from 100 to 599");
            answer.status = int(*value);
        } else if (word == "line-end") {
            if (rest.trimmed() != "lf" && rest.trimmed() != "crlf")
                return fail("line-end is lf or crlf");
            answer.crlf = rest.trimmed() == "crlf";
        } else if (word == "pieces") {
            const auto value = number(rest, 0, 1 << 20);
            if (!value)
                return fail("pieces needs a byte count >= 0");
            answer.pieceSize = int(*value);
        } else if (word == "piece-delay") {
            const auto value = number(rest, 0, 60000);
            if (!value)
                return fail("piece-delay needs milliseconds from 0 to 60000");
            answer.pieceDelayMs = int(*value);
        } else if (word == "drop-after") {
            // The shift is done in 64 bits because 1 << 40 does not fit an int.
            const auto value = number(rest, 0, qint64(1) << 40);
            if (!value)
                return fail("drop-after needs a byte count >= 0");
            answer.dropAfter = *value;
        } else if (word == "data") {
            // Taken as written with no JSON check, unlike event, so a script can send malformed
            // data on purpose.
            answer.steps.append({ScriptStep::Kind::Event, rest, 0});
        } else if (word == "event") {
            const QByteArray body = rest.trimmed();
            const qsizetype split = body.indexOf(' ');
            const QByteArray name = split < 0 ? body : body.left(split);
            // A name alone gets the value null. For example, event content "Hi" becomes
            // {"content":"Hi"}, and event done becomes {"done":null}.
            const QByteArray json = split < 0 ? QByteArray("null") : body.mid(split + 1).trimmed();
            if (name.isEmpty() || !isJsonWithPlaceholders(json))
                return fail("event needs a name and a JSON value");
            // Lets Qt quote and escape the name by writing {"name":0}, then keeps all up to the
            // last colon. It must be the last one, as the name may contain colons itself. The
            // value is joined on as text because a bare placeholder is not valid JSON and could
            // not go through QJsonDocument.
            const QByteArray quotedName = QJsonDocument(QJsonObject{{QString::fromUtf8(name), 0}})
                                              .toJson(QJsonDocument::Compact);
            answer.steps.append({ScriptStep::Kind::Event,
                                 quotedName.left(quotedName.lastIndexOf(':') + 1) + json + "}", 0});
        } else if (word == "raw") {
            const std::optional<QByteArray> bytes = unescape(rest);
            if (!bytes)
                return fail("raw: bad escape (use \\n \\r \\t \\\\ \\xHH)");
            answer.steps.append({ScriptStep::Kind::Raw, *bytes, 0});
        } else if (word == "delay") {
            const auto value = number(rest, 0, maxStallMs);
            if (!value)
                return fail("delay needs milliseconds from 0 to 600000");
            answer.steps.append({ScriptStep::Kind::Delay, {}, int(*value)});
        } else if (word == "stall") {
            // Stored as a Delay step like delay; the only difference is that a missing value means
            // maxStallMs.
            const auto value = rest.trimmed().isEmpty() ? std::optional<qint64>(maxStallMs)
                                                        : number(rest, 0, maxStallMs);
            if (!value)
                return fail("stall takes milliseconds from 0 to 600000, or nothing");
            answer.steps.append({ScriptStep::Kind::Delay, {}, int(*value)});
        } else {
            return fail("unknown directive \"" + QString::fromUtf8(word) + "\"");
        }
    }
    return script;
}

} // namespace service
