// SPDX-License-Identifier: GPL-3.0-or-later
// One language on the screen: every text the watch shows, or names to a screen reader, comes
// from the interface texts the service serves, so a German or Turkish interface shows no
// English line in the text-entry sheet, its notices or the conversation.
#include "QuickTestWindow.h"
#include "ScreenFixture.h"
#include "ServiceTexts.h"
#include "TextLookups.h"
#include "config/LocalizedTextTable.h"
#include "speech/Dictation.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/chat/ViewModules.h"
#include "ui/common/InterfaceTexts.h"
#include "ui/entry/TextEntryPresenter.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QInputMethod>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using speech::DictationFailure;
using speech::DictationProblem;
using testsupport::ManagerFixture;
using testsupport::QuickTestWindow;
using testsupport::serviceLocalization;
using testsupport::serviceTexts;
using testsupport::settingsDocument;

namespace {

// Words both languages write the same; every other text of German and Turkish differs from
// the English one.
const QStringList sharedWords = {QStringLiteral("OK"), QStringLiteral("Normal")};

QString languageName(const QString& code) {
    return code == QStringLiteral("de") ? QStringLiteral("German") : QStringLiteral("Turkish");
}

// The key and the English fallback of every text the screens and the sheet show, read
// from where they are shown; a key once, however often it is shown.
const QList<std::pair<QString, QString>>& shownTexts() {
    static const QList<std::pair<QString, QString>> texts = [] {
        QList<std::pair<QString, QString>> found;
        QStringList keys;
        for (const testsupport::TextLookup& lookup :
             testsupport::textLookups(QStringLiteral(PARLOVA_SOURCES)))
            if (!keys.contains(lookup.key)) {
                keys << lookup.key;
                found.append({lookup.key, lookup.fallback});
            }
        return found;
    }();
    return texts;
}

// The name the item gives a screen reader, or nothing when it sets none.
QString accessibleName(const QQuickItem* item) {
    for (const QObject* child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child->property("name").toString();
    return {};
}

// Every text drawn or named under `item` that is the watch's own. What the user wrote or was
// answered is left out (the entry field, a message's text however it is drawn, but not
// what a bubble adds under it: the picture and its notice, the mark of a cut text), and so
// are the on-screen keyboard's keys.
void collectShown(const QQuickItem* item, QStringList& shown, bool inMessage = false) {
    static const QStringList addedToMessages = {QStringLiteral("picture"),
                                                QStringLiteral("pictureUnavailable"),
                                                QStringLiteral("tooLongMark")};
    const QString name = item->objectName();
    if (!item->isVisible() || name == QStringLiteral("keyboard") ||
        item->inherits("QQuickTextEdit"))
        return;
    inMessage =
        (inMessage || name == QStringLiteral("messageText")) && !addedToMessages.contains(name);
    if (!inMessage) {
        if (item->inherits("QQuickText"))
            shown << item->property("text").toString();
        shown << accessibleName(item);
    }
    for (const QQuickItem* child : item->childItems())
        collectShown(child, shown, inMessage);
}

// What of the watch's own texts under `root` is not a text of `code`'s document (with any
// number in place of its %1 and %2).
QStringList foreignTexts(const QQuickItem* root, const QString& code) {
    static const QRegularExpression figure(QStringLiteral("%\\d"));
    QList<QRegularExpression> served;
    const QJsonObject texts = serviceTexts(code);
    for (const auto& [key, fallback] : shownTexts()) {
        QStringList parts = texts.value(key).toString().split(figure);
        for (QString& part : parts)
            part = QRegularExpression::escape(part);
        served << QRegularExpression(
            QRegularExpression::anchoredPattern(parts.join(QStringLiteral("\\d+"))));
    }
    QStringList shown;
    collectShown(root, shown);
    QStringList foreign;
    for (const QString& text : shown)
        if (!text.isEmpty() && std::none_of(served.cbegin(), served.cend(),
                                            [&text](const QRegularExpression& expression) {
                                                return expression.match(text).hasMatch();
                                            }))
            foreign << text;
    return foreign;
}

// A microphone of the test: silence every 100 ms until stopped (after `pieces`, when given,
// the recording ends), or a failure at start.
class TestSource : public speech::AudioSource {
public:
    TestSource(std::optional<DictationFailure> failure, int pieces)
        : failure_(std::move(failure)), pieces_(pieces) {
        timer_.setInterval(100);
        connect(&timer_, &QTimer::timeout, this, [this] {
            emit audio(QByteArray(3200, '\0'));
            if (pieces_ > 0 && --pieces_ == 0) {
                timer_.stop();
                emit ended();
            }
        });
    }
    void start() override {
        if (failure_)
            failLater(*failure_);
        else
            timer_.start();
    }
    void stop() override {
        beginRun();
        timer_.stop();
    }

private:
    const std::optional<DictationFailure> failure_;
    int pieces_;
    QTimer timer_;
};

// A recogniser that hears no words, or whose model does not load.
class SilentRecognizer : public speech::SpeechRecognizer {
public:
    explicit SilentRecognizer(std::optional<DictationFailure> failure)
        : failure_(std::move(failure)) {}
    std::optional<DictationFailure> load() override { return failure_; }
    void beginUtterance() override {}
    Progress feed(std::span<const qint16>) override { return {}; }
    QString endUtterance() override { return {}; }

private:
    const std::optional<DictationFailure> failure_;
};

// What makes the sheet show a case: how it opens, what dictation understands, and what goes
// wrong.
struct SheetCase {
    ui::TextEntryPresenter::Input input = ui::TextEntryPresenter::Input::Voice;
    bool dictationInEnglish = false;
    std::optional<DictationFailure> sourceFailure = std::nullopt;
    std::optional<DictationFailure> modelFailure = std::nullopt;
    int pieces = 0;
};

// Item of the sheet to the key of the text it shows.
using ItemTexts = QMap<QString, QString>;

// The sheet in a window, with the service's texts of one language.
struct Sheet {
    Sheet(const QString& code, const SheetCase& shown)
        : managers(settingsDocument(10), serviceLocalization(code)),
          dictation(
              [shown] { return std::make_unique<TestSource>(shown.sourceFailure, shown.pieces); },
              [shown] { return std::make_unique<SilentRecognizer>(shown.modelFailure); },
              shown.dictationInEnglish ? QStringLiteral("en") : code) {
        presenter.setDictation(&dictation);
        presenter.setLocalizationManager(&managers.localization());
        presenter.setInterfaceLanguage(code);
        ui::InterfaceTexts::forEngine(&window.engine())->setManager(&managers.localization());
        root = window.load("import QtQuick\nimport Parlova.Ui.Entry\nTextEntrySheet {}",
                           {{"presenter", QVariant::fromValue<QObject*>(&presenter)}});
        if (root)
            root->setSize({198, 242});
        presenter.present(
            &owner, [](const std::optional<QString>&) {}, shown.input);
    }
    QString textOf(const QString& name) const {
        const QQuickItem* item = window.find(name);
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }

    ManagerFixture managers;
    speech::Dictation dictation;
    ui::TextEntryPresenter presenter;
    QuickTestWindow window;
    QQuickItem* root = nullptr;
    QObject owner;
};

// A small picture to answer with, as the bytes of a PNG.
QByteArray answerPicture() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(0x10, 0x20, 0x60));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The chat screen's view in a window, with the service's texts of one language.
struct Conversation {
    explicit Conversation(const QString& code)
        : managers(settingsDocument(10), serviceLocalization(code)) {
        root = window.load(
            "import QtQuick\nimport Parlova.Ui.Chat\nParlovaView { anchors.fill: parent }",
            {{"settingsManager", QVariant::fromValue<QObject*>(&managers.settings())},
             {"localizationManager", QVariant::fromValue<QObject*>(&managers.localization())},
             {"limitManager", QVariant::fromValue<QObject*>(&managers.limits())},
             {"presenter", QVariant::fromValue<QObject*>(&sheet)}});
        if (root) {
            root->setSize({198, 242});
            screen = root->property("screen").value<ui::ParlovaScreen*>();
        }
        managers.clock().drain();
    }
    // The prompt is sent and its answer read to the end.
    bool ask(const testsupport::ScriptedReply& answer) {
        managers.server().enqueue(answer, "/api/chats");
        screen->send();
        sheet.submit(QStringLiteral("question"));
        const bool ended = managers.clock().runUntil([this] {
            if (!screen->viewModel().lastEnding() || screen->answerRunning())
                return false;
            const auto& chat = screen->viewModel().chat();
            const bool pictureSettled = !chat || chat->messages.isEmpty() ||
                                        !chat->messages.last()->image_data() ||
                                        chat->messages.last()->image().isValid() ||
                                        !chat->messages.last()->imageError().isEmpty();
            return pictureSettled;
        });
        settle();
        return ended;
    }
    void settle() {
        QCoreApplication::processEvents();
        window.grab();
    }
    QQuickItem* item(const QString& name) const { return window.find(name); }

