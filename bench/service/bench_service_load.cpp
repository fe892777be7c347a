// Load check of parlova-service: N chats stream at once over loopback at the default pace,
// each a full answer; reports broken streams and the spread of first-byte and stream times.
#include "HttpService.h"
#include "RequestLog.h"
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

const QByteArray boundary = "B0B0B0B0-1111-4222-8333-444455556666";

QByteArray part(const QByteArray& name, const QByteArray& value) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
}

struct StreamResult {
    bool intact = false; // status 200, ended properly, message_id last
    double firstByteMs = 0;
    double totalMs = 0;
    int events = 0;
};

StreamResult streamOne(quint16 port, const std::string& token, int index) {
    const QByteArray body = part("max_token", "250") +
                            part("message", "count to 60, stream " + QByteArray::number(index)) +
                            part("thinking_title_stop", "false") + "--" + boundary + "--\r\n";
    httplib::Client client("127.0.0.1", port);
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
    const QList<QByteArray> lines = received.trimmed().split('\n');
    result.intact = ended && status == 200 && lines.last().startsWith("data: {\"message_id\":");
    return result;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[size_t(p * double(values.size() - 1) + 0.5)];
}

void concurrentStreams(benchmark::State& state) {
    const int streams = int(state.range(0));
    std::signal(SIGPIPE, SIG_IGN);
    service::setLogSink([](const QString&) {});
    service::Store store(":memory:");
    const service::Documents documents({}, std::nullopt);
    service::OfflineResponder responder(30);
    service::HttpService http(store, documents, responder, nullptr, 128);
    http.bind(0);
    std::thread server([&] { http.run(); });
    while (!http.isRunning())
        std::this_thread::yield();
    const std::string token =
        store.issueToken(store.registerUser({"load", "", "", "en"})->id).toStdString();

    std::vector<StreamResult> results;
    for (auto _ : state) {
        results.assign(size_t(streams), {});
        std::vector<std::thread> clients;
        for (int i = 0; i < streams; ++i)
            clients.emplace_back([&, i] { results[size_t(i)] = streamOne(http.port(), token, i); });
        for (std::thread& client : clients)
            client.join();
    }
    http.stop();
    server.join();
    service::setLogSink({});

    std::vector<double> firstByte, total;
    int broken = 0, events = 0;
    for (const StreamResult& result : results) {
        broken += result.intact ? 0 : 1;
        events += result.events;
        firstByte.push_back(result.firstByteMs);
        total.push_back(result.totalMs);
    }
    state.counters["broken"] = broken;
    state.counters["events_per_stream"] = double(events) / streams;
    state.counters["first_byte_p50_ms"] = percentile(firstByte, 0.5);
    state.counters["first_byte_p95_ms"] = percentile(firstByte, 0.95);
    state.counters["first_byte_max_ms"] = percentile(firstByte, 1.0);
    state.counters["stream_p50_ms"] = percentile(total, 0.5);
    state.counters["stream_max_ms"] = percentile(total, 1.0);
    if (broken)
        state.SkipWithError("some streams broke");
}

} // namespace

BENCHMARK(concurrentStreams)->Arg(50)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
