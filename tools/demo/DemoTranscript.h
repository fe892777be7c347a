// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

namespace demo {

// What the watch last wrote to its --transcript file: one "name: value" line each for the
// screen, the sheet, the answer and every message, a value's further lines indented by two
// spaces.
class DemoTranscript {
public:
    // An empty transcript while the file is not there yet.
    static DemoTranscript read(const QString& path);
    explicit DemoTranscript(const QString& text);

    bool has(const QString& line) const;
    // A line named `name` is there, whatever its value.
    bool named(const QString& name) const;
    // The value of the first line named `name`; empty when there is none.
    QString value(const QString& name) const;
    // The centre of the chat screen's input row, in the window's pixels, while it shows.
    std::optional<QPoint> inputRow() const;
    // The messages, as the watch wrote them.
    QStringList conversation() const;
    // Where the welcome layout's History control is, and with the history open its first row.
    std::optional<QPoint> historyControl() const;
    std::optional<QPoint> historyFirstRow() const;
    // The history's rows as the screen shows them ("<title> · <when>").
    QStringList historyRows() const;
    // How many lines start with `start`.
    int count(const QString& start) const;

private:
    std::optional<QPoint> point(const QString& name) const;

    QStringList lines_;
};

} // namespace demo
