// One benchmark program for every path; the widgets need a QApplication, offscreen when there is no display.
#include "bench_support.h"

#include "core/instrument.h"
#include "files/data_file.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#endif

// These three are declared by hand instead of in a header, so a changed parameter list must be
// changed here too or the link fails.
int runLineRate(int argc, char **argv); // bench_line_rate.cpp
int makeArchiveFile(const QString &db, int entries); // bench_archive.cpp
int measureArchiveWindow(const QString &db);         // bench_archive.cpp

namespace {

// Opening a test data file as the program does (read, parse, apply) against the from_chars limit on the
// same file, interleaved after one warm-up of each: one line per repetition, "rutlab_ms from_chars_ms".
// scripts/bench runs it between the numpy and pandas repetitions.
int timeOpen(const QString &path, int repetitions)
{
    // All three outlive the repetitions: clearing a vector keeps its capacity, so after the
    // warm-up the from_chars side no longer pays for allocating its values.
    RutRecord r;
    std::vector<float> values;
    QString error;
    auto ours = [&] {
        const auto test = readDataFile(path, &error);
        if (test)
            applyLoadedTest(r, *test);
        return test.has_value();
    };
    // Only a full set of rows counts: a short file gives a smaller number and an unreadable one
    // -1, and both end the comparison.
    auto limit = [&] { return bench::readRowsFromChars(path, values) == RutRecord::kRows; };
    // Returns the elapsed milliseconds (2,500,000 ns gives 2.5) and hands the success of f back
    // through ok.
    auto ms = [](auto &&f, bool &ok) {
        QElapsedTimer t;
        t.start();
        ok = f();
        return double(t.nsecsElapsed()) / 1e6;
    };
    bool ok1 = true, ok2 = true;
    ms(ours, ok1);
    ms(limit, ok2);
    // A failed warm-up prints no line at all; a failure inside the loop still prints its pair,
    // then ends it.
    for (int i = 0; i < repetitions && ok1 && ok2; ++i) {
        const double a = ms(ours, ok1);
        const double b = ms(limit, ok2);
        printf("%.4f %.4f\n", a, b);
    }
    if (!ok1 || !ok2) {
        // ok1 still true means the other reader failed, which leaves no text in error.
        fprintf(stderr, "%s\n", ok1 ? "from_chars could not read the file" : qPrintable(error));
        return 1;
    }
    return 0;
}

} // namespace

