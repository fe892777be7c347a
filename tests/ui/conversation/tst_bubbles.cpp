// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuickTestWindow.h"

#include <QColor>
#include <QFontMetricsF>
#include <QtQml/qqmlextensionplugin.h>

// Loads one conversation item at a time from a short QML string into a test window, then compares
// its measured geometry, colours and font with values scaled from a 198 x 242 point screen. The
// QML text goes through the window's load, which gives the root item; inner items are then looked
// up by name and their properties read, so renaming one in the QML breaks these tests. The plugins
// are imported here so that statically linked QML modules are part of the test binary. Each test
// builds its own window, so nothing carries over between them.
Q_IMPORT_QML_PLUGIN(Parlova_Ui_CommonPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_MarkdownPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_Ui_ConversationPlugin)

using testsupport::QuickTestWindow;

namespace {

const QColor systemGray(0x8E, 0x8E, 0x93);

// Binds height to implicitHeight, so the root's height is what the item asks for and can be
// checked as a result. Width falls back to 0 while there is no parent.
QByteArray bubbleSource(const QByteArray& type) {
    return "import QtQuick\nimport Parlova.Ui.Conversation\n" + type +
           " { width: parent ? parent.width : 0; height: implicitHeight }";
}

} // namespace

class TestBubbles : public QObject {
    Q_OBJECT
private slots:
    void bubbleGeometryFollowsTheScreen_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QSize>("window");
        // Leading is in screen points and is multiplied by the scale in the test; alpha is the
        // opacity of the bubble's fill.
        QTest::addColumn<qreal>("leading");
        QTest::addColumn<qreal>("alpha");

