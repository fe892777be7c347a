// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackPort.h"
#include "ScreenFixture.h"
#include "ServiceTexts.h"
#include "ui/conversation/PictureLoader.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using ui::DecodedPicture;
using ui::PictureAddress;
using ui::PictureBytes;
using ui::PictureLoader;
using ui::PictureRefused;
using ui::PictureSource;

namespace {

// The QBuffer writes straight into `bytes`, which therefore holds the whole file once save()
// returns. The format has to be named, because a buffer has no file extension for QImage to infer
// it from.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// RGB32 has no alpha, so the same picture goes into PNG and JPEG alike. A new QImage has
// uninitialised pixels; fill() makes the encoded bytes repeatable.
QImage filled(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0xFF, 0x80, 0x00));
    return image;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit without a table: the register starts as
// all ones and is inverted at the end.
quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        // char may be signed: without the cast a byte from 0x80 up would be sign-extended and flip
        // the upper 24 bits too.
        crc ^= quint8(c);
        // Each step shifts one bit out. `0u - (crc & 1u)` is all ones when that bit is set and
        // zero otherwise, so the polynomial is applied only for a set bit.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims `width` x `height` pixels, with a valid header checksum.
QByteArray pngClaiming(quint32 width, quint32 height) {
    // Starting from a real 1 x 1 file keeps the signature and chunks as the encoder wrote them;
    // the pixel data still covers a single pixel, whatever the header claims.
    QByteArray png = encoded(filled(1, 1), "PNG");
    // PNG numbers are big-endian, so the highest byte goes first: 100000 is 0x000186A0 and is
    // stored as 00 01 86 A0.
    const auto put = [&png](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char(value >> (24 - 8 * i));
    };
    // The 8-byte signature, 4-byte chunk length and 4-byte type come first, which puts the width
    // at 16, the height at 20 and the checksum at 16 + 13 = 29.
    put(16, width);
    put(20, height);
    // Must come after both sizes are written, since the checksum covers them.
    put(29, crc32(png.mid(12, 17))); // over "IHDR" and its 13 bytes
    return png;
}

// Turns whichever alternative the source holds into one line, so that a data row can state its
// result as a string. Bytes are told by their count only, not their content.
QString describe(const PictureSource& source) {
    if (const auto* bytes = std::get_if<PictureBytes>(&source))
        return QStringLiteral("bytes %1").arg(bytes->bytes.size());
    if (const auto* address = std::get_if<PictureAddress>(&source))
        return QStringLiteral("address ") + address->url.toString();
    return QStringLiteral("refused: ") + std::get<PictureRefused>(source).reason;
}

