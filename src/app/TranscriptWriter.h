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

private:
    void followScreens();
    void schedule();
    void write();
    QString render(bool& answerComplete) const;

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
