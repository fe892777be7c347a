// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsCapture.h"
#include "KeyringSession.h"
#include "ScriptedHttpServer.h"
#include "app/SignInRenewal.h"
#include "chat/ChatViewModel.h"
#include "platform/Endpoints.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/chat/ShownScreens.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using chat::ChatViewModel;
using testsupport::ScriptedReply;

// Plays a scripted list of HTTP statuses to a chat session, one per prompt, and checks how often
// the renewal callback has run after each. The replies are queued before the first prompt, and the
// renewal reaches the session through the shared screens object. Prompts go out one at a time, so
// reply i answers prompt i.
class TestSignInRenewal : public QObject {
    Q_OBJECT
private slots:
    // A 401 to a prompt renews the sign-in once; a 401 right after that renewal does not,
    // until a request the service accepted; other refusals are no matter of the sign-in.
    void renewsOncePerRefusedToken_data() {
        QTest::addColumn<QList<int>>("statuses"); // of the prompts, in turn
        QTest::addColumn<QList<int>>("renewals"); // how many have run after each prompt
        QTest::newRow("401") << QList<int>{401} << QList<int>{1};
        // The counts are running totals, so 1, 1, 1 means that the second and third 401 added
        // nothing.
        QTest::newRow("401 after the renewal") << QList<int>{401, 401, 401} << QList<int>{1, 1, 1};
        QTest::newRow("401, accepted, 401") << QList<int>{401, 200, 401} << QList<int>{1, 1, 2};
        // A 404 adds no renewal itself but ends the run of 401s, so the next 401 renews again and
        // the total goes from 1 to 2.
        QTest::newRow("401, chat lost, 401") << QList<int>{401, 404, 401} << QList<int>{1, 1, 2};
        QTest::newRow("chat lost") << QList<int>{404, 500} << QList<int>{0, 0};
    }
    void renewsOncePerRefusedToken() {
        QFETCH(QList<int>, statuses);
        QFETCH(QList<int>, renewals);
        testsupport::DiagnosticsCapture quiet;
        testsupport::ScriptedHttpServer server;
        QVERIFY(server.listen());
        for (const int status : statuses) {
            ScriptedReply reply;
            reply.status = status;
            reply.headers = {{"Content-Type", "application/json"}};
            // 401, 404 and 500 share one body, so only the status can tell them apart.
            reply.body = status == 200
                             ? "data: {\"content\": \"Hi\"}\n\ndata: {\"message_id\": 2}\n\n"
                             : R"({"error":"refused","success":false})";
            server.enqueue(reply);
        }
        platform::ServiceAddressOverride addresses(server.baseUrl() + "/api", server.baseUrl());
        ui::ShownScreens screens;
        int renewed = 0;
        // Built while no chat is set, so it has to pick up the session once setChat runs below.
        app::SignInRenewal renewal(screens, [&] { ++renewed; });
        ui::ParlovaScreen screen;
        screens.setChat(&screen);
        ChatViewModel& session = screen.viewModel();
        QSignalSpy ended(&session, &ChatViewModel::requestEnded);

        for (qsizetype i = 0; i < statuses.size(); ++i) {
            session.requestAnswer(QStringLiteral("Prompt"));
            // The spy keeps earlier signals, so prompt i has ended once it holds i + 1.
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), int(i + 1), 20000);
            QCOMPARE(renewed, renewals.at(i));
        }
    }
};

int main(int argc, char** argv) {
    testsupport::useNoSecretService();
    QGuiApplication app(argc, argv);
    TestSignInRenewal test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signinrenewal.moc"
