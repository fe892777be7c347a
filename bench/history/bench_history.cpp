// SPDX-License-Identifier: GPL-3.0-or-later
#include "VirtualClock.h"
#include "history/ChatHistory.h"
#include "platform/Diagnostics.h"
#include "support/BenchmarkRun.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace history;

namespace {

const QDateTime start = QDateTime(QDate(2026, 12, 3), QTime(14, 2), Qt::UTC);

// A figure of /proc/self/io, for all of this process's threads: "wchar" is what was handed to
// write() and its kin, "write_bytes" what was bound for the disk, "cancelled_write_bytes" what
// of that a file removed or cut before it went.
qint64 ioFigure(const QByteArray& name) {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).toLongLong();
    return -1;
}

qint64 bytesWritten() {
    return ioFigure("wchar");
}

qint64 bytesToDisk() {
    return ioFigure("write_bytes") - ioFigure("cancelled_write_bytes");
}

qint64 fileSize(const QString& path) {
    return QFileInfo::exists(path) ? QFileInfo(path).size() : 0;
}

// One answer of range(0) bytes streamed in range(1) pieces over range(2) ms of real time, into
// a history of one chat, the main queue's clock moved with it; then its end, then the window
// closes. Counts everything written from the first piece to the close (the checkpoint into
// the database included), and the WAL that the answer's end leaves.
void BM_StreamAnswer(benchmark::State& state) {
    platform::setDiagnosticSink([](const QString&) {});
    const qint64 size = state.range(0);
    const int pieces = int(state.range(1));
    const std::chrono::microseconds interval(state.range(2) * 1000 / pieces);
    const QString piece(int(size / pieces), QLatin1Char('x'));
    qint64 written = 0;
    qint64 toDisk = 0;
    qint64 wal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("chat-history.sqlite3"));
        testsupport::VirtualClock clock;
        // The file and the answer's message exist before it streams: the count is the answer's.
        {
            ChatHistory earlier(path);
            earlier.write(change::NewChat{"k", "Count", start});
            earlier.write(change::AddMessage{"k", 0, {1, "user", "Count", {}, {}}, start});
            earlier.write(change::AddMessage{"k", 1, {2, "assistant", {}, {}, {}}, start});
        }
        auto history = std::make_unique<ChatHistory>(path);
        history->flush();
        const qint64 before = bytesWritten();
        const qint64 diskBefore = bytesToDisk();
        state.ResumeTiming();

        const auto begun = std::chrono::steady_clock::now();
        for (int i = 0; i < pieces; ++i) {
            std::this_thread::sleep_until(begun + (i + 1) * interval);
            history->write(change::AppendText{"k", 1, piece, start});
            clock.advance(std::chrono::duration<double>(interval).count());
            QCoreApplication::processEvents();
        }
        history->write(change::Renumber{"k", 1, 3});
        history->flush();
        wal = fileSize(path + "-wal");
        history.reset();
        written = bytesWritten() - before;
        toDisk = bytesToDisk() - diskBefore;
    }
    platform::setDiagnosticSink({});
    state.counters["written_MB"] = double(written) / 1e6;
    state.counters["times_answer"] = double(written) / double(size);
    state.counters["disk_MB"] = double(toDisk) / 1e6;
    state.counters["wal_KB"] = double(wal) / 1e3;
}

} // namespace

// A 40 KB answer in 4,000 pieces over 4 s, over 0.4 s and over 100 s (where each tick's
// transaction carries little new text, so its cost beyond the text shows); 4 MB at 4 MB/s; the
// demo's "count to 10000" cut at 250 tokens (about 1.1 KB) at the local service's 30 events per
// second.
BENCHMARK(BM_StreamAnswer)
    ->Args({40'000, 4'000, 4'000})
    ->Args({40'000, 4'000, 400})
    ->Args({40'000, 4'000, 100'000})
    ->Args({4'000'000, 4'000, 1'000})
    ->Args({1'100, 250, 8'300})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return benchsupport::runBenchmarks(argc, argv);
}
