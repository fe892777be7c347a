// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "account/AuthToken.h"

#include <QString>
#include <QTest>

#include <optional>

namespace testsupport {

// The token `store` settles on once its keyring read is done; "<never loaded>" when it does
// not settle within 10 s.
inline std::optional<QString> loadedToken(account::AuthTokenStore& store) {
    std::optional<std::optional<QString>> seen;
    store.whenLoaded(&store, [&](const std::optional<QString>& token) { seen = token; });
    if (!QTest::qWaitFor([&] { return seen.has_value(); }, 10000))
        return QStringLiteral("<never loaded>");
    return *seen;
}

} // namespace testsupport
