// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QQuickWindow;

namespace ui {
class ParlovaScreen;
class TextEntryPresenter;
} // namespace ui

namespace app {

class Parlova_Watch_Watch_AppApp;

// Writes what the window shows as plain text lines, for scripted demos and people who
// cannot see the screen: which screen and layout, whether the sheet is open, whether an
// answer is awaited or complete, and every drawn message. Optionally saves a picture of
// the window when an answer is complete.
class TranscriptWriter : public QObject {
    Q_OBJECT

public:
    TranscriptWriter(Parlova_Watch_Watch_AppApp& application, QQuickWindow& window,
                     QString transcriptPath, QString screenshotPath, QObject* parent = nullptr);

    // The text for the chat screen `screen` (the start screen when null). An answer is
    // complete once the service numbered it, or, for a picture, once it is shown or known
    // not to show: the service numbers no picture the session could find.
    static QString render(const ui::ParlovaScreen* screen, bool sheetOpen, bool& answerComplete);

private:
    void followScreens();
    void schedule();
    void write();

    Parlova_Watch_Watch_AppApp& application_;
    QQuickWindow& window_;
    const QString transcriptPath_;
    const QString screenshotPath_;
    QPointer<ui::ParlovaScreen> screen_;
    QPointer<ui::TextEntryPresenter> presenter_;
    QTimer coalesce_;
    bool screenshotSaved_ = false;
};

} // namespace app
