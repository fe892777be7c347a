// SPDX-License-Identifier: GPL-3.0-or-later
// Speed and memory of the watch screens, measured on real windows (benchmarks, not tests).
//   BM_FirstFrame            process start of parlova-watch to the first drawn frame
//   BM_Conversation/200      peak resident memory through a 200-turn conversation, and of a
//                            minimal QML window of the same size first, in the same run
//   BM_StreamingFrames/250   longest frame while an answer streams at 250 events per second
//   BM_StreamingFramesKept/250  the same with the conversation kept in the history
//   BM_GrowingAnswer/<KiB>   milliseconds per 50-byte piece (apply, lay out, draw) near the end
//   BM_GrowingMarkdownAnswer/<KiB>  the same for an answer in Markdown (lists, code)
//   BM_OpenHistory/200       the History control to the first frame of a list of 200 past
//                            chats, and the resident memory the shown list adds
//   BM_OpenStoredChat/100    a tap on a past chat of 100 messages to the frame that shows it
//   BM_HugeAnswer/<MiB>      a 1 MiB word without a space in one event (1), or 10 MiB of lines
//                            in 64 KiB pieces (10): resident memory it adds, the longest time
//                            the main thread stays away from its event loop, the time to the
//                            frame that shows its end, and resident memory after Clear
#include "ResidentMemory.h"
#include "ScriptedHttpServer.h"
#include "chat/ChatMessagesModel.h"
#include "chat/ChatViewModel.h"
#include "config/LocalizationManager.h"
#include "config/SettingsManager.h"
#include "history/ChatHistory.h"
#include "limits/LimitManager.h"
#include "platform/Diagnostics.h"
#include "platform/Endpoints.h"
#include "platform/JsonFields.h"
#include "platform/Preferences.h"
#include "support/BenchmarkRun.h"
#include "ui/chat/ParlovaScreen.h"
#include "ui/chat/ViewModules.h"
#include "ui/common/QmlEngineSetup.h"
#include "ui/entry/TextEntryPresenter.h"
#include "ui/history/HistoryScreen.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <malloc.h>
#include <memory>
#include <utility>

