// SPDX-License-Identifier: GPL-3.0-or-later
// The start-up on the virtual clock: the start screen's four steps, its 5.1 s decision,
// the connection alert, and the hand-over to the chat screen.
#include "DiagnosticsCapture.h"
#include "KeyringSession.h"
#include "QuickTestWindow.h"
#include "ScriptedHttpServer.h"
#include "ScriptedLink.h"
#include "VirtualClock.h"
#include "account/AuthToken.h"
#include "account/CurrentUser.h"
#include "account/LoginCheckManager.h"
#include "app/ParlovaApp.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "limits/DeviceDate.h"
#include "limits/LimitManager.h"
#include "limits/UsageKeys.h"
#include "phonelink/WatchConnectionManager.h"
#include "platform/Endpoints.h"
#include "platform/JsonFields.h"
#include "platform/Preferences.h"
#include "speech/RecordingTranscriber.h"
#include "ui/chat/ViewModules.h"
#include "ui/common/InterfaceTexts.h"
#include "ui/start/SplashScreen.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Plays the application's start-up against answers the tests hold back or script: loads of
// settings and texts pile up as completions until released, the phone is a scripted link, and
// sign-in talks to a loopback HTTP server. StartupRig wires one ParlovaApp and one SplashScreen to
// the same managers, and each test function builds its own rig. A typical test sets the phone's
// state, queues server answers, lets the screen appear, releases the loads and advances the
// virtual clock to the decision. Requests cross real sockets, so their effects are awaited with
// runUntil instead of being expected right after an advance.
Q_IMPORT_QML_PLUGIN(Parlova_AppPlugin)

namespace {

// The same `quota` goes under all seven quota keys, while the two rates and the hours stay fixed.
// A test picks a number it can recognise later: after settingsDocument(7) the daily GPT-4 premium
// quota must read 7.
QByteArray settingsDocument(qint64 quota) {
    QJsonObject list{{"rate_gpt4_limit", 5}, {"rate_dalle_limit", 5}, {"rate_hour", 72}};
    for (const char* key :
         {"gpt4_premium_daily", "gpt4_premium_monthly", "gpt4_premium_total", "dalle_premium_daily",
          "dalle_premium_monthly", "dalle_premium_total", "analyze"})
        list.insert(QLatin1String(key), quota);
    return QJsonDocument(QJsonObject{{"list", list}}).toJson();
}

// Holds the alert's title but no text for its button, so a test that has released these texts
// expects the title "Bağlantı Hatası" beside the built-in "Try Again".
const QByteArray textsDocument =
    QJsonDocument(
        QJsonObject{{"list", QJsonObject{{"privacy_policy_content", "P"},
                                         {"watch_ios_connection_error_title", "Bağlantı Hatası"}}}})
        .toJson();

// The nested language code "de" matters beyond the sign-in itself: it makes the application ask
// for German texts afterwards. The token is a parameter so that a test can tell the new token from
// a stored one.
QByteArray signedInAnswer(const QString& token) {
    return QJsonDocument(
               QJsonObject{{"success", true},
                           {"token", token},
                           {"user", QJsonObject{{"id", 7},
                                                {"date", "2025-01-01"},
                                                {"language", QJsonObject{{"id", 2},
                                                                         {"language", "Deutsch"},
                                                                         {"code", "de"}}}}}})
        .toJson();
}

// What the connection alert says is missing, while no texts are loaded.
const QString serviceMissing = QStringLiteral("No chat service: start it, then try again.");
// When service and phone are both missing, the alert gives the service sentence first and then
// this one, joined by a line break.
const QString phoneMissing = QStringLiteral(
    "No phone: start the phone companion parlova-phone, and the watch goes on by itself.");

// The application with its managers answered by hand: settings and texts complete when the
// test releases them, the phone is a scripted link, sign-in goes to a loopback server.
class StartupRig {
public:
    // The order matters. The preferences file is redirected before anything is stored or read, the
    // server listens before its base URL is taken, and the address override stands before the
    // application exists. The members are already constructed when this body runs, so the
    // application is built under the virtual clock.
    StartupRig() {
        platform::Preferences::setSharedFile(dir_.filePath("preferences.ini"));
        // Token and current user are reached through free functions, not through the rig, so what
        // an earlier test signed in with is cleared here. The expected request bodies ending in an
        // empty "token=" depend on it.
        account::storeAuthToken(std::nullopt);
        account::setCurrentUser(std::nullopt);
        server_.listen();
        addresses_ = std::make_unique<platform::ServiceAddressOverride>(server_.baseUrl() + "/api",
                                                                        server_.baseUrl());
        app::ManagerFactory factory;
        // The replaced loader only stores the completion. A load therefore stays open until
        // releaseSettings answers it, which lets a test put its end before or after any other
        // event.
        factory.settings = [this] {
            return std::make_unique<config::SettingsManager>(
                [this](QObject*, config::SettingsCompletion done) { settingsWaiting_ << done; });
        };
        factory.localization = [this] {
            return std::make_unique<config::LocalizationManager>(
                [this](const QString& code, QObject*, config::LocalizationCompletion done) {
                    languages_ << code;
                    textsWaiting_ << done;
                });
        };
        // The manager gets a plain pointer to the rig's own link, so link_ has to outlive app_.
        factory.watchConnection = [this] {
            return std::make_unique<phonelink::WatchConnectionManager>(&link_);
        };
        app_ = std::make_unique<app::ParlovaApp>(factory);
        app_->buildScene();
        // Runs what building the scene has posted. Afterwards the settings manager's own first
        // load is waiting, so a fresh rig reports one pending settings load before any screen
        // appears.
        clock_.drain();
        // The property names must match exactly: QObject::setProperty with an undeclared name only
        // creates a dynamic property and returns false, and the screen would stay without that
        // manager.
        splash_.setProperty("loginCheckManager", QVariant::fromValue(app_->loginCheckManager()));
        splash_.setLocalizationManager(app_->localizationManager());
        splash_.setProperty("settingsManager", QVariant::fromValue(app_->settingsManager()));
        splash_.setProperty("limitManager", QVariant::fromValue(app_->limitManager()));
        splash_.setProperty("watchConnectionManager",
                            QVariant::fromValue(app_->watchConnectionManager()));
        splash_.setProperty("signIn", QVariant::fromValue(app_->signIn()));
    }

