// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace phonelink::phoneaddress {

// $XDG_RUNTIME_DIR/parlova-watch/phone-link, or /tmp/parlova-watch-<uid>/phone-link when
// XDG_RUNTIME_DIR is unset.
QString defaultSocketPath();

// Whether a Unix socket can be bound at `path` (its length fits the socket address).
bool fitsSocketAddress(const QString& path);

// Makes the directory that holds `socketPath` private to this user: creates it with mode
// 0700, or accepts an existing one only when it is a real directory owned by this user
// (and then sets 0700). Returns the reason on failure.
std::optional<QString> preparePrivateDirectory(const QString& socketPath);

// The uid of the process at the other end of a connected Unix socket, when the kernel
// tells it.
std::optional<uint> peerUid(qintptr socketDescriptor);

// The uid of this process.
uint ownUid();

} // namespace phonelink::phoneaddress