namespace {

using testsupport::peakResidentMiB;
using testsupport::resetPeakResident;
using testsupport::residentMiB;

// An answer as the service streams it; every answer of a chat has its own message id.
QByteArray answerBody(int events, const QByteArray& piece, int messageId) {
    QByteArray body = "data: {\"chat_id\": 1}\n\ndata: {\"title\": \"Bench\"}\n\n";
    for (int i = 0; i < events; ++i)
        body += "data: {\"content\": \"" + piece + "\"}\n\n";
    return body + "data: {\"message_id\": " + QByteArray::number(messageId) + "}\n\n";
}

// One chat screen in a real window, its managers answered at once, its requests answered
// by a loopback server.
class ScreenRig {
public:
    // With `history`, the screen keeps its chats there and opens them again.
    explicit ScreenRig(QSize size, history::ChatHistory* history = nullptr) {
        platform::Preferences::setSharedFile(dir_.filePath(QStringLiteral("preferences.ini")));
        server_.listen();
        addresses_ = std::make_unique<platform::ServiceAddressOverride>(
            server_.baseUrl() + QStringLiteral("/api"), server_.baseUrl());
        QJsonObject list{{"rate_gpt4_limit", 5}, {"rate_dalle_limit", 5}, {"rate_hour", 72}};
        for (const char* quota :
             {"gpt4_premium_daily", "gpt4_premium_monthly", "gpt4_premium_total",
              "dalle_premium_daily", "dalle_premium_monthly", "dalle_premium_total", "analyze"})
            list.insert(QLatin1String(quota), 1000000);
        const QByteArray settings = QJsonDocument(QJsonObject{{"list", list}}).toJson();
        settingsManager_ = std::make_unique<config::SettingsManager>(
            [settings](QObject*, config::SettingsCompletion done) {
                auto model = platform::json::decodeBody<config::SettingsModel>(settings);
                done(model.has_value(), model);
            });
        localization_ = std::make_unique<config::LocalizationManager>(
            [](const QString&, QObject*, config::LocalizationCompletion done) { done(false, {}); });
        // The limits compare against the settings' quotas, so those must be in first.
        if (!QTest::qWaitFor([this] { return settingsManager_->settingsLoaded(); }))
            qFatal("the settings did not load");
        limits_ = std::make_unique<limits::LimitManager>(*settingsManager_, *localization_);

        ui::prepareEngine(engine_);
        window_.resize(size);
        ui::followWindowSize(engine_, window_);
        QQmlComponent component(&engine_);
        component.setData(
            "import QtQuick\nimport Parlova.Ui.Chat\nParlovaView { anchors.fill: parent }",
            QUrl(QStringLiteral("qrc:/bench/Root.qml")));
        root_.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"settingsManager", QVariant::fromValue<QObject*>(settingsManager_.get())},
             {"localizationManager", QVariant::fromValue<QObject*>(localization_.get())},
             {"limitManager", QVariant::fromValue<QObject*>(limits_.get())},
             {"presenter", QVariant::fromValue<QObject*>(&sheet_)},
             {"chatHistory", QVariant::fromValue<QObject*>(history)}})));
        if (!root_)
            qFatal("%s", qPrintable(component.errorString()));
        root_->setParentItem(window_.contentItem());
        root_->setSize(size);
        screen_ = root_->property("screen").value<ui::ParlovaScreen*>();
        window_.show();
        // Frames measured in a window that is not shown would mean nothing.
        if (!QTest::qWaitForWindowExposed(&window_))
            qFatal("the window was not exposed");
    }

    QQuickWindow& window() { return window_; }
    QQmlEngine& engine() { return engine_; }
    ui::TextEntryPresenter& sheet() { return sheet_; }
    QQuickItem* item(const QString& name) { return root_->findChild<QQuickItem*>(name); }
    ui::ParlovaScreen& screen() { return *screen_; }

    // Sends `prompt` and waits until the answer's first piece is drawn; the rest of the
    // answer never comes, so the caller applies its own pieces to the session.
    bool startOpenAnswer(const QString& prompt) {
        testsupport::ScriptedReply open;
        open.headers = {{"Content-Type", "text/event-stream"}};
        const QByteArray first = "data: {\"chat_id\": 1}\n\ndata: {\"content\": \"A\"}\n\n";
        open.body = first + "data: {\"content\": \"never\"}\n\n";
        open.pieceSize = int(first.size());
        open.pieceDelayMs = 600000;
        const int rowsBefore = screen_->messages()->rowCount();
        server_.enqueue(open);
        screen_->send();
        sheet_.submit(prompt);
        return QTest::qWaitFor([&] { return screen_->messages()->rowCount() == rowsBefore + 2; },
                               10000);
    }

    // Sends `prompt` and waits until the streamed `answer` has been applied completely.
    bool exchange(const QString& prompt, const testsupport::ScriptedReply& answer) {
        const int rowsBefore = screen_->messages()->rowCount();
        const int requests = int(server_.requests().size());
        server_.enqueue(answer);
        screen_->send();
        sheet_.submit(prompt);
        if (!server_.waitForRequests(requests + 1, 10000))
            return false;
        return QTest::qWaitFor(
            [&] {
                return screen_->messages()->rowCount() == rowsBefore + 2 &&
                       !screen_->messageWaiting() &&
                       screen_->messages()
                           ->data(screen_->messages()->index(rowsBefore + 1, 0),
                                  chat::ChatMessagesModel::TextRole)
                           .toString()
                           .endsWith(QStringLiteral("end."));
            },
            60000);
    }

private:
    QTemporaryDir dir_;
    testsupport::ScriptedHttpServer server_;
    std::unique_ptr<platform::ServiceAddressOverride> addresses_;
    std::unique_ptr<config::SettingsManager> settingsManager_;
    std::unique_ptr<config::LocalizationManager> localization_;
    std::unique_ptr<limits::LimitManager> limits_;
    ui::TextEntryPresenter sheet_;
    QQmlEngine engine_;
    QQuickWindow window_;
    std::unique_ptr<QQuickItem> root_;
    ui::ParlovaScreen* screen_ = nullptr;
};

