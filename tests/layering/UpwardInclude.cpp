// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer reaching up into the chat layer: this must not compile.
#include "chat/Message.h"
