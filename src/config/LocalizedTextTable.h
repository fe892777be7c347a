// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <span>

namespace config {

// One declared text of the localization list, in declared order. The field name follows
// from the key (drop each "_" and "-", upper-case the letter after it) except for a few
// historical names that the table spells out.
struct LocalizedTextField {
    enum class Presence { Optional, Required };

    const char* key; // nullptr: declared without a key, so never decoded and always absent
    const char* field;
    Presence presence = Presence::Optional;
};

std::span<const LocalizedTextField> localizedTextFields();

// Position of a key or field name in the table, or -1 when the table has none.
qsizetype localizedTextIndexOfKey(QStringView key);
qsizetype localizedTextIndexOfField(QStringView field);

} // namespace config
