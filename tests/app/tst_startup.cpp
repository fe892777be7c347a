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
#include "ui/SplashScreen.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Links the statically built QML modules into this program; without them the import in the start
// screen test would not resolve.
Q_IMPORT_QML_PLUGIN(Parlova_UiPlugin)
Q_IMPORT_QML_PLUGIN(Parlova_AppPlugin)

namespace {

// Gives all seven counts the same quota, so a test can recognise a loaded document by one number:
// settingsDocument(7) shows up as a daily quota of 7. The rate limits are the same in every
// document.
QByteArray settingsDocument(qint64 quota) {
    QJsonObject list{{"rate_gpt4_limit", 5}, {"rate_dalle_limit", 5}, {"rate_hour", 72}};
    for (const char* key :
         {"gpt4_premium_daily", "gpt4_premium_monthly", "gpt4_premium_total", "dalle_premium_daily",
          "dalle_premium_monthly", "dalle_premium_total", "analyze"})
        list.insert(QLatin1String(key), quota);
    return QJsonDocument(QJsonObject{{"list", list}}).toJson();
}

// Of the alert's texts only the title is included. A test can therefore tell a loaded text from
// the built-in English ones.
const QByteArray textsDocument =
    QJsonDocument(
        QJsonObject{{"list", QJsonObject{{"privacy_policy_content", "P"},
                                         {"watch_ios_connection_error_title", "Bağlantı Hatası"}}}})
        .toJson();

// A complete account whose language code is "de", the code that the texts load following a sign-in
// has to ask for.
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

// The application with its managers answered by hand: settings and texts complete when the
// test releases them, the phone is a scripted link, sign-in goes to a loopback server.
class StartupRig {
public:
    StartupRig() {
        // The preferences file, the token and the service address are all in place before the
        // managers are created, so nothing they read at construction comes from outside the rig.
        platform::Preferences::setSharedFile(dir_.filePath("preferences.ini"));
        // The token store belongs to the process, so a token left by an earlier test has to be
        // cleared.
        account::storeAuthToken(std::nullopt);
        server_.listen();
        // The server's address is used only after listen(), as the server has to be listening for
        // its base URL to be usable.
        addresses_ = std::make_unique<platform::ServiceAddressOverride>(server_.baseUrl() + "/api",
                                                                        server_.baseUrl());
        app::ManagerFactory factory;
        // The manager gets a loader that only files the completion away. A load therefore stays
        // open until the test calls releaseSettings(), which lets a test choose the order in which
        // things finish.
        factory.settings = [this] {
            return std::make_unique<config::SettingsManager>(
                [this](QObject*, config::SettingsCompletion done) { settingsWaiting_ << done; });
        };
        // Texts work the same way, and the requested language codes are recorded as well, in the
        // order they were asked for.
        factory.localization = [this] {
            return std::make_unique<config::LocalizationManager>(
                [this](const QString& code, QObject*, config::LocalizationCompletion done) {
                    languages_ << code;
                    textsWaiting_ << done;
                });
        };
        factory.watchConnection = [this] {
            return std::make_unique<phonelink::WatchConnectionManager>(&link_);
        };
        app_ = std::make_unique<app::ParlovaApp>(factory);
        app_->buildScene();
        // Lets the work queued during construction run, so each test starts from a settled state.
        clock_.drain();
        // The start screen takes its managers through properties, as a QML view would set them.
        // They are the application's own instances, so what the screen does changes the state the
        // application sees.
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
        // Reachability and context are set before the activation is reported, so that whoever
        // handles the report finds them there. Without an identifier the context is left as it
        // was.
        link_.setReachable(reachable);
        if (deviceId)
            link_.setContext(QJsonObject{{"deviceID", *deviceId}});
        link_.delegate()->activationDidComplete(phonelink::PhoneLinkActivationState::Activated,
                                                std::nullopt);
        clock_.drain();
    }

    // Answers every waiting settings load with `body`.
    void releaseSettings(const QByteArray& body) {
        // The list is emptied before the completions run. One that starts another load then adds
        // it to the fresh list, where it waits for the next release, instead of changing the list
        // being walked.
        const auto waiting = std::exchange(settingsWaiting_, {});
        for (const auto& done : waiting) {
            // A body that cannot be decoded gives an empty model, and the load is reported as
            // failed. That is how "not json" simulates a failure.
            auto model = platform::json::decodeBody<config::SettingsModel>(body);
            done(model.has_value(), model);
        }
        clock_.drain();
    }
    void releaseTexts() {
        // Every waiting load gets the same document, whatever language it asked for.
        const auto waiting = std::exchange(textsWaiting_, {});
        for (const auto& done : waiting) {
            auto model = platform::json::decodeBody<config::LocalizationModel>(textsDocument);
            done(model.has_value(), model);
        }
        clock_.drain();
    }
    // Waits (on real sockets) for the sign-in's `count`th request and its answer to land.
    bool signInRequests(int count) {
        return clock_.runUntil([&] { return server_.requests().size() >= count; }, 10000);
    }

