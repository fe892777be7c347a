/*
 * Turns the window size into one points-to-pixels factor, held by a single object per QML engine.
 */
#include "ui/ScreenScale.h"

#include <QQmlEngine>

#include <algorithm>

namespace ui {

ScreenScale::ScreenScale(QObject* parent) : QObject(parent) {}

ScreenScale* ScreenScale::forEngine(QQmlEngine* engine) {
    if (auto* scale = engine->findChild<ScreenScale*>(QString(), Qt::FindDirectChildrenOnly))
        return scale;
    return new ScreenScale(engine);
}

qreal ScreenScale::pointsScale(QSizeF size) {
    if (size.width() <= 0.0 || size.height() <= 0.0)
        return 1.0;
    // A 396 x 242 window gives min(2, 1) = 1.
    return std::min(size.width() / baseWidth, size.height() / baseHeight);
}

void ScreenScale::setWindowSize(QSizeF size) {
    if (size == windowSize_)
        return;
    windowSize_ = size;
    // Directly connected handlers still read the previous pt here.
    emit windowSizeChanged();
    const qreal pt = pointsScale(size);
    // Widening a window limited by its height leaves pt as it was, without ptChanged.
    if (!qFuzzyCompare(pt, pt_)) {
        pt_ = pt;
        emit ptChanged();
    }
}

} // namespace ui
