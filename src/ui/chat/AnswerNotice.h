// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

namespace ui {

class ParlovaScreen;

// The words of a notification when an answer of the chat screen ends: the first line of the
// answer as a person reads it, or the failure or refusal notice the screen shows. Whether a
// notification is posted at all is decided where the window's state is known.
class AnswerNotice : public QObject {
    Q_OBJECT

public:
    // Longer first lines are cut: a notification shows a line or two.
    static constexpr qsizetype maxLength = 200;

    explicit AnswerNotice(ParlovaScreen& screen, QObject* parent = nullptr);

    // The notification's default action, which shows the answer.
    QString actionLabel() const;

    // The first line with text of `markdown`, without markup, at most maxLength characters.
    static QString firstLine(const QString& markdown);

signals:
    // `row` is the answer's row in the screen's messages, -1 for a refused prompt.
    void ready(const QString& text, int row);

private:
    void onRequestEnded(int ending);
    void onLimitAlert();

    QPointer<ParlovaScreen> screen_;
};

} // namespace ui
