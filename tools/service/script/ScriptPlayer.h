// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>

namespace service {

class ByteSink;
struct ScriptAnswer;

enum class PlayOutcome {
    Completed,  // every step was sent
    Dropped,    // the script closed the connection on purpose
    ClientGone, // the client left first
};

// Sends one scripted answer's body with its faults: pieces of a fixed size with pauses,
// CR LF line ends, and a connection dropped after a number of bytes. `values` fills the
// placeholders ("${chat_id}" -> "12").
PlayOutcome playScript(const ScriptAnswer& answer, const QMap<QByteArray, QByteArray>& values,
                       ByteSink& sink);

} // namespace service