    ManagerFixture managers;
    ui::TextEntryPresenter sheet;
    QuickTestWindow window;
    QQuickItem* root = nullptr;
    ui::ParlovaScreen* screen = nullptr;
};

QByteArray events(const QStringList& lines) {
    QByteArray body;
    for (const QString& line : lines)
        body += "data: " + line.toUtf8() + "\n\n";
    return body;
}

} // namespace

class TestInterfaceTexts : public QObject {
    Q_OBJECT

public:
    // The on-screen keyboard as the watch uses it, so its layout can be seen: drawn in the
    // sheet, never as the desktop's panel of its own (which the offscreen platform cannot
    // close at exit).
    static void initMain() {
        qputenv("QT_IM_MODULE", "qtvirtualkeyboard");
        qputenv("QT_VIRTUALKEYBOARD_DESKTOP_DISABLE", "1");
    }

private slots:
    // Each text the screens and the sheet show is a text of the table, served in every
    // language; German and Turkish have their own words for it.
    void everyShownTextIsServed_data() {
        QTest::addColumn<QString>("code");
        QTest::newRow("en") << "en";
        QTest::newRow("de") << "de";
        QTest::newRow("tr") << "tr";
    }
    void everyShownTextIsServed() {
        QFETCH(QString, code);
        const QJsonObject texts = serviceTexts(code);
        const QJsonObject english = serviceTexts(QStringLiteral("en"));
        const QList<std::pair<QString, QString>>& shown = shownTexts();
        // The screens' own texts and those of the parts they hold (the sheet's, the picture
        // loader's) are all found.
        QStringList keys;
        for (const auto& [key, fallback] : shown)
            keys << key;
        for (const char* key :
             {"watch_send_button", "watch_ios_connection_error_title", "watch_listening",
              "watch_dictation_no_microphone", "watch_picture_not_loaded", "watch_jump_to_end"})
            QVERIFY2(keys.contains(QString::fromLatin1(key)), key);
        for (const auto& [key, fallback] : shown) {
            QVERIFY2(config::localizedTextIndexOfKey(key) >= 0, qPrintable(key));
            const QString text = texts.value(key).toString();
            QVERIFY2(!text.trimmed().isEmpty(), qPrintable(code + ": " + key));
            if (code != QStringLiteral("en"))
                QVERIFY2(text != english.value(key).toString() || sharedWords.contains(text),
                         qPrintable(code + ": " + key + " is \"" + text + "\""));
        }
    }