    // The phone as the link reports it after activation.
    void phone(bool reachable, const std::optional<QString>& deviceId) {
        // Reachability and context are set before the delegate hears of the activation, so that a
        // delegate reading the link in that call finds the new state. Without a `deviceId` the
        // context is left untouched. The delegate is used unchecked, so it must already be set.
        link_.setReachable(reachable);
        if (deviceId)
            link_.setContext(QJsonObject{{"deviceID", *deviceId}});
        link_.delegate()->activationDidComplete(phonelink::PhoneLinkActivationState::Activated,
                                                std::nullopt);
        clock_.drain();
    }

    // Answers every waiting settings load with `body`.
    void releaseSettings(const QByteArray& body) {
        // The list is emptied before any completion runs. A completion may start another load,
        // which appends to settingsWaiting_; looping over the member itself would then walk a
        // changing list. A load started that way waits for the next release.
        const auto waiting = std::exchange(settingsWaiting_, {});
        for (const auto& done : waiting) {
            // Success is whatever decodes: a body such as "not json" gives an empty optional, and
            // the completion receives false together with it.
            auto model = platform::json::decodeBody<config::SettingsModel>(body);
            done(model.has_value(), model);
        }
        clock_.drain();
    }
    // Answers every waiting texts load, with the texts or with a failure.
    void releaseTexts(bool ok = true) {
        const auto waiting = std::exchange(textsWaiting_, {});
        for (const auto& done : waiting) {
            // A failure takes the same path as a success, with a body that cannot be decoded, so
            // `ok` needs no separate branch at the completion.
            auto model = platform::json::decodeBody<config::LocalizationModel>(
                ok ? textsDocument : QByteArray("not json"));
            done(model.has_value(), model);
        }
        clock_.drain();
    }
    // Waits (on real sockets) for the sign-in's `count`th request and its answer to land.
    bool signInRequests(int count) {
        // `count` is the total since the rig was built, not since the last call: after two earlier
        // requests, signInRequests(3) waits for one more. With 0 it holds at once. The condition
        // looks at received requests only, so tests that need the outcome go on to wait for
        // loggedIn() or the alert.
        return clock_.runUntil([&] { return server_.requests().size() >= count; }, 10000);
    }

