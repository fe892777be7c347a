// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/Message.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <variant>

namespace ui {

// What an image message's `image_data` names: the encoded bytes of an inline picture (a
// data URL or bare base64), an http(s) address to load, or why it is neither.
struct PictureBytes {
    QByteArray bytes;
};
struct PictureAddress {
    QUrl url;
};
struct PictureRefused {
    QString reason;
};
using PictureSource = std::variant<PictureBytes, PictureAddress, PictureRefused>;

// The decoded picture, or why it cannot be shown.
using DecodedPicture = std::variant<QImage, PictureRefused>;

class PictureLoader : public QObject {
    Q_OBJECT

public:
    // Encoded pictures larger than this are refused, inline or loaded.
    static constexpr qint64 maxEncodedBytes = 8 * 1024 * 1024;
    // A picture with more pixels is refused before it is decoded.
    static constexpr qint64 maxPixels = 4096 * 4096;
    // Larger pictures are decoded scaled down to this longest side: the watch shows them
    // at bubble width, and memory is small.
    static constexpr int maxShownSide = 1024;

    using QObject::QObject;

    static PictureSource sourceOf(const QString& imageData);
    static DecodedPicture decode(const QByteArray& bytes);

    // Shows the picture of `message`: sets its `image`, or its `imageError` with the reason
    // (also written as a diagnostic line). An address is loaded through the shared HTTP
    // client, without the sign-in token: a picture may live on another origin. A load still
    // running when this loader goes is dropped.
    void load(const chat::MessagePtr& message);

private:
    static void show(chat::Message& message, const DecodedPicture& picture);
};

} // namespace ui
