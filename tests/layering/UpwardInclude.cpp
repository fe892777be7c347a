// The platform layer reaching up into the chat layer: this must not compile.
#include "chat/Message.h"