namespace bench {

World::World(SecondChannels second)
{
    // The environment belongs to the whole process, so the world has to be made before the window
    // that uses it, and a second world alive at the same time would redirect the first one's
    // paths.
    qputenv("RUTLAB_SETTINGS_DIR", m_settings.path().toLocal8Bit());
    if (second == SecondChannels::On) {
        // Temperature 2 (value) and displacement 2 (value1) on, as a two-channel machine runs.
        QFile ini(m_settings.filePath(QStringLiteral("system.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Record]\r\nvalue=1\r\nvalue1=1\r\n");
    }
    qputenv("RUTLAB_DRIVE_C", m_driveC.path().toLocal8Bit());
    // The running test's journal is written as in the program, into the world's own folder.
    qputenv("RUTLAB_JOURNAL_DIR", m_settings.filePath(QStringLiteral("journal")).toLocal8Bit());
    QDir().mkpath(dataFolder());
    // Eleven lines per channel, 5 down to -5, the second channel's directly after the first's: 22
    // in all.
    QFile table(dataFolder() + QStringLiteral("/zhb.txt"));
    if (table.open(QIODevice::WriteOnly))
        for (int ch = 0; ch < 2; ++ch)
            for (int v = 5; v >= -5; --v)
                table.write(QByteArray::number(v) + "\r\n");
#ifdef Q_OS_UNIX
    char name[256] = {};
    // If this fails, both descriptors stay -1 and RUTLAB_COM2 is not set.
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) {
        termios raw{};
        tcgetattr(m_slave, &raw);
        // Frames are binary: without raw mode the terminal would echo them, translate carriage
        // returns and act on control bytes.
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
        qputenv("RUTLAB_COM2", name);
    }
#endif
}

World::~World()
{
#ifdef Q_OS_UNIX
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
#endif
    qunsetenv("RUTLAB_COM2");
}

QByteArray frameAt(long i)
{
    InstrumentFrame f;
    // Integer division holds each value for four frames: 8000 for i = 0 to 3, 8999 for i = 3996 to
    // 3999, then back to 8000 at i = 4000.
    f.disp1 = int16_t(8000 + (i % 4000) / 4);
    f.disp2 = int16_t(7000 + (i % 4000) / 5);
    f.temp1 = int16_t(5455 + i % 3);
    f.temp2 = int16_t(5450 + i % 5);
    return encodeFrame(f);
}

QString World::dataFolder() const { return m_driveC.filePath(QStringLiteral("qumo/cz")); }

void fillFinishedTest(RutRecord &r)
{
    r.testTemperature = 60;
    r.testMinutes = 333;
    r.testMinutesWhole = 333;
    r.chartSpanMinutes = 360;
    for (int i = 0; i < RutRecord::kRows; ++i) {
        const float t = float(i);
        // Rounded to thousandths: at t = 4000 the depth is 3000 x 0.63212 = 1896.4, stored as
        // 1.896.
        const float d1 = std::round(3000.0f * (1.0f - std::exp(-t / 4000.0f))) / 1000.0f;
        const float d2 = std::round(2800.0f * (1.0f - std::exp(-t / 4500.0f))) / 1000.0f;
        const float t1 = 60.0f + float((i * 37) % 200 - 100) / 1000.0f;
        const float t2 = 59.9f + float((i * 53) % 200 - 100) / 1000.0f;
        r.samples[size_t(i)] = {d1, d2, t1, t2, t, t};
        r.disp1Series[size_t(i)] = d1;
        r.disp2Series[size_t(i)] = d2;
        r.temp1Series[size_t(i)] = t1;
        r.temp2Series[size_t(i)] = t2;
    }
    r.sampleIndex = r.lastSampleIndex = float(RutRecord::kRows - 1);
    r.elapsedSeconds = float(RutRecord::kRows - 1);
    // With one row a second, row 19980 is the end of the 333 minutes and row 19080 lies 15 minutes
    // before it.
    r.indexT1 = 19080;
    r.indexT2 = 19980;
    r.disp1AtT1 = r.disp1Series[19080];
    r.disp1AtT2 = r.disp1Series[19980];
    r.disp2AtT1 = r.disp2Series[19080];
    r.disp2AtT2 = r.disp2Series[19980];
    // Constants, not computed from the depths above, so a changed curve leaves them as they are.
    r.dynStability1 = 6300;
    r.dynStability2 = 7000;
    r.coefC2 = 1;
    for (int n = 0; n < ReportHeader::kCount; ++n)
        r.header.texts[size_t(n)] = QStringLiteral("试验项目 %1").arg(n + 1);
    r.testDate = QStringLiteral("2024-05-06");
}

} // namespace bench

int main(int argc, char **argv)
{
    // Has to come before any QApplication, whose constructor picks the platform; a platform the
    // caller chose is kept.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // scripts/bench compares opening with numpy on the very file the open benchmark reads.
    if (argc == 3 && QByteArray(argv[1]) == "--write-test-file") {
        RutRecord r;
        bench::fillFinishedTest(r);
        QString error;
        if (!saveDataFile(QString::fromLocal8Bit(argv[2]), r, true, &error)) {
            fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        return 0;
    }
    // runLineRate makes its own QApplication, and a process may hold only one, so this branch
    // returns before the one below. Seconds and multiples are optional, hence no exact count.
    if (argc >= 2 && (QByteArray(argv[1]) == "--line-rate" || QByteArray(argv[1]) == "--line-rate-reference"))
        return runLineRate(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--make-archive") {
        QCoreApplication app(argc, argv);
        return makeArchiveFile(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    }
    if (argc == 3 && QByteArray(argv[1]) == "--archive-window") {
        QApplication app(argc, argv);
        return measureArchiveWindow(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && QByteArray(argv[1]) == "--time-open") {
        QCoreApplication app(argc, argv);
        return timeOpen(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt());
    }
    // A mode above given the wrong number of arguments also lands here, and is then turned down as
    // unrecognized.
    QApplication app(argc, argv);
    // Takes the library's own flags out of argv, so whatever is left after it is unknown.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
