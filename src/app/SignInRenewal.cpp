// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SignInRenewal.h"

#include "chat/ChatViewModel.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/chat/ShownScreens.h"

namespace app {

namespace {
constexpr int unauthorizedStatus = 401;
}

SignInRenewal::SignInRenewal(ui::ShownScreens& screens, std::function<void()> renew,
                             QObject* parent)
    : QObject(parent), screens_(screens), renew_(std::move(renew)) {
    connect(&screens_, &ui::ShownScreens::chatChanged, this, &SignInRenewal::followChatScreen);
    followChatScreen();
}

void SignInRenewal::followChatScreen() {
    if (session_)
        disconnect(session_, nullptr, this, nullptr);
    ui::ParlovaScreen* chat = screens_.chat();
    session_ = chat ? &chat->viewModel() : nullptr;
    if (session_)
        connect(session_, &chat::ChatViewModel::responseStatusReceived, this,
                &SignInRenewal::onStatus);
}

void SignInRenewal::onStatus(int status) {
    if (status != unauthorizedStatus) {
        renewed_ = false;
        return;
    }
    if (std::exchange(renewed_, true))
        return;
    renew_();
}

} // namespace app
