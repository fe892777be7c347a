// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui/common/QmlEngineSetup.h"
#include "ui/common/ScreenScale.h"
#include "ui/common/WatchFonts.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace testsupport {

// A real Qt Quick window (offscreen in the tests) that shows one QML item built from
// source text, with the application's modules importable.
class QuickTestWindow {
public:
    enum class Shape { Square, Round };

    explicit QuickTestWindow(QSize size = {198, 242}, Shape shape = Shape::Square) : shape_(shape) {
        ui::WatchFonts::load(ui::WatchFonts::defaultDirectories());
        ui::prepareEngine(engine_);
        ui::ScreenScale::forEngine(&engine_)->setRound(shape == Shape::Round);
        window_.setColor(Qt::black);
        window_.resize(size);
        ui::followWindowSize(engine_, window_);
    }

    QQmlEngine& engine() { return engine_; }
    QQuickWindow& window() { return window_; }

    // Builds `qml` with `properties` as initial values, puts it in the window and shows it.
    QQuickItem* load(const QByteArray& qml, const QVariantMap& properties = {}) {
        QQmlComponent component(&engine_);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Root.qml")));
        if (component.isError()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        item_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        if (!item_) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        item_->setParentItem(window_.contentItem());
        window_.show();
        if (!QTest::qWaitForWindowExposed(&window_))
            return nullptr;
        return item_.get();
    }

    // The first item of the drawn tree below `item` whose objectName is `name`. List
    // delegates are found too: they are not QObject children of their view.
    static QQuickItem* findIn(QQuickItem* item, const QString& name) {
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = findIn(child, name))
                return found;
        return nullptr;
    }

    // The first item in the window's visual tree whose objectName is `name`.
    QQuickItem* find(const QString& name) const { return findIn(window_.contentItem(), name); }

    QImage grab() { return window_.grabWindow(); }

    // With PARLOVA_SCREEN_GRABS set to a directory, keeps a picture of the window there as
    // <name>.png, so people can compare the screens with what they should look like. A round
    // window is kept as a round screen shows it: grey outside its circle.
    void keepGrab(const QString& name) {
        const QString dir = qEnvironmentVariable("PARLOVA_SCREEN_GRABS");
        if (dir.isEmpty())
            return;
        QImage image = grab();
        if (shape_ == Shape::Round) {
            QPainter painter(&image);
            QPainterPath outside;
            outside.addRect(image.rect());
            const int diameter = std::min(image.width(), image.height());
            QPainterPath circle;
            circle.addEllipse(QRectF((image.width() - diameter) / 2.0,
                                     (image.height() - diameter) / 2.0, diameter, diameter));
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(outside.subtracted(circle), QColor(0x3A, 0x3A, 0x3C));
        }
        QVERIFY(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

private:
    Shape shape_;

    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> item_;
};

} // namespace testsupport