    testsupport::VirtualClock& clock() { return clock_; }
    testsupport::ScriptedLink& link() { return link_; }
    testsupport::ScriptedHttpServer& server() { return server_; }
    testsupport::DiagnosticsCapture& diagnostics() { return diagnostics_; }
    app::ParlovaApp& app() { return *app_; }
    // The five managers and the sign-in as a view takes them.
    QVariantMap managers() const {
        // The keys are the property names of the view that QuickTestWindow loads, and the pointers
        // are stored as plain QObject*. The constructor instead passes the concrete pointer types
        // to its own screen.
        return {{"loginCheckManager", QVariant::fromValue<QObject*>(app_->loginCheckManager())},
                {"localizationManager", QVariant::fromValue<QObject*>(app_->localizationManager())},
                {"settingsManager", QVariant::fromValue<QObject*>(app_->settingsManager())},
                {"limitManager", QVariant::fromValue<QObject*>(app_->limitManager())},
                {"watchConnectionManager",
                 QVariant::fromValue<QObject*>(app_->watchConnectionManager())},
                {"signIn", QVariant::fromValue<QObject*>(app_->signIn())}};
    }
    ui::SplashScreen& splash() { return splash_; }
    int pendingSettingsLoads() const { return int(settingsWaiting_.size()); }
    int pendingTextLoads() const { return int(textsWaiting_.size()); }
    const QStringList& languages() const { return languages_; }
    bool loggedIn() const { return app_->loginCheckManager()->isLoggedIn(); }

private:
    // Members are destroyed in reverse order: the screen first, then the application, whose
    // managers use link_ and whose loaders append to the lists below, and only then the link, the
    // address override, the server, the clock and the directory. Moving app_ up would leave its
    // managers with dangling references during teardown.
    QTemporaryDir dir_;
    testsupport::VirtualClock clock_;
    testsupport::DiagnosticsCapture diagnostics_;
    testsupport::ScriptedHttpServer server_;
    std::unique_ptr<platform::ServiceAddressOverride> addresses_;
    testsupport::ScriptedLink link_;
    QList<config::SettingsCompletion> settingsWaiting_;
    QList<config::LocalizationCompletion> textsWaiting_;
    // Collects the code of each texts load in order and is not emptied by releaseTexts, so last()
    // is the most recent request, answered or not.
    QStringList languages_;
    std::unique_ptr<app::ParlovaApp> app_;
    ui::SplashScreen splash_;
};

} // namespace

