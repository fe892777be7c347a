// SPDX-License-Identifier: GPL-3.0-or-later
// Ingest speed of the answer stream: bytes in pieces -> lines -> decoded events.
//
//   bench_stream [--stream=FILE] [Google Benchmark options]
//
// FILE replaces the generated stream with a recorded answer body.

#include "chat/SSEEvent.h"
#include "chat/StreamDecoder.h"
#include "platform/Diagnostics.h"
#include "platform/JsonWriter.h"
#include "support/BenchmarkRun.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>

using namespace chat;

namespace {

// Feeds an answer body to a StreamDecoder in pieces of a chosen size and measures how fast its
// lines become SSEEvents. The body comes from generatedStream, or from a file that main stores in
// benchStream before the benchmarks run. Both benchmarks go through ingest, which cuts the body up
// and hands the decoder a DecodingSink that parses each line and counts the results.
QByteArray event(const char* name, const QByteArray& encodedValue) {
    return "data: {\"" + QByteArray(name) + "\": " + encodedValue + "}\n\n";
}

// event inserts its value unchanged, so text has to be turned into a JSON string first; numbers
// and true can go to event directly.
QByteArray textEvent(const char* name, const QString& text) {
    return event(name, platform::json::quoted(text));
}

// An answer as the service streams it: chat number and title, a thinking phase with
// summaries, about 20,000 short content pieces, sources and the message number.
QByteArray generatedStream() {
    // The mix makes small pieces cut through multi-byte characters: in UTF-8 an é is two bytes, so
    // one-byte pieces always split it. Some entries hold a real line break or tab, which must be
    // escaped to stay within one data line.
    const QStringList words = {
        "Merhaba", "dünya",  "çok",   "güzel",   "café",     "naïve",    "über",  "señor",
        "Ärger",   "ğüşıöç", "the",   "a",       "of",       "weather",  "today", "😀",
        "🚀 ",      "🇹🇷",     "ok.",   "\\n",     "İstanbul", "Paris'te", "—",     "“quoted”",
        "  ",      "x\ny",   "tab\t", "naïveté", "Ω",        "数据",     "é",     "1234"};
    // The fixed seed gives repeated runs the same bytes, so their times can be compared.
    std::mt19937 random(20250301);
    const auto word = [&] { return words[int(random() % words.size())]; };

    QByteArray stream = event("chat_id", "4242") + textEvent("title", "Yolculuk planı 🧳") +
                        event("thinking_start", "true");
    for (int part = 0; part < 3; ++part) {
        stream += event("thinking_part_start", "true");
        for (int i = 0; i < 60; ++i)
            stream += textEvent("thinking_summary", word() + ' ');
        stream += event("thinking_part_end", "true");
    }
    stream += event("thinking_duration", "12") + event("thinking_end", "true");
    // With these the stream holds 20,194 data lines: 3 at the start, 3 * 62 for the thinking
    // parts, 2 to end the thinking, 20,000 of content and 3 at the close.
    for (int i = 0; i < 20000; ++i)
        stream += textEvent("content", word() + (random() % 3 ? " " : ""));
    QString sources;
    for (int i = 1; i <= 5; ++i)
        sources += QString("\n[%1] Kaynak başlığı %1 — https://example.org/yazı/%1").arg(i);
    stream += textEvent("sources", sources) + event("finish_reason", "\"stop\"") +
              event("message_id", "5001");
    return stream;
}

// Built on the first call and then kept, so generating it is not repeated for each benchmark. The
// reference is writable because main replaces the contents.
QByteArray& benchStream() {
    static QByteArray stream = generatedStream();
    return stream;
}

// Decodes every line right away, as the main queue would, and counts what it saw.
class DecodingSink final : public StreamDecoder::Sink {
public:
    void dataLine(const QString& line) override {
        const std::optional<SSEEvent> event = SSEEvent::fromStreamLine(line);
        if (event)
            ++events;
        // Keeps the compiler from dropping the decoding as unused work.
        benchmark::DoNotOptimize(event);
    }
    // Counts UTF-16 units; ingest only asks whether there were any.
    void fallbackText(const QString& text) override { fallbackBytes += text.size(); }
    void lineTooLong() override { ++overlongLines; }

    qint64 events = 0;
    qint64 fallbackBytes = 0;
    qint64 overlongLines = 0;
};

// A piece size of 0 or less means the whole stream at once. The last piece may be shorter: 100
// bytes in pieces of 64 are fed as 64 and 36.
void ingest(benchmark::State& state, const QByteArray& stream, qsizetype pieceSize) {
    // Keeps the cost of printing diagnostics out of the measured time.
    platform::setDiagnosticSink([](const QString&) {});
    if (pieceSize <= 0)
        pieceSize = stream.size();
    qint64 events = 0;
    for (auto _ : state) {
        // A new decoder and sink for each iteration, so no partial line or count carries over.
        StreamDecoder decoder;
        DecodingSink sink;
        for (qsizetype at = 0; at < stream.size(); at += pieceSize)
            decoder.feed(QByteArrayView(stream).sliced(at, qMin(pieceSize, stream.size() - at)),
                         sink);
        events = sink.events;
        if (sink.fallbackBytes > 0)
            state.SkipWithError("the stream was taken for plain text");
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["events"] = double(events);
    platform::setDiagnosticSink({});
}

void BM_StreamIngest(benchmark::State& state) {
    ingest(state, benchStream(), state.range(0));
}
BENCHMARK(BM_StreamIngest)->Arg(0)->Arg(1460)->Arg(64)->Arg(1)->Unit(benchmark::kMillisecond);

// One data line of the given size in 1460-byte pieces: the time per byte must not grow with
// the line.
void BM_StreamIngestLongLine(benchmark::State& state) {
    QByteArray text;
    const QByteArray filler = "Uzun bir satır — çok uzun. ";
    while (text.size() < state.range(0))
        text += filler;
    // The filler is 31 bytes long. 1 MiB leaves a remainder of 1 and 8 MiB a remainder of 8, both
    // within its leading ASCII letters, so the cut splits no character. Other sizes may need
    // checking.
    text.truncate(state.range(0));
    // The text goes in without escaping, which works because the filler has no quotes, backslashes
    // or control characters.
    ingest(state, "data: {\"content\": \"" + text + "\"}\n\n", 1460);
}
BENCHMARK(BM_StreamIngestLongLine)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const char* option = "--stream=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], option, std::strlen(option)) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        QFile file(QString::fromLocal8Bit(argv[i] + std::strlen(option)));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
            return 2;
        }
        benchStream() = file.readAll();
    }
    argc = kept;
    return benchsupport::runBenchmarks(argc, argv);
}
