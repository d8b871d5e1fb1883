// Saving and opening a finished test of 20001 rows, and redrawing its curves as opening does.
#include "bench_support.h"

#include "files/data_file.h"
#include "run/chart_geometry.h"
#include "run/live_chart.h"

#include <QFile>
#include <benchmark/benchmark.h>

namespace {

// Through the temporary file and rename, as the save dialog does (the file reaches the disk each time).
void BM_SaveTestDataFile(benchmark::State &state)
{
    RutRecord r;
    bench::fillFinishedTest(r);
    bench::World world;
    const QString path = world.scratch(QStringLiteral("test.txt"));
    for (auto _ : state) {
        QString error;
        if (!saveDataFile(path, r, true, &error))
            state.SkipWithError(error.toUtf8().constData());
    }
    state.counters["bytes"] = double(QFile(path).size());
}
BENCHMARK(BM_SaveTestDataFile)->Unit(benchmark::kMillisecond);

// The file text alone, without the disk.
void BM_FormatTestDataFile(benchmark::State &state)
{
    RutRecord r;
    bench::fillFinishedTest(r);
    for (auto _ : state)
        benchmark::DoNotOptimize(formatDataFile(r, true));
}
BENCHMARK(BM_FormatTestDataFile)->Unit(benchmark::kMillisecond);

void BM_OpenTestDataFile(benchmark::State &state)
{
    RutRecord saved;
    bench::fillFinishedTest(saved);
    bench::World world;
    const QString path = world.scratch(QStringLiteral("test.txt"));
    QString error;
    if (!saveDataFile(path, saved, true, &error)) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    RutRecord r;
    for (auto _ : state) {
        const auto test = readDataFile(path, &error);
        if (!test) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
        applyLoadedTest(r, *test);
    }
}
BENCHMARK(BM_OpenTestDataFile)->Unit(benchmark::kMillisecond);

// The curves of an opened file with both channels: 3 x 20001 segments computed and drawn.
void BM_ReplayLoadedTest(benchmark::State &state)
{
    RutRecord r;
    bench::fillFinishedTest(r);
    r.fileLoaded = RutRecord::kYes;
    r.fileHasDisp2 = 1;
    r.fileTestMinutes = 333;
    r.fileTestTemperature = 60;
    LiveChart chart;
    for (auto _ : state) {
        const std::vector<ChartLine> lines = replayLoadedTest(r);
        chart.draw(lines);
    }
}
BENCHMARK(BM_ReplayLoadedTest)->Unit(benchmark::kMillisecond);

} // namespace
