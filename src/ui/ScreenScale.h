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

signals:
    void windowSizeChanged();
    void ptChanged();

private:
    // Made only through forEngine(), so QML shares the instance its window feeds.
    explicit ScreenScale(QObject* parent);

    QSizeF windowSize_{baseWidth, baseHeight};
    qreal pt_ = 1.0;
};

} // namespace ui
