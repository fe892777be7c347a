// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuickTestWindow.h"
#include "ResidentMemory.h"
#include "ScreenFixture.h"
#include "ServiceTexts.h"
#include "account/AuthToken.h"
#include "chat/ChatViewModel.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/chat/ViewModules.h"
#include "ui/conversation/TextBlocks.h"
#include "ui/entry/TextEntryPresenter.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineF>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextDocument>

using testsupport::localizationDocument;
using testsupport::ManagerFixture;
using testsupport::QuickTestWindow;
using testsupport::settingsDocument;
using ui::TextBlocks;

namespace {

// The welcome title and the input row's placeholder are both expected in this colour. A refused
// prompt kept in that row is expected in white instead, so the colour tells a hint from typed
// text.
const QColor systemGray(0x8E, 0x8E, 0x93);

// A picture to answer with: a night sky over an orange ground, 160 x 120.
QByteArray answerPicture(const char* format) {
    // The flat areas matter to imageAnswerShowsThePicture, which compares single pixels of the
    // drawn picture exactly. The ellipse covers only x 106 to 134 and y 16 to 44, so the left part
    // of the sky and the whole lower band stay one plain colour. For the same reason that test
    // asks for PNG, which is lossless.
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor(0x10, 0x20, 0x60));
    QPainter painter(&image);
    painter.fillRect(0, 80, 160, 40, QColor(0xFF, 0x80, 0x00));
    painter.setBrush(QColor(0xFF, 0xF0, 0xA0));
    painter.drawEllipse(QPoint(120, 30), 14, 14);
    // Painting has to end before the image is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// `text` as content events of at most `pieceLength` characters each.
QByteArray contentEvents(const QString& text, qsizetype pieceLength) {
    QByteArray events;
    // Going through QJsonDocument escapes line breaks and quotes, so each event stays on one data
    // line whatever the text holds. Ten characters at a pieceLength of 3 give pieces of 3, 3, 3
    // and 1, since mid() stops at the end. An empty text gives no event at all, and pieceLength
    // must be above zero or the loop never advances.
    for (qsizetype at = 0; at < text.size(); at += pieceLength)
        events += "data: " +
                  QJsonDocument(QJsonObject{{"content", text.mid(at, pieceLength)}})
                      .toJson(QJsonDocument::Compact) +
                  "\n\n";
    return events;
}

// Lines "Line 1 of the answer." to "Line <count> ...".
QString numberedLines(int count) {
    QString text;
    // The space after the number is part of what View::shownLines() matches, so a change to this
    // wording has to be made in its pattern too.
    for (int line = 1; line <= count; ++line)
        text += QStringLiteral("Line %1 of the long answer.\n").arg(line);
    return text;
}

// Walks the tree depth first through childItems(), the visual children, and goes on below a match,
// so nested items of the same name are found as well. Matches are appended to `found`, which is
// not cleared first, and `item` must not be null.
void collectNamed(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name)
        found << item;
    for (QQuickItem* child : item->childItems())
        collectNamed(child, name, found);
}

// The chat screen's QML view in a real window, with its managers and sheet.
struct View {
    // The defaults give a small square screen on which prompts are accepted. Tests pass another
    // settings document to have a prompt refused, a localization document to choose the texts, or
    // a round shape to check the insets.
    explicit View(QSize size = {198, 242}, QByteArray settings = settingsDocument(10),
                  QuickTestWindow::Shape shape = QuickTestWindow::Shape::Square,
                  std::optional<QByteArray> localization = std::nullopt)
        : managers(std::move(settings), std::move(localization)), window(size, shape) {
        // The managers and the sheet are handed over as plain QObject pointers, so the QML side
        // refers to objects that this struct owns. If the load gives no root, `root` and `screen`
        // stay null and enter() must not be called.
        root = window.load(
            "import QtQuick\nimport Parlova.Ui.Chat\n"
            "ParlovaView { anchors.fill: parent }",
            {{"settingsManager", QVariant::fromValue<QObject*>(&managers.settings())},
             {"localizationManager", QVariant::fromValue<QObject*>(&managers.localization())},
             {"limitManager", QVariant::fromValue<QObject*>(&managers.limits())},
             {"presenter", QVariant::fromValue<QObject*>(&sheet)}});
        if (root) {
            root->setSize(size);
            screen = root->property("screen").value<ui::ParlovaScreen*>();
        }
        // The clock is drained before the window is drawn, so the first frame a test looks at
        // already has what the managers delivered, such as the loaded texts.
        managers.clock().drain();
        settle();
    }

    // Takes the path of a user: send() brings up the entry sheet, submit() hands the text back
    // through it, and draining lets the resulting work run. send() has to come first, because the
    // submitted text answers the request it made.
    void enter(const QString& text) {
        screen->send();
        sheet.submit(text);
        managers.clock().drain();
        settle();
    }
    // Lets the window lay out and draw what changed.
    void settle() {
        // Queued events come first, since a grab taken before them would draw the old state. The
        // image is dropped; only the layout and drawing that the grab forces are wanted. Positions
        // and sizes read without this call may be those of the frame before.
        QCoreApplication::processEvents();
        window.grab();
    }
    // Gives null while no item of that name exists. Tests rely on this for bubbles, which the list
    // builds only after a message arrives, and wait for them with QTRY_VERIFY.
    QQuickItem* item(const QString& name) { return window.find(name); }
    // The words the phase line draws.
    QString phaseLine() { return item(QStringLiteral("phaseLine"))->property("text").toString(); }
    // Where `name` sits, in window coordinates.
    QRectF rectOf(const QString& name) {
        // Only the origin is mapped and the item's own size is added, which is right as long as
        // nothing above the item is scaled or rotated. A missing item gives an empty rectangle
        // instead of a crash.
        QQuickItem* it = item(name);
        return it ? QRectF(it->mapToScene({0, 0}), it->size()) : QRectF();
    }

    // The text items of the conversation's blocks.
    QList<QQuickItem*> blockItems() {
        // Hidden and scrolled-out items count too, so the size of this list tells how many rows
        // are built at the moment, not how many can be seen.
        QList<QQuickItem*> found;
        collectNamed(item("conversation"), QStringLiteral("messageBlock"), found);
        return found;
    }
    // The numbers of the lines in the blocks that show in the conversation's view.
    QSet<int> shownLines() {
        static const QRegularExpression numbered(QStringLiteral("Line (\\d+) "));
        const QRectF view = rectOf(QStringLiteral("conversation"));
        QSet<int> lines;
        for (QQuickItem* block : blockItems()) {
            // A block counts as soon as any part of it overlaps the view, and then with all of its
            // lines, including those beyond the view's edge. The result therefore says which
            // blocks were reached, not which lines could be read.
            if (!block->isVisible() ||
                !view.intersects(QRectF(block->mapToScene({0, 0}), block->size())))
                continue;
            auto matches = numbered.globalMatch(block->property("text").toString());
            while (matches.hasNext())
                lines.insert(matches.next().captured(1).toInt());
        }
        return lines;
    }

