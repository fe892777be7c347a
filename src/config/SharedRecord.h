// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/JsonFields.h"

#include <memory>
#include <optional>

namespace config {

// Nested records that are decoded once and then only read are shared, not copied.
template <class T>
void readShared(platform::json::FieldReader& reader, QLatin1StringView key,
                std::shared_ptr<const T>& out) {
    std::optional<T> decoded;
    reader.optional(key, decoded);
    out = decoded ? std::make_shared<const T>(std::move(*decoded)) : nullptr;
}

template <class T>
bool sameContents(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
    return a == b || (a && b && *a == *b);
}

} // namespace config
