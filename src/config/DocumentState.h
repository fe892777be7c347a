// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <utility>

namespace config {

// What the settings and the localization managers do with a load's outcome: the document
// and its two flags, each notified only on a real change. The flags only go from false to
// true.
template <class Manager, class Document> struct DocumentState {
    using Signal = void (Manager::*)();

    std::optional<Document> document;
    bool loaded = false;
    bool loadError = false;

    void applySuccess(Manager& manager, Document value, Signal documentChanged,
                      Signal loadedChanged) {
        if (document != value) {
            document = std::move(value);
            emit(manager.*documentChanged)();
        }
        raise(manager, loaded, loadedChanged);
    }

    void applyFailure(Manager& manager, Signal loadErrorChanged) {
        raise(manager, loadError, loadErrorChanged);
    }

private:
    static void raise(Manager& manager, bool& flag, Signal changed) {
        if (flag)
            return;
        flag = true;
        emit(manager.*changed)();
    }
};

} // namespace config