    // Each lookup names a text of the table, with the English the service serves for it as
    // its fallback; the few shown before any texts load in words of their own say so here.
    void everyLookupFallsBackToTheEnglishText() {
        const QMap<QString, QString> ownFallbacks{
            {"watch_limit_error_button", "Tamam"},
            {"error_message", "Something went wrong."},
            {"continue_generating", "Continue"},
        };
        const QJsonObject english = serviceTexts(QStringLiteral("en"));
        const QList<testsupport::TextLookup> lookups =
            testsupport::textLookups(QStringLiteral(PARLOVA_SOURCES));
        QVERIFY(lookups.size() >= 60);
        for (const testsupport::TextLookup& lookup : lookups) {
            const QString where = lookup.file + ": " + lookup.key;
            QVERIFY2(config::localizedTextIndexOfKey(lookup.key) >= 0,
                     qPrintable(where + " is not a key of the table"));
            const QString expected =
                ownFallbacks.value(lookup.key, english.value(lookup.key).toString());
            QVERIFY2(lookup.fallback == expected,
                     qPrintable(where + " falls back to \"" + lookup.fallback + "\", not \"" +
                                expected + "\""));
        }
    }

    // Texts that load after the chat screen is built replace the words it shows: the
    // conversation's notice and buttons, its controls, and the screen-reader names.
    void textsLoadedLaterReplaceTheShownWords() {
        Conversation v(QStringLiteral("en"));
        QVERIFY(v.screen);
        testsupport::ScriptedReply dropped;
        dropped.body = events({R"({"content": "never"})"});
        dropped.dropAfterBytes = 0;
        QVERIFY(v.ask(dropped));
        QVERIFY(foreignTexts(v.root, QStringLiteral("en")).isEmpty());
        QVERIFY(!foreignTexts(v.root, QStringLiteral("de")).isEmpty());

        v.managers.setLocalizationBody(serviceLocalization(QStringLiteral("de")));
        v.managers.localization().loadLocalization(QStringLiteral("de"));
        v.managers.clock().drain();
        v.settle();
        const QJsonObject german = serviceTexts(QStringLiteral("de"));
        QCOMPARE(v.item(QStringLiteral("failureNoticeText"))->property("text").toString(),
                 german.value("error_message").toString());
        QCOMPARE(v.item(QStringLiteral("retryButton"))->property("text").toString(),
                 german.value("watch_retry_button").toString());
        QStringList foreign = foreignTexts(v.root, QStringLiteral("de"));
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(QStringLiteral(" | "))));
        v.window.keepGrab(QStringLiteral("conversation-German"));

        // The history and the settings, opened afterwards, show the loaded words too.
        v.screen->history()->show();
        QTRY_VERIFY(v.item(QStringLiteral("historyScreen"))->isVisible());
        v.settle();
        QVERIFY(v.item(QStringLiteral("historyScreen"))->isVisible());
        foreign = foreignTexts(v.root, QStringLiteral("de"));
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(QStringLiteral(" | "))));
        v.window.keepGrab(QStringLiteral("history-German"));
        v.screen->history()->hide();
        v.screen->settings()->open();
        QTRY_VERIFY(v.item(QStringLiteral("settingsScreen"))->isVisible());
        v.settle();
        foreign = foreignTexts(v.root, QStringLiteral("de"));
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(QStringLiteral(" | "))));
        v.window.keepGrab(QStringLiteral("settings-German"));
    }

    // Each state of the sheet in each language: what it shows is the served text, and none
    // of its lines is left in another language.
    void sheetShowsTheInterfaceLanguage_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<SheetCase>("shown");
        QTest::addColumn<ItemTexts>("expected");

        using Input = ui::TextEntryPresenter::Input;
        const auto failure = [](DictationProblem problem) {
            return std::optional(DictationFailure{problem, QStringLiteral("detail")});
        };
        const ItemTexts buttons{{"entryCancel", "watch_cancel_button"},
                                {"entryDone", "watch_done_button"}};
        const auto with = [&buttons](ItemTexts more) {
            more.insert(buttons);
            return more;
        };
        const auto notice = [&with](const char* key) {
            return with({{"dictationStatus", QString::fromLatin1(key)}});
        };
        const QList<std::tuple<const char*, DictationProblem, const char*>> sourceProblems = {
            {"no microphone", DictationProblem::NoMicrophone, "watch_dictation_no_microphone"},
            {"microphone not opened", DictationProblem::MicrophoneUnopened,
             "watch_dictation_microphone_unopened"},
            {"microphone format", DictationProblem::MicrophoneFormatUnreadable,
             "watch_dictation_microphone_format"},
            {"microphone stopped", DictationProblem::MicrophoneStopped,
             "watch_dictation_microphone_stopped"},
            {"sound system failed", DictationProblem::SoundSystemFailed,
             "watch_dictation_sound_system_failed"},
            {"no sound", DictationProblem::NoSound, "watch_dictation_no_sound"},
            {"recording unreadable", DictationProblem::RecordingUnreadable,
             "watch_dictation_recording_unreadable"},
        };
        for (const QString& code : {QStringLiteral("de"), QStringLiteral("tr")}) {
            const QByteArray language = code.toLatin1();
            QTest::addRow("%s, listening", language.constData())
                << code << SheetCase()
                << with({{"entryPlaceholder", "watch_speak_now"},
                         {"dictationStatus", "watch_listening"},
                         {"entryUseKeyboard", "watch_keyboard_button"}});
            QTest::addRow("%s, keyboard", language.constData())
                << code << SheetCase{.input = Input::Keyboard}
                << with({{"entrySpeak", "watch_speak_button"}});
            QTest::addRow("%s, dictation in English only", language.constData())
                << code << SheetCase{.dictationInEnglish = true}
                << notice("watch_dictation_english_only");
            QTest::addRow("%s, no words", language.constData())
                << code << SheetCase{.pieces = 3} << notice("watch_dictation_no_words");
            for (const auto& [name, problem, key] : sourceProblems)
                QTest::addRow("%s, %s", language.constData(), name)
                    << code << SheetCase{.sourceFailure = failure(problem)} << notice(key);
            QTest::addRow("%s, no model", language.constData())
                << code << SheetCase{.modelFailure = failure(DictationProblem::ModelMissing)}
                << notice("watch_dictation_model_missing");
            QTest::addRow("%s, model unreadable", language.constData())
                << code << SheetCase{.modelFailure = failure(DictationProblem::ModelUnreadable)}
                << notice("watch_dictation_model_unreadable");
        }
    }
    void sheetShowsTheInterfaceLanguage() {
        QFETCH(QString, code);
        QFETCH(SheetCase, shown);
        QFETCH(ItemTexts, expected);
        Sheet sheet(code, shown);
        QVERIFY(sheet.root);
        QVERIFY(QTest::qWaitForWindowExposed(&sheet.window.window()));
        const bool listening = expected.contains(QStringLiteral("entryUseKeyboard"));
        QTRY_VERIFY_WITH_TIMEOUT(sheet.presenter.listening() == listening &&
                                     (listening ||
                                      shown.input == ui::TextEntryPresenter::Input::Keyboard ||
                                      !sheet.presenter.notice().isEmpty()),
                                 10000);
        sheet.window.grab();

        const QJsonObject texts = serviceTexts(code);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(sheet.textOf(it.key()) == texts.value(it.value()).toString(),
                     qPrintable(it.key() + " shows \"" + sheet.textOf(it.key()) + "\", not " +
                                it.value()));
        const QStringList foreign = foreignTexts(sheet.root, code);
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(QStringLiteral(" | "))));
        const QString noticeKey = listening ? QString() : expected.value("dictationStatus");
        if (!noticeKey.isEmpty()) {
            QCOMPARE(sheet.presenter.notice(), texts.value(noticeKey).toString());
            // The line follows the texts when those of another language arrive.
            sheet.managers.setLocalizationBody(serviceLocalization(QStringLiteral("en")));
            sheet.managers.localization().loadLocalization(QStringLiteral("en"));
            sheet.managers.clock().drain();
            QCOMPARE(sheet.presenter.notice(),
                     serviceTexts(QStringLiteral("en")).value(noticeKey).toString());
            QCOMPARE(sheet.textOf(QStringLiteral("dictationStatus")), sheet.presenter.notice());
        }

        if (shown.input == ui::TextEntryPresenter::Input::Keyboard) {
            // The keyboard types in the interface language, and names it so on its space bar.
            const QString locale =
                code == QStringLiteral("de") ? QStringLiteral("de_DE") : QStringLiteral("tr_TR");
            QCOMPARE(sheet.presenter.keyboardLocale(), locale);
            QTRY_VERIFY(sheet.window.find(QStringLiteral("keyboard")));
            QTRY_COMPARE(
                sheet.window.find(QStringLiteral("keyboard"))->property("layoutLocale").toString(),
                locale);
            QTRY_COMPARE(QGuiApplication::inputMethod()->locale().name(), locale);
            QTRY_VERIFY(sheet.window.find(QStringLiteral("keyboard"))->isVisible());
            sheet.window.grab();
            sheet.window.keepGrab(QStringLiteral("sheet-") + languageName(code));
        }
    }

    // The conversation's own lines and names in each language: the cut answer's line and
    // Continue, the notice of a picture that cannot be shown and its reason, the picture's
    // name, the jump to the end, and the notice of a failed answer.
    void conversationShowsTheInterfaceLanguage_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("keys");
        for (const QString& code : {QStringLiteral("de"), QStringLiteral("tr")}) {
            const QByteArray language = code.toLatin1();
            QTest::addRow("%s, cut answer", language.constData())
                << code << "cut" << QStringList{"watch_answer_cut", "continue_generating"};
            QTest::addRow("%s, picture not available", language.constData())
                << code << "missing picture"
                << QStringList{"watch_picture_unavailable", "watch_picture_http_status"};
            QTest::addRow("%s, picture", language.constData())
                << code << "picture" << QStringList{"watch_answer_picture"};
            QTest::addRow("%s, reading above the end", language.constData())
                << code << "long" << QStringList{"watch_jump_to_end"};
            QTest::addRow("%s, failed answer", language.constData())
                << code << "dropped" << QStringList{"error_message", "watch_retry_button"};
        }
    }
    void conversationShowsTheInterfaceLanguage() {
        QFETCH(QString, code);
        QFETCH(QString, answer);
        QFETCH(QStringList, keys);
        Conversation v(code);
        QVERIFY(v.screen);
        testsupport::ScriptedHttpServer elsewhere;
        QVERIFY(elsewhere.listen());
        testsupport::ScriptedReply reply;
        if (answer == "cut") {
            reply.body = events({R"({"chat_id": 8})", R"({"content": "One, two,"})",
                                 R"({"finish_reason": "length"})"});
        } else if (answer == "missing picture" || answer == "picture") {
            testsupport::ScriptedReply missing;
            missing.status = 404;
            elsewhere.enqueue(missing, "/1.png");
            const QString data = answer == "picture"
                                     ? "data:image/png;base64," + answerPicture().toBase64()
                                     : elsewhere.baseUrl() + "/1.png";
            reply.body = events({R"({"chat_id": 8})", R"({"image_generate_start": null})",
                                 QStringLiteral(R"({"image_generate_end": "%1"})").arg(data),
                                 R"({"message_id": 9})"});
        } else if (answer == "long") {
            QStringList lines{R"({"chat_id": 8})"};
            for (int line = 1; line <= 40; ++line)
                lines << QStringLiteral(R"({"content": "Line %1 of a long answer.\n"})").arg(line);
            reply.body = events(lines);
        } else {
            reply.body = events({R"({"content": "never"})"});
            reply.dropAfterBytes = 0;
        }
        QVERIFY(v.ask(reply));
        if (answer == "long") {
            QQuickItem* list = v.item(QStringLiteral("conversation"));
            v.screen->viewMoved(false);
            list->setProperty("contentY", list->property("originY").toReal() -
                                              list->property("topMargin").toReal());
            v.settle();
            QTRY_VERIFY(v.item(QStringLiteral("jumpToEnd"))->isVisible());
        }

        QStringList shown;
        collectShown(v.root, shown);
        const QJsonObject texts = serviceTexts(code);
        for (const QString& key : keys) {
            QString text = texts.value(key).toString();
            text.replace(QStringLiteral("%1"), QStringLiteral("404"));
            QVERIFY2(shown.contains(text), qPrintable(key + ": \"" + text + "\" not among " +
                                                      shown.join(QStringLiteral(" | "))));
        }
        const QStringList foreign = foreignTexts(v.root, code);
        QVERIFY2(foreign.isEmpty(), qPrintable(foreign.join(QStringLiteral(" | "))));
    }
};

QTEST_MAIN(TestInterfaceTexts)
#include "tst_interfacetexts.moc"
