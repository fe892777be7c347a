// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "chat/Message.h"
#include "config/LocalizationManager.h"
#include "ui/common/InterfaceTexts.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWeakPointer>

#include <utility>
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
    enum class Problem {
        NotAPicture,
        TooLarge,
        AddressRefused,
        AddressInvalid,
        FormatRefused,
        Damaged,
        TooManyPixels,
        HttpStatus,
        NotLoaded,
    };

    Problem problem;
    // In English, for the log.
    QString reason;
    // What the shown text names, as %1 and %2: the pixels across and down, or the status.
    QStringList figures = {};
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

    explicit PictureLoader(QObject* parent = nullptr);

    static PictureSource sourceOf(const QString& imageData);
    static DecodedPicture decode(const QByteArray& bytes);

    // The reasons are shown in the language of these texts, and follow each new load of them.
    void setLocalizationManager(config::LocalizationManager* manager);

    // Shows the picture of `message`: sets its `image`, or its `imageError` with the reason
    // in the interface language (and in English as a diagnostic line). An address is loaded
    // through the shared HTTP client, without the sign-in token: a picture may live on
    // another origin. A load still running when this loader goes is dropped.
    void load(const chat::MessagePtr& message);

private:
    void show(const chat::MessagePtr& message, const DecodedPicture& picture);
    QString shownReason(const PictureRefused& refusal) const;
    void showReasonsAgain();

    QPointer<config::LocalizationManager> localizationManager_;
    // The messages whose reason is shown, to say it again in a newly loaded language.
    QList<std::pair<QWeakPointer<chat::Message>, PictureRefused>> refused_;
};

} // namespace ui