    testsupport::VirtualClock& clock() { return clock_; }
    testsupport::ScriptedHttpServer& server() { return server_; }
    testsupport::DiagnosticsCapture& diagnostics() { return diagnostics_; }
    app::ParlovaApp& app() { return *app_; }
    // The five managers and the sign-in as a view takes them.
    QVariantMap managers() const {
        // The keys are the names of the view's properties. The values are passed as plain QObject
        // pointers, which QML can take whatever the manager's class.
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
    const QStringList& languages() const { return languages_; }
    bool loggedIn() const { return app_->loginCheckManager()->isLoggedIn(); }

private:
    // The order of the members matters, because they are destroyed from the bottom up. The start
    // screen goes before the application whose managers it uses, and the application before the
    // link, the server and the lists that its loaders refer to through this rig.
    QTemporaryDir dir_;
    testsupport::VirtualClock clock_;
    testsupport::DiagnosticsCapture diagnostics_;
    testsupport::ScriptedHttpServer server_;
    std::unique_ptr<platform::ServiceAddressOverride> addresses_;
    testsupport::ScriptedLink link_;
    QList<config::SettingsCompletion> settingsWaiting_;
    QList<config::LocalizationCompletion> textsWaiting_;
    QStringList languages_;
    std::unique_ptr<app::ParlovaApp> app_;
    ui::SplashScreen splash_;
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void appearingRunsItsStepsInOrder() {
        StartupRig rig;
        platform::Preferences::shared().setValue("WatchConnectivityLogs",
                                                 QStringList{"phone: paired", "phone: sent id"});
        QCOMPARE(rig.pendingSettingsLoads(), 1); // the settings manager's own load
        // Drops the lines written during construction, so that what is compared below comes from
        // appearing.
        rig.diagnostics().clear();
        rig.splash().appear();
        rig.clock().drain();

        const QStringList lines = rig.diagnostics().lines();
        const qsizetype logs = lines.indexOf("iOS Logs:");
        QVERIFY(logs >= 0);
        // The phone's stored lines follow their heading directly and in their stored order.
        QCOMPARE(lines.mid(logs + 1, 2), (QStringList{"phone: paired", "phone: sent id"}));
        // The wait is announced only after the phone's lines have been written out.
        QVERIFY(lines.indexOf("Watch: Starting connection wait") > logs);
        // One load was open before; appearing has started a second.
        QCOMPARE(rig.pendingSettingsLoads(), 2);

        // The second load's end, even a failed one, reloads counters and limits.
        rig.releaseSettings(settingsDocument(7));
        // Both waiting loads have received this document, the manager's own and the one started by
        // appearing, and its quota has reached the limits.
        QCOMPARE(limits::LimitManager::state().gpt4PremiumDailyQuota, 7);
        rig.releaseSettings("not json");
        QVERIFY(!rig.splash().showConnectionAlert());
        // The test has not advanced the clock, so the decision that could bring a sign-in or an
        // alert is still to come.
        QCOMPARE(rig.server().requests().size(), 0);
    }

    void failedReloadStillReloadsCountersAndLimits() {
        StartupRig rig;
        rig.releaseSettings(settingsDocument(7)); // the settings manager's own load
        rig.splash().appear();
        rig.clock().drain();
        // The counters are stored under keys that contain the date, so the keys are built from the
        // same device date that the limits use.
        const limits::UsageKeys keys = limits::UsageKeys::forDate(limits::currentDeviceDate());
        // Written after the screen has appeared, so the count can only become visible through a
        // later reload.
        platform::Preferences::shared().setValue(keys.gpt4PremiumDaily, 7);

        rig.releaseSettings("not json");
        // The failed load brought no new settings, yet the counter was read again. With 7 used out
        // of the quota of 7 from the first load, the user is blocked.
        QCOMPARE(limits::LimitManager::state().gpt4PremiumDailyCount, 7);
        QVERIFY(limits::LimitManager::state().gpt4PremiumBlocked);
    }

    void reachablePhoneSignsInAtFivePointOneSeconds() {
        StartupRig rig;
        rig.phone(true, QStringLiteral("dev-1"));
        // The answer is tied to the login path, so a request to another path would not receive it.
        rig.server().enqueue({200, {}, signedInAnswer("fresh-token")}, "/api/users/login");
        rig.splash().appear();
        rig.releaseSettings(settingsDocument(10));
        rig.releaseTexts();

        rig.clock().advance(5.0);
        // The server runs on real sockets, which the virtual clock does not move. This short real
        // wait gives a request sent too early the time to arrive and be counted.
        QTest::qWait(20);
        QCOMPARE(rig.server().requests().size(), 0);
        // 5.0 and 0.1 seconds add up to the 5.1 at which the screen decides.
        rig.clock().advance(0.1);
        QVERIFY(rig.signInRequests(1));
        const auto request = rig.server().requests().at(0);
        QCOMPARE(request.path, QByteArray("/api/users/login"));
        // The phone's identifier is sent and the token field is empty, because the rig cleared the
        // stored token.
        QCOMPARE(request.body, QByteArray("apple_id=&device_id=dev-1&email=&password=&token="));
        QVERIFY(rig.clock().runUntil([&] { return rig.loggedIn(); }));
        QVERIFY(!rig.splash().showConnectionAlert());
        // The texts of the user's language follow the sign-in.
        QVERIFY(rig.clock().runUntil([&] { return rig.languages().contains("de"); }));
    }

    void unreachablePhoneAlertsAndTheButtonSignsInWithTheToken() {
        StartupRig rig;
        account::storeAuthToken(QStringLiteral("stored-token"));
        rig.phone(false, std::nullopt);
        rig.splash().appear();
        rig.releaseSettings(settingsDocument(10));
        rig.releaseTexts();

        // Attached before the clock moves, so it counts both the opening and the closing of the
        // alert.
        QSignalSpy alert(&rig.splash(), &ui::SplashScreen::showConnectionAlertChanged);
        rig.clock().advance(5.1);
        QVERIFY(rig.splash().showConnectionAlert());
        // The title comes from the released texts. The document has no entry for the message or
        // the button, so these two are expected in English.
        QCOMPARE(rig.splash().connectionAlertTitle()->text(), QString::fromUtf8("Bağlantı Hatası"));
        QCOMPARE(rig.splash().connectionAlertMessage()->text(), "Cant connect to iPhone");
        QCOMPARE(rig.splash().connectionAlertButton()->text(), "Ok");
        // While the alert is open nothing is sent, even though a token is stored: the sign-in
        // waits for the button.
        QCOMPARE(rig.server().requests().size(), 0);

        rig.server().enqueue({200, {}, signedInAnswer("fresh-token")}, "/api/users/login");
        rig.splash().pressConnectionAlertButton();
        QVERIFY(!rig.splash().showConnectionAlert());
        QVERIFY(rig.signInRequests(1));
        // The stored token is enough to sign in, so the phone can stay out of reach.
        QVERIFY(rig.server().requests().at(0).body.endsWith("&token=stored-token"));
        QVERIFY(rig.clock().runUntil([&] { return rig.loggedIn(); }));
        // Answers the texts load that follows the sign-in. By then settings, texts and sign-in
        // have all completed, the three things the chat screen waits for.
        rig.releaseTexts();
        QVERIFY(rig.app().chatScreenShown());
        // Opened once and closed once: a sign-in that works does not bring the alert back.
        QCOMPARE(alert.size(), 2);
    }

    void withoutTokenAndIdEveryPressAlertsAgain() {
        StartupRig rig;
        rig.phone(false, std::nullopt);
        rig.splash().appear();
        rig.clock().advance(5.1);
        QVERIFY(rig.splash().showConnectionAlert());
        // Pressed twice, to show that the first press does not use up the way back to the alert.
        for (int press = 0; press < 2; ++press) {
            // A new spy for each press, so the count starts at 0 every time.
            QSignalSpy alert(&rig.splash(), &ui::SplashScreen::showConnectionAlertChanged);
            rig.splash().pressConnectionAlertButton();
            QVERIFY(rig.clock().runUntil([&] { return rig.splash().showConnectionAlert(); }));
            QCOMPARE(alert.size(), 2); // closed, then shown again
        }
        // Real time for a stray request to reach the server before the count is checked.
        QTest::qWait(20);
        QCOMPARE(rig.server().requests().size(), 0);
        QVERIFY(!rig.loggedIn());
    }

    void timerStillSignsInAfterTheScreenIsGone() {
        StartupRig rig;
        rig.phone(true, QStringLiteral("dev-2"));
        rig.server().enqueue({200, {}, signedInAnswer("t")}, "/api/users/login");
        {
            // A separate screen, since the rig's own lives as long as the rig. The rig's screen
            // never appears in this test, so the request can only come from this one.
            ui::SplashScreen gone;
            gone.setProperty("loginCheckManager",
                             QVariant::fromValue(rig.app().loginCheckManager()));
            gone.setLocalizationManager(rig.app().localizationManager());
            gone.setProperty("watchConnectionManager",
                             QVariant::fromValue(rig.app().watchConnectionManager()));
            // Only what the wait and the sign-in use is handed over; the settings and limit
            // managers are left out.
            gone.setProperty("signIn", QVariant::fromValue(rig.app().signIn()));
            gone.appear();
        }
        // The screen was destroyed at the end of the block, long before its time was up. The timer
        // must therefore not depend on it.
        rig.clock().advance(5.1);
        QVERIFY(rig.signInRequests(1));
    }

    void startScreenShowsTheLogoThenTheAlert() {
        StartupRig rig;
        rig.phone(false, std::nullopt);
        testsupport::QuickTestWindow window({396, 484});
        QQuickItem* view = window.load("import QtQuick\nimport Parlova.Ui\n"
                                       "SplashView { anchors.fill: parent }",
                                       rig.managers());
        QVERIFY(view);
        // The expected positions below are worked out for this size, so it is set explicitly.
        view->setSize({396, 484});
        rig.clock().drain();
        QQuickItem* logo = window.find("splashLogo");
        QCOMPARE(logo->size(), QSizeF(100, 100)); // 50 x 50 points on a doubled screen
        // The centre of the logo, (50, 50) in its own coordinates, lies at half of 396 x 484 and
        // so in the middle of the screen.
        QCOMPARE(logo->mapToScene(QPointF(50, 50)), QPointF(198, 242));
        QVERIFY(!window.find("connectionAlert"));
        window.keepGrab("splash");

        // Coming into view started the wait: at 5.1 s the unreachable phone gives the alert.
        rig.clock().advance(5.1);
        QQuickItem* alert = window.find("connectionAlert");
        QVERIFY(alert->isVisible());
        // The texts were never released here, so the title is the built-in English one and not the
        // one from textsDocument.
        QCOMPARE(alert->property("title").toString(), "Connection Error");
        QCOMPARE(alert->property("message").toString(), "Cant connect to iPhone");
        QCOMPARE(alert->property("buttonText").toString(), "Ok");
        window.keepGrab("connection-alert");
        // No token and no identifier: the button's sign-in needs the phone, so the alert
        // closes and comes back.
        auto* splash = view->property("screen").value<ui::SplashScreen*>();
        // The spy watches the screen object that the view created, not the rig's own, which has no
        // part in this test.
        QSignalSpy shown(splash, &ui::SplashScreen::showConnectionAlertChanged);
        QMetaObject::invokeMethod(alert, "buttonPressed");
        QVERIFY(rig.clock().runUntil([&] {
            // Looked up afresh on each pass, because the alert that comes back need not be the
            // same item as the one that closed.
            QQuickItem* again = window.find("connectionAlert");
            // Two changes mean closed and shown again; waiting for the item alone could succeed
            // before the alert has closed.
            return shown.size() == 2 && again && again->isVisible();
        }));
    }

    // The sign-in takes a different place in each row, so that being first, second or last makes
    // no difference.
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
        // Attached before the first step, so a screen that flickers on and off would give more
        // than one change.
        QSignalSpy shown(&rig.app(), &app::ParlovaApp::chatScreenShownChanged);
        rig.splash().appear();
        for (int step = 0; step < order.size(); ++step) {
            // Checked before every step, that is with none, one and two of the three finished: two
            // must not be enough.
            QCOMPARE(rig.app().chatScreenShown(), false);
            if (order[step] == "texts") {
                rig.releaseTexts();
            } else if (order[step] == "settings") {
                rig.releaseSettings(settingsDocument(10));
            } else {
                // The clock is moved in this branch only, so the sign-in cannot happen during
                // another step. In the first row the texts are not released again afterwards;
                // those answered earlier are enough.
                rig.clock().advance(5.1);
                QVERIFY(rig.clock().runUntil([&] { return rig.loggedIn(); }));
            }
        }
        QCOMPARE(rig.app().chatScreenShown(), true);
        QCOMPARE(shown.size(), 1);
        // A failed load later leaves the chat screen in place.
        rig.app().settingsManager()->loadSettings();
        rig.clock().drain();
        // Valid JSON, but an array where an object is expected.
        rig.releaseSettings("[]");
        QCOMPARE(rig.app().chatScreenShown(), true);
        // Still the single change from the first showing, so the screen was not hidden and shown
        // again in between.
        QCOMPARE(shown.size(), 1);
    }
};

int main(int argc, char** argv) {
    testsupport::useNoSecretService();
    // The start screen test opens a Qt Quick window, for which a QCoreApplication would not be
    // enough.
    QGuiApplication application(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
