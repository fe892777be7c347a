// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/common/ScreenScale.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace ui {

// Turns the window's size and shape into a scale factor and edge insets for the views. The insets
// are computed on each read from the size, the factor and the round flag, so both setters announce
// them after storing their values.
ScreenScale::ScreenScale(QObject* parent) : QObject(parent) {}

ScreenScale* ScreenScale::forEngine(QQmlEngine* engine) {
    if (auto* scale = engine->findChild<ScreenScale*>(QString(), Qt::FindDirectChildrenOnly))
        return scale;
    return new ScreenScale(engine);
}

qreal ScreenScale::pointsScale(QSizeF size) {
    if (size.width() <= 0.0 || size.height() <= 0.0)
        return 1.0;
    // A window of 396 x 363 gives ratios 2.0 and 1.5, so 1.5 is used and the width has room to
    // spare.
    return std::min(size.width() / baseWidth, size.height() / baseHeight);
}

void ScreenScale::setWindowSize(QSizeF size) {
    if (size == windowSize_)
        return;
    windowSize_ = size;
    emit windowSizeChanged();
    const qreal pt = pointsScale(size);
    // Growing from 198 x 242 to 198 x 300 leaves the factor at 1, so only the size and the insets
    // are announced.
    if (!qFuzzyCompare(pt, pt_)) {
        pt_ = pt;
        emit ptChanged();
    }
    emit insetsChanged();
}

void ScreenScale::setRound(bool round) {
    if (round == round_)
        return;
    round_ = round;
    emit roundChanged();
    emit insetsChanged();
}

namespace {

constexpr qreal squareEdgePoints = 6.0;
constexpr qreal squareEndPoints = 4.0;

// How far the inscribed square of a circle of `diameter` lies inside the circle's box.
qreal inscribedSquareInset(qreal diameter) {
    // The square's side is the diameter divided by the root of 2, and half the remainder lies on
    // each side: about 29.3 for a diameter of 200.
    return diameter * (1.0 - 1.0 / std::sqrt(2.0)) / 2.0;
}

} // namespace

qreal ScreenScale::sideInset() const {
    const qreal edge = squareEdgePoints * pt_;
    if (!round_)
        return edge;
    const qreal diameter = std::min(windowSize_.width(), windowSize_.height());
    // Space beside the circle, then the square's inset, then half the usual edge. A round 198 x
    // 242 window gives 0 + 29 + 3, about 32.
    return (windowSize_.width() - diameter) / 2.0 + inscribedSquareInset(diameter) + edge / 2.0;
}

qreal ScreenScale::endInset() const {
    if (!round_)
        return squareEndPoints * pt_;
    const qreal diameter = std::min(windowSize_.width(), windowSize_.height());
    // For that same window, 22 above the circle plus 29 makes about 51.
    return (windowSize_.height() - diameter) / 2.0 + inscribedSquareInset(diameter);
}

} // namespace ui
