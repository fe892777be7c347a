// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/conversation/PictureView.h"

#include <QQuickWindow>
#include <QSGImageNode>

namespace ui {

PictureView::PictureView(QQuickItem* parent) : QQuickItem(parent) {
    // Without this flag the scene graph does not call updatePaintNode().
    setFlag(ItemHasContents);
}

void PictureView::setImage(const QVariant& value) {
    const QImage image = value.value<QImage>();
    // An equal picture returns early, which saves a texture upload and a needless imageChanged.
    if (image_ == image)
        return;
    image_ = image;
    // Only marked here: the texture is made in updatePaintNode(), where the window's scene graph
    // may be used.
    textureStale_ = true;
    setImplicitSize(image_.width(), image_.height());
    update();
    emit imageChanged();
}

QSGNode* PictureView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    // Deleting the node also frees its texture, so a node created later must set textureStale_
    // again.
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        // Pictures are mostly drawn much smaller than they are: mipmaps keep them smooth.
        node->setFiltering(QSGTexture::Linear);
        node->setMipmapFiltering(QSGTexture::Linear);
        textureStale_ = true;
    }
    if (textureStale_) {
        node->setTexture(window()->createTextureFromImage(image_, QQuickWindow::TextureHasMipmaps));
        textureStale_ = false;
    }
    // Set on every pass, since the item can be resized while the picture and its texture stay the
    // same.
    node->setRect(boundingRect());
    return node;
}

} // namespace ui
