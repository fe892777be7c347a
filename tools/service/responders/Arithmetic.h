// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace service {

struct Calculation {
    QString expression; // as found in the prompt, trimmed
    QString result;     // the value, or why there is none
    bool ok = false;
};

// Finds the first arithmetic expression in a prompt ("what is 12 * (3 + 4)?",
// "7 divided by 2") and evaluates it: + - * / ^, parentheses, decimals.
std::optional<Calculation> calculateInPrompt(const QString& prompt);

} // namespace service