// Test data columns store their values through Qt's meta-type system, which is how Shape gets from
// addColumn to QFETCH. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(testsupport::QuickTestWindow::Shape)

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void appearingRunsItsStepsInOrder() {
        StartupRig rig;
        platform::Preferences::shared().setValue("WatchConnectivityLogs",
                                                 QStringList{"phone: paired", "phone: sent id"});
        QCOMPARE(rig.pendingSettingsLoads(), 1); // the settings manager's own load
        // Drops what construction logged, so the positions checked below belong to this appearance
        // alone.
        rig.diagnostics().clear();
        rig.splash().appear();
        rig.clock().drain();

        const QStringList lines = rig.diagnostics().lines();
        // The header must be followed directly by the two stored lines in their stored order, and
        // the connection wait must be logged later than the header.
        const qsizetype logs = lines.indexOf("iOS Logs:");
        QVERIFY(logs >= 0);
        QCOMPARE(lines.mid(logs + 1, 2), (QStringList{"phone: paired", "phone: sent id"}));
        QVERIFY(lines.indexOf("Watch: Starting connection wait") > logs);
        // One load is the manager's own, still unanswered, and the other was started by the
        // appearing screen. The release below answers both.
        QCOMPARE(rig.pendingSettingsLoads(), 2);

        // The second load's end, even a failed one, reloads counters and limits.
        rig.releaseSettings(settingsDocument(7));
        QCOMPARE(limits::LimitManager::state().gpt4PremiumDailyQuota, 7);
        rig.releaseSettings("not json");
        // The clock has not been advanced, so the decision is still ahead and neither an alert nor
        // a request may exist.
        QVERIFY(!rig.splash().showConnectionAlert());
        QCOMPARE(rig.server().requests().size(), 0);
    }

    // What the settings say of transcription reaches the transcriber: a service that
    // transcribes on its own machine makes it active without the user's choice.
    void settingsTellTheTranscriber_data() {
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("onDevice");
        QTest::newRow("no transcription") << QJsonObject{} << false << false;
        QTest::newRow("transcription elsewhere")
            << QJsonObject{{"transcription", true}} << true << false;
        // An explicit false must give the same result as the row above, where the key is absent.
        QTest::newRow("transcription elsewhere, said so")
            << QJsonObject{{"transcription", true}, {"transcription_on_device", false}} << true
            << false;
        QTest::newRow("transcription on the service's machine")
            << QJsonObject{{"transcription", true}, {"transcription_on_device", true}} << true
            << true;
    }
    void settingsTellTheTranscriber() {
        QFETCH(QJsonObject, fields);
        QFETCH(bool, offered);
        QFETCH(bool, onDevice);
        StartupRig rig;
        QJsonObject document = QJsonDocument::fromJson(settingsDocument(10)).object();
        QJsonObject list = document.value("list").toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            list.insert(it.key(), it.value());
        // QJsonObject::value returns a copy, so the extended list has to be put back; without this
        // line the row's fields would never reach the settings.
        document.insert("list", list);
        rig.releaseSettings(QJsonDocument(document).toJson());
        const speech::RecordingTranscriber& transcriber = *rig.app().transcriber();
        // With the user's permission absent, active() can follow only from onDevice(). A service
        // that transcribes elsewhere gives offered true and active false; one that does it on its
        // own machine gives true for both.
        QVERIFY(!transcriber.allowed());
        QCOMPARE(transcriber.offered(), offered);
        QCOMPARE(transcriber.onDevice(), onDevice);
        QCOMPARE(transcriber.active(), onDevice);
    }

    void failedReloadStillReloadsCountersAndLimits() {
        StartupRig rig;
        // Answering this load first empties the waiting list and sets the quota to 7, so the
        // failed release further down hits only the load that the screen started.
        rig.releaseSettings(settingsDocument(7)); // the settings manager's own load
        rig.splash().appear();
        rig.clock().drain();
        const limits::UsageKeys keys = limits::UsageKeys::forDate(limits::currentDeviceDate());
        // The counter is written straight into the preferences, past the limit manager, so only a
        // reload can bring it into the state. 7 used out of the quota of 7 reaches the limit,
        // hence the blocked flag expected below.
        platform::Preferences::shared().setValue(keys.gpt4PremiumDaily, 7);

        rig.releaseSettings("not json");
        QCOMPARE(limits::LimitManager::state().gpt4PremiumDailyCount, 7);
        QVERIFY(limits::LimitManager::state().gpt4PremiumBlocked);
    }

    void reachablePhoneSignsInAtFivePointOneSeconds() {
        StartupRig rig;
        rig.phone(true, QStringLiteral("dev-1"));
        rig.server().enqueue({200, {}, signedInAnswer("fresh-token")}, "/api/users/login");
        rig.splash().appear();
        rig.releaseSettings(settingsDocument(10));
        rig.releaseTexts();

        rig.clock().advance(5.0);
        // Real time passes here while virtual time stands at 5.0 s. A request sent too early would
        // need it to reach the loopback server and be counted.
        QTest::qWait(20);
        QCOMPARE(rig.server().requests().size(), 0);
        // 5.0 + 0.1 completes the 5.1 s, and the request must follow from this step.
        rig.clock().advance(0.1);
        QVERIFY(rig.signInRequests(1));
        const auto request = rig.server().requests().at(0);
        QCOMPARE(request.path, QByteArray("/api/users/login"));
        // The body is compared as a whole, which fixes the field order and shows that fields
        // without a value are still sent, empty. Only the phone's identifier is known here.
        QCOMPARE(request.body, QByteArray("apple_id=&device_id=dev-1&email=&password=&token="));
        QVERIFY(rig.clock().runUntil([&] { return rig.loggedIn(); }));
        QVERIFY(!rig.splash().showConnectionAlert());
        // The texts of the user's language follow the sign-in.
        QVERIFY(rig.clock().runUntil([&] { return rig.languages().contains("de"); }));
    }

    void unreachablePhoneAlertsAndTheButtonSignsInWithTheToken() {
        StartupRig rig;
        // Has to come after the rig's construction, which clears the stored token.
        account::storeAuthToken(QStringLiteral("stored-token"));
        rig.phone(false, std::nullopt);
        rig.splash().appear();
        rig.releaseSettings(settingsDocument(10));
        rig.releaseTexts();

        // Created before the decision so that it counts both changes checked at the end: the alert
        // opening at 5.1 s and closing on the press.
        QSignalSpy alert(&rig.splash(), &ui::SplashScreen::showConnectionAlertChanged);
        rig.clock().advance(5.1);
        QVERIFY(rig.splash().showConnectionAlert());
        testsupport::QuickTestWindow window;
        // The engine needs the localization manager before the alert is loaded, since the alert's
        // title is expected from the released texts.
        ui::InterfaceTexts::forEngine(&window.engine())
            ->setManager(rig.app().localizationManager());
        const QQuickItem* shownAlert =
            window.load("import QtQuick\nimport Parlova.Ui.Start\nConnectionAlert {}",
                        {{"screen", QVariant::fromValue<QObject*>(&rig.splash())}});
        QVERIFY(shownAlert);
        QCOMPARE(shownAlert->property("title").toString(), QString::fromUtf8("Bağlantı Hatası"));
        QCOMPARE(rig.splash().connectionAlertMessage(), phoneMissing);
        QCOMPARE(shownAlert->property("buttonText").toString(), "Try Again");
        // The stored token alone does not start a sign-in at the decision when the phone is
        // unreachable; the request comes with the press.
        QCOMPARE(rig.server().requests().size(), 0);

        rig.server().enqueue({200, {}, signedInAnswer("fresh-token")}, "/api/users/login");
        rig.splash().pressConnectionAlertButton();
        QVERIFY(!rig.splash().showConnectionAlert());
        QVERIFY(rig.signInRequests(1));
        QVERIFY(rig.server().requests().at(0).body.endsWith("&token=stored-token"));
        QVERIFY(rig.clock().runUntil([&] { return rig.loggedIn(); }));
        rig.releaseTexts();
        QVERIFY(rig.app().chatScreenShown());
        QCOMPARE(alert.size(), 2);
    }

    void withoutTokenAndIdEveryPressAlertsAgain() {
        StartupRig rig;
        rig.phone(false, std::nullopt);
        rig.splash().appear();
        rig.clock().advance(5.1);
        QVERIFY(rig.splash().showConnectionAlert());
        for (int press = 0; press < 2; ++press) {
            // A fresh spy for each press. The wait below would be satisfied at once by an alert
            // that never closed, so only the count of two changes proves that it closed and came
            // back.
            QSignalSpy alert(&rig.splash(), &ui::SplashScreen::showConnectionAlertChanged);
            rig.splash().pressConnectionAlertButton();
            QVERIFY(rig.clock().runUntil([&] { return rig.splash().showConnectionAlert(); }));
            QCOMPARE(alert.size(), 2); // closed, then shown again
        }
        // Gives any stray request real time to arrive before the count of zero is trusted.
        QTest::qWait(20);
        QCOMPARE(rig.server().requests().size(), 0);
        QVERIFY(!rig.loggedIn());
    }

    void timerStillSignsInAfterTheScreenIsGone() {
        StartupRig rig;
        rig.phone(true, QStringLiteral("dev-2"));
        rig.server().enqueue({200, {}, signedInAnswer("t")}, "/api/users/login");
        {
            // The rig's own screen never appears in this test, so the request can come only from
            // this one, which is destroyed before the clock moves. It gets no settings or limit
            // manager, so appear() has to work without them.
            ui::SplashScreen gone;
            gone.setProperty("loginCheckManager",
                             QVariant::fromValue(rig.app().loginCheckManager()));
            gone.setLocalizationManager(rig.app().localizationManager());
            gone.setProperty("watchConnectionManager",
                             QVariant::fromValue(rig.app().watchConnectionManager()));
            gone.setProperty("signIn", QVariant::fromValue(rig.app().signIn()));
            gone.appear();
        }
        rig.clock().advance(5.1);
        QVERIFY(rig.signInRequests(1));
    }

    void startScreenShowsTheLogoThenTheAlert_data() {
        QTest::addColumn<testsupport::QuickTestWindow::Shape>("shape");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("grabSuffix");
        QTest::newRow("square") << testsupport::QuickTestWindow::Shape::Square << QSize(396, 484)
                                << QString();
        // The suffix gives the second row its own names for the kept images, so the two shapes do
        // not share one.
        QTest::newRow("round") << testsupport::QuickTestWindow::Shape::Round << QSize(484, 484)
                               << QString("-round");
    }
    void startScreenShowsTheLogoThenTheAlert() {
        QFETCH(testsupport::QuickTestWindow::Shape, shape);
        QFETCH(QSize, size);
        QFETCH(QString, grabSuffix);
        StartupRig rig;
        rig.phone(false, std::nullopt);
        testsupport::QuickTestWindow window(size, shape);
        QQuickItem* view = window.load("import QtQuick\nimport Parlova.Ui.Start\n"
                                       "SplashView { anchors.fill: parent }",
                                       rig.managers());
        QVERIFY(view);
        view->setSize(size);
        rig.clock().drain();
        QQuickItem* logo = window.find("splashLogo");
        QCOMPARE(logo->size(), QSizeF(100, 100)); // 50 x 50 points on a doubled screen
        // (50, 50) is the centre of the 100 x 100 logo and must fall on the centre of the screen:
        // (198, 242) for the square shape and (242, 242) for the round one. Both sizes are even,
        // so the integer division loses nothing.
        QCOMPARE(logo->mapToScene(QPointF(50, 50)), QPointF(size.width() / 2, size.height() / 2));
        QVERIFY(!window.find("connectionAlert"));
        window.keepGrab("splash" + grabSuffix);

        // Coming into view started the wait: at 5.1 s the unreachable phone gives the alert,
        // and the settings that did not load are missing too.
        rig.releaseSettings("not json");
        rig.clock().advance(5.1);
        QQuickItem* alert = window.find("connectionAlert");
        QVERIFY(alert->isVisible());
        // The texts are never released in this test, so the title is the built-in English one.
        QCOMPARE(alert->property("title").toString(), "Connection Error");
        QCOMPARE(alert->property("message").toString(), serviceMissing + "\n" + phoneMissing);
        QCOMPARE(alert->property("buttonText").toString(), "Try Again");
        // Everything it says fits on the screen, inside the circle of a round one.
        for (const char* name : {"alertTitle", "alertMessage", "alertButton"}) {
            QQuickItem* part = window.find(name);
            const QRectF shown = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
            // Checks the whole rectangle of each part in scene coordinates, and passes the part's
            // name so that a failure tells which one sticks out.
            QVERIFY2(QRectF(QPointF(0, 0), QSizeF(size)).contains(shown), name);
        }
        window.keepGrab("connection-alert" + grabSuffix);
        // No token and no identifier: the button's sign-in needs the phone, so the alert
        // closes and comes back.
        auto* splash = view->property("screen").value<ui::SplashScreen*>();
        QSignalSpy shown(splash, &ui::SplashScreen::showConnectionAlertChanged);
        QMetaObject::invokeMethod(alert, "buttonPressed");
        QVERIFY(rig.clock().runUntil([&] {
            // The alert is looked up anew in each round because the item found earlier may be gone
            // once it closes. While it is closed the lookup can give null, which the condition
            // allows for.
            QQuickItem* again = window.find("connectionAlert");
            return shown.size() == 2 && again && again->isVisible();
        }));
    }

    // A start that cannot go on ends, at the decision, in the alert, which says what is
    // missing; a load that fails earlier waits for the decision.
    void startThatCannotGoOnEndsInTheAlert_data() {
        QTest::addColumn<bool>("settingsLoad");
        QTest::addColumn<bool>("textsLoad");
        QTest::addColumn<bool>("phoneThere");
        QTest::addColumn<QList<int>>("signInStatuses"); // of the device login, the registration
        QTest::addColumn<QString>("message");
        QTest::newRow("no settings") << false << true << true << QList<int>{200} << serviceMissing;
        QTest::newRow("no texts") << true << false << true << QList<int>{200} << serviceMissing;
        // Both answers are refusals: 401 for the device login and then 409 for the registration
        // that follows it. Two statuses therefore mean two expected requests.
        QTest::newRow("sign-in and registration refused")
            << true << true << true << QList<int>{401, 409} << serviceMissing;
        // Without a phone no request is expected, so the list of statuses is empty and the wait
        // for requests ends at once.
        QTest::newRow("no phone") << true << true << false << QList<int>{} << phoneMissing;
        QTest::newRow("neither service nor phone")
            << false << false << false << QList<int>{} << serviceMissing + "\n" + phoneMissing;
    }
    void startThatCannotGoOnEndsInTheAlert() {
        QFETCH(bool, settingsLoad);
        QFETCH(bool, textsLoad);
        QFETCH(bool, phoneThere);
        QFETCH(QList<int>, signInStatuses);
        QFETCH(QString, message);
        StartupRig rig;
        rig.phone(phoneThere, phoneThere ? std::optional<QString>("dev-4") : std::nullopt);
        // These answers are queued without a path, unlike in the other tests, so the order of the
        // list decides which request gets which status.
        for (const int status : signInStatuses)
            rig.server().enqueue({status, {}, status == 200 ? signedInAnswer("t") : "{}"});
        rig.splash().appear();
        rig.clock().drain();
        rig.releaseSettings(settingsLoad ? settingsDocument(10) : QByteArray("not json"));
        rig.releaseTexts(textsLoad);

        rig.clock().advance(5.0);
        // At 5.0 s the failed loads have already been reported, yet the alert must still be
        // closed.
        QVERIFY(!rig.splash().showConnectionAlert());
        rig.clock().advance(0.1);
        QVERIFY(rig.signInRequests(int(signInStatuses.size())));
        // Refusals arrive over the sockets after the decision, so the alert may open later than
        // the advance itself.
        QVERIFY(rig.clock().runUntil([&] { return rig.splash().showConnectionAlert(); }));
        QCOMPARE(rig.splash().connectionAlertMessage(), message);
        QVERIFY(!rig.app().chatScreenShown());
    }

    // Its button loads again the settings and texts that did not load and signs in again.
    void tryAgainLoadsAndSignsInWhatIsMissing() {
        StartupRig rig;
        rig.phone(true, QStringLiteral("dev-5"));
        rig.server().enqueue({500, {}, "{}"}, "/api/users/login");
        rig.server().enqueue({500, {}, "{}"}, "/api/users/register");
        rig.splash().appear();
        rig.clock().drain();
        rig.releaseSettings("not json");
        rig.releaseTexts(false);
        rig.clock().advance(5.1);
        // Waits for two logged responses, not for two requests: a request counts as received
        // before its answer has been handled, and the press below must come after both failures.
        QVERIFY(rig.clock().runUntil(
            [&] { return rig.diagnostics().lines().filter("Ham Response: ").size() == 2; }));
        QVERIFY(rig.splash().showConnectionAlert());
        // Nothing may be waiting before the press. Failed loads are not repeated by themselves, so
        // the single loads counted afterwards come from the button.
        QCOMPARE(rig.pendingSettingsLoads(), 0);
        QCOMPARE(rig.pendingTextLoads(), 0);

        // The service is back.
        rig.server().enqueue({200, {}, signedInAnswer("t")}, "/api/users/login");
        rig.splash().pressConnectionAlertButton();
        rig.clock().drain();
        QVERIFY(!rig.splash().showConnectionAlert());
        QCOMPARE(rig.pendingSettingsLoads(), 1);
        QCOMPARE(rig.pendingTextLoads(), 1);
        // Nobody is signed in yet, so the repeated load asks for the default language.
        QCOMPARE(rig.languages().last(), rig.app().localizationManager()->defaultLanguage());
        // The third request in total: the failed login, the failed registration and now the new
        // login, which is why its body is read at index 2.
        QVERIFY(rig.signInRequests(3));
        QCOMPARE(rig.server().requests().at(2).body,
                 QByteArray("apple_id=&device_id=dev-5&email=&password=&token="));
        QVERIFY(rig.clock().runUntil([&] { return rig.loggedIn(); }));
        rig.releaseSettings(settingsDocument(10));
        rig.releaseTexts();
        QVERIFY(rig.app().chatScreenShown());
        QVERIFY(!rig.splash().showConnectionAlert());
    }

    // While the alert waits for the phone, a phone that connects and sends its identifier
    // closes it and signs in, with no press.
    void phoneThatAppearsUnderTheAlertSignsIn() {
        StartupRig rig;
        rig.phone(false, std::nullopt);
        rig.splash().appear();
        rig.clock().drain();
        rig.releaseSettings(settingsDocument(10));
        rig.releaseTexts();
        rig.clock().advance(5.1);
        QVERIFY(rig.splash().showConnectionAlert());
        QCOMPARE(rig.splash().connectionAlertMessage(), phoneMissing);

        // Reachable, but without an identifier yet: nothing to sign in with.
        rig.link().setReachable(true);
        // setReachable changes only what the link reports when asked; the application learns of it
        // through this delegate call.
        rig.link().delegate()->reachabilityDidChange();
        rig.clock().drain();
        QVERIFY(rig.splash().showConnectionAlert());
        QCOMPARE(rig.server().requests().size(), 0);

        // Queued before the identifier is delivered, because its arrival starts the sign-in at
        // once.
        rig.server().enqueue({200, {}, signedInAnswer("t")}, "/api/users/login");
        rig.link().delegate()->didReceiveUserInfo(QJsonObject{{"deviceID", "dev-late"}});
        rig.clock().drain();
        // The alert closes as soon as the sign-in starts, before the answer is awaited.
        QVERIFY(!rig.splash().showConnectionAlert());
        QVERIFY(rig.signInRequests(1));
        QCOMPARE(rig.server().requests().at(0).body,
                 QByteArray("apple_id=&device_id=dev-late&email=&password=&token="));
        // Settings and texts were released earlier, so the sign-in is the last condition and the
        // chat screen follows it with no further release.
        QVERIFY(rig.clock().runUntil([&] { return rig.app().chatScreenShown(); }));
    }

    void chatScreenFollowsTheLastOfTheThreeFlags_data() {
        QTest::addColumn<QStringList>("order");
        QTest::newRow("texts, settings, sign-in") << QStringList{"texts", "settings", "login"};
        QTest::newRow("sign-in, settings, texts") << QStringList{"login", "settings", "texts"};
        QTest::newRow("settings, sign-in, texts") << QStringList{"settings", "login", "texts"};
    }

    void chatScreenFollowsTheLastOfTheThreeFlags() {
        QFETCH(QStringList, order);
        StartupRig rig;
        rig.phone(true, QStringLiteral("dev-3"));
        rig.server().enqueue({200, {}, signedInAnswer("t")}, "/api/users/login");
        QSignalSpy shown(&rig.app(), &app::ParlovaApp::chatScreenShownChanged);
        rig.splash().appear();
        for (int step = 0; step < order.size(); ++step) {
            // Checked before each step, so it covers the start with nothing done as well as the
            // states after one and after two steps.
            QCOMPARE(rig.app().chatScreenShown(), false);
            if (order[step] == "texts") {
                rig.releaseTexts();
            } else if (order[step] == "settings") {
                rig.releaseSettings(settingsDocument(10));
            } else {
                // The sign-in has no release of its own: it starts when the clock reaches the
                // decision, and its answer then comes through the server. This is the only place
                // where the loop advances the clock.
                rig.clock().advance(5.1);
                QVERIFY(rig.clock().runUntil([&] { return rig.loggedIn(); }));
            }
        }
        QCOMPARE(rig.app().chatScreenShown(), true);
        // One change signal means that the screen was switched on once and did not flicker between
        // the steps.
        QCOMPARE(shown.size(), 1);
        // A failed load later leaves the chat screen in place.
        rig.app().settingsManager()->loadSettings();
        rig.clock().drain();
        // "[]" is valid JSON but not the object the settings are read from, so this load fails by
        // its shape and not by its syntax.
        rig.releaseSettings("[]");
        QCOMPARE(rig.app().chatScreenShown(), true);
        QCOMPARE(shown.size(), 1);
    }
};

// The secret service is turned off before the application object and any test exist, since each
// rig touches the stored token in its constructor. The test object is declared after the
// application and so is destroyed before it. qExec's result becomes the exit code, which is 0 when
// all tests pass.
int main(int argc, char** argv) {
    testsupport::useNoSecretService();
    QGuiApplication application(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
