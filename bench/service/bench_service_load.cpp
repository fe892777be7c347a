// SPDX-License-Identifier: GPL-3.0-or-later
// Load check of parlova-service: N chats stream at once over loopback at the default pace,
// each a full answer; reports broken streams and the spread of first-byte and stream times.
// Then the same service with slow clients holding connections: how long a normal request
// and the first byte of a chat take meanwhile.
#include "HttpService.h"
#include "RequestLog.h"
#include "SlowClients.h"
#include "responders/OfflineResponder.h"
#include "store/Documents.h"
#include "store/Store.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <csignal>
#include <thread>
#include <vector>

namespace {

// Runs an HttpService inside the benchmark process and calls it through real httplib connections.
// LoadedService starts the server on its own thread and issues the token that each chat request
// sends. streamOne posts one chat and returns a StreamResult, which both benchmarks check for
// intactness and feed to percentile for the reported counters. Each benchmark function makes one
// LoadedService for all its iterations, so they share its store and user.
const QByteArray boundary = "B0B0B0B0-1111-4222-8333-444455556666";

// Builds one form field: the delimiter line, the header, a blank line, the value and a line break.
// The value is inserted as it is, so it must not contain the boundary. The caller adds the closing
// delimiter, which has two more dashes at its end.
QByteArray part(const QByteArray& name, const QByteArray& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
}

struct StreamResult {
    bool intact = false; // status 200, ended properly, message_id last
    // Both times count from just before the request is sent, so they include connecting. This one
    // stays 0 if no body byte arrives.
    double firstByteMs = 0;
    double totalMs = 0;
    int events = 0;
};

// Blocks until the stream ends or fails, so parallel streams need a thread each. Failures are not
// thrown or logged here: they show as intact being false, with whatever times and events were
// gathered until then.
StreamResult streamOne(quint16 port, const std::string& token, int index) {
    const QByteArray body = part("max_token", "250") +
                            part("message", "count to 60, stream " + QByteArray::number(index)) +
                            part("thinking_title_stop", "false") + "--" + boundary + "--\r\n";
    httplib::Client client("127.0.0.1", port);
    // The limit applies to each wait for data, not to the whole answer, so a long stream that
    // keeps sending is not cut off.
    client.set_read_timeout(60);
    httplib::Request request;
    request.method = "POST";
    request.path = "/api/chats";
    request.set_header("Content-Type", "multipart/form-data; boundary=" + boundary.toStdString());
    request.set_header("Authorization", token);
    request.body = body.toStdString();
    StreamResult result;
    QByteArray received;
    int status = 0;
    QElapsedTimer clock;
    request.response_handler = [&](const httplib::Response& response) {
        status = response.status;
        return true;
    };
    // The body is still empty only when the first chunk arrives, which is what marks the first
    // byte. Returning true keeps the transfer going.
    request.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        if (received.isEmpty())
            result.firstByteMs = clock.nsecsElapsed() / 1e6;
        received.append(data, qsizetype(length));
        return true;
    };
    clock.start();
    const bool ended = bool(client.send(request));
    result.totalMs = clock.nsecsElapsed() / 1e6;
    result.events = int(received.count("data: "));
    // Trimming removes the blank line that ends the last event, so the last element is its data
    // line. An empty body still splits into one empty element, so last() is valid and the prefix
    // test simply fails.
    const QList<QByteArray> lines = received.trimmed().split('\n');
    result.intact = ended && status == 200 && lines.last().startsWith("data: {\"message_id\":");
    return result;
}

// Picks the nearest rank from a sorted copy, without interpolating. With 50 values, p = 0.95 gives
// 0.95 * 49 + 0.5 = 47.05, so index 47, and p = 1.0 gives index 49, the largest. The list must not
// be empty.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1) + 0.5)];
}

// The service as `parlova-service` runs it (128 request threads, default limits), with a
// signed-in user, on a free loopback port.
class LoadedService {
public:
    LoadedService()
        : store(":memory:"), documents({}, std::nullopt), responder(30),
          http(store, documents, responder, nullptr, 128) {
        // Writing to a connection the other side has closed raises SIGPIPE, which would otherwise
        // end the whole process.
        std::signal(SIGPIPE, SIG_IGN);
        service::setLogSink([](const QString&) {});
        // Binding comes before the thread starts, and the constructor returns only once the
        // service reports that it runs, so a benchmark can connect straight away.
        http.bind(0);
        server = std::thread([this] { http.run(); });
        while (!http.isRunning())
            std::this_thread::yield();
        token = store.issueToken(store.registerUser({"load", "", "", "en"})->id).toStdString();
    }
    // The thread must be joined before its std::thread is destroyed, or the program terminates;
    // stop() comes first so that run() can return.
    ~LoadedService() {
        http.stop();
        server.join();
        service::setLogSink({});
    }

