// One running frame: intake, conversion, storage, the three chart segments and the read-outs, on an
// offscreen main window whose test is running (as 10 s after an accepted start).
#include "bench_support.h"

#include "app/form1.h"
#include "core/instrument.h"
#include "run/acquisition.h"
#include "run/chart_geometry.h"
#include "run/live_chart.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

namespace {

void startRunning(RutRecord &r)
{
    r.testMinutes = 32767; // never reaches its end inside a benchmark run
    r.testMinutesWhole = 32767;
    labelTimeAxis(r);
    resetCurvePens(r);
    r.sampleIndex = 0;
    r.elapsedSeconds = 0;
    r.maxDisp1 = r.maxDisp2 = 0;
    r.t1Taken = 0;
    r.testRunning = RutRecord::kYes;
}

// Keeps the record inside its 20001 rows however many iterations the library asks for.
void nextSecond(RutRecord &r)
{
    r.elapsedSeconds += 1.0f;
    if (r.sampleIndex >= float(RutRecord::kRows - 2))
        startRunning(r);
}

constexpr int kFrameVariants = 4000;

std::vector<QByteArray> frames()
{
    std::vector<QByteArray> v;
    for (int i = 0; i < kFrameVariants; ++i)
        v.push_back(bench::frameAt(i));
    return v;
}

// Feeds frames to Form1's own frame handler, as the link calls it, on a shown window with a running test;
// repaint says whether the event loop repaints between frames; spaced waits a line's frame period before each
// frame, outside the clock, so caches cool down as they do between real frames.
void runFramePath(benchmark::State &state, bool repaint, bool spaced = false)
{
    // Both second channels on: three segments and four read-outs a frame, as on a two-channel machine.
    bench::World world(bench::World::SecondChannels::On);
    Form1 w;
    w.show();
    QCoreApplication::processEvents();
    startRunning(w.record());
    const auto blocks = frames();
    int i = 0;
    for (auto _ : state) {
        if (spaced) {
            state.PauseTiming();
            std::this_thread::sleep_for(std::chrono::microseconds(9372)); // 106.7 frames a second
            state.ResumeTiming();
        }
        w.onBlock(blocks[size_t(i++ % kFrameVariants)]);
        if (repaint)
            QCoreApplication::processEvents();
        nextSecond(w.record());
    }
    w.record().testRunning = 0;
}

// The handler alone; the window is not repainted in between.
void BM_FramePath(benchmark::State &state) { runFramePath(state, false); }
BENCHMARK(BM_FramePath)->Unit(benchmark::kMicrosecond);

// The same, followed by the repaint the event loop does next (chart surface and read-out boxes).
void BM_FramePathRepainted(benchmark::State &state) { runFramePath(state, true); }
BENCHMARK(BM_FramePathRepainted)->Unit(benchmark::kMicrosecond);

// The same with frames as far apart as on the line.
void BM_FramePathRepaintedAtLineRate(benchmark::State &state) { runFramePath(state, true, true); }
BENCHMARK(BM_FramePathRepaintedAtLineRate)->Unit(benchmark::kMicrosecond)->Iterations(300);

// The acquisition step and the chart segments alone, without any window around them.
void BM_OnFrameAndChartDraw(benchmark::State &state)
{
    RutRecord r;
    for (size_t k = 0; k < 11; ++k)
        r.convTable1[k] = r.convTable2[k] = float(k);
    r.testTemperature = 60;
    startRunning(r);
    LiveChart chart;
    const ChannelSwitches sw{true, true};
    std::vector<InstrumentFrame> parsed;
    for (const QByteArray &b : frames())
        parsed.push_back(*takeFrame(b));
    int i = 0;
    for (auto _ : state) {
        const FrameOutcome out = onFrame(r, parsed[size_t(i++ % kFrameVariants)], sw);
        chart.draw(out.segments);
        benchmark::DoNotOptimize(out.text1);
        nextSecond(r);
    }
}
BENCHMARK(BM_OnFrameAndChartDraw)->Unit(benchmark::kMicrosecond);

} // namespace
