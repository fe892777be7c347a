// SPDX-License-Identifier: GPL-3.0-or-later
#include "responders/Arithmetic.h"

#include <QRegularExpression>

#include <cmath>

namespace service {

namespace {

// Recursive descent over one expression; `error` is set at the first problem.
class Evaluator {
public:
    explicit Evaluator(const QString& text) : text_(text) {}

    std::optional<double> run() {
        const double value = sum();
        skipBlanks();
        // A leftover counts only when nothing failed earlier, so the first problem keeps its
        // message. In "2 3" the sum ends after 2, the position stops at 3 and this check refuses
        // the text.
        if (error_.isEmpty() && position_ != text_.size())
            error_ = "unexpected text";
        if (!error_.isEmpty())
            return std::nullopt;
        // Double arithmetic overflows to infinity without any signal, so the end value is checked
        // once here: 10^400 parses well but has no finite result.
        if (!std::isfinite(value)) {
            error_ = "the result is too large";
            return std::nullopt;
        }
        return value;
    }
    const QString& error() const { return error_; }

private:
    void skipBlanks() {
        while (position_ < text_.size() && text_[position_].isSpace())
            ++position_;
    }
    bool take(QChar c) {
        skipBlanks();
        if (position_ < text_.size() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }
    // The loop, rather than a recursion on the right side, makes equal operators group from the
    // left: 10 - 4 - 3 becomes 6 - 3 = 3. Products are read first, so * and / bind tighter than +
    // and -.
    double sum() {
        double value = product();
        for (;;) {
            if (take('+'))
                value += product();
            else if (take('-'))
                value -= product();
            else
                return value;
        }
    }
    double product() {
        double value = power();
        for (;;) {
            if (take('*')) {
                value *= power();
            } else if (take('/')) {
                const double divisor = power();
                // Parsing goes on with 0 in place of the quotient. That value never reaches the
                // caller, because run() returns nothing once an error is set.
                if (divisor == 0 && error_.isEmpty())
                    error_ = "division by zero";
                value = divisor == 0 ? 0 : value / divisor;
            } else {
                return value;
            }
        }
    }
    // The exponent is read by power() itself, so ^ groups from the right: 2^3^2 is 2^9 = 512, not
    // 64. It may carry its own sign, as in 2^-1 = 0.5.
    double power() {
        const double base = unary();
        if (take('^'))
            return std::pow(base, power());
        return base;
    }
    double unary() {
        // Nested parentheses and chains of signs both recurse through here, so this count limits
        // how deep they can drive the stack: level 200 is accepted, level 201 is refused.
        if (++depth_ > 200) {
            error_ = "too deeply nested";
            return 0;
        }
        double value = 0;
        if (take('-'))
            value = -unary();
        else if (take('+'))
            value = unary();
        else
            value = primary();
        // Leaving a level gives it back, so only nesting adds up: in 1+1+1 each number is read at
        // depth 1.
        --depth_;
        return value;
    }
    double primary() {
        if (take('(')) {
            const double value = sum();
            if (!take(')') && error_.isEmpty())
                error_ = "a parenthesis is not closed";
            return value;
        }
        skipBlanks();
        const qsizetype start = position_;
        while (position_ < text_.size() && (text_[position_].isDigit() || text_[position_] == '.'))
            ++position_;
        bool ok = false;
        const double value = text_.mid(start, position_ - start).toDouble(&ok);
        if (!ok && error_.isEmpty())
            error_ = "a number is missing";
        return value;
    }

    QString text_;
    qsizetype position_ = 0;
    int depth_ = 0;
    QString error_;
};

// Rewrites operator words and signs to the ASCII operators, the only ones the patterns and the
// evaluator below know: "7 divided by 2" becomes "7 / 2". The word boundaries leave "surplus"
// alone.
QString normalised(QString text) {
    static const QList<std::pair<QRegularExpression, QString>> words = {
        {QRegularExpression(R"(\bmultiplied by\b|\btimes\b)",
                            QRegularExpression::CaseInsensitiveOption),
         "*"},
        {QRegularExpression(R"(\bdivided by\b)", QRegularExpression::CaseInsensitiveOption), "/"},
        {QRegularExpression(R"(\bplus\b)", QRegularExpression::CaseInsensitiveOption), "+"},
        {QRegularExpression(R"(\bminus\b)", QRegularExpression::CaseInsensitiveOption), "-"},
    };
    for (const auto& [pattern, symbol] : words)
        text.replace(pattern, symbol);
    text.replace(QChar(0x00D7), '*'); // ×
    text.replace(QChar(0x00F7), '/'); // ÷
    return text;
}

// Whole values are printed as integers because 'g' with 12 digits would turn 1000000000000 into
// 1e+12. Below 1e15 the cast fits qint64 and loses nothing. Twelve digits also hide binary
// rounding: 0.1 + 0.2 gives 0.3.
QString formatted(double value) {
    if (std::abs(value) < 1e15 && value == std::floor(value))
        return QString::number(qint64(value));
    return QString::number(value, 'g', 12);
}

} // namespace

std::optional<Calculation> calculateInPrompt(const QString& prompt) {
    // A run of number and operator characters that holds an operator between operands.
    static const QRegularExpression candidate(R"([-+(]*\s*\d[\d.\s()+\-*/^]*)");
    static const QRegularExpression hasOperator(R"([\d)]\s*[-+*/^]\s*[-+(]*\s*\d)");
    const QString text = normalised(prompt);
    auto matches = candidate.globalMatch(text);
    while (matches.hasNext()) {
        const QString expression = matches.next().captured().trimmed();
        // A lone number such as the 5 in "5 apples" is also a candidate; it is passed over and the
        // search goes on behind it.
        if (!hasOperator.match(expression).hasMatch())
            continue;
        Evaluator evaluator(expression);
        const std::optional<double> value = evaluator.run();
        if (value)
            return Calculation{expression, formatted(*value), true};
        // The first candidate with an operator decides, even when it fails: "1 / 0" comes back
        // with ok false and the reason as its result. An empty return means that no expression was
        // found.
        return Calculation{expression, evaluator.error(), false};
    }
    return std::nullopt;
}

} // namespace service