void BM_FirstFrame(benchmark::State& state) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    for (auto _ : state) {
        QProcess watch;
        watch.setProcessEnvironment(environment);
        QElapsedTimer timer;
        timer.start();
        watch.start(QStringLiteral(PARLOVA_WATCH_BINARY),
                    {QStringLiteral("--exit-after-first-frame")});
        bool drawn = false;
        while (!drawn && watch.waitForReadyRead(10000))
            while (watch.canReadLine())
                drawn = drawn || watch.readLine().trimmed() == "first frame";
        const double seconds = timer.nsecsElapsed() / 1e9;
        watch.waitForFinished(5000);
        if (!drawn) {
            state.SkipWithError("parlova-watch drew no frame");
            return;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_FirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// Peak resident memory with a minimal QML window of the watch's size drawn: what any Qt Quick
// program of this size costs, against which the chat screen's figure is read.
double minimalWindowPeakMiB() {
    QQmlEngine engine;
    QQuickWindow window;
    window.resize(198, 242);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { color: \"black\"; Text { text: \"minimal\" } }",
                      QUrl(QStringLiteral("qrc:/bench/Minimal.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.create()));
    if (!root)
        return 0;
    root->setParentItem(window.contentItem());
    root->setSize({198, 242});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 0;
    window.grabWindow();
    return peakResidentMiB();
}

void BM_Conversation(benchmark::State& state) {
    const int turns = int(state.range(0));
    for (auto _ : state) {
        state.counters["minimal_window_MiB"] = minimalWindowPeakMiB();
        ScreenRig rig({198, 242});
        const double before = peakResidentMiB();
        testsupport::ScriptedReply answer;
        answer.headers = {{"Content-Type", "text/event-stream"}};
        for (int turn = 0; turn < turns; ++turn) {
            // About 2 kB of text per answer, in 60 pieces.
            answer.body = answerBody(59, "Here is a sentence of the answer, ", 2 * turn + 2) +
                          "data: {\"content\": \"end.\"}\n\n";
            if (turn == turns / 2)
                state.counters["half_way_MiB"] = peakResidentMiB();
            if (!rig.exchange(QStringLiteral("Question number %1?").arg(turn), answer)) {
                state.SkipWithError("an answer did not arrive");
                return;
            }
        }
        state.counters["rows"] = rig.screen().messages()->rowCount();
        state.counters["end_MiB"] = residentMiB("VmRSS");
        rig.engine().collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        malloc_trim(0);
        state.counters["after_gc_MiB"] = residentMiB("VmRSS");
        state.counters["peak_MiB"] = peakResidentMiB();
        state.counters["before_MiB"] = before;
    }
}
BENCHMARK(BM_Conversation)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

// Milliseconds from `trigger` to the first frame drawn once `shown` holds.
double msToFrameShowing(QQuickWindow& window, const std::function<void()>& trigger,
                        const std::function<bool()>& shown) {
    bool swapped = false;
    const QMetaObject::Connection frames =
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    QElapsedTimer timer;
    timer.start();
    trigger();
    const bool drawn = QTest::qWaitFor(
        [&] {
            if (!shown())
                return false;
            // A frame that began before the rows were there does not count.
            if (std::exchange(swapped, false))
                return false;
            window.update();
            return QTest::qWaitFor([&] { return swapped; }, 5000);
        },
        10000);
    const double ms = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(frames);
    return drawn ? ms : -1;
}

// A history of `chats` past chats, each of `messages` messages of about 300 characters.
void keepChats(history::ChatHistory& kept, int chats, int messages) {
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    const QString text =
        QStringLiteral("A sentence of a kept answer, long enough to wrap. ").repeated(6);
    for (int c = 0; c < chats; ++c) {
        const QString key = QString::number(c);
        const QDateTime when = start.addSecs(600 * c);
        kept.write(
            history::change::NewChat{key, QStringLiteral("Question number %1").arg(c), when});
        kept.write(history::change::ChatId{key, 1000 + c});
        for (int m = 0; m < messages; ++m)
            kept.write(history::change::AddMessage{
                key,
                m,
                {m + 1,
                 m % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                 m % 2 ? text : QStringLiteral("Question %1?").arg(m),
                 {},
                 QStringLiteral("text")},
                when});
    }
    kept.flush();
}

void BM_OpenHistory(benchmark::State& state) {
    const int chats = int(state.range(0));
    QTemporaryDir folder;
    {
        history::ChatHistory filling(folder.filePath(QStringLiteral("history.sqlite3")));
        keepChats(filling, chats, 2);
    }
    history::ChatHistory kept(folder.filePath(QStringLiteral("history.sqlite3")));
    ScreenRig rig({198, 242}, &kept);
    if (!QTest::qWaitFor([&] { return kept.loaded(); }, 10000)) {
        state.SkipWithError("the history did not load");
        return;
    }
    ui::HistoryScreen& screen = *rig.screen().history();
    rig.window().grabWindow();
    malloc_trim(0);
    const double closed = residentMiB("VmRSS");
    for (auto _ : state) {
        const double ms = msToFrameShowing(
            rig.window(), [&] { rig.screen().showHistory(); },
            [&] {
                const QQuickItem* list = rig.item(QStringLiteral("historyList"));
                return list && list->property("count").toInt() == chats;
            });
        if (ms < 0) {
            state.SkipWithError("the list was not drawn");
            return;
        }
        state.SetIterationTime(ms / 1000);
        state.counters["shown_MiB"] = residentMiB("VmRSS");
        screen.hide();
        rig.window().grabWindow();
    }
    state.counters["closed_MiB"] = closed;
    state.counters["rows"] = screen.chats()->rowCount();
}
BENCHMARK(BM_OpenHistory)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OpenStoredChat(benchmark::State& state) {
    const int messages = int(state.range(0));
    QTemporaryDir folder;
    {
        history::ChatHistory filling(folder.filePath(QStringLiteral("history.sqlite3")));
        keepChats(filling, 2, messages);
    }
    history::ChatHistory kept(folder.filePath(QStringLiteral("history.sqlite3")));
    ScreenRig rig({198, 242}, &kept);
    if (!QTest::qWaitFor([&] { return kept.loaded(); }, 10000)) {
        state.SkipWithError("the history did not load");
        return;
    }
    ui::HistoryScreen& screen = *rig.screen().history();
    for (auto _ : state) {
        state.PauseTiming();
        rig.screen().clear();
        screen.show();
        rig.window().grabWindow();
        state.ResumeTiming();
        const double ms = msToFrameShowing(
            rig.window(), [&] { screen.open(0); },
            [&] { return !screen.shown() && rig.screen().messages()->rowCount() == messages; });
        if (ms < 0) {
            state.SkipWithError("the chat was not drawn");
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_OpenStoredChat)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// With `kept`, the conversation is kept in that history as it streams.
void streamingFrames(benchmark::State& state, history::ChatHistory* kept) {
    const int eventsPerSecond = int(state.range(0));
    for (auto _ : state) {
        ScreenRig rig({396, 484}, kept);
        // Fill the screen first so that every piece also scrolls a long list.
        testsupport::ScriptedReply warmUp;
        for (int turn = 0; turn < 5; ++turn) {
            warmUp.body = answerBody(40, "Warm-up text that fills the screen, ", 2 * turn + 2) +
                          "data: {\"content\": \"end.\"}\n\n";
            rig.exchange(QStringLiteral("Warm up %1").arg(turn), warmUp);
        }

        QElapsedTimer clock;
        clock.start();
        qint64 frameStart = -1, lastSwap = -1, longestFrame = 0, longestGap = 0;
        int frames = 0;
        QObject::connect(
            &rig.window(), &QQuickWindow::beforeSynchronizing, &rig.window(),
            [&] { frameStart = clock.nsecsElapsed(); }, Qt::DirectConnection);
        QObject::connect(
            &rig.window(), &QQuickWindow::frameSwapped, &rig.window(),
            [&] {
                const qint64 now = clock.nsecsElapsed();
                if (frameStart >= 0)
                    longestFrame = std::max(longestFrame, now - frameStart);
                if (lastSwap >= 0)
                    longestGap = std::max(longestGap, now - lastSwap);
                lastSwap = now;
                ++frames;
            },
            Qt::DirectConnection);

        // Four seconds of pieces at the given rate, one event per piece.
        testsupport::ScriptedReply stream;
        const QByteArray piece = "data: {\"content\": \"word \"}\n\n";
        stream.body = "data: {\"chat_id\": 1}\n\n" + piece.repeated(eventsPerSecond * 4) +
                      "data: {\"content\": \"end.\"}\n\n";
        // Five events per write every 20 ms: the loopback server runs on this thread, whose
        // timers cannot keep a 4 ms beat while frames are drawn, and a network delivers
        // events in bursts anyway.
        constexpr int eventsPerWrite = 5;
        stream.pieceSize = int(piece.size()) * eventsPerWrite;
        stream.pieceDelayMs = 1000 * eventsPerWrite / eventsPerSecond;
        frames = 0;
        longestFrame = longestGap = 0;
        lastSwap = -1;
        const qint64 startedAt = clock.nsecsElapsed();
        if (!rig.exchange(QStringLiteral("Stream"), stream)) {
            state.SkipWithError("the streamed answer did not arrive");
            return;
        }
        const double seconds = (clock.nsecsElapsed() - startedAt) / 1e9;
        state.counters["longest_frame_ms"] = longestFrame / 1e6;
        state.counters["longest_gap_ms"] = longestGap / 1e6;
        state.counters["frames_per_s"] = frames / seconds;
        state.counters["events_per_s"] = eventsPerSecond * 4 / seconds;
    }
}
void BM_StreamingFrames(benchmark::State& state) {
    streamingFrames(state, nullptr);
}
BENCHMARK(BM_StreamingFrames)->Arg(250)->Iterations(1)->Unit(benchmark::kSecond);

void BM_StreamingFramesKept(benchmark::State& state) {
    QTemporaryDir folder;
    history::ChatHistory kept(folder.filePath(QStringLiteral("history.sqlite3")));
    streamingFrames(state, &kept);
}
BENCHMARK(BM_StreamingFramesKept)->Arg(250)->Iterations(1)->Unit(benchmark::kSecond);

// An answer growing in 50-byte pieces to its final size, each piece applied and drawn before
// the next; the cost per piece over the last tenth must not grow with the answer. `unit` is
// repeated to make the answer.
void growAnswer(benchmark::State& state, const QString& unit) {
    const qsizetype finalBytes = state.range(0) * 1024;
    for (auto _ : state) {
        ScreenRig rig({198, 242});
        if (!rig.startOpenAnswer(QStringLiteral("Grow"))) {
            state.SkipWithError("the answer did not start");
            return;
        }
        chat::ChatViewModel& session = rig.screen().viewModel();
        QQuickItem* conversation = rig.item(QStringLiteral("conversation"));
        const QString text = unit.repeated(finalBytes / unit.size() + 1).first(finalBytes);
        constexpr qsizetype pieceLength = 50;
        const qsizetype pieces = finalBytes / pieceLength;
        QElapsedTimer clock;
        qint64 lastTenth = 0;
        for (qsizetype i = 0; i < pieces; ++i) {
            const QString line =
                QStringLiteral("data: ") +
                QString::fromUtf8(
                    QJsonDocument(QJsonObject{{"content", text.mid(i * pieceLength, pieceLength)}})
                        .toJson(QJsonDocument::Compact));
            clock.start();
            session.answerLine(line);
            // The block's change is told once the queued work is done, as between frames; the
            // view keeps the end in sight, as it does while it follows the answer.
            QCoreApplication::sendPostedEvents();
            double end = 0;
            QMetaObject::invokeMethod(conversation, "endY", Q_RETURN_ARG(double, end));
            conversation->setProperty("contentY", end);
            rig.window().grabWindow();
            if (i >= pieces - pieces / 10)
                lastTenth += clock.nsecsElapsed();
        }
        state.counters["ms_per_piece"] =
            lastTenth / 1e6 / double(std::max<qsizetype>(1, pieces / 10));
    }
}

void BM_GrowingAnswer(benchmark::State& state) {
    growAnswer(state, QStringLiteral("A sentence of the growing answer, in 50 bytes. "));
}
BENCHMARK(BM_GrowingAnswer)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);

// The same with an answer in Markdown: headings, lists with inline styles, and code.
void BM_GrowingMarkdownAnswer(benchmark::State& state) {
    growAnswer(state, QStringLiteral("## A step\n\n1. Do **this** first\n2. Then *that*, with "
                                     "`a flag`\n- a point\n\n```sh\nmake -j4 all\nmake "
                                     "install\n```\n\nSome closing words here.\n\n"));
}
BENCHMARK(BM_GrowingMarkdownAnswer)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// The longest gap between the turns of a 1 ms timer: how long the main thread stays away from
// its event loop, plus the millisecond.
class StallMeter {
public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    double longestMs() const { return longest_ / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

// A loopback server on a thread of its own: its writes do not wait for the window's frames, as
// a remote server's do not.
class ServerThread {
public:
    ServerThread() {
        context_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                server_ = std::make_unique<testsupport::ScriptedHttpServer>();
                server_->listen();
            },
            Qt::BlockingQueuedConnection);
        addresses_ = std::make_unique<platform::ServiceAddressOverride>(
            server_->baseUrl() + QStringLiteral("/api"), server_->baseUrl());
    }
    ~ServerThread() {
        QMetaObject::invokeMethod(
            &context_, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    void enqueue(const testsupport::ScriptedReply& reply) {
        QMetaObject::invokeMethod(
            &context_, [this, reply] { server_->enqueue(reply); }, Qt::BlockingQueuedConnection);
    }

private:
    QThread thread_;
    QObject context_;
    std::unique_ptr<testsupport::ScriptedHttpServer> server_;
    std::unique_ptr<platform::ServiceAddressOverride> addresses_;
};

// The body of a huge answer: one content event of 1 MiB without a space, or `mebibytes` of
// lines of about a hundred characters, one line per event.
QByteArray hugeAnswerBody(int mebibytes) {
    QByteArray body = "data: {\"chat_id\": 1}\n\n";
    if (mebibytes == 1) {
        body += "data: {\"content\": \"" + QByteArray(1 << 20, 'x') + "\"}\n\n";
    } else {
        const QByteArray line = "data: {\"content\": \"Line of a huge answer, long enough to wrap "
                                "twice on the watch, and here it ends.\\n\"}\n\n";
        body += line.repeated((qsizetype(mebibytes) << 20) / line.size());
    }
    return body + "data: {\"message_id\": 4}\n\n";
}

void BM_HugeAnswer(benchmark::State& state) {
    const int mebibytes = int(state.range(0));
    // The decoder writes every piece it reads as a diagnostic line; a terminal would make
    // the figures.
    platform::setDiagnosticSink([](const QString&) {});
    for (auto _ : state) {
        ScreenRig rig({198, 242});
        testsupport::ScriptedReply warmUp;
        warmUp.body = answerBody(5, "Warm-up text, ", 2) + "data: {\"content\": \"end.\"}\n\n";
        rig.exchange(QStringLiteral("Warm up"), warmUp);
        // The server and the answer it holds are not the watch's memory.
        testsupport::ScriptedReply answer;
        answer.headers = {{"Content-Type", "text/event-stream"}};
        answer.body = hugeAnswerBody(mebibytes);
        answer.pieceSize = mebibytes == 1 ? 0 : 64 * 1024;
        auto server = std::make_unique<ServerThread>();
        server->enqueue(answer);
        answer.body.clear();
        QTest::qWait(300);
        rig.engine().collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        malloc_trim(0);
        const double before = residentMiB("VmRSS");
        if (!resetPeakResident()) {
            state.SkipWithError("the peak resident size cannot be reset here");
            break;
        }

        ui::ParlovaScreen& screen = rig.screen();
        QElapsedTimer clock;
        bool started = false;
        qint64 endedAt = -1, shownAt = -1;
        QObject::connect(
            &rig.window(), &QQuickWindow::frameSwapped, &rig.window(),
            [&] {
                if (endedAt >= 0 && shownAt < 0)
                    shownAt = clock.nsecsElapsed();
            },
            Qt::DirectConnection);
        StallMeter stalls;
        clock.start();
        screen.send();
        rig.sheet().submit(QStringLiteral("Huge"));
        if (!QTest::qWaitFor(
                [&] {
                    started = started || screen.answerRunning();
                    if (started && endedAt < 0 && !screen.answerRunning())
                        endedAt = clock.nsecsElapsed();
                    return shownAt >= 0;
                },
                120000)) {
            state.SkipWithError("the answer was not shown");
            break;
        }
        state.counters["shown_ms"] = shownAt / 1e6;
        state.counters["longest_stall_ms"] = stalls.longestMs();
        state.counters["rss_growth_MiB"] = peakResidentMiB() - before;
        state.counters["shown_chars"] =
            double(screen.viewModel().chat()->messages.last()->message().size());
        state.counters["before_MiB"] = before;

        screen.clear();
        server.reset();
        QTest::qWait(500);
        state.counters["after_clear_MiB"] = residentMiB("VmRSS");
    }
    platform::setDiagnosticSink({});
}
BENCHMARK(BM_HugeAnswer)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    return benchsupport::runBenchmarks(argc, argv);
}