        const QSize watch(198, 242), large(396, 484);
        QTest::newRow("user") << QByteArray("UserMessageBox") << "Hello there" << watch << 20.0
                              << 1.0;
        QTest::newRow("assistant")
            << QByteArray("AIMessageBox") << "Hi! How can I help?" << watch << 0.0 << 0.8;
        // An empty answer still has to show a bubble with its full insets.
        QTest::newRow("assistant empty") << QByteArray("AIMessageBox") << "" << watch << 0.0 << 0.8;
        // Both ratios are 2 here (396 / 198 and 484 / 242), so the leading of 20 becomes 40 and
        // the bubble is 396 - 40 = 356 wide.
        QTest::newRow("user, doubled window")
            << QByteArray("UserMessageBox") << "Hello there" << large << 20.0 << 1.0;
        // The ratios differ: 600 / 198 is about 3.03 and 484 / 242 is 2. The smaller one sets the
        // insets, radius and font, while the bubble still spans all 600.
        QTest::newRow("assistant, wide window")
            << QByteArray("AIMessageBox") << "Wide" << QSize(600, 484) << 0.0 << 0.8;
    }

    void bubbleGeometryFollowsTheScreen() {
        QFETCH(QByteArray, type);
        QFETCH(QString, message);
        QFETCH(QSize, window);
        QFETCH(qreal, leading);
        QFETCH(qreal, alpha);

        QuickTestWindow w(window);
        QQuickItem* root = w.load(bubbleSource(type), {{"message", message}});
        QVERIFY(root);
        w.window().contentItem()->setWidth(window.width());
        root->setWidth(window.width());
        // The smaller ratio of window to the 198 x 242 point screen.
        const qreal pt = std::min(window.width() / 198.0, window.height() / 242.0);

        auto* bubble = w.find("bubble");
        auto* text = w.find("messageText");
        auto* block = w.find("messageBlock");
        QVERIFY(bubble && text && block);
        QCOMPARE(bubble->x(), leading * pt);
        QCOMPARE(bubble->width(), window.width() - leading * pt);
        QCOMPARE(bubble->property("radius").toReal(), 10 * pt);
        const QColor color = bubble->property("color").value<QColor>();
        // rgb() leaves the alpha out, so the grey is compared exactly and the opacity apart from
        // it, with a tolerance for its rounding in QColor.
        QCOMPARE(color.rgb(), systemGray.rgb());
        QVERIFY(qAbs(color.alphaF() - alpha) < 0.01);

        QCOMPARE(text->property("text").toString(), message);
        QCOMPARE(text->x(), 8 * pt);
        QCOMPARE(text->y(), 16 * pt);
        QCOMPARE(block->property("color").value<QColor>(), QColor(Qt::white));
        const QFont font = block->property("font").value<QFont>();
        // A pixel size is a whole number, so the scaled size has to be rounded before comparing.
        QCOMPARE(font.pixelSize(), qRound(12 * pt));
        QCOMPARE(font.weight(), QFont::Medium);
        // Insets of 16 above and below the text, 3 free below the bubble.
        QCOMPARE(bubble->height(), text->implicitHeight() + 32 * pt);
        QCOMPARE(root->height(), bubble->height() + 3 * pt);
        QVERIFY(bubble->isVisible());
    }

    void longTextWrapsAndGrowsTheBubble() {
        QuickTestWindow w;
        QQuickItem* root = w.load(bubbleSource("AIMessageBox"), {{"message", "Short"}});
        QVERIFY(root);
        root->setWidth(198);
        // Taken before the message changes, as the later height is measured against it.
        const qreal oneLine = w.find("bubble")->height();

        // The last word has no spaces and is wider than the line, so it fits only if wrapping may
        // also break inside a word.
        const QString longText =
            QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(12) +
            QStringLiteral("Unbrokenwordthatislongerthananylinecanhold");
        // Set on the live item, so this covers a bubble growing in place and not only its first
        // layout.
        root->setProperty("message", longText);
        auto* text = w.find("messageBlock");
        // More than eight lines; a rich text counts its lines by paragraph, so its height tells.
        const qreal lineSpacing =
            QFontMetricsF(text->property("font").value<QFont>()).lineSpacing();
        QVERIFY(text->height() > 8 * lineSpacing);
        QCOMPARE(text->property("truncated").toBool(), false);
        // Retried, since the bubble may reach its new height only after a later layout pass.
        QTRY_VERIFY(w.find("bubble")->height() > oneLine * 4);
        // Every line stays inside the bubble's insets.
        QVERIFY(text->property("contentWidth").toReal() <= text->width() + 0.5);
        QCOMPARE(text->width(), w.find("messageText")->width());
    }

    void markupIsDrawnAsWritten_data() {
        QTest::addColumn<QString>("message");
        QTest::newRow("markdown") << QStringLiteral("**bold** _it_ `code` [link](http://x)");
        QTest::newRow("html") << QStringLiteral("<b>not bold</b> &amp; <br> done");
        QTest::newRow("spaces kept") << QStringLiteral("  two  spaces  ");
    }

    void markupIsDrawnAsWritten() {
        QFETCH(QString, message);
        // The window is wide enough for each message to fit on one line, so a line count above 1
        // means the markup was interpreted, as with the <br> in the html row.
        QuickTestWindow w({600, 242});
        QQuickItem* root = w.load(bubbleSource("UserMessageBox"), {{"message", message}});
        QVERIFY(root);
        QCOMPARE(w.find("messageText")->property("text").toString(), message);
        auto* text = w.find("messageBlock");
        // The text property returns the same string however it is drawn, so the format has to be
        // checked as well.
        QCOMPARE(text->property("textFormat").toInt(), 0 /* Text.PlainText */);
        QCOMPARE(text->property("lineCount").toInt(), 1);
    }

    void loadingViewSpinsWhiteWithItsInsets() {
        QuickTestWindow w(QSize(396, 484));
        QQuickItem* root =
            w.load("import QtQuick\nimport Parlova.Ui.Conversation\nLoadingView { width: 396 }");
        QVERIFY(root);
        auto* spinner = w.find("spinner");
        QVERIFY(spinner);
        const qreal pt = 2.0;
        QCOMPARE(spinner->property("running").toBool(), true);
        // Scale does not change height(), so the inset sums below use the unscaled size.
        QCOMPARE(spinner->scale(), 1.2);
        QCOMPARE(spinner->y(), 15 * pt);
        // 15 points above and 15 below make 30, which is 60 pixels at this scale.
        QCOMPARE(root->implicitHeight(), spinner->height() + 30 * pt);
        QCOMPARE(spinner->x() + spinner->width() / 2, 396 / 2.0);
        // The window has to be exposed before its picture is taken, or there may be nothing drawn
        // to examine.
        QVERIFY(QTest::qWaitForWindowExposed(&w.window()));
        w.keepGrab("loading");
        // The indicator is drawn in white on the black screen.
        const QImage image = w.grab();
        // Searches only the band the spinner occupies, from y = 30 down its height, and stops at
        // the first bright pixel. The threshold of 200 leaves room for smoothed edges.
        bool whitePixel = false;
        for (int y = int(15 * pt); y < int(15 * pt + spinner->height()) && !whitePixel; ++y)
            for (int x = 0; x < image.width() && !whitePixel; ++x)
                whitePixel = qGray(image.pixel(x, y)) > 200;
        QVERIFY(whitePixel);
    }
};

// Needs the GUI application, as the tests open windows and measure fonts.
QTEST_MAIN(TestBubbles)
#include "tst_bubbles.moc"
