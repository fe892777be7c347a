// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/chat/ShownScreens.h"

namespace ui {

// Each setter signals only a real change. A destroyed screen reads as null through its QPointer,
// without a signal.
void ShownScreens::setChat(ParlovaScreen* chat) {
    if (chat_ == chat)
        return;
    chat_ = chat;
    emit chatChanged();
}

void ShownScreens::setSheet(TextEntryPresenter* sheet) {
    if (sheet_ == sheet)
        return;
    sheet_ = sheet;
    emit sheetChanged();
}

} // namespace ui
