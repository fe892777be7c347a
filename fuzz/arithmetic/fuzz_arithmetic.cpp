// SPDX-License-Identifier: GPL-3.0-or-later
// The offline responder's arithmetic reader against any prompt (as UTF-8). What it finds it
// finds again in the expression alone, with the same result; a result it calls good is a
// finite number.

#include "FuzzCheck.h"
#include "responders/Arithmetic.h"

#include <cmath>

using fuzzcheck::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString prompt = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<service::Calculation> found = service::calculateInPrompt(prompt);
    if (!found)
        return 0;
    require(!found->expression.isEmpty() && !found->result.isEmpty(), "a calculation has text");
    if (found->ok) {
        bool number = false;
        const double value = found->result.toDouble(&number);
        require(number && std::isfinite(value), "a good result is a finite number");
    }
    const std::optional<service::Calculation> again = service::calculateInPrompt(found->expression);
    require(again.has_value(), "the expression alone is found again");
    require(again->expression == found->expression, "the expression alone is found whole");
    require(again->ok == found->ok && again->result == found->result, "the same result");
    return 0;
}
