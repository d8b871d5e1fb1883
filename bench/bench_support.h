#pragma once
// What the benchmarks share: a private world for the main window (settings folder, whose system.ini turns
// both second channels on when asked, "C drive" with a linear conversion table, COM2 on a pseudo-terminal
// nobody reads) and a finished 20001-row test.
#include "core/test_record.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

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
void fillFinishedTest(TestRecord &record);

} // namespace bench
