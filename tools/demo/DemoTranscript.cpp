// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoTranscript.h"

#include <QFile>

#include <algorithm>

namespace demo {

// Splits the text the watch wrote into its non-empty lines and answers questions about them by
// comparing line starts. A transcript is a snapshot: nothing is read again after construction, so
// a caller waiting for a change must call read() afresh. The positions pass through value() and
// then point(), which turns down whatever is not two integers.
DemoTranscript DemoTranscript::read(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return DemoTranscript(QString());
    return DemoTranscript(QString::fromUtf8(file.readAll()));
}

DemoTranscript::DemoTranscript(const QString& text)
    : lines_(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {}

bool DemoTranscript::has(const QString& line) const {
    return lines_.contains(line);
}

bool DemoTranscript::named(const QString& name) const {
    // The colon ends the name, so "history" does not match "history chat: ...". Unlike value(),
    // this asks for no space after it.
    const QString start = name + QStringLiteral(":");
    return std::any_of(lines_.begin(), lines_.end(),
                       [&start](const QString& line) { return line.startsWith(start); });
}

QString DemoTranscript::value(const QString& name) const {
    const QString start = name + QStringLiteral(": ");
    for (const QString& line : lines_)
        if (line.startsWith(start))
            return line.mid(start.size());
    return {};
}

std::optional<QPoint> DemoTranscript::inputRow() const {
    return point(QStringLiteral("input row"));
}

std::optional<QPoint> DemoTranscript::historyControl() const {
    return point(QStringLiteral("history control"));
}

std::optional<QPoint> DemoTranscript::historyFirstRow() const {
    return point(QStringLiteral("history first row"));
}

QStringList DemoTranscript::historyRows() const {
    const QString start = QStringLiteral("history chat: ");
    QStringList rows;
    for (const QString& line : lines_)
        if (line.startsWith(start))
            rows << line.mid(start.size());
    return rows;
}

// The text is compared as a bare prefix: "user" without its colon would also count a line starting
// with "username".
int DemoTranscript::count(const QString& start) const {
    return int(std::count_if(lines_.cbegin(), lines_.cend(),
                             [&start](const QString& line) { return line.startsWith(start); }));
}

std::optional<QPoint> DemoTranscript::point(const QString& name) const {
    // A missing name gives an empty value, which splits into one empty part, and
    // QStringList::value() gives an empty string past the end. "120 340" becomes (120, 340); "120"
    // has one part and is turned down.
    const QStringList numbers = value(name).split(QLatin1Char(' '));
    bool xOk = false;
    bool yOk = false;
    const int x = numbers.value(0).toInt(&xOk);
    const int y = numbers.value(1).toInt(&yOk);
    if (numbers.size() != 2 || !xOk || !yOk)
        return std::nullopt;
    return QPoint(x, y);
}

QStringList DemoTranscript::conversation() const {
    QStringList messages;
    for (const QString& line : lines_)
        if (line.startsWith(QStringLiteral("user: ")) ||
            line.startsWith(QStringLiteral("assistant: ")) ||
            line.startsWith(QStringLiteral("notice: ")) || line.startsWith(QStringLiteral("  ")))
            messages << line;
    return messages;
}

} // namespace demo