    // Declaration order matters: http is constructed from the three members above it and is
    // destroyed before them.
    service::Store store;
    const service::Documents documents;
    service::OfflineResponder responder;
    service::HttpService http;
    std::thread server;
    std::string token;
};

void concurrentStreams(benchmark::State& state) {
    const int streams = int(state.range(0));
    LoadedService loaded;
    service::HttpService& http = loaded.http;
    const std::string& token = loaded.token;

    std::vector<StreamResult> results;
    for (auto _ : state) {
        // The results are refilled in each iteration, so the counters after the loop describe the
        // last one. The vector keeps its size while the clients run and each thread writes only
        // its own element, so no lock is needed.
        results.assign(size_t(streams), {});
        std::vector<std::thread> clients;
        for (int i = 0; i < streams; ++i)
            clients.emplace_back([&, i] { results[size_t(i)] = streamOne(http.port(), token, i); });
        for (std::thread& client : clients)
            client.join();
    }

    std::vector<double> firstByte, total;
    int broken = 0, events = 0;
    for (const StreamResult& result : results) {
        broken += result.intact ? 0 : 1;
        events += result.events;
        firstByte.push_back(result.firstByteMs);
        total.push_back(result.totalMs);
    }
    state.counters["broken"] = broken;
    // The average includes broken streams, with the events they delivered before failing.
    state.counters["events_per_stream"] = double(events) / streams;
    state.counters["first_byte_p50_ms"] = percentile(firstByte, 0.5);
    state.counters["first_byte_p95_ms"] = percentile(firstByte, 0.95);
    state.counters["first_byte_max_ms"] = percentile(firstByte, 1.0);
    state.counters["stream_p50_ms"] = percentile(total, 0.5);
    state.counters["stream_max_ms"] = percentile(total, 1.0);
    if (broken)
        state.SkipWithError("some streams broke");
}

// N connections send a request head one byte every 2 s (and connect again when closed);
// meanwhile 20 times a settings request, then a chat, then half a second of rest.
void slowClientFlood(benchmark::State& state) {
    LoadedService loaded;
    const quint16 port = loaded.http.port();
    std::vector<double> settingsMs, firstByteMs;
    // Counts failed settings requests and chats that were not intact together, so one iteration
    // can add up to 40.
    int unanswered = 0;
    int closedSlow = 0;
    for (auto _ : state) {
        const testsupport::SlowClients slow(port, int(state.range(0)), std::chrono::seconds(2));
        std::this_thread::sleep_for(std::chrono::seconds(3)); // every slow head has begun
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer clock;
            clock.start();
            // A new client each round makes the request open its own connection among the slow
            // ones, and the measured time includes that.
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30);
            const httplib::Result settings = client.Get("/api/v1/parlova/settings");
            // The result is empty when no response came, so it is tested before its status is
            // read.
            if (settings && settings->status == 200)
                settingsMs.push_back(clock.nsecsElapsed() / 1e6);
            else
                ++unanswered;
            const StreamResult chat = streamOne(port, loaded.token, i);
            if (chat.intact)
                firstByteMs.push_back(chat.firstByteMs);
            else
                ++unanswered;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        // Read while the slow clients still exist; they are destroyed at the end of the iteration.
        closedSlow = slow.closedByServer();
    }
    state.counters["unanswered"] = unanswered;
    state.counters["slow_closed_by_service"] = closedSlow;
    // percentile needs at least one value in each list.
    if (settingsMs.empty() || firstByteMs.empty()) {
        state.SkipWithError("no request was answered");
        return;
    }
    state.counters["settings_p50_ms"] = percentile(settingsMs, 0.5);
    state.counters["settings_max_ms"] = percentile(settingsMs, 1.0);
    state.counters["chat_first_byte_p50_ms"] = percentile(firstByteMs, 0.5);
    state.counters["chat_first_byte_max_ms"] = percentile(firstByteMs, 1.0);
}

} // namespace

BENCHMARK(concurrentStreams)->Arg(50)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
// The 200 slow connections outnumber the service's 128 request threads. Real time is used because
// the main thread mostly sleeps or waits here, which CPU time would not show.
BENCHMARK(slowClientFlood)->Arg(200)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
