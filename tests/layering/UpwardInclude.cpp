// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer reaching up into the chat layer: this must not compile. With the chat
// layer's include root added it does, so the failure comes from the boundary alone.
#include "chat/Message.h"