QString describe(const DecodedPicture& picture) {
    if (const auto* image = std::get_if<QImage>(&picture))
        return QStringLiteral("%1 x %2").arg(image->width()).arg(image->height());
    return QStringLiteral("refused: ") + std::get<PictureRefused>(picture).reason;
}

} // namespace

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    // What an image message's text names: inline bytes, an http(s) address, or nothing
    // this watch loads.
    void sourceOfTheImageData_data() {
        QTest::addColumn<QString>("imageData");
        QTest::addColumn<QString>("expected");
        const QByteArray png = encoded(filled(4, 3), "PNG");
        const QString base64 = QString::fromLatin1(png.toBase64());
        const QString pngBytes = QStringLiteral("bytes %1").arg(png.size());
        QTest::newRow("data URL") << "data:image/png;base64," + base64 << pngBytes;
        // The scheme is in capitals and the declared type is JPEG although the bytes are PNG:
        // neither changes what is extracted.
        QTest::newRow("data URL with parameters")
            << "DATA:image/jpeg;name=x.jpg;base64," + base64 << pngBytes;
        QTest::newRow("bare base64") << base64 << pngBytes;
        // Line breaks inside and after the base64 must not count as data, so the byte count stays
        // that of the unbroken text.
        QTest::newRow("bare base64 in lines") << base64.left(20) + "\n" + base64.mid(20) + "\r\n"
                                              << pngBytes;
        QTest::newRow("https") << "https://img.example/a/1.png?sig=x"
                               << "address https://img.example/a/1.png?sig=x";
        QTest::newRow("http with blanks around") << "  http://127.0.0.1:8787/p/1.png\n"
                                                 << "address http://127.0.0.1:8787/p/1.png";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "refused: only http and https addresses are loaded";
        QTest::newRow("ftp") << "ftp://img.example/1.png"
                             << "refused: only http and https addresses are loaded";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "refused: only http and https addresses are loaded";
        // The scheme is an accepted one, so this row reaches the check for a host and gets a
        // different reason than the rows above.
        QTest::newRow("no host") << "https:///1.png"
                                 << "refused: not a valid address";
        // The base64 itself is valid; the declared type alone is the ground for refusal.
        QTest::newRow("data URL of text")
            << "data:text/plain;base64," + base64 << "refused: not a picture";
        QTest::newRow("data URL not base64") << "data:image/png,%89PNG"
                                             << "refused: not a picture";
        QTest::newRow("broken base64") << "data:image/png;base64,***"
                                       << "refused: not a picture";
        QTest::newRow("empty") << ""
                               << "refused: not a picture";
        // Four base64 characters carry three bytes, so 12 MiB of them stand for 9 MiB, past the
        // limit of 8.
        QTest::newRow("too large")
            << QString(12 * 1024 * 1024, QLatin1Char('A')) << "refused: larger than 8 MiB";
    }
    void sourceOfTheImageData() {
        QFETCH(QString, imageData);
        QFETCH(QString, expected);
        QCOMPARE(describe(PictureLoader::sourceOf(imageData)), expected);
    }

    // Only raster pictures of a sane size are decoded; a large one is decoded scaled down.
    void decodingIsBounded_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("png") << encoded(filled(64, 48), "PNG") << "64 x 48";
        QTest::newRow("jpeg") << encoded(filled(30, 20), "JPEG") << "30 x 20";
        // Both sides are halved, which brings the width to 1024 and keeps the 4:1 shape.
        QTest::newRow("wide png, scaled down") << encoded(filled(2048, 512), "PNG") << "1024 x 256";
        QTest::newRow("svg") << QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" )"
                                           R"(height="9"><rect width="9" height="9"/></svg>)")
                             << "refused: not a PNG, JPEG, GIF or WebP picture";
        QTest::newRow("text") << QByteArray("{\"error\": \"no such picture\"}")
                              << "refused: not a PNG, JPEG, GIF or WebP picture";
        // The signature and header chunk take 8 + 25 = 33 bytes, so 40 bytes leave the format and
        // size readable but no pixel data. The reason is therefore damage, not an unknown format.
        QTest::newRow("cut off png")
            << encoded(filled(64, 48), "PNG").left(40) << "refused: damaged picture";
        QTest::newRow("absurd size")
            << pngClaiming(100000, 100000) << "refused: 100000 × 100000 pixels is too many";
        // These bytes are no picture format either, so the expected reason also pins that the size
        // is checked before the format.
        QTest::newRow("too large")
            << QByteArray(9 * 1024 * 1024, 'x') << "refused: larger than 8 MiB";
    }
    void decodingIsBounded() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(describe(PictureLoader::decode(bytes)), expected);
    }

    // A picture that cannot be shown says why in the interface's language, its figures filled
    // in, and says it again when the texts of another language arrive; the log line stays
    // in English.
    void refusalIsShownInTheInterfaceLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("imageData");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("figures");
        const QString svg = QString::fromLatin1(
            QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>").toBase64());
        const QString cut = QString::fromLatin1(encoded(filled(64, 48), "PNG").left(40).toBase64());
        const QString huge = QString::fromLatin1(pngClaiming(100000, 100000).toBase64());
        for (const QString& language : {QStringLiteral("de"), QStringLiteral("tr")}) {
            // Starts a row with its language column filled in; the caller streams the other three.
            // The language in the name keeps rows distinct between the two passes.
            const auto row = [&language](const char* name) -> QTestData& {
                return QTest::addRow("%s, %s", qPrintable(language), name) << language;
            };
            row("not a picture") << "data:text/plain;base64,aGk="
                                 << "watch_picture_not_a_picture" << QStringList();
            row("too large") << QString(12 * 1024 * 1024, QLatin1Char('A'))
                             << "watch_picture_too_large" << QStringList();
            row("another scheme") << "ftp://img.example/1.png"
                                  << "watch_picture_address_refused" << QStringList();
            row("no host") << "https:///1.png"
                           << "watch_picture_address_invalid" << QStringList();
            row("vector picture") << "data:image/svg+xml;base64," + svg
                                  << "watch_picture_format_refused" << QStringList();
            row("cut off") << "data:image/png;base64," + cut << "watch_picture_damaged"
                           << QStringList();
            // The figures stand in the order of the text's placeholders, width before height.
            row("too many pixels")
                << "data:image/png;base64," + huge << "watch_picture_too_many_pixels"
                << QStringList{"100000", "100000"};
            // "served:404" and "unreachable" are markers, not addresses: the test body swaps them
            // for real ones, as the port is known only when it runs.
            row("missing") << "served:404"
                           << "watch_picture_http_status" << QStringList{"404"};
            row("nobody answers") << "unreachable"
                                  << "watch_picture_not_loaded" << QStringList();
        }
    }
    void refusalIsShownInTheInterfaceLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, imageData);
        QFETCH(QString, key);
        QFETCH(QStringList, figures);
        testsupport::ManagerFixture managers(testsupport::settingsDocument(10),
                                             testsupport::serviceLocalization(language));
        testsupport::ScriptedHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        if (imageData == "served:404") {
            testsupport::ScriptedReply missing;
            missing.status = 404;
            // The reply is queued under the path that the message will ask for, before anything is
            // loaded.
            elsewhere.enqueue(missing, "/1.png");
            imageData = elsewhere.baseUrl() + "/1.png";
        } else if (imageData == "unreachable") {
            imageData = QStringLiteral("http://127.0.0.1:%1/1.png").arg(testsupport::freePort());
        }
        // Builds the expected text from the service's own texts for `code`, so the test holds no
        // copy of a translation.
        const auto shown = [&](const QString& code) {
            QString text = testsupport::serviceTexts(code).value(key).toString();
            // arg() replaces the "%1" within "%%1" and leaves the first percent sign, so i = 0
            // looks for "%1" and i = 1 for "%2".
            for (qsizetype i = 0; i < figures.size(); ++i)
                text.replace(QStringLiteral("%%1").arg(i + 1), figures.at(i));
            return text;
        };
        // Declared after `managers`, so it is destroyed first and its pointer to the localization
        // manager does not outlive the manager.
        PictureLoader loader;
        loader.setLocalizationManager(&managers.localization());
        chat::Message::Fields fields;
        fields.writer = QStringLiteral("assistant");
        fields.image_data = imageData;
        fields.type = QStringLiteral("image");
        const chat::MessagePtr message = chat::Message::create(fields);
        loader.load(message);
        // The outcome is read from the message, whose error stays empty until the refusal is
        // known, so the clock is run until then.
        QVERIFY(managers.clock().runUntil([&] { return !message->imageError().isEmpty(); }));
        QCOMPARE(message->imageError(), shown(language));
        // Guards the comparison above: if the language's text were the same as the English one, a
        // loader that ignored the language would pass.
        QVERIFY(message->imageError() != shown("en"));
        const QStringList lines = managers.diagnostics().lines();
        // One refusal gives exactly one log line. Its wording is compared for every key except
        // "watch_picture_not_loaded", where only the count is checked.
        QCOMPARE(lines.size(), 1);
        if (key != "watch_picture_not_loaded")
            QCOMPARE(lines.first(), "Picture not shown: " + shown("en"));

        // The new body must be in place before the load asks for it, and the clock drained before
        // the text is read. The picture is not loaded again: the same message has to change its
        // error.
        managers.setLocalizationBody(testsupport::serviceLocalization("en"));
        managers.localization().loadLocalization("en");
        managers.clock().drain();
        QCOMPARE(message->imageError(), shown("en"));
    }
};

// Needs no window system: QImage and the loader are used here without a QGuiApplication.
QTEST_GUILESS_MAIN(TestPictures)
#include "tst_pictures.moc"
