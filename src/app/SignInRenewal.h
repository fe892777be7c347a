// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace chat {
class ChatViewModel;
}
namespace ui {
class ShownScreens;
}

namespace app {

// Signs in again when the chat service no longer knows the token: a 401 to a prompt of the
// chat screen runs `renew` once. A 401 that follows without an accepted request in between
// runs nothing, so a sign-in the service keeps refusing never loops; the prompt that met the
// 401 is left for Retry.
class SignInRenewal : public QObject {
public:
    SignInRenewal(ui::ShownScreens& screens, std::function<void()> renew,
                  QObject* parent = nullptr);

private:
    void followChatScreen();
    void onStatus(int status);

    ui::ShownScreens& screens_;
    std::function<void()> renew_;
    QPointer<chat::ChatViewModel> session_;
    bool renewed_ = false;
};

} // namespace app
