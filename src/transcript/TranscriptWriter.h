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
// is open, whether an answer is awaited or complete, every drawn message, and what is being
// read aloud. Optionally
// saves a picture of the window when an answer is complete.
class TranscriptWriter : public QObject {
    Q_OBJECT

public:
    // Follows the state objects `screens` publishes; `window` is only grabbed for the picture.
    TranscriptWriter(const ui::ShownScreens& screens, QQuickWindow& window, QString transcriptPath,
                     QString screenshotPath, QObject* parent = nullptr);

    // The text for the chat screen `screen` (the start screen when null). An answer is
    // complete once the service numbered it, or, for a picture, once it is shown or known
    // not to show: the service numbers no picture the session could find.
    static QString render(const ui::ParlovaScreen* screen, bool sheetOpen, bool& answerComplete);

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
    bool screenshotSaved_ = false;
};

} // namespace transcript
