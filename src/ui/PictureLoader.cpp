// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PictureLoader.h"

#include "platform/Diagnostics.h"
#include "platform/HttpClient.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>

namespace ui {

namespace {

// Turns the text an image message carries into a decoded image or a reason for refusing it, and
// stores the outcome on the message. The text is first classified as inline bytes or an address;
// inline bytes are decoded at once, while an address is fetched and its body then goes through the
// same decoding. Refusals travel as ordinary values inside the variants, so a step can stop early
// and its reason still reaches the message unchanged.
PictureRefused refused(const QString& reason) {
    return PictureRefused{reason};
}

PictureSource fromBase64(QStringView text) {
    QByteArray encoded = text.toLatin1();
    // Base64 is often wrapped into lines.
    encoded.removeIf([](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
    // Strict decoding makes a stray character fail the whole text, so arbitrary words do not turn
    // into garbage bytes. An empty payload decodes without error, hence the separate test for
    // emptiness.
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return refused(QStringLiteral("not a picture"));
    return PictureBytes{decoded.decoded};
}

// data:image/<kind>[;parameters];base64,<payload>
PictureSource fromDataUrl(const QString& text) {
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0)
        return refused(QStringLiteral("not a picture"));
    // The 5 is the length of "data:", which the caller has already matched. In
    // "data:image/png;base64,AAAA" the comma is at 21, so 16 characters remain and split into
    // "image/png" and "base64". With no semicolon, first and last are the same part and cannot
    // pass both tests.
    const QStringList header = text.mid(5, comma - 5).split(QLatin1Char(';'));
    if (!header.first().startsWith(QLatin1String("image/"), Qt::CaseInsensitive) ||
        header.last().compare(QLatin1String("base64"), Qt::CaseInsensitive) != 0)
        return refused(QStringLiteral("not a picture"));
    return fromBase64(QStringView(text).mid(comma + 1));
}

} // namespace

PictureSource PictureLoader::sourceOf(const QString& imageData) {
    // Base64 text is 4/3 of its bytes.
    if (imageData.size() > maxEncodedBytes / 3 * 4 + 4096)
        return refused(QStringLiteral("larger than 8 MiB"));
    const QString text = imageData.trimmed();
    if (text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return fromDataUrl(text);
    // A colon is not in the Base64 alphabet, so text with such a prefix cannot be bare Base64.
    // "data:" fits this pattern as well and therefore has to be handled earlier.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!scheme.match(text).hasMatch())
        return fromBase64(text);
    const QUrl url(text, QUrl::StrictMode);
    const QString kind = url.scheme().toLower();
    if (kind != QLatin1String("http") && kind != QLatin1String("https"))
        return refused(QStringLiteral("only http and https addresses are loaded"));
    // An address can parse well and still name no host, as "https:/a.png" does.
    if (!url.isValid() || url.host().isEmpty())
        return refused(QStringLiteral("not a valid address"));
    return PictureAddress{url};
}

DecodedPicture PictureLoader::decode(const QByteArray& bytes) {
    if (bytes.size() > maxEncodedBytes)
        return refused(QStringLiteral("larger than 8 MiB"));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Only plain raster formats: no vector or container format from outside is parsed.
    static const QByteArrayList shown{"png", "jpeg", "gif", "webp"};
    // The format is detected from the content itself; the kind claimed in a data URL plays no
    // part.
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (!shown.contains(format))
        return refused(QStringLiteral("not a PNG, JPEG, GIF or WebP picture"));
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    // An unreadable size comes back as -1 x -1, which counts as empty here.
    if (size.isEmpty())
        return refused(QStringLiteral("damaged picture"));
    // Widened before multiplying, because 65535 x 65535 does not fit a 32-bit int. The limit is
    // 16777216: 4096 x 4096 passes, 5000 x 4000 is refused.
    if (qint64(size.width()) * size.height() > maxPixels)
        return refused(
            QStringLiteral("%1 × %2 pixels is too many").arg(size.width()).arg(size.height()));
    // Must be set before read(). A 4000 x 3000 picture comes out as 1024 x 768; smaller ones are
    // not enlarged.
    if (std::max(size.width(), size.height()) > maxShownSide)
        reader.setScaledSize(size.scaled(maxShownSide, maxShownSide, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return refused(QStringLiteral("damaged picture"));
    return image;
}

// The message must not be null. One without image data is left untouched, with neither a picture
// nor an error set.
void PictureLoader::load(const chat::MessagePtr& message) {
    if (!message->image_data())
        return;
    const PictureSource source = sourceOf(*message->image_data());
    if (const auto* refusal = std::get_if<PictureRefused>(&source)) {
        show(*message, *refusal);
        return;
    }
    if (const auto* inline_ = std::get_if<PictureBytes>(&source)) {
        show(*message, decode(inline_->bytes));
        return;
    }
    // Only an address can be left after the two returns above, so std::get cannot throw. The
    // callback captures its own copy of the message pointer and calls only static methods, so it
    // does not use this loader's state.
    platform::HttpClient::shared().get(
        std::get<PictureAddress>(source).url.toString(QUrl::FullyEncoded), maxEncodedBytes, this,
        [message](const platform::HttpResult& result) {
            // Only status 200 counts as a picture, so other success codes are refused too. A
            // missing status is reported as 0.
            if (result.error)
                show(*message, refused(*result.error));
            else if (!result.status || *result.status != 200)
                show(*message,
                     refused(QStringLiteral("HTTP status %1").arg(result.status.value_or(0))));
            else
                show(*message, decode(result.body));
        });
}

void PictureLoader::show(chat::Message& message, const DecodedPicture& picture) {
    if (const auto* image = std::get_if<QImage>(&picture)) {
        // Wrapped as a QVariant holding a QImage, the form PictureView::setImage() unwraps.
        message.setImage(QVariant::fromValue(*image));
        return;
    }
    const QString& reason = std::get<PictureRefused>(picture).reason;
    // The address is not written: it may carry a signature of the service that made it.
    platform::diagnostic(QStringLiteral("Picture not shown: ") + reason);
    message.setImageError(reason);
}

} // namespace ui
