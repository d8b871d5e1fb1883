// Start-up: constructing the main window in a private world (settings, conversion table, COM2 opened and
// the set-point sent) until its first paint has been done.
#include "bench_support.h"

#include "app/form1.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// Times one start-up; the world is made before and everything is torn down after the clock stops.
void startUpOnce(benchmark::State &state)
{
    state.PauseTiming();
    auto world = std::make_unique<bench::World>();
    FirstPaint first;
    state.ResumeTiming();

    auto w = std::make_unique<Form1>();
    w->installEventFilter(&first);
    w->show();
    QElapsedTimer guard;
    guard.start();
    // The paint pass that delivers the window's paint event also paints its children before returning.
    while (!first.painted && guard.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    state.PauseTiming();
    if (!first.painted)
        state.SkipWithError("the main window was never painted");
    w.reset();
    QCoreApplication::processEvents();
    world.reset();
    state.ResumeTiming();
}

// Repeated start-ups in one process: fonts, styles and plugins are already loaded.
void BM_StartUpToFirstPaint(benchmark::State &state)
{
    for (auto _ : state)
        startUpOnce(state);
}
BENCHMARK(BM_StartUpToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(20);

// The first start-up of a process, as the operator sees it (the QApplication already exists). Only
// meaningful alone in a fresh process: scripts/bench runs it that way several times and takes the median.
void BM_ColdStartUp(benchmark::State &state)
{
    for (auto _ : state)
        startUpOnce(state);
}
BENCHMARK(BM_ColdStartUp)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

} // namespace
