// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWindow;

namespace devices {
class DesktopNotifications;
}
namespace ui {
class AnswerNotice;
class ShownScreens;
} // namespace ui

namespace app {

// Tells the person that an answer ended while they were not looking: when the chat screen's
// answer completes, fails or is refused while the window is not the active one (another
// window has the focus, or the watch's screen is off, which deactivates it), a desktop
// notification says so. Choosing it raises the window at that answer.
class AnswerNotifications : public QObject {
    Q_OBJECT

public:
    // `summary` heads every notification (the application's name).
    AnswerNotifications(ui::ShownScreens& screens, QWindow& window,
                        devices::DesktopNotifications& notifications, QString summary,
                        QObject* parent = nullptr);
    ~AnswerNotifications() override;

private:
    void followChatScreen();
    void onNoticeReady(const QString& text, int row);
    void onActivated();

    ui::ShownScreens& screens_;
    QPointer<QWindow> window_;
    devices::DesktopNotifications& notifications_;
    const QString summary_;
    // The words for the chat screen shown now.
    ui::AnswerNotice* notice_ = nullptr;
    // The row of the answer the shown notification is about, -1 for none.
    int row_ = -1;
};

} // namespace app
