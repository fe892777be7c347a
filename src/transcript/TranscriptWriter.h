// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QQuickWindow;

namespace ui {
class ParlovaScreen;
class ShownScreens;
class TextEntryPresenter;
} // namespace ui

namespace transcript {

// Writes what the window shows as plain text lines, for scripted demos and people who
// cannot see the screen: which screen and layout, where the input row is, whether the sheet
// is open, the history screen's rows, how the latest answer stands (pending, complete, failed,
// unanswered or stopped), every drawn message, and what is being read aloud. Optionally saves
// a picture of the window each time an answer is complete or fails.
class TranscriptWriter : public QObject {
    Q_OBJECT

public:
    // Follows the state objects `screens` publishes; `window` is only grabbed for the picture.
    TranscriptWriter(const ui::ShownScreens& screens, QQuickWindow& window, QString transcriptPath,
                     QString screenshotPath, QObject* parent = nullptr);

    // The text for the chat screen `screen` (the start screen when null). An answer is
    // complete once its request ended answered and, for a picture, once the picture is shown
    // or known not to show.
    static QString render(const ui::ParlovaScreen* screen, bool sheetOpen, bool& answerComplete);
    // Whether the history screen shows; where the welcome layout's History control is, or
    // with the history open where its first row is and every row as it reads
    // ("history chat: <title> · <when>").
    static QString historyLines(const ui::ParlovaScreen& screen);

private:
    void followChatScreen();
    void followSheet();
    void schedule();
    void write();

    const ui::ShownScreens& screens_;
    QQuickWindow& window_;
    const QString transcriptPath_;
    const QString screenshotPath_;
    QPointer<ui::ParlovaScreen> screen_;
    QPointer<ui::TextEntryPresenter> presenter_;
    QTimer coalesce_;
    // The latest answer had ended (complete or failed) at the last write.
    bool lastEnded_ = false;
};

} // namespace transcript
