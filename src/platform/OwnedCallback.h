// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <type_traits>

namespace platform {

// `callback` bound to `owner`: calling the result after the owner is gone does nothing, as a
// connection made with a context object is dropped with it. For completions that another
// object keeps and calls later. Call it on the owner's thread.
template <class... Args>
std::function<void(Args...)>
ownedCallback(const QObject* owner, std::type_identity_t<std::function<void(Args...)>> callback) {
    return [owner = QPointer<const QObject>(owner), callback = std::move(callback)](Args... args) {
        if (owner && callback)
            callback(args...);
    };
}

} // namespace platform
