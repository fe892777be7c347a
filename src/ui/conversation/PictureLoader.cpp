// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/conversation/PictureLoader.h"

#include "platform/Diagnostics.h"
#include "platform/HttpClient.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>

namespace ui {

namespace {

using Problem = PictureRefused::Problem;

// Short, without a capital: each is shown under "Picture not available".
TextKey reasonText(Problem problem) {
    // There is no default case, so a compiler can warn when a new Problem has no text here; the
    // empty key after the switch only serves a value outside the enum.
    switch (problem) {
    case Problem::NotAPicture:
        return {"watch_picture_not_a_picture", "not a picture"};
    case Problem::TooLarge:
        return {"watch_picture_too_large", "larger than 8 MiB"};
    case Problem::AddressRefused:
        return {"watch_picture_address_refused", "only http and https addresses are loaded"};
    case Problem::AddressInvalid:
        return {"watch_picture_address_invalid", "not a valid address"};
    case Problem::FormatRefused:
        return {"watch_picture_format_refused", "not a PNG, JPEG, GIF or WebP picture"};
    case Problem::Damaged:
        return {"watch_picture_damaged", "damaged picture"};
    case Problem::TooManyPixels:
        return {"watch_picture_too_many_pixels", "%1 × %2 pixels is too many"};
    case Problem::HttpStatus:
        return {"watch_picture_http_status", "HTTP status %1"};
    case Problem::NotLoaded:
        return {"watch_picture_not_loaded", "could not be loaded"};
    }
    return {};
}

PictureRefused refused(Problem problem, const QString& reason, QStringList figures = {}) {
    return PictureRefused{problem, reason, std::move(figures)};
}

PictureRefused notAPicture() {
    return refused(Problem::NotAPicture, QStringLiteral("not a picture"));
}

PictureRefused tooLarge() {
    return refused(Problem::TooLarge, QStringLiteral("larger than 8 MiB"));
}

PictureRefused damaged() {
    return refused(Problem::Damaged, QStringLiteral("damaged picture"));
}

PictureSource fromBase64(QStringView text) {
    QByteArray encoded = text.toLatin1();
    // Base64 is often wrapped into lines.
    encoded.removeIf([](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
    // With this option a single character outside the Base64 alphabet fails the whole decoding
    // instead of being skipped, so ordinary text ends as "not a picture". An empty payload decodes
    // without error and is therefore tested separately.
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return notAPicture();
    return PictureBytes{decoded.decoded};
}

// data:image/<kind>[;parameters];base64,<payload>
PictureSource fromDataUrl(const QString& text) {
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
        return notAPicture();
    // 5 is the length of "data:". For "data:image/png;base64,AAAA" the comma is at 21, so the 16
    // characters "image/png;base64" are split in two.
    const QStringList header = text.mid(5, comma - 5).split(QLatin1Char(';'));
    // Without parameters the first and last parts are the same, so "data:image/png,..." is refused
    // for not ending in "base64". The kind after "image/" is not passed on: decode() finds the
    // format from the bytes.
    if (!header.first().startsWith(QLatin1String("image/"), Qt::CaseInsensitive) ||
        header.last().compare(QLatin1String("base64"), Qt::CaseInsensitive) != 0)
        return notAPicture();
    return fromBase64(QStringView(text).mid(comma + 1));
}

} // namespace

// Sorts the text in three steps: a data URL, then bare Base64 when there is no scheme, then an
// address. The first check spares decoding a huge text: 8388608 / 3 * 4 + 4096 allows 11188904
// characters, slightly more than 8 MiB once decoded, so decode() still checks the exact size.
PictureSource PictureLoader::sourceOf(const QString& imageData) {
    // Base64 text is 4/3 of its bytes.
    if (imageData.size() > maxEncodedBytes / 3 * 4 + 4096)
        return tooLarge();
    const QString text = imageData.trimmed();
    if (text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return fromDataUrl(text);
    // Base64 has no colon, so a text with a scheme cannot be a bare payload. A relative path such
    // as "pictures/cat.png" has none, goes to the Base64 branch and is refused there because of
    // its dot.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!scheme.match(text).hasMatch())
        return fromBase64(text);
    const QUrl url(text, QUrl::StrictMode);
    const QString kind = url.scheme().toLower();
    if (kind != QLatin1String("http") && kind != QLatin1String("https"))
        return refused(Problem::AddressRefused,
                       QStringLiteral("only http and https addresses are loaded"));
    // An address such as "http:cat.png" has an accepted scheme but no host to ask.
    if (!url.isValid() || url.host().isEmpty())
        return refused(Problem::AddressInvalid, QStringLiteral("not a valid address"));
    return PictureAddress{url};
}

// Inline and loaded pictures both pass through here. The checks run from cheap to costly: byte
// count, format, the size in the header, and only then the pixels.
DecodedPicture PictureLoader::decode(const QByteArray& bytes) {
    if (bytes.size() > maxEncodedBytes)
        return tooLarge();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Only plain raster formats: no vector or container format from outside is parsed.
    static const QByteArrayList shown{"png", "jpeg", "gif", "webp"};
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (!shown.contains(format))
        return refused(Problem::FormatRefused,
                       QStringLiteral("not a PNG, JPEG, GIF or WebP picture"));
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    if (size.isEmpty())
        return damaged();
    // The product is taken in 64 bits, since 65535 × 65535 would overflow an int. The limit is
    // 16777216: 4096 × 4096 passes, 4097 × 4096 is refused.
    if (qint64(size.width()) * size.height() > maxPixels)
        return refused(
            Problem::TooManyPixels,
            QStringLiteral("%1 × %2 pixels is too many").arg(size.width()).arg(size.height()),
            {QString::number(size.width()), QString::number(size.height())});
    // Has to be set before read(). A 4000 × 3000 picture comes out as 1024 × 768; one of 1024 or
    // less on both sides keeps its size.
    if (std::max(size.width(), size.height()) > maxShownSide)
        reader.setScaledSize(size.scaled(maxShownSide, maxShownSide, Qt::KeepAspectRatio));
    // A good header does not promise good pixel data, so a null image is still possible. One
    // read() gives one frame, so an animation shows as a still picture.
    QImage image = reader.read();
    if (image.isNull())
        return damaged();
    return image;
}

PictureLoader::PictureLoader(QObject* parent) : QObject(parent) {}

void PictureLoader::setLocalizationManager(config::LocalizationManager* manager) {
    // Without this, a replaced manager that lives on would keep triggering showReasonsAgain().
    if (localizationManager_)
        disconnect(localizationManager_, nullptr, this, nullptr);
    localizationManager_ = manager;
    if (localizationManager_)
        connect(localizationManager_, &config::LocalizationManager::localizationModelChanged, this,
                &PictureLoader::showReasonsAgain);
    showReasonsAgain();
}

// Refusals and inline pictures are settled before this returns; an address is settled later, in
// the callback. A message without image data is left untouched.
void PictureLoader::load(const chat::MessagePtr& message) {
    if (!message->image_data())
        return;
    const PictureSource source = sourceOf(*message->image_data());
    if (const auto* refusal = std::get_if<PictureRefused>(&source)) {
        show(message, *refusal);
        return;
    }
    if (const auto* inline_ = std::get_if<PictureBytes>(&source)) {
        show(message, decode(inline_->bytes));
        return;
    }
    // The callback holds a strong reference, so the message outlives the request even if the chat
    // lets go of it.
    platform::HttpClient::shared().get(
        std::get<PictureAddress>(source).url.toString(QUrl::FullyEncoded), maxEncodedBytes, this,
        [this, message](const platform::HttpResult& result) {
            // A transport error is looked at first, as its text says more than a status. Only 200
            // counts as success, and a result without a status is reported as 0.
            if (result.error) {
                show(message, refused(Problem::NotLoaded, *result.error));
            } else if (!result.status || *result.status != 200) {
                const QString status = QString::number(result.status.value_or(0));
                show(message, refused(Problem::HttpStatus, QStringLiteral("HTTP status ") + status,
                                      {status}));
            } else {
                show(message, decode(result.body));
            }
        });
}

void PictureLoader::show(const chat::MessagePtr& message, const DecodedPicture& picture) {
    if (const auto* image = std::get_if<QImage>(&picture)) {
        message->setImage(QVariant::fromValue(*image));
        return;
    }
    const PictureRefused& refusal = std::get<PictureRefused>(picture);
    // The address is not written: it may carry a signature of the service that made it.
    platform::diagnostic(QStringLiteral("Picture not shown: ") + refusal.reason);
    // Entries of messages that are gone are dropped at each new refusal, which keeps the list from
    // growing with dead ones.
    refused_.removeIf([](const auto& entry) { return entry.first.isNull(); });
    refused_.append({message.toWeakRef(), refusal});
    message->setImageError(shownReason(refusal));
}

// Builds the text from the problem and its figures, not from the English reason: HttpStatus with
// {"404"} turns "HTTP status %1" into "HTTP status 404".
QString PictureLoader::shownReason(const PictureRefused& refusal) const {
    QString text = interfaceText(localizationManager_, reasonText(refusal.problem));
    // Filled in place rather than with arg(): a translation may put the figures in any
    // order, or leave one out.
    for (qsizetype i = 0; i < refusal.figures.size(); ++i)
        text.replace(QLatin1Char('%') + QString::number(i + 1), refusal.figures.at(i));
    return text;
}

// The problem and figures were kept, so the text is made anew without loading or decoding again.
void PictureLoader::showReasonsAgain() {
    for (const auto& [weak, refusal] : refused_)
        if (const chat::MessagePtr message = weak.toStrongRef())
            message->setImageError(shownReason(refusal));
}

} // namespace ui
