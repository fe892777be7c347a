// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace ui {

// Every size of the views is given in points of a 198 x 242 watch screen. A window of
// another size shows the same layout scaled by the smaller ratio, so nothing is cut off
// and round or square screens keep their proportions.
class ScreenScale : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QSizeF windowSize READ windowSize WRITE setWindowSize NOTIFY windowSizeChanged)
    Q_PROPERTY(qreal pt READ pt NOTIFY ptChanged)
    Q_PROPERTY(qreal baseWidth READ screenWidth CONSTANT)
    Q_PROPERTY(qreal baseHeight READ screenHeight CONSTANT)
    Q_PROPERTY(bool round READ round WRITE setRound NOTIFY roundChanged)
    Q_PROPERTY(qreal sideInset READ sideInset NOTIFY insetsChanged)
    Q_PROPERTY(qreal endInset READ endInset NOTIFY insetsChanged)

public:
    static constexpr qreal baseWidth = 198.0;
    static constexpr qreal baseHeight = 242.0;

    // The one scale of `engine`'s views, made on first use and owned by the engine.
    static ScreenScale* forEngine(QQmlEngine* engine);
    static ScreenScale* create(QQmlEngine* engine, QJSEngine*) { return forEngine(engine); }

    // Logical pixels per point for a window of `size`; 1 for an empty size.
    static qreal pointsScale(QSizeF size);

    QSizeF windowSize() const { return windowSize_; }
    void setWindowSize(QSizeF size);
    qreal pt() const { return pt_; }
    qreal screenWidth() const { return baseWidth; }
    qreal screenHeight() const { return baseHeight; }

    // A round screen shows the window's inscribed circle only.
    bool round() const { return round_; }
    void setRound(bool round);
    // Logical pixels that text, bubbles and buttons keep from the left and right edges, and
    // that the first and last rows of a list keep from the top and bottom at rest. A square
    // screen keeps a few points. A round one keeps the sides of the circle's
    // inscribed square, and a list's ends at rest inside it, where the circle narrows.
    qreal sideInset() const;
    qreal endInset() const;

signals:
    void windowSizeChanged();
    void ptChanged();
    void roundChanged();
    void insetsChanged();

private:
    // Made only through forEngine(), so QML shares the instance its window feeds.
    explicit ScreenScale(QObject* parent);

    QSizeF windowSize_{baseWidth, baseHeight};
    qreal pt_ = 1.0;
    bool round_ = false;
};

} // namespace ui
