// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AnswerNotifications.h"

#include "app/WindowRaise.h"
#include "devices/DesktopNotifications.h"
#include "ui/chat/AnswerNotice.h"
#include "ui/chat/ShownScreens.h"

#include <QGuiApplication>
#include <QWindow>

namespace app {

// Links three signals: a change of chat screen, a finished answer and a chosen notification.
// followChatScreen keeps one notice bound to the current chat, onNoticeReady shows its words and
// remembers the row, and onActivated uses that row to return to the answer. The last call here
// picks up a chat that was already showing before the connection was made.
AnswerNotifications::AnswerNotifications(ui::ShownScreens& screens, QWindow& window,
                                         devices::DesktopNotifications& notifications,
                                         QString summary, QObject* parent)
    : QObject(parent), screens_(screens), window_(&window), notifications_(notifications),
      summary_(std::move(summary)) {
    connect(&screens_, &ui::ShownScreens::chatChanged, this,
            &AnswerNotifications::followChatScreen);
    connect(&notifications_, &devices::DesktopNotifications::activated, this,
            &AnswerNotifications::onActivated);
    followChatScreen();
}

AnswerNotifications::~AnswerNotifications() = default;

void AnswerNotifications::followChatScreen() {
    delete std::exchange(notice_, nullptr);
    // The row counts within the previous chat, so it must not be used in the new one.
    row_ = -1;
    if (ui::ParlovaScreen* chat = screens_.chat()) {
        notice_ = new ui::AnswerNotice(*chat, this);
        connect(notice_, &ui::AnswerNotice::ready, this, &AnswerNotifications::onNoticeReady);
    }
}

void AnswerNotifications::onNoticeReady(const QString& text, int row) {
    // A watch's shell suspends the application when its screen goes off.
    const bool looking =
        window_ && window_->isActive() && qApp->applicationState() == Qt::ApplicationActive;
    if (!window_ || looking)
        return;
    // A newer answer overwrites the row, so activation leads to the latest one.
    row_ = row;
    notifications_.show({summary_, text, notice_->actionLabel()});
}

void AnswerNotifications::onActivated() {
    if (!window_)
        return;
    raiseWindow(*window_);
    // After a change of chat the row is -1, and choosing an old notification only raises the
    // window.
    if (ui::ParlovaScreen* chat = screens_.chat(); chat && row_ >= 0)
        chat->showMessage(row_);
}

} // namespace app
