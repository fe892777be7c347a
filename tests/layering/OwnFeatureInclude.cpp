// SPDX-License-Identifier: GPL-3.0-or-later
// With the conversation feature's include path, its own header and common's compile: the
// failure of the cross-feature include comes from the boundary and nothing else.
#include "ui/common/ScreenScale.h"
#include "ui/conversation/ConversationRows.h"
