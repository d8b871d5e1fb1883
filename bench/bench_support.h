#pragma once
// What the benchmarks share: a private world for the main window (settings folder, whose system.ini turns
// both second channels on when asked, "C drive" with a linear conversion table, COM2 on a pseudo-terminal
// nobody reads) and a finished 20001-row test.
#include "core/rut_record.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <vector>

class QWidget;

namespace bench {

class World {
public:
    enum class SecondChannels { Off, On };
    explicit World(SecondChannels second = SecondChannels::Off);
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    QString dataFolder() const;
    QString scratch(const QString &name) const { return m_scratch.filePath(name); }
    int masterFd() const { return m_master; } // the controller's end of COM2

private:
    QTemporaryDir m_settings;
    QTemporaryDir m_driveC;
    QTemporaryDir m_scratch;
    int m_master = -1;
    int m_slave = -1;
};

// The i-th frame of a running test: a rut that grows by about a millimetre over the first few thousand
// frames, at a steady 60 °C with the last digit of the temperatures changing, so read-outs change as on a
// real test.
QByteArray frameAt(long i);

// A finished test on every one of the 20001 rows, as a live run with both channels would leave it:
// depths and temperatures to 3 decimals, one row per second, results taken.
void fillFinishedTest(RutRecord &record);

// The first run of a benchmark in its process is the one a person feels (a window's first opening, the
// first import), often far from the median. Google Benchmark drops the runs it uses to choose the iteration
// count, so the first run is kept here (a static per benchmark) and reported as the counter first_ms on
// every repetition; scripts/bench prints it beside the median.
struct FirstRun {
    double ms = -1;
    void note(double runMs)
    {
        if (ms < 0)
            ms = runMs;
    }
    void report(benchmark::State &state) const
    {
        if (ms >= 0)
            state.counters["first_ms"] = ms;
    }
};

// The minimal Qt Widgets program the program's CPU a frame is compared with (bench_reference_reader.cpp),
// reading the named port; counts the frames it takes. Null with the reason when the port does not open.
QWidget *newReferenceReader(const QString &portName, long *framesTaken, QString *error);

// The rows of a test data file parsed with std::from_chars only, the parsing limit (bench_from_chars.cpp):
// the number of rows, -1 when the file cannot be read or a number not parsed.
qsizetype readRowsFromChars(const QString &path, std::vector<float> &values);

} // namespace bench