    // The order of these members matters. They are destroyed in reverse, so the window with its
    // QML goes first, while the managers and the sheet it points to are still alive.
    ManagerFixture managers;
    ui::TextEntryPresenter sheet;
    QuickTestWindow window;
    QQuickItem* root = nullptr;
    ui::ParlovaScreen* screen = nullptr;
};

} // namespace

// Runs the chat screen's QML against scripted answers and checks what the items show. Each test
// builds its own fixture. Usually it enters a prompt with View::enter() and then supplies the
// answer, either as a reply queued at the scripted server beforehand or as events fed straight
// into the view model. After that the clock is drained and the window settled before any item is
// read by its object name. Slots ending in _data give the rows for the test of the same name,
// which runs once per row.
class TestChatView : public QObject {
    Q_OBJECT
private slots:
    void textsFollowTheLoadedLocalization_data() {
        QTest::addColumn<std::optional<QByteArray>>("document");
        QTest::addColumn<QStringList>("expected");

        // The order is that of the list `shown` builds in the test, so the position of a text
        // decides which item it is compared with. Index 5, the Send button, is also read on its
        // own at the end of the test.
        const QStringList fallbacks{"Type below to get answers",
                                    "Type here...",
                                    "Error",
                                    "Limit Reached",
                                    "Tamam",
                                    "Send",
                                    "Clear",
                                    "Retry"};
        QTest::newRow("nothing loaded") << std::optional<QByteArray>() << fallbacks;
        QTest::newRow("document without list")
            << std::optional<QByteArray>(localizationDocument(std::nullopt)) << fallbacks;
        QTest::newRow("list without watch texts")
            << std::optional<QByteArray>(localizationDocument(QJsonObject{{"email", "E-mail"}}))
            << fallbacks;
        // A key that is present but empty counts as loaded: the Clear button is expected blank,
        // not back at its fallback "Clear". The row also sets retry_message to a text of its own,
        // which must not turn up on the retry button in place of watch_retry_button.
        QTest::newRow("translated, one empty")
            << std::optional<QByteArray>(localizationDocument(
                   QJsonObject{{"watch_main_title", "Aşağıya yazın"},
                               {"watch_type_here", "Buraya yazın..."},
                               {"watch_limit_error_title", "Limit doldu"},
                               {"watch_limit_error_message", "Limitinize ulaştınız"},
                               {"watch_limit_error_button", "Peki"},
                               {"watch_send_button", "Gönder"},
                               {"watch_clear_button", ""},
                               {"retry_message", "Bağlantı yok. Çevrimiçi olunca deneyin."},
                               {"watch_retry_button", "Tekrar dene"}}))
            << QStringList{"Aşağıya yazın",
                           "Buraya yazın...",
                           "Limit doldu",
                           "Limitinize ulaştınız",
                           "Peki",
                           "Gönder",
                           "",
                           "Tekrar dene"};
    }

    // What the view shows is the loaded text of each key, or its fallback while there is
    // none, and it follows a later load.
    void textsFollowTheLoadedLocalization() {
        QFETCH(std::optional<QByteArray>, document);
        QFETCH(QStringList, expected);
        View v({198, 242}, settingsDocument(10), QuickTestWindow::Shape::Square, document);
        QVERIFY(v.root);
        // Most items carry their words in `text`, while the alert has three separate properties,
        // which is why the property name can be given.
        const auto text = [&v](const char* item, const char* property = "text") {
            return v.item(QString::fromLatin1(item))->property(property).toString();
        };
        const auto shown = [&] {
            return QStringList{text("welcomeTitle"),
                               text("inputText"),
                               text("limitAlert", "title"),
                               text("limitAlert", "message"),
                               text("limitAlert", "buttonText"),
                               text("sendButton"),
                               text("clearButton"),
                               text("retryButton")};
        };
        QCOMPARE(shown(), expected);

        // A later load of other texts shows at once.
        v.managers.setLocalizationBody(
            localizationDocument(QJsonObject{{"watch_send_button", "Senden"}}));
        // The spy is set up before the load and after the first comparison, so it counts only what
        // this load changes. It takes the signal by its string signature because the item is known
        // here only as a QQuickItem, which declares no textChanged.
        QSignalSpy changed(v.item("sendButton"), SIGNAL(textChanged()));
        v.managers.localization().loadLocalization("de");
        v.managers.clock().drain();
        QCOMPARE(text("sendButton"), "Senden");
        // One change is expected where the button went from "Send" or "Gönder" to "Senden". A row
        // that already began with "Senden" would have to emit nothing, since its text stays the
        // same.
        QCOMPARE(changed.size(), expected.at(5) == "Senden" ? 0 : 1);
    }

    void welcomeLayoutScalesWithTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("watch") << QSize(198, 242);
        QTest::newRow("doubled") << QSize(396, 484);
    }

    void welcomeLayoutScalesWithTheWindow() {
        QFETCH(QSize, size);
        View v(size);
        QVERIFY(v.root && v.screen);
        // The layout is given in points of a window 198 wide. At 198 a point is one pixel; at 396
        // it is two, so the logo is 100 square, the row 60 high and 396 - 32 = 364 wide, and the
        // title's font 28 pixels.
        const qreal pt = size.width() / 198.0;
        QVERIFY(v.item("welcomeLayout")->isVisible());
        QVERIFY(!v.item("conversation")->isVisible());

        const QRectF logo = v.rectOf("welcomeLogo");
        QCOMPARE(logo.size(), QSizeF(50 * pt, 50 * pt));
        QCOMPARE(logo.center().x(), size.width() / 2.0);

        QQuickItem* title = v.item("welcomeTitle");
        QCOMPARE(title->property("text").toString(), "Type below to get answers");
        QCOMPARE(title->property("color").value<QColor>(), systemGray);
        QCOMPARE(title->property("maximumLineCount").toInt(), 2);
        QCOMPARE(title->property("font").value<QFont>().pixelSize(), qRound(14 * pt));
        QCOMPARE(title->property("font").value<QFont>().weight(), QFont::DemiBold);

        const QRectF row = v.rectOf("inputRow");
        QCOMPARE(row.height(), 30 * pt);
        QCOMPARE(row.width(), size.width() - 16 * pt);
        QCOMPARE(v.item("inputRow")->property("radius").toReal(), 10 * pt);
        // A scripted tap lands where the screen says the row is.
        QCOMPARE(v.screen->inputRowCentre(), row.center());
        // Logo, title and input row follow from top to bottom without overlapping; touching edges
        // are allowed.
        QVERIFY(logo.bottom() <= title->mapToScene({0, 0}).y());
        QVERIFY(title->mapToScene({0, title->height()}).y() <= row.top());

        QQuickItem* input = v.item("inputText");
        QCOMPARE(input->property("text").toString(), "Type here...");
        QCOMPARE(input->property("color").value<QColor>(), systemGray);
        // Both rows would keep their picture under the same name, so only the larger one does.
        if (size.width() == 396)
            v.window.keepGrab("welcome");
    }

    void refusedPromptStaysInTheInputRowUnderTheAlert() {
        // With 0 in the settings even the first prompt is refused; with 1, as in
        // limitAlertShowsOverTheConversation, the first passes and the second is refused.
        View v({396, 484}, settingsDocument(0));
        v.enter("too much");
        QQuickItem* input = v.item("inputText");
        QCOMPARE(input->property("text").toString(), "too much");
        QCOMPARE(input->property("color").value<QColor>(), QColor(Qt::white));

        QQuickItem* alert = v.item("limitAlert");
        QVERIFY(alert->isVisible());
        QCOMPARE(alert->property("title").toString(), "Error");
        QCOMPARE(alert->property("message").toString(), "Limit Reached");
        QCOMPARE(alert->property("buttonText").toString(), "Tamam");
        v.window.keepGrab("limit-alert");
        // Emits the alert's signal by name in place of a tap. The alert has to hide as a direct
        // result, as the next line reads it without draining the clock or settling. The welcome
        // layout is still there afterwards, because a refused prompt starts no conversation.
        QMetaObject::invokeMethod(alert, "buttonPressed");
        QVERIFY(!alert->isVisible());
        QVERIFY(v.item("welcomeLayout")->isVisible());
    }

    void conversationShowsBubblesSpinnerAndButtons() {
        View v;
        v.enter("Hello there");
        QVERIFY(!v.item("welcomeLayout")->isVisible());
        QQuickItem* list = v.item("conversation");
        QVERIFY(list->isVisible());
        QTRY_VERIFY(v.item("userBubble"));
        QCOMPARE(v.item("userBubble")->property("message").toString(), "Hello there");
        QVERIFY(v.item("loadingView")->isVisible());
        QVERIFY(!v.item("failureNotice")->isVisible());

        // These two pointers are used through the whole test: Send and Stop are one button whose
        // text and fill change with the state, orange while an answer runs and green once it has
        // ended.
        QQuickItem* send = v.item("sendButton");
        QQuickItem* clear = v.item("clearButton");
        // While the answer is on its way, Send stops it.
        QCOMPARE(send->property("text").toString(), "Stop");
        QCOMPARE(clear->property("text").toString(), "Clear");
        QCOMPARE(send->property("fill").value<QColor>(), QColor("#FF9F0A"));
        QCOMPARE(clear->property("fill").value<QColor>(), QColor("#FF453A"));
        QVERIFY(send->mapToScene({0, 0}).x() < clear->mapToScene({0, 0}).x());
        QCOMPARE(send->width(), clear->width());

        // The first piece of the answer ends the wait and shows the assistant's bubble.
        v.screen->viewModel().stream().receiveStreamData("data: {\"content\": \"Hi\"}\n\n");
        v.managers.clock().drain();
        QTRY_VERIFY(v.item("assistantBubble"));
        QVERIFY(!v.item("loadingView")->isVisible());
        QCOMPARE(v.item("assistantBubble")->property("message").toString(), "Hi");

        // Stopped: the partial answer stays, Send is back and no failure notice follows.
        QMetaObject::invokeMethod(send, "clicked");
        v.managers.clock().drain();
        v.settle();
        QCOMPARE(send->property("text").toString(), "Send");
        QCOMPARE(v.item("assistantBubble")->property("message").toString(), "Hi");
        QVERIFY(!v.item("failureNotice")->isVisible());
        QCOMPARE(send->property("fill").value<QColor>(), QColor("#30D158"));
    }

    void brokenAnswerOffersToSendThePromptAgain() {
        View v;
        const QByteArray firstPiece = "data: {\"content\": \"Part\"}\n\n";
        testsupport::ScriptedReply broken;
        broken.body = firstPiece + "data: {\"content\": \" two\"}\n\n";
        // The connection drops after exactly the first event, 27 bytes, so "Part" arrives whole
        // and " two" never does. The bubble checked further down must therefore read "Part". Any
        // other cut would leave half an event and test something else.
        broken.dropAfterBytes = int(firstPiece.size());
        v.managers.server().enqueue(broken);
        v.enter("Tell me");
        // The failure comes through the scripted connection and not through a direct call, so the
        // clock is run until the screen offers the retry.
        QVERIFY(v.managers.clock().runUntil([&] { return v.screen->retryOffered(); }));
        v.settle();
        QVERIFY(v.item("failureNotice")->isVisible());
        QCOMPARE(v.item("failureNoticeText")->property("text").toString(), "Something went wrong.");
        QCOMPARE(v.item("retryButton")->property("text").toString(), "Retry");
        // The notice keeps off the window's edges, where the scroll indicator runs.
        const QRectF notice = v.rectOf("failureNotice");
        // At this size a point is one pixel, so the notice has to lie between x 6 and x 192.
        QVERIFY2(
            notice.left() >= 6 && notice.right() <= 198 - 6,
            qPrintable(
                QStringLiteral("notice from %1 to %2").arg(notice.left()).arg(notice.right())));
        // The partial answer stays above the notice.
        QCOMPARE(v.item("assistantBubble")->property("message").toString(), "Part");
        QVERIFY(v.rectOf("assistantBubble").bottom() <= v.rectOf("failureNotice").top());
        v.window.keepGrab("retry-notice");

        testsupport::ScriptedReply answer;
        answer.body = "data: {\"content\": \"Whole\"}\n\n";
        v.managers.server().enqueue(answer);
        QMetaObject::invokeMethod(v.item("retryButton"), "clicked");
        v.managers.clock().drain();
        // The first request was the broken one, so the retry is the second, at index 1. Its body
        // has to hold the prompt again, as the user did not retype it.
        QVERIFY(v.managers.server().waitForRequests(2));
        QVERIFY(v.managers.server().requests().at(1).body.contains("Tell me"));
        QVERIFY(!v.screen->retryOffered());
        // Each exchange adds a prompt and an answer. Four messages therefore mean that the retry
        // added a new pair after "Tell me" and "Part" and replaced neither.
        QVERIFY(v.managers.clock().runUntil(
            [&] { return v.screen->viewModel().chat()->messages.size() == 4; }));
    }

    // A refused prompt is never silent: the alert covers the conversation too.
    void limitAlertShowsOverTheConversation() {
        View v({198, 242}, settingsDocument(1));
        v.enter("first");
        v.enter("refused");
        QVERIFY(v.screen->showLimitAlert());
        QVERIFY(v.item("conversation")->isVisible());
        QVERIFY(v.item("limitAlert")->isVisible());
        v.window.keepGrab("limit-alert-conversation");
        // Dismissed through the screen's own method here; the button's path is covered by
        // refusedPromptStaysInTheInputRowUnderTheAlert. The conversation has to be what remains
        // once the alert is gone.
        QMetaObject::invokeMethod(v.screen, "dismissLimitAlert");
        v.settle();
        QVERIFY(!v.item("limitAlert")->isVisible());
        QVERIFY(v.item("conversation")->isVisible());
    }

    // An image answer draws its picture in the assistant's bubble at the bubble's width,
    // loaded from another origin without the sign-in token, or decoded inline; a picture that
    // cannot be shown leaves a short notice and the reason, and a diagnostic line without
    // its address (which may hold a signature).
    void imageAnswerShowsThePicture_data() {
        QTest::addColumn<QString>("kind");
        // Empty where the picture is expected to show. Otherwise it is the reason that must appear
        // both under the notice in the bubble and in the diagnostics, so the test takes its branch
        // from this column.
        QTest::addColumn<QString>("failure");
        QTest::newRow("address") << "address"
                                 << "";
        QTest::newRow("inline") << "inline"
                                << "";
        QTest::newRow("missing") << "missing"
                                 << "HTTP status 404";
        QTest::newRow("vector") << "vector"
                                << "not a PNG, JPEG, GIF or WebP picture";
    }
    void imageAnswerShowsThePicture() {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        bool loaded = false;
        // The token is stored only after loading has reported, so that the test's own value is the
        // one in force when the chat request goes out. The end of the test checks that this
        // request carries it.
        account::whenAuthTokenLoaded(this, [&](const auto&) { loaded = true; });
        QTRY_VERIFY(loaded);
        account::storeAuthToken(QStringLiteral("picture-test-token"));

        View v;
        // A second server with its own address makes the picture come from another origin than the
        // chat, which is what the check on the headers at the end needs.
        testsupport::ScriptedHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        testsupport::ScriptedReply picture;
        picture.status = kind == "missing" ? 404 : 200;
        picture.body = kind == "missing" ? QByteArray("{}") : answerPicture("PNG");
        elsewhere.enqueue(picture, "/pictures/1.png?sig=s3cret");
        QString imageData = elsewhere.baseUrl() + "/pictures/1.png?sig=s3cret";
        // The inline and vector rows replace the address by a data URL, so their picture is
        // decoded from the answer itself. The vector one is well-formed base64 of a real image
        // type, but one outside the accepted formats, and has to be refused with that reason.
        if (kind == "inline")
            imageData = "data:image/png;base64," + answerPicture("PNG").toBase64();
        if (kind == "vector")
            imageData = "data:image/svg+xml;base64," +
                        QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>").toBase64();
        testsupport::ScriptedReply answer;
        // The events follow the course of an image answer: the chat's id, the start of the
        // drawing, its end with the address or data URL, then the message's id. There is no
        // content event, so the bubble must have no text block.
        answer.body = "data: {\"chat_id\": 7}\n\ndata: {\"image_generate_start\": null}\n\n"
                      "data: {\"image_generate_end\": \"" +
                      imageData.toUtf8() + "\"}\n\ndata: {\"message_id\": 9}\n\n";
        v.managers.server().enqueue(answer, "/api/chats");
        v.enter("Draw a lighthouse at night");
        chat::ChatViewModel& session = v.screen->viewModel();
        // Ends on either outcome, a valid image or an error text, so the same wait serves all four
        // rows. The chat and its second message may not exist yet on the first tries, so both are
        // checked before the last message is read.
        QVERIFY(v.managers.clock().runUntil([&] {
            const auto& chat = session.chat();
            if (!chat || chat->messages.size() < 2)
                return false;
            const chat::Message& m = *chat->messages.last();
            return m.image().isValid() || !m.imageError().isEmpty();
        }));
        v.settle();
        QTRY_VERIFY(v.item("assistantBubble"));
        QQuickItem* answerBubble = v.item("assistantBubble");
        QQuickItem* shown = v.item("picture");
        QQuickItem* notice = v.item("pictureUnavailable");
        QVERIFY(shown && notice);
        QVERIFY(!QuickTestWindow::findIn(answerBubble, "messageBlock"));
        // Measured on the bubble inside the row's item and not on that item itself, since the
        // picture's width and insets are given relative to the bubble.
        QQuickItem* bubbleItem = QuickTestWindow::findIn(answerBubble, "bubble");
        const QRectF bubble(bubbleItem->mapToScene({0, 0}), bubbleItem->size());

        if (failure.isEmpty()) {
            QVERIFY(shown->isVisible());
            QVERIFY(!notice->isVisible());
            // Centred at the bubble's width less its insets, keeping the picture's 4:3.
            QCOMPARE(shown->width(), bubble.width() - 16);
            QCOMPARE(v.rectOf("picture").left() - bubble.left(), 8.0);
            QCOMPARE(shown->height(), shown->width() * 3 / 4);
            const QRectF at = v.rectOf("picture");
            QVERIFY(bubble.contains(at));
            const QImage grab = v.window.grab();
            // A quarter of the width is x 40 in the picture, well left of the ellipse, and 4
            // pixels above the bottom lies in the orange band, which is the lowest third. Scaling
            // leaves such flat areas unchanged, so the colours can be compared exactly. Item
            // coordinates are used as pixels of the grab, which holds at a device pixel ratio of
            // 1.
            const QColor sky = grab.pixelColor(at.left() + at.width() / 4, at.top() + 4);
            const QColor ground = grab.pixelColor(at.center().x(), at.bottom() - 4);
            QCOMPARE(sky, QColor(0x10, 0x20, 0x60));
            QCOMPARE(ground, QColor(0xFF, 0x80, 0x00));
            if (kind == "address")
                v.window.keepGrab("picture-answer");
        } else {
            QVERIFY(!shown->isVisible());
            QVERIFY(notice->isVisible());
            QVERIFY(bubble.contains(v.rectOf("pictureUnavailable")));
            QCOMPARE(v.item("pictureUnavailableText")->property("text").toString(),
                     "Picture not available");
            QCOMPARE(v.item("pictureFailure")->property("text").toString(), failure);
            QVERIFY(v.managers.diagnostics().lines().contains("Picture not shown: " + failure));
            if (kind == "missing")
                v.window.keepGrab("picture-unavailable");
        }
        // The token may appear in no line at all. The signature from the address is looked for
        // only in lines that start with "Picture", the ones that report on pictures.
        for (const QString& line : v.managers.diagnostics().lines())
            QVERIFY2(!line.contains("picture-test-token") &&
                         !(line.startsWith("Picture") && line.contains("s3cret")),
                     qPrintable(line));

        // The chat request carries the token; the picture's request to its own origin never.
        QCOMPARE(v.managers.server().requests().at(0).header("Authorization"),
                 QByteArray("picture-test-token"));
        // Only these two rows use an address, so only they reach the second server. The count of
        // one also shows that an answer of 404 is not asked for again.
        if (kind == "address" || kind == "missing") {
            QCOMPARE(elsewhere.requests().size(), 1);
            QCOMPARE(elsewhere.requests().at(0).method, QByteArray("GET"));
            QVERIFY(!elsewhere.requests().at(0).hasHeader("Authorization"));
            QVERIFY(!elsewhere.requests().at(0).hasHeader("Cookie"));
        }
    }

    void managerOfAnotherClassIsRefused() {
        ManagerFixture managers;
        QuickTestWindow window;
        // The localization manager handed in as the settings manager is not taken.
        QQuickItem* root = window.load(
            "import QtQuick\nimport Parlova.Ui.Chat\nParlovaView {}",
            {{"settingsManager", QVariant::fromValue<QObject*>(&managers.localization())},
             {"localizationManager", QVariant::fromValue<QObject*>(&managers.localization())},
             {"limitManager", QVariant::fromValue<QObject*>(&managers.limits())}});
        // A manager of the wrong class does not stop the view from loading. The same object is
        // given to two properties, and only the one whose type fits keeps it; the other reads as
        // null.
        QVERIFY(root);
        QCOMPARE(root->property("settingsManager").value<QObject*>(), nullptr);
        QCOMPARE(root->property("localizationManager").value<QObject*>(), &managers.localization());
    }

    void streamedTextKeepsTheEndInView() {
        View v({396, 484});
        v.enter("Tell me a long story");
        QQuickItem* list = v.item("conversation");
        // The scroll to the end goes on over several frames, which a window is sure to draw only
        // once it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&v.window.window()));
        // Each piece is handled on its own, so the list has to follow sixty small growths and not
        // one large one. At 33 characters a piece the answer comes to 1980 characters.
        for (int piece = 0; piece < 60; ++piece) {
            v.screen->viewModel().stream().receiveStreamData(
                "data: {\"content\": \"and then something else happened \"}\n\n");
            v.managers.clock().drain();
            QCoreApplication::processEvents();
        }
        v.settle();
        // Makes sure that there is something to scroll. In a conversation shorter than the view,
        // the end would be in sight without the list having followed anything, and the checks
        // below would prove nothing.
        QTRY_VERIFY(list->property("contentHeight").toReal() > list->height() * 2);
        // The 1 x 1 anchor after the buttons rests a few points above the bottom edge.
        QQuickItem* anchor = v.item("bottomAnchor");
        // One point at this window's scale of 2. The same scale turns the rest of 4 points above
        // the bottom edge into 8 pixels in the next check, which waits because the scroll may
        // still be running.
        QCOMPARE(anchor->height(), 2.0);
        QTRY_COMPARE_WITH_TIMEOUT(qRound(anchor->mapToItem(list, QPointF(0, anchor->height())).y()),
                                  qRound(list->height() - 4 * 2.0), 2000);
        QVERIFY(v.item("clearButton")->mapToItem(list, QPointF(0, 0)).y() > 0);
        // The scroll indicator shows the view at the end of a conversation twice its height.
        QQuickItem* indicator = v.item("scrollIndicator");
        QVERIFY(indicator->isVisible());
        QVERIFY(indicator->height() < list->height() / 2);
        QTRY_COMPARE_WITH_TIMEOUT(qRound(indicator->y() + indicator->height()),
                                  qRound(list->height() - list->property("bottomMargin").toReal()),
                                  2000);
        v.window.keepGrab("streaming-answer");
    }

    // A drag up while the answer streams stays where the user put it; the jump control
    // brings the end back and the list follows it again.
    void dragUpWhileStreamingStaysPut() {
        View v({396, 484});
        v.enter("Tell me a long story");
        QQuickItem* list = v.item("conversation");
        QVERIFY(QTest::qWaitForWindowExposed(&v.window.window()));
        // Feeds the pieces one at a time and settles only once at the end, so a test can stream
        // more text at any moment, here before the drag, during the reading and after the jump.
        auto stream = [&v](int pieces) {
            for (int piece = 0; piece < pieces; ++piece) {
                v.screen->viewModel().stream().receiveStreamData(
                    "data: {\"content\": \"and then something else happened \"}\n\n");
                v.managers.clock().drain();
                QCoreApplication::processEvents();
            }
            v.settle();
        };
        stream(60);
        QTRY_VERIFY(list->property("atEnd").toBool());
        QVERIFY(!v.item("jumpToEnd")->isVisible());

        QWindow* window = &v.window.window();
        const QPoint from(198, 150);
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        // The pointer goes from y 150 to y 350 in ten steps of 20 pixels, 16 ms apart, so that it
        // is taken for a drag. Moving the content down brings earlier text into view and takes the
        // list off its end.
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window, from + QPoint(0, 20 * step), 16);
        QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(0, 200), 16);
        // After the release the list may still coast. The position is read only once it rests, or
        // the comparison after more streaming would measure the rest of the flick.
        QTRY_VERIFY(!list->property("moving").toBool());
        QVERIFY(!v.screen->followingEnd());
        const qreal readingAt = list->property("contentY").toReal();

        stream(20);
        // Leaves time for a scroll that wrongly started to move the list. Without the wait, the
        // position could still be the old one although the list was on its way to the end.
        QTest::qWait(300);
        QCOMPARE(list->property("contentY").toReal(), readingAt);
        QVERIFY(v.item("jumpToEnd")->isVisible());
        v.window.keepGrab("reading-while-streaming");

        QTest::mouseClick(window, Qt::LeftButton, {}, v.rectOf("jumpToEnd").center().toPoint());
        QVERIFY(v.screen->followingEnd());
        QTRY_VERIFY(list->property("atEnd").toBool());
        QTRY_VERIFY(!v.item("jumpToEnd")->isVisible());
        // Being at the end once is not enough: five more pieces have to leave the list there,
        // which shows that it follows the answer again.
        stream(5);
        QTRY_VERIFY(list->property("atEnd").toBool());
    }

    // Text, bubbles and buttons keep off the edges of a square screen and inside the circle
    // of a round one, and the scroll indicator runs clear of the buttons.
    void conversationKeepsInsideTheScreen_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("round");
        QTest::newRow("square") << QSize(198, 242) << false;
        QTest::newRow("square-doubled") << QSize(396, 484) << false;
        QTest::newRow("round") << QSize(240, 240) << true;
        QTest::newRow("round-large") << QSize(454, 454) << true;
    }
    void conversationKeepsInsideTheScreen() {
        QFETCH(QSize, size);
        QFETCH(bool, round);
        View v(size, settingsDocument(10),
               round ? QuickTestWindow::Shape::Round : QuickTestWindow::Shape::Square);
        const QByteArray firstPiece =
            "data: {\"content\": \"A lighthouse stands on the rocks, its lamp turning all "
            "night over the dark water while the waves break below.\"}\n\n";
        testsupport::ScriptedReply broken;
        broken.body = firstPiece + "data: {\"content\": \" more\"}\n\n";
        // Breaking the answer off after its first event leaves everything the loop below looks for
        // in one conversation: both bubbles, the failure notice with its retry button, and the
        // Send and Clear buttons.
        broken.dropAfterBytes = int(firstPiece.size());
        v.managers.server().enqueue(broken);
        v.enter("Tell me about a lighthouse at night");
        QVERIFY(v.managers.clock().runUntil([&] { return v.screen->retryOffered(); }));
        v.settle();
        QQuickItem* list = v.item("conversation");
        QTRY_VERIFY2(list->property("atEnd").toBool(),
                     qPrintable(QStringLiteral("contentY %1, origin %2, following %3")
                                    .arg(list->property("contentY").toReal())
                                    .arg(list->property("originY").toReal())
                                    .arg(v.screen->followingEnd())));
        v.settle();

        const qreal pt = ui::ScreenScale::pointsScale(size);
        const QPointF centre(size.width() / 2.0, size.height() / 2.0);
        const qreal radius = std::min(size.width(), size.height()) / 2.0;
        // On a square screen the sides must keep 6 points off the edges; at a scale of 2 that is
        // 12 pixels, accepted from 11.5 on. On a round one all four corners must lie within the
        // radius, which suffices because a circle is convex. The half pixel allows for rounding in
        // the layout.
        auto inside = [&](const QRectF& r) {
            if (!round)
                return r.left() >= 6 * pt - 0.5 && r.right() <= size.width() - 6 * pt + 0.5;
            for (const QPointF corner :
                 {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                if (QLineF(centre, corner).length() > radius + 0.5)
                    return false;
            return true;
        };
        const QRectF view(QPointF(0, 0), size);
        for (const char* name : {"userBubble", "assistantBubble", "failureNotice", "retryButton",
                                 "sendButton", "clearButton"}) {
            QQuickItem* item = v.item(name);
            QVERIFY2(item, name);
            // Only the part within the window is judged, so a bubble reaching above the top edge
            // is measured by what can be seen of it.
            const QRectF shown = v.rectOf(name).intersected(view);
            if (shown.isEmpty())
                continue; // scrolled out of view
            // Rows at rest at the end of the list: everything on the screen is inside.
            if (round && shown.top() < centre.y() - radius * 0.7)
                continue; // passing the top of the circle while the end is in view
            QVERIFY2(inside(shown), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                   .arg(name)
                                                   .arg(shown.x())
                                                   .arg(shown.y())
                                                   .arg(shown.width())
                                                   .arg(shown.height())));
        }
        QQuickItem* indicator = v.item("scrollIndicator");
        if (indicator->isVisible())
            QVERIFY(!v.rectOf("scrollIndicator").intersects(v.rectOf("clearButton")));
        // The row's tag goes into the name, so each of the four screens keeps a picture of its
        // own.
        v.window.keepGrab(QStringLiteral("insets-%1").arg(QTest::currentDataTag()));
    }

    // The phase line, and the mark and Continue button under a cut answer.
    void phaseLineAndContinueAreDrawn() {
        View v;
        const QByteArray thinking = "data: {\"thinking_start\": 1}\n\n";
        testsupport::ScriptedReply cut;
        cut.headers = {{"Content-Type", "text/event-stream"}};
        cut.body = thinking + "data: {\"content\": \"First, one\"}\n\n" +
                   "data: {\"finish_reason\": \"length\"}\n\n";
        // The piece size is the length of the first event, 29 bytes, so the first piece brings the
        // thinking event alone and the 300 ms before the next leave time to see its line. The
        // later pieces have the same size and do not match the events: the content event is 33
        // bytes long and arrives in two parts.
        cut.pieceSize = int(thinking.size());
        cut.pieceDelayMs = 300;
        v.managers.server().enqueue(cut);
        v.enter("Think hard");
        QVERIFY(v.managers.clock().runUntil([&] { return !v.phaseLine().isEmpty(); }));
        v.settle();
        QVERIFY(v.item("phaseLine")->isVisible());
        QCOMPARE(v.item("phaseLine")->property("text").toString(), "Thinking...");
        v.window.keepGrab("phase-line");

        // The finish reason "length" marks the answer as cut, which has to offer a continuation
        // and take the phase line away.
        QVERIFY(v.managers.clock().runUntil([&] { return v.screen->continueOffered(); }));
        v.settle();
        QVERIFY(!v.item("phaseLine")->isVisible());
        QVERIFY(v.item("cutNotice")->isVisible());
        QCOMPARE(v.item("continueButton")->property("text").toString(), "Continue");
        v.window.keepGrab("continue-cut-answer");
    }

    // While the service prepares its model, the line says how far, in place of the spinner.
    void modelPreparationIsDrawn() {
        View v;
        const QByteArray preparing = "data: {\"model_preparing\": 43}\n\n";
        testsupport::ScriptedReply reply;
        reply.headers = {{"Content-Type", "text/event-stream"}};
        reply.body = preparing + "data: {\"content\": \"Paris.\"}\n\n";
        // As in the test above, the first piece holds just the preparation event, so its line can
        // be checked before "Paris." arrives and clears it.
        reply.pieceSize = int(preparing.size());
        reply.pieceDelayMs = 300;
        v.managers.server().enqueue(reply);
        v.enter("What is the capital of France?");
        QVERIFY(v.managers.clock().runUntil([&] { return !v.phaseLine().isEmpty(); }));
        v.settle();
        QVERIFY(v.item("phaseLine")->isVisible());
        QCOMPARE(v.item("phaseLine")->property("text").toString(),
                 "Preparing the model\u2026 43 %");
        QVERIFY(!v.item("loadingView")->isVisible());
        v.window.keepGrab("preparing-model");

        QVERIFY(v.managers.clock().runUntil([&] { return v.phaseLine().isEmpty(); }));
        v.settle();
        QVERIFY(!v.item("phaseLine")->isVisible());
    }

    // One line names what the answer is doing before its text arrives, and shows only then.
    void phaseLineNamesWhatTheAnswerIsDoing_data() {
        QTest::addColumn<QStringList>("events");
        // The line expected after all of the row's events have been handled, not after each. An
        // empty one means that the phase line must be hidden.
        QTest::addColumn<QString>("line");
        QTest::newRow("sent") << QStringList{} << QString();
        QTest::newRow("thinking") << QStringList{R"({"thinking_start": 1})"} << "Thinking...";
        QTest::newRow("searching the web")
            << QStringList{R"({"web_search_start": 1})"} << "Searching the web...";
        QTest::newRow("drawing") << QStringList{R"({"image_generate_start": 1})"}
                                 << "Generating image...";
        QTest::newRow("text after thinking")
            << QStringList{R"({"thinking_start": 1})", R"({"content": "Hi"})"} << QString();
        QTest::newRow("search ended")
            << QStringList{R"({"web_search_start": 1})", R"({"web_search_end": 1})"} << QString();
        QTest::newRow("model prepared")
            << QStringList{R"({"model_preparing": 0})", R"({"model_preparing": 43})"}
            << "Preparing the model… 43 %";
        // A figure above the range is drawn as 100, so 250 must never reach the screen.
        QTest::newRow("model prepared, out of range")
            << QStringList{R"({"model_preparing": 250})"} << "Preparing the model… 100 %";
        QTest::newRow("model ready")
            << QStringList{R"({"model_preparing": 100})", R"({"content": "Hi"})"} << QString();
    }
    void phaseLineNamesWhatTheAnswerIsDoing() {
        QFETCH(QStringList, events);
        QFETCH(QString, line);
        View v;
        testsupport::ScriptedReply open;
        open.silent = true; // the answer comes only through the events below
        v.managers.server().enqueue(open);
        v.enter(QStringLiteral("question"));
        // Drawn after each event, so that the line follows every step.
        for (const QString& event : events) {
            // Hands over a single line, without the blank line that ends an event in the texts
            // given to receiveStreamData().
            v.screen->viewModel().answerLine(QStringLiteral("data: ") + event);
            v.managers.clock().drain();
            v.settle();
        }
        QCOMPARE(v.phaseLine(), line);
        QCOMPARE(v.item("phaseLine")->isVisible(), !line.isEmpty());
    }

    // The line of a model being prepared, in each language the service serves, and in the
    // next one as soon as its texts load; a new figure shows in it.
    void preparingLineIsInTheInterfaceLanguage_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("line");
        // The rows go round from en to de, de to tr and tr to en, so each language is tested both
        // as the first one and as the one switched to. The Turkish line puts the percent sign
        // before the figure, so the whole line has to come from the texts and not just its words.
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("nextLine");
        QTest::newRow("en") << "en"
                            << "Preparing the model\u2026 43 %"
                            << "de"
                            << "Das Modell wird vorbereitet\u2026 43 %";
        QTest::newRow("de") << "de"
                            << "Das Modell wird vorbereitet\u2026 43 %"
                            << "tr"
                            << "Model haz\u0131rlan\u0131yor\u2026 %43";
        QTest::newRow("tr") << "tr"
                            << "Model haz\u0131rlan\u0131yor\u2026 %43"
                            << "en"
                            << "Preparing the model\u2026 43 %";
    }
    void preparingLineIsInTheInterfaceLanguage() {
        QFETCH(QString, code);
        QFETCH(QString, line);
        QFETCH(QString, next);
        QFETCH(QString, nextLine);
        View v({198, 242}, settingsDocument(3), QuickTestWindow::Shape::Square,
               testsupport::serviceLocalization(code));
        testsupport::ScriptedReply open;
        open.silent = true;
        v.managers.server().enqueue(open);
        v.enter(QStringLiteral("question"));
        v.screen->viewModel().answerLine(QStringLiteral(R"(data: {"model_preparing": 43})"));
        v.managers.clock().drain();
        v.settle();
        QCOMPARE(v.phaseLine(), line);

        // The body has to be set before the load that fetches it. No event of the answer comes
        // between the load and the next check, so the line must be worded anew from the figure it
        // already has.
        v.managers.setLocalizationBody(testsupport::serviceLocalization(next));
        v.managers.localization().loadLocalization(next);
        v.managers.clock().drain();
        v.settle();
        QCOMPARE(v.phaseLine(), nextLine);
        v.screen->viewModel().answerLine(QStringLiteral(R"(data: {"model_preparing": 60})"));
        v.managers.clock().drain();
        v.settle();
        // Only the digits are replaced, so one expression serves both "43 %" and "%43".
        QCOMPARE(v.phaseLine(), nextLine.replace(QStringLiteral("43"), QStringLiteral("60")));
    }

    // A long answer scrolls from its top to its end with every block shown in turn, while
    // text items exist only for the blocks in and near the view.
    void longAnswerScrollsThroughEveryBlock() {
        constexpr int lines = 1000;
        // The bound on built text items, far below what 1000 lines would need if each block had
        // one. It is checked on every page, as a list that built all its rows would show the same
        // text and pass the other checks.
        constexpr int mostItems = 12;
        View v;
        v.enter("Count for me");
        v.screen->viewModel().stream().receiveStreamData(contentEvents(numberedLines(lines), 4096));
        v.managers.clock().drain();
        v.settle();
        QQuickItem* list = v.item("conversation");
        // The list's height is estimated until the rows near the end are built, so the scroll
        // to the end may go on after it first reached an end: wait for the end itself.
        const auto endShown = [&] {
            // Settling is part of the condition, because rows are built only as the window is
            // drawn; each try brings the list a step further.
            v.settle();
            return list->property("atEnd").toBool() && v.shownLines().contains(lines);
        };
        QTRY_VERIFY_WITH_TIMEOUT(endShown(), 10000);
        QVERIFY(v.blockItems().size() <= mostItems);

        // The user takes the list to its top and pages down to the end, never past it, as a
        // flick stops at the end: once the rows there are built, the end may come nearer than
        // the estimate said, and a list set past it would show none of them.
        v.screen->viewMoved(false);
        // The start of a list's content need not be at zero, as its origin moves with the
        // estimated height of unbuilt rows. The margin lies above that origin, so the top position
        // is the origin less the margin.
        list->setProperty("contentY", list->property("originY").toReal() -
                                          list->property("topMargin").toReal());
        v.settle();
        QVERIFY(v.shownLines().contains(1));
        // Puts the list at `y`, or at its end where that is nearer, as the built rows tell it.
        const auto restAt = [&](qreal y) {
            // Each try sets the position, then settles, which builds rows and may move the end.
            // For y 5200 and an end of 5000 the list goes to 5000; if the end then turns out to be
            // 4900, the next try sets 4900 and the one after returns. The first try always sets,
            // and ten tries bound the loop.
            for (int tries = 0; tries < 10; ++tries) {
                double end = 0;
                QMetaObject::invokeMethod(list, "endY", Q_RETURN_ARG(double, end));
                if (tries > 0 && list->property("contentY").toReal() <= end)
                    return;
                list->setProperty("contentY", std::min(y, end));
                v.settle();
            }
        };
        QSet<int> seen;
        // Steps of half the view's height make neighbouring pages overlap, so no block can fall
        // between two of them. The page count only keeps the loop from running on if the end is
        // never reached.
        for (int page = 0; page < 2000 && !list->property("atEnd").toBool(); ++page) {
            seen += v.shownLines();
            QVERIFY2(v.blockItems().size() <= mostItems,
                     qPrintable(QStringLiteral("%1 text items").arg(v.blockItems().size())));
            restAt(list->property("contentY").toReal() + list->height() / 2);
        }
        // The loop stops as soon as the end is reached, before that last page is looked at, so its
        // lines are added here.
        seen += v.shownLines();
        QVERIFY(list->property("atEnd").toBool());
        QVERIFY(v.shownLines().contains(lines));
        QVERIFY(seen.contains(1) && seen.contains(lines / 2) && seen.contains(lines));
        for (int line = 1; line <= lines; ++line)
            QVERIFY2(seen.contains(line),
                     qPrintable(QStringLiteral("line %1 never shown").arg(line)));
    }

    // A Markdown answer streamed in small pieces is drawn styled, with no markup characters
    // left on the screen; what a person reads of each block is its plain text.
    void markdownAnswerIsDrawnStyled() {
        const QString answer =
            QStringLiteral("## Tea\n\nBrew **green tea** at *80 °C*:\n\n"
                           "1. Warm the pot\n2. Add `2 g` per cup\n\n"
                           "```\nsteep(3 min)\n```\n\n| Tea | Time |\n|---|---|\n| green | 3 |\n");
        View v;
        v.enter("How do I brew tea?");
        // Three characters per event cut words and markup at arbitrary places, so the styling has
        // to come out right although the text arrives unfinished again and again.
        v.screen->viewModel().stream().receiveStreamData(contentEvents(answer, 3));
        v.managers.clock().drain();
        v.settle();
        QTRY_VERIFY(v.item("assistantBubble"));
        QQuickItem* block = nullptr;
        for (QQuickItem* item : v.blockItems())
            if (item->property("textFormat").toInt() == 1 /* Text.RichText */)
                block = item;
        QVERIFY(block);
        // The block's text is HTML, so searching it directly would look at tags as well. Reading
        // it into a document gives back just the characters a person sees, and those must be free
        // of Markdown.
        QTextDocument drawn;
        drawn.setHtml(block->property("text").toString());
        const QString shown = drawn.toPlainText();
        for (const char* markup : {"**", "##", "`", "|", "---"})
            QVERIFY2(!shown.contains(QLatin1String(markup)), markup);
        QVERIFY(shown.contains(QStringLiteral("Brew green tea at 80 °C:")));
        QVERIFY(shown.contains(QStringLiteral("steep(3 min)")));
        QVERIFY(shown.contains(QStringLiteral("green · 3")));
        QCOMPARE(v.item("assistantBubble")
                     ->findChild<QQuickItem*>("messageText")
                     ->property("text")
                     .toString(),
                 QStringLiteral("Tea\n\nBrew green tea at 80 °C:\n\n1. Warm the pot\n"
                                "2. Add 2 g per cup\n\nsteep(3 min)\n\nTea · Time\ngreen · 3"));
        v.window.keepGrab("markdown-answer");
    }

    // A block that stops being the last one drops the line break it ended with: its bubble
    // is told, so no empty line stays at its end.
    void blockEndingInALineBreakLosesItsEmptyLine() {
        View v;
        v.enter("Hello");
        v.screen->viewModel().stream().receiveStreamData(
            contentEvents(QStringLiteral("First paragraph.\n\n"), 64));
        v.managers.clock().drain();
        v.settle();
        QTRY_VERIFY(v.item("assistantBubble"));
        QQuickItem* first = v.item("assistantBubble");
        const qreal withEmptyLine = first->height();
        // A run longer than a block may be, with no break inside, cannot join the first paragraph,
        // so a second block begins and the first is no longer the last. The first bubble's item is
        // kept from before, and that same item has to shrink.
        v.screen->viewModel().stream().receiveStreamData(
            contentEvents(QString(TextBlocks::maxBlockLength + 10, u'x') + u'\n', 4096));
        v.managers.clock().drain();
        v.settle();
        QTRY_VERIFY(first->height() < withEmptyLine);
        QCOMPARE(first->property("lastBlock").toBool(), false);
    }

    // An answer past its bound shows what it has, marked under its end, and ends as answered.
    void answerPastItsBoundIsMarked() {
        View v;
        testsupport::ScriptedReply huge;
        huge.headers = {{"Content-Type", "text/event-stream"}};
        // The line is 41 characters long with its line break, so the division gives about the
        // bound and 4000 more lines exceed it by some 164,000 characters.
        const QString text = QStringLiteral("A line of an answer that goes on and on.\n")
                                 .repeated(int(chat::ChatViewModel::maxAnswerLength / 41 + 4000));
        huge.body = "data: {\"chat_id\": 3}\n\n" + contentEvents(text, 64 * 1024) +
                    "data: {\"message_id\": 4}\n\n";
        huge.pieceSize = 64 * 1024;
        v.managers.server().enqueue(huge);
        v.enter("Go on");
        QVERIFY(v.managers.clock().runUntil([&] { return !v.screen->answerRunning(); }, 60000));
        v.settle();
        const chat::Message& answer = *v.screen->viewModel().chat()->messages.last();
        // The text is cut at exactly the bound. Being cut here is not a failure, so no retry is
        // offered and the ending counts as answered.
        QCOMPARE(answer.message().size(), chat::ChatViewModel::maxAnswerLength);
        QVERIFY(!v.screen->retryOffered());
        QVERIFY(v.screen->viewModel().lastEnding() == chat::ChatViewModel::Ending::Answered);
        QTRY_VERIFY(v.item("tooLongMark") && v.item("tooLongMark")->isVisible());
        QCOMPARE(v.item("tooLongMark")->property("text").toString(),
                 "The answer is too long to show in full");
        // Only the message's last block carries the mark, inside its bubble.
        QList<QQuickItem*> marks;
        // Other blocks may hold a mark that is hidden, so the marks are collected first and only
        // the visible ones counted.
        collectNamed(v.item("conversation"), QStringLiteral("tooLongMark"), marks);
        int shownMarks = 0;
        for (QQuickItem* mark : marks)
            shownMarks += mark->isVisible() ? 1 : 0;
        QCOMPARE(shownMarks, 1);
        QVERIFY(v.blockItems().size() <= 12);
        v.window.keepGrab("answer-too-long");
    }

    // Clear gives back the memory a long answer took (a generous bound: the test measures
    // the whole process, allocator and all).
    void clearGivesTheMemoryBack() {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("AddressSanitizer keeps freed memory in its quarantine, so the process never "
              "shrinks");
#endif
        View v;
        v.enter("Tell me everything");
        v.settle();
        // Taken with the prompt already drawn, so what the screen needs to show a conversation at
        // all is not counted as growth.
        const double before = testsupport::residentMiB("VmRSS");
        // About 3.1 million characters, enough for a leak of the answer to stand out against the
        // ordinary changes in the process's memory.
        v.screen->viewModel().stream().receiveStreamData(
            contentEvents(numberedLines(100000), 64 * 1024));
        v.managers.clock().drain();
        v.settle();
        const double shown = testsupport::residentMiB("VmRSS");
        QMetaObject::invokeMethod(v.item("clearButton"), "clicked");
        v.managers.clock().drain();
        v.settle();
        // Objects given to deleteLater() are freed only when their deferred delete events are
        // handled, which processEvents() need not do. Without this the items of the cleared
        // conversation could still count in the measurement.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        v.managers.clock().advance(1.0);
        const double after = testsupport::residentMiB("VmRSS");
        // Only the growth from before to after is judged. The value while the answer was shown is
        // there for the message alone.
        QVERIFY2(after - before < 20, qPrintable(QStringLiteral("%1 MiB before, %2 shown, %3 after")
                                                     .arg(before)
                                                     .arg(shown)
                                                     .arg(after)));
    }

    // The buttons are plain Qt Quick items: a tap reaches them, and Qt Quick Controls, which
    // would cost the screen megabytes, never load with the chat screen.
    void buttonsAnswerATapWithoutQtQuickControls() {
        View v;
        v.enter("Hello");
        // The answer is stopped first, since a tap on the button while it runs would stop it and
        // open no sheet.
        v.screen->viewModel().stop();
        v.managers.clock().drain();
        v.settle();
        QVERIFY(QTest::qWaitForWindowExposed(&v.window.window()));
        QVERIFY(!v.sheet.presented());
        const QRectF send = v.rectOf("sendButton");
        // A real click at the button's place in the window, unlike the signals emitted by name in
        // the other tests, so it also shows that nothing lies over the button. The sheet was
        // checked to be closed just before, so only this tap can have opened it.
        QTest::mouseClick(&v.window.window(), Qt::LeftButton, {}, send.center().toPoint());
        QVERIFY(v.sheet.presented());

        // On Linux this file lists every library mapped into the process, so it also reveals one
        // that was pulled in indirectly by a QML import. It covers the whole process, and so the
        // tests that ran before this one as well.
        QFile maps(QStringLiteral("/proc/self/maps"));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(!mapped.contains("libQt6QuickTemplates2"));
        QVERIFY(!mapped.contains("libQt6QuickControls2"));
    }
};

// Supplies main(), which creates the application object before the tests run. Since the class with
// Q_OBJECT is declared in this source file, the output of moc is included after it.
QTEST_MAIN(TestChatView)
#include "tst_chatview.moc"
