// SPDX-License-Identifier: GPL-3.0-or-later
// What read-aloud costs the main thread for each piece of a streaming answer while the text
// after the last complete sentence is long and still unfinished (benchmarks, not tests):
//   BM_PieceIntoOpenCode/N  an answer with a code block of N characters not yet closed
//   BM_PieceIntoLongLine/N  an answer whose last line, N characters, has no sentence end yet
// Each iteration is one piece of two characters and the look for complete pieces after it.
#include "ui/readaloud/SpokenText.h"

#include <benchmark/benchmark.h>

namespace {

QString openCode(qsizetype size) {
    QString text = QStringLiteral("Here it is:\n```cpp\n");
    while (text.size() < size)
        text += QStringLiteral("int value = compute(1, 2);\n");
    return text;
}

QString longLine(qsizetype size) {
    QString text = QStringLiteral("One sentence. ");
    while (text.size() < size)
        text += QStringLiteral("and then some more words, ");
    return text;
}

void streamPieces(benchmark::State& state, QString text) {
    ui::SpokenText reader;
    benchmark::DoNotOptimize(reader.take(text, false));
    for (auto _ : state) {
        text += QStringLiteral("ab");
        benchmark::DoNotOptimize(reader.take(text, false));
    }
}

void BM_PieceIntoOpenCode(benchmark::State& state) {
    streamPieces(state, openCode(state.range(0)));
}

void BM_PieceIntoLongLine(benchmark::State& state) {
    streamPieces(state, longLine(state.range(0)));
}

} // namespace

BENCHMARK(BM_PieceIntoOpenCode)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PieceIntoLongLine)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
