// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace ui {

// Draws a decoded picture scaled to the item's size. Its implicit size is the picture's, so
// a view can keep the aspect. It takes a message's `image` as it is: anything but a QImage
// (nothing loaded yet) draws nothing.
class PictureView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant image READ imageValue WRITE setImage NOTIFY imageChanged)

public:
    explicit PictureView(QQuickItem* parent = nullptr);

    const QImage& image() const { return image_; }
    QVariant imageValue() const { return QVariant::fromValue(image_); }
    void setImage(const QVariant& image);

signals:
    void imageChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    QImage image_;
    bool textureStale_ = false;
};

} // namespace ui
