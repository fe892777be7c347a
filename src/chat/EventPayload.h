// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/SSEEvent.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace chat {

// Reads the JSON after "data: ": an object whose first member names the event and carries
// its value. Nothing when the payload is not an object or has no member; `readerError` is set
// to the JSON reader's description when the payload is not JSON at all (a bare number,
// string or literal at the top level counts as not JSON).
std::optional<SSEEvent> readEventPayload(QStringView payload, QString& readerError);

} // namespace chat
