// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/ChatViewModel.h"

#include <QtQml/qqml.h>

// The chat session, named for QML so that the view reads the phase the screen publishes by
// the names of its values. The session's library has no QML, hence the foreign registration;
// the screen owns the session, so QML never makes one.
namespace ui::qml {

struct ChatViewModelType {
    Q_GADGET
    QML_FOREIGN(chat::ChatViewModel)
    QML_NAMED_ELEMENT(ChatViewModel)
    QML_UNCREATABLE("Owned by the chat screen")
};

} // namespace ui::qml
