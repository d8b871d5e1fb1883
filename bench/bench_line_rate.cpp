// The whole program on its real event loop, fed by a pseudo-terminal at the line's frame rate (or a
// multiple of it) during a running test with both second channels on: the CPU time the process spends per
// frame, and the rate at which it first falls behind (takes fewer frames than the line brings).
//
//   rutlab-bench --line-rate SECONDS [MULTIPLE ...]
//   rutlab-bench --line-rate-reference SECONDS [MULTIPLE ...]
//
// The second form runs the minimal Qt Widgets reference (bench_reference_reader.cpp) in the program's place,
// fed and measured the same way. One line per multiple: frames sent, frames taken, CPU per frame. The feeding thread's own CPU time is
// not counted. The window repaints as it does for an operator (offscreen, or on $DISPLAY under Xvfb).
#include "bench_support.h"

#include "app/form1.h"
#include "core/instrument.h"
#include "run/run_control.h"

#include <QApplication>
#include <QEventLoop>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace {

constexpr double kLineFramesPerSecond = 9600.0 / 90.0; // 9 bytes of 10 bits each at 9600 baud: 106.7

double secondsOn(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Feed {
    long sent = 0;
    double cpu = 0; // the feeding thread's own CPU seconds
};

long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

// Writes frames at the given rate on absolute deadlines, so a wake-up a little late does not slow the
// line down; but never two frames closer than the period, as a serial line cannot bring them closer (a
// feeder catching up would pile frames the program then rightly takes as one).
Feed feed(int fd, double framesPerSecond, double seconds, long first)
{
    Feed out;
    const double start = secondsOn(CLOCK_THREAD_CPUTIME_ID);
    const long total = long(framesPerSecond * seconds);
    const long periodNs = long(1e9 / framesPerSecond);
    long next = nowNs();
    for (long i = 0; i < total; ++i) {
        const QByteArray f = bench::frameAt(first + i);
        const long written = nowNs();
        if (::write(fd, f.constData(), size_t(f.size())) != f.size())
            break;
        ++out.sent;
        next = std::max(next + periodNs, written + periodNs * 9 / 10);
        const timespec until{next / 1000000000L, next % 1000000000L};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }
    out.cpu = secondsOn(CLOCK_THREAD_CPUTIME_ID) - start;
    return out;
}

void runEventLoopFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int runLineRate(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double seconds = argc > 2 ? QByteArray(argv[2]).toDouble() : 10.0;
    std::vector<double> multiples;
    for (int i = 3; i < argc; ++i)
        multiples.push_back(QByteArray(argv[i]).toDouble());
    if (multiples.empty())
        multiples.push_back(1.0);

    const bool reference = QByteArray(argv[1]) == "--line-rate-reference";
    bench::World world(bench::World::SecondChannels::On);
    long taken = 0; // counted on the window's thread
    std::unique_ptr<QWidget> referenceWindow;
    std::unique_ptr<Form1> w;
    if (reference) {
        QString error;
        referenceWindow.reset(bench::newReferenceReader(qEnvironmentVariable("RUTLAB_COM2"), &taken, &error));
        if (!referenceWindow) {
            fprintf(stderr, "reference: %s\n", qPrintable(error));
            return 1;
        }
        referenceWindow->show();
        runEventLoopFor(0.5);
    } else {
        qputenv("RUTLAB_ARCHIVE", world.scratch(QStringLiteral("archive.sqlite")).toLocal8Bit());
        w = std::make_unique<Form1>();
        w->show();
        runEventLoopFor(0.5);

        // A zero frame, then the start option, as an operator starts a test; settling is skipped.
        const QByteArray zero = bench::frameAt(0);
        if (::write(world.masterFd(), zero.constData(), size_t(zero.size())) != zero.size())
            return 1;
        runEventLoopFor(0.2);
        auto *start = w->findChild<QRadioButton *>(QStringLiteral("Option7"));
        RunControl *run = w->run();
        if (!start || !run)
            return 1;
        w->record().testMinutes = 32767; // no natural end inside the measurement
        start->click();
        runEventLoopFor(0.2);
        if (run->state() != RunControl::State::Settling)
            return 1;
        run->beginSampling();
        QObject::connect(run, &RunControl::frameApplied, w.get(), [&taken](const FrameOutcome &) { ++taken; });
    }
    long frameNo = 1;

    const char *platform = QGuiApplication::platformName() == QLatin1String("xcb") ? "X server" : "offscreen";
    const char *program = reference ? "reference" : "rutlab";
    for (double multiple : multiples) {
        const double rate = kLineFramesPerSecond * multiple;
        runEventLoopFor(0.3); // nothing left over from the step before
        const long takenBefore = taken;
        const double cpuBefore = secondsOn(CLOCK_PROCESS_CPUTIME_ID);
        const double wallBefore = secondsOn(CLOCK_MONOTONIC);
        Feed result;
        QEventLoop loop;
        // The program reads until the feeder is done: a loop that stopped reading would block its writes.
        std::thread feeder([&] {
            result = feed(world.masterFd(), rate, seconds, frameNo);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        feeder.join();
        runEventLoopFor(0.1); // the last frames on the line
        const double wall = secondsOn(CLOCK_MONOTONIC) - wallBefore;
        const double cpu = secondsOn(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore - result.cpu;
        frameNo += result.sent;
        const long got = taken - takenBefore;
        printf("line-rate %s %s x%g (%.1f frames/s, %.0f s): sent %ld, taken %ld, CPU %.1f us a frame (%.2f %% of a core)\n",
               program, platform, multiple, rate, seconds, result.sent, got, got ? cpu / double(got) * 1e6 : 0.0,
               cpu / wall * 100.0);
        fflush(stdout);
    }
    if (w)
        w->record().testRunning = 0;
    return 0;
}
