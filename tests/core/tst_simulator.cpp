// The controller simulator is the peer every link and end-to-end test talks to, so its own behaviour is
// checked here through a real pseudo-terminal, opened the way the program opens its port.
#include "core/conversion.h"
#include "core/instrument.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <optional>

namespace {

constexpr int kWaitMs = 30000; // generous: the machine may be busy; nothing here measures speed

// What a stretch of the byte stream holds once cut into frames the way a careful reader would.
struct StreamScan {
    std::vector<InstrumentFrame> frames;
    int junkBytes = 0;      // bytes that do not begin a frame
    int rejectedFrames = 0; // 27 plus 8 bytes that frame intake refuses (a high byte of 128 or more)
};

// Cuts whole frames off the front of the buffer and adds the results to s. Fewer than kSize bytes
// stay behind for the next call, so a frame split over two reads is joined later: 20 bytes in step
// give two frames of 9 and leave 2.
void scan(QByteArray &buffer, StreamScan &s)
{
    while (buffer.size() >= InstrumentFrame::kSize) {
        // Moves on by a single byte, so the search finds the next start byte wherever it lies.
        if (buffer[0] != InstrumentFrame::kStartByte) {
            ++s.junkBytes;
            buffer.remove(0, 1);
            continue;
        }
        if (const auto f = takeFrame(buffer.left(InstrumentFrame::kSize)))
            s.frames.push_back(*f);
        else
            ++s.rejectedFrames;
        // The full frame length goes whether the frame was taken or refused. A refused frame thus
        // counts once and leaves the reader in step, without adding junk bytes.
        buffer.remove(0, InstrumentFrame::kSize);
    }
}

// The default table and the demo table: 0, 1, ..., 10 for 0, 3, ..., 30 mm.
const ConversionTable kLinearTable{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Turns a raw reading into a depth through the table; a reading of 819 gives about 1.4997 mm. A
// reading the table cannot convert becomes -999, far outside any depth expected here.
float millimetres(int16_t reading) { return tableToMillimetres(scaleReading(reading), kLinearTable).value_or(-999); }
// With 16.38 counts per degree one count is about 0.061 degrees, so 45 degrees lies near a reading
// of 737.
float celsius(int16_t reading) { return readingToCelsius(reading, 16.38f); }

// One simulator run: the process, its pty opened as a serial port, and its command log. The destructor
// kills the process, so no test leaves a simulator behind, whatever fails.
class SimRun {
public:
    // The process has to be gone before the members are destroyed, because the temporary folder
    // with its log goes first, ahead of port and process.
    ~SimRun() { stop(); }

    // Starts the simulator, waits for the line that names its pseudo-terminal and opens that as
    // the port. It returns false at the first step that fails, so callers wrap it in QVERIFY.
    bool start(const QStringList &options, double timeScale = 100)
    {
        if (!m_dir.isValid())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUTLAB_TIME_SCALE"), QString::number(timeScale));
        process.setProcessEnvironment(env);
        // The simulator's error output goes straight to the test's own, while standard output
        // stays readable for the PTY line.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(RUTLAB_SIM), QStringList{QStringLiteral("--log"), logPath()} + options);
        if (!process.waitForStarted(kWaitMs))
            return false;
        // One deadline covers the whole wait, however many pieces the line arrives in. A process
        // that has ended stops the wait early; after a timeout the prefix check below rejects
        // whatever was read.
        QDeadlineTimer deadline(kWaitMs);
        while (!process.canReadLine() && !deadline.hasExpired())
            if (!process.waitForReadyRead(int(deadline.remainingTime())) && process.state() != QProcess::Running)
                return false;
        const QByteArray line = process.readLine().trimmed();
        if (!line.startsWith("PTY "))
            return false;
        // Skips the four characters of "PTY ", which leaves the device path.
        ptyPath = QString::fromLocal8Bit(line.mid(4));
        port.setPortName(ptyPath);
        if (!port.open(QIODevice::ReadWrite))
            return false;
        port.setBaudRate(9600);
        return true;
    }

    void stop()
    {
        // A kill is enough here, since the orderly end has its own test in signalEndsCleanly. The
        // wait makes sure the process is gone on return; one that has already ended is left alone.
        port.close();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kWaitMs);
        }
    }

    QString logPath() const { return m_dir.filePath(QStringLiteral("commands.log")); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Blocks until the bytes are handed to the system. That does not mean the simulator has taken
    // them; waitLogged tells that.
    void send(const QByteArray &bytes)
    {
        port.write(bytes);
        port.waitForBytesWritten(kWaitMs);
    }

    // Reads the whole log anew on each call. As long as the file does not exist the list is empty,
    // which waitLogged treats as nothing logged yet.
    QStringList logLines() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The log doubles as the acknowledgement that the simulator has taken a command.
    bool waitLogged(int count)
    {
        // The count is the total since the simulator started, not the number since the last call:
        // a third command needs waitLogged(3) even after an earlier waitLogged(2).
        QDeadlineTimer deadline(kWaitMs);
        while (logLines().size() < count) {
            if (deadline.hasExpired())
                return false;
            // qWait runs the event loop between two looks at the log, so the port can go on taking
            // in frames meanwhile.
            QTest::qWait(10);
        }
        return true;
    }

    // Drops what is queued on the line, so the frames read next were made after every acknowledged command.
    void freshFrames()
    {
        // Bytes wait in several places: the port's queues, the unfinished frame in m_buffer and
        // the frames already cut in m_scan. An old half frame left in m_buffer would be joined to
        // bytes it does not belong to. Call this after waitLogged, or frames from before the
        // command may still follow.
        port.clear(QSerialPort::Input);
        port.readAll();
        m_buffer.clear();
        m_scan = {};
    }

    // Reads until the stream holds `count` valid frames or the timeout passes; returns the stretch read.
    StreamScan collect(int count)
    {
        // One read can bring several frames, so the result may hold more than count. It holds
        // fewer when the deadline passes or the line ends. Frames left in m_scan from earlier
        // reads count too, and a partial frame stays in m_buffer for the next call.
        QDeadlineTimer deadline(kWaitMs);
        while (int(m_scan.frames.size()) < count && !deadline.hasExpired() && readSome(deadline)) {
        }
        StreamScan out = m_scan;
        m_scan = {};
        return out;
    }

    // Returns the first frame that meets the condition, looking at those already cut before it
    // reads more. Frames that do not match are dropped, and so are those behind the match in the
    // same batch, so a later call sees newer frames only. It gives nullopt on timeout or when the
    // line ends.
    std::optional<InstrumentFrame> waitFor(const std::function<bool(const InstrumentFrame &)> &wanted)
    {
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            // A copy, not a reference: the vector is emptied before the frame is returned.
            for (const InstrumentFrame f : m_scan.frames)
                if (wanted(f)) {
                    m_scan = {};
                    return f;
                }
            m_scan.frames.clear();
            if (deadline.hasExpired() || !readSome(deadline))
                return std::nullopt;
        }
    }

    // On failure all fields are -1. No received frame can look like that, because its high bytes
    // would be 255 and intake refuses 128 or more.
    InstrumentFrame nextFrame()
    {
        const auto f = waitFor([](const InstrumentFrame &) { return true; });
        return f.value_or(InstrumentFrame{-1, -1, -1, -1});
    }

    QProcess process;
    QSerialPort port;
    QString ptyPath;

private:
    // Takes in one batch and cuts it. False means the line is closed or broken; a mere timeout
    // returns true, so the callers decide by their own deadline whether to go on.
    bool readSome(const QDeadlineTimer &deadline)
    {
        if (!port.isOpen())
            return false;
        // At least 1 ms, because a negative timeout would make waitForReadyRead wait without
        // limit.
        if (port.bytesAvailable() == 0 && !port.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return port.error() == QSerialPort::TimeoutError || port.error() == QSerialPort::NoError;
        m_buffer += port.readAll();
        scan(m_buffer, m_scan);
        return true;
    }

    QTemporaryDir m_dir;
    // Bytes received but not yet cut; after a scan this is less than one frame.
    QByteArray m_buffer;
    // Frames and counts cut from the stream but not yet handed to a test.
    StreamScan m_scan;
};

using Commands = QList<QByteArray>;

} // namespace

class TestSimulator : public QObject {
    Q_OBJECT
private slots:
    // When this fails Qt Test skips the remaining tests, so a simulator that was not built gives
    // one clear message instead of many timeouts.
    void initTestCase() { QVERIFY2(QFileInfo::exists(QStringLiteral(RUTLAB_SIM)), RUTLAB_SIM); }

    void framesOnTheLine_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("junkExpected");
        QTest::addColumn<bool>("rejectsExpected");
        QTest::addColumn<bool>("strayFrames"); // a reader resynchronising on a stray 27 may take a false frame
        // Splitting and piling change only where writes begin and end: the byte stream stays intact.
        QTest::newRow("clean") << QStringList{} << false << false << false;
        QTest::newRow("split") << QStringList{QStringLiteral("--split")} << false << false << false;
        QTest::newRow("pile") << QStringList{QStringLiteral("--pile")} << false << false << false;
        QTest::newRow("split piles") << QStringList{QStringLiteral("--split"), QStringLiteral("--pile")} << false << false << false;
        QTest::newRow("garbage") << QStringList{QStringLiteral("--garbage")} << true << false << true;
        QTest::newRow("bad start") << QStringList{QStringLiteral("--bad-start")} << true << false << true;
        // The start byte is intact, so the frame is refused as a whole: no junk bytes, and no
        // chance to fall out of step.
        QTest::newRow("high byte") << QStringList{QStringLiteral("--high-byte")} << false << true << false;
    }
    void framesOnTheLine()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, junkExpected);
        QFETCH(bool, rejectsExpected);
        QFETCH(bool, strayFrames);
        SimRun sim;
        // A rate of 0.5 makes faults frequent enough to show up within 80 frames, and the fixed
        // seed keeps the run repeatable.
        QVERIFY(sim.start(faults + QStringList{"--fault-rate", "0.5", "--seed", "7"}));
        const StreamScan s = sim.collect(80);
        QVERIFY2(s.frames.size() >= 80, qPrintable(QString::number(s.frames.size())));
        // Checked in both directions: a row with faults must show them, and a clean row must show
        // none at all.
        QCOMPARE(s.junkBytes > 0, junkExpected);
        QCOMPARE(s.rejectedFrames > 0, rejectsExpected);
        // Every real frame carries an untouched specimen pair (1.5 and 2.0 mm) and a warm chamber.
        int plausible = 0;
        for (const InstrumentFrame &f : s.frames) {
            // The whole chain is one condition and adds 1 or 0 to the count.
            plausible += qAbs(millimetres(f.disp1) - 1.5f) < 0.05f && qAbs(millimetres(f.disp2) - 2.0f) < 0.05f
                && celsius(f.temp1) > 55 && celsius(f.temp1) < 60 && celsius(f.temp2) > 55 && celsius(f.temp2) < 60;
            // A false frame can carry any values, so these rows are judged by the total alone.
            if (strayFrames)
                continue;
            QVERIFY2(qAbs(millimetres(f.disp1) - 1.5f) < 0.05f, qPrintable(QString::number(f.disp1)));
            QVERIFY2(qAbs(millimetres(f.disp2) - 2.0f) < 0.05f, qPrintable(QString::number(f.disp2)));
            QVERIFY2(celsius(f.temp1) > 55 && celsius(f.temp1) < 60, qPrintable(QString::number(f.temp1)));
            QVERIFY2(celsius(f.temp2) > 55 && celsius(f.temp2) < 60, qPrintable(QString::number(f.temp2)));
        }
        // Leaves room for a few false frames in the rows that resynchronise. In the other rows all
        // of the 80 or more frames have already passed one by one.
        QVERIFY(plausible >= 70);
    }

    void restReadingsFollowTheTable_data()
    {
        QTest::addColumn<double>("rest1");
        QTest::addColumn<double>("rest2");
        QTest::newRow("defaults") << 1.5 << 2.0;
        QTest::newRow("zero") << 0.0 << 0.0;
        QTest::newRow("deep") << 27.3 << 12.25;
    }
    void restReadingsFollowTheTable()
    {
        QFETCH(double, rest1);
        QFETCH(double, rest2);
        SimRun sim;
        QVERIFY(sim.start({"--noise", "0", "--rest1", QString::number(rest1), "--rest2", QString::number(rest2)}));
        // Without noise a single frame is enough. One count is about 0.0018 mm, so the limit of
        // 0.002 allows an error of one count and no more.
        const InstrumentFrame f = sim.nextFrame();
        // One count is 30/16383 mm; the program shows 3 decimals.
        QVERIFY2(qAbs(millimetres(f.disp1) - rest1) <= 0.002, qPrintable(QString::number(f.disp1)));
        QVERIFY2(qAbs(millimetres(f.disp2) - rest2) <= 0.002, qPrintable(QString::number(f.disp2)));
    }

    void temperatureFollowsTheSetPoint_data()
    {
        QTest::addColumn<float>("testTemperature");
        QTest::addColumn<float>("zeroCorr");
        QTest::newRow("60, heating") << 60.0f << 0.0f;
        QTest::newRow("85, the highest") << 85.0f << 0.0f;
        QTest::newRow("60 with zero correction 2") << 60.0f << 2.0f;
        // The sensor has to reach 35 + 1.5 = 36.5 degrees, below the starting 45, so this row
        // approaches its target from above.
        QTest::newRow("35, cooling") << 35.0f << -1.5f;
    }
    void temperatureFollowsTheSetPoint()
    {
        QFETCH(float, testTemperature);
        QFETCH(float, zeroCorr);
        SimRun sim;
        QVERIFY(sim.start({"--temp", "45", "--temp-noise", "0", "--heat-tau", "30", "--cool-tau", "30",
                           "--room", "20", "--temp2-offset", "-0.5"}));
        // The limit is a whole degree because control is still off and the chamber may already
        // have cooled a little towards the room.
        QVERIFY(qAbs(celsius(sim.nextFrame().temp1) - 45) < 1);

        // The controller regulates the sensor so that the program, adding the zero correction, shows the
        // test temperature; the code and the reading each come in steps of 0.061 degrees.
        const float sensor = testTemperature - zeroCorr;
        sim.send(cmd::setPoint(testTemperature, zeroCorr));
        sim.send(cmd::temperatureControl(true));
        QVERIFY(sim.waitLogged(2));
        // The limit of 0.1 is wider than one step of 0.061, so rounding cannot make the target
        // unreachable. With 60 degrees and a correction of 2 the sensor is expected at 58.
        const auto reached = sim.waitFor([&](const InstrumentFrame &f) { return qAbs(celsius(f.temp1) - sensor) < 0.1; });
        QVERIFY2(reached, "temperature 1 never reached the set-point");
        // Temperature 2 runs half a degree lower, as set by the offset option. The limit adds some
        // rounding to the 0.1 already granted to temperature 1.
        QVERIFY(qAbs(celsius(reached->temp2) - (sensor - 0.5f)) < 0.15);

        // Control off: the chamber falls back towards the room.
        sim.send(cmd::temperatureControl(false));
        QVERIFY(sim.waitLogged(3));
        // The lowest sensor target is 36.5 degrees, so only a chamber cooling towards the room at
        // 20 gets below 25.
        QVERIFY2(sim.waitFor([](const InstrumentFrame &f) { return celsius(f.temp1) < 25; }),
                 "the chamber did not cool down with control off");
    }

    void setPointAloneDoesNotHeat()
    {
        SimRun sim;
        QVERIFY(sim.start({"--temp", "45", "--temp-noise", "0", "--cool-tau", "30", "--room", "20"}));
        // The set-point goes out without switching control on. Were it enough to heat, the chamber
        // would climb from 45 towards 60 instead of falling below 25.
        sim.send(cmd::setPoint(60, 0));
        QVERIFY(sim.waitLogged(1));
        QVERIFY(sim.waitFor([](const InstrumentFrame &f) { return celsius(f.temp1) < 25; }));
    }

    void wheelMakesTheRut_data()
    {
        QTest::addColumn<Commands>("commands");
        QTest::addColumn<bool>("growing");
        QTest::newRow("test started") << Commands{cmd::testRun(true)} << true;
        QTest::newRow("manual wheel on") << Commands{cmd::testWheel(true)} << true;
        QTest::newRow("test paused") << Commands{cmd::testRun(true), cmd::pause(true)} << false;
        QTest::newRow("test resumed") << Commands{cmd::testRun(true), cmd::pause(true), cmd::pause(false)} << true;
        QTest::newRow("test stopped") << Commands{cmd::testRun(true), cmd::testRun(false)} << false;
        QTest::newRow("manual wheel off") << Commands{cmd::testWheel(true), cmd::testWheel(false)} << false;
        QTest::newRow("homing parks the wheel") << Commands{cmd::testWheel(true), cmd::homing()} << false;
        // A pause that was remembered would hold the test back from its start, and the rut would
        // not grow.
        QTest::newRow("pause before a test is ignored") << Commands{cmd::pause(true), cmd::testRun(true)} << true;
        QTest::newRow("temperature control alone") << Commands{cmd::temperatureControl(true)} << false;
        // --stay keeps the simulator sending after the shutdown command; without it there would be
        // no frames to compare.
        QTest::newRow("shut down with --stay") << Commands{cmd::testRun(true), cmd::shutdown()} << false;
    }
    void wheelMakesTheRut()
    {
        QFETCH(Commands, commands);
        QFETCH(bool, growing);
        SimRun sim;
        QVERIFY(sim.start({"--noise", "0", "--stay"}));
        // Taken before any command, as the reference for the last check.
        const InstrumentFrame rest = sim.nextFrame();
        for (const QByteArray &c : commands)
            sim.send(c);
        // The order matters: wait until all commands are logged, drop what was queued, then take
        // the first frame. Otherwise that frame could date from before the last command, while the
        // wheel was still moving.
        QVERIFY(sim.waitLogged(int(commands.size())));
        sim.freshFrames();
        const InstrumentFrame first = sim.nextFrame();

        if (growing) {
            // Both specimens: 0.3 mm deeper than where observation began.
            const auto deeper = sim.waitFor([&](const InstrumentFrame &f) {
                // Both channels must have passed the mark in the same frame; 0.3 mm is about 164
                // counts.
                return millimetres(f.disp1) > millimetres(first.disp1) + 0.3f
                    && millimetres(f.disp2) > millimetres(first.disp2) + 0.3f;
            });
            QVERIFY2(deeper, "the rut did not grow");
        } else {
            // Without noise a resting wheel leaves every reading where it was, frame after frame.
            const StreamScan s = sim.collect(200); // a read may end a frame or two past the count
            QVERIFY2(s.frames.size() >= 200, qPrintable(QString::number(s.frames.size())));
            for (const InstrumentFrame &f : s.frames) {
                QCOMPARE(f.disp1, first.disp1);
                QCOMPARE(f.disp2, first.disp2);
            }
        }
        // Commands that stop the wheel leave the rut made until then, so the depth may lie above
        // the resting value but not below it.
        QVERIFY(first.disp1 >= rest.disp1);
    }

    void newTestStartsOnFreshSpecimens()
    {
        SimRun sim;
        QVERIFY(sim.start({"--noise", "0"}));
        const InstrumentFrame rest = sim.nextFrame();
        sim.send(cmd::testRun(true));
        // The first rut has to exceed 0.5 mm, the limit used at the end, so that a rut carried
        // over into the second test would be noticed.
        QVERIFY(sim.waitFor([&](const InstrumentFrame &f) { return millimetres(f.disp1) > millimetres(rest.disp1) + 0.5f; }));
        sim.send(cmd::testRun(false));
        sim.send(cmd::testRun(true));
        QVERIFY(sim.waitLogged(3));
        sim.freshFrames();
        // The previous rut is gone; the new one has only just begun.
        QVERIFY(millimetres(sim.nextFrame().disp1) < millimetres(rest.disp1) + 0.5f);
    }

    void secondSpecimenIsOptional()
    {
        SimRun sim;
        // 3 mm after 60 min with exponent 1 is a straight line, 0.05 mm per minute.
        QVERIFY(sim.start({"--noise", "0", "--depth1", "3", "--exp1", "1", "--depth2", "0"}, 600));
        const InstrumentFrame rest = sim.nextFrame();
        sim.send(cmd::testRun(true));
        QVERIFY(sim.waitLogged(1));
        // The rut starts at the resting depth of 1.5 mm, so 3 mm of it read as 4.5. The 60 minutes
        // pass in 6 s at a time scale of 600; at the default of 100 they would take 36 s, longer
        // than kWaitMs.
        const auto at3 = sim.waitFor([&](const InstrumentFrame &f) { return millimetres(f.disp1) >= 1.5f + 3.0f; });
        QVERIFY2(at3, "no 3 mm rut");
        // No second specimen: channel 2 stays at rest.
        QCOMPARE(at3->disp2, rest.disp2);
    }

    void logsEveryCommand_data()
    {
        QTest::addColumn<bool>("oneWrite");
        QTest::newRow("one write per command") << false;
        // With everything in one write the simulator has to find the borders itself, between
        // commands of 5 and of 10 bytes.
        QTest::newRow("all commands in one write") << true;
    }
    void logsEveryCommand()
    {
        QFETCH(bool, oneWrite);
        // The order is fixed because the checks below pick lines by position: the channels command
        // with both set is number 9, counted from 0. Shutdown is left out, as it would end the
        // process.
        const Commands commands{cmd::setPoint(60, 0),          cmd::immersion(true),  cmd::immersion(false),
                                cmd::testWheel(true),          cmd::testWheel(false), cmd::temperatureControl(true),
                                cmd::homing(),                 cmd::testRun(true),    cmd::pause(true),
                                cmd::channels(true, true),     cmd::pause(false),     cmd::channels(false, true),
                                cmd::testRun(false),           cmd::temperatureControl(false)};
        SimRun sim;
        QVERIFY(sim.start({}));
        if (oneWrite)
            sim.send(commands.join());
        else
            for (const QByteArray &c : commands)
                sim.send(c);
        QVERIFY(sim.waitLogged(int(commands.size())));
        const QStringList lines = sim.logLines();
        // waitLogged accepts more lines than asked for, so the exact number is checked here.
        QCOMPARE(lines.size(), commands.size());
        for (int i = 0; i < commands.size(); ++i) {
            QStringList bytes;
            for (const char b : commands[i])
                bytes << QString::number(uchar(b));
            QCOMPARE(lines[i], bytes.join(QStringLiteral(", ")));
        }
        // The loop takes its expected text from the same cmd functions that were sent. These
        // literal lines pin the bytes and the log format independently of them.
        QCOMPARE(lines.first(), QStringLiteral("24, 21, 79, 0, 0"));
        QCOMPARE(lines[9], QStringLiteral("33, 3, 0, 0, 0, 0, 0, 0, 0, 0"));
        QCOMPARE(sim.process.state(), QProcess::Running);
    }

    void incompleteCommandIsStillLogged()
    {
        SimRun sim;
        QVERIFY(sim.start({}));
        // The length is given because the last byte is zero; a plain C string would end before it.
        sim.send(QByteArray("\x1b\xaa\x00", 3));
        // The wait also separates the two commands: sent at once, the next bytes could be taken as
        // the rest of this one.
        QVERIFY(sim.waitLogged(1));
        QCOMPARE(sim.logLines(), QStringList{QStringLiteral("27, 170, 0")});
        // The line is in step again for the next whole command.
        sim.send(cmd::testRun(true));
        QVERIFY(sim.waitLogged(2));
        QCOMPARE(sim.logLines().last(), QStringLiteral("30, 170, 0, 0, 0"));
    }

    void shutdownCommand_data()
    {
        QTest::addColumn<bool>("stay");
        QTest::newRow("ends the simulator") << false;
        QTest::newRow("--stay keeps it running") << true;
    }
    void shutdownCommand()
    {
        QFETCH(bool, stay);
        SimRun sim;
        QVERIFY(sim.start(stay ? QStringList{"--stay"} : QStringList{}));
        sim.send(cmd::temperatureControl(true));
        sim.send(cmd::shutdown());
        QVERIFY(sim.waitLogged(2));
        QCOMPARE(sim.logLines().last(), QStringLiteral("32, 85, 0, 0, 0"));
        if (stay) {
            // Frames queued before the shutdown command prove nothing, so they are dropped and 20
            // new ones are asked for.
            sim.freshFrames();
            QVERIFY(sim.collect(20).frames.size() >= 20);
            QCOMPARE(sim.process.state(), QProcess::Running);
        } else {
            QVERIFY(sim.process.waitForFinished(kWaitMs));
            QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(sim.process.exitCode(), 0);
        }
    }

    void signalEndsCleanly()
    {
        SimRun sim;
        const QString link = sim.file(QStringLiteral("ttyRUT"));
        const QString pathFile = sim.file(QStringLiteral("pty-path"));
        QVERIFY(sim.start({"--link", link, "--path-file", pathFile}));
        QCOMPARE(QFileInfo(link).symLinkTarget(), sim.ptyPath);
        QFile f(pathFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Trimming removes a line end after the path, if there is one.
        QCOMPARE(QString::fromLocal8Bit(f.readAll()).trimmed(), sim.ptyPath);

        // A port opened through the link reaches the same simulator.
        QSerialPort viaLink;
        viaLink.setPortName(link);
        QVERIFY(viaLink.open(QIODevice::ReadWrite));
        // The link is opened while sim.port is still open, and the log shows that the command
        // arrived.
        viaLink.write(cmd::homing());
        viaLink.waitForBytesWritten(kWaitMs);
        QVERIFY(sim.waitLogged(1));
        viaLink.close();

        // terminate() sends SIGTERM, which the simulator can handle and clean up after; kill()
        // would give it no chance to remove the link.
        sim.process.terminate();
        QVERIFY(sim.process.waitForFinished(kWaitMs));
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 0);
        // isSymLink looks at the link itself. exists() would follow it and report false for a link
        // left behind whose target is gone.
        QVERIFY2(!QFileInfo(link).isSymLink(), "the link outlived the simulator");
    }

    void hangsUpAfterFrames_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("straight") << QStringList{};
        // The silence must neither lose nor repeat frames.
        QTest::newRow("after a pause") << QStringList{"--pause-after", "10", "--pause-for", "50"};
        QTest::newRow("piled") << QStringList{"--pile"};
    }
    void hangsUpAfterFrames()
    {
        QFETCH(QStringList, options);
        SimRun sim;
        QVERIFY(sim.start(options + QStringList{"--hangup-after", "25"}, 50));
        // Asks for far more than 25 frames, so the hang-up ends the reading and an extra frame
        // would be counted.
        const StreamScan s = sim.collect(1000); // ends with the line
        QCOMPARE(int(s.frames.size()), 25);
        QCOMPARE(s.junkBytes, 0);
        QVERIFY(sim.process.waitForFinished(kWaitMs));
        QCOMPARE(sim.process.exitCode(), 0);
    }

    void rejectsBadOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("unknown option") << QStringList{"--colour"};
        QTest::newRow("rate zero") << QStringList{"--rate", "0"};
        QTest::newRow("not a number") << QStringList{"--temp", "warm"};
        QTest::newRow("fault rate above 1") << QStringList{"--fault-rate", "2"};
        QTest::newRow("stray argument") << QStringList{"now"};
    }
    void rejectsBadOptions()
    {
        QFETCH(QStringList, options);
        QProcess p;
        // Started directly instead of through SimRun, which expects a PTY line. A simulator that
        // accepted the option would keep running and fail the wait for its end.
        p.start(QStringLiteral(RUTLAB_SIM), options);
        QVERIFY(p.waitForFinished(kWaitMs));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(!p.readAllStandardOutput().startsWith("PTY"), "opened a line despite a bad option");
    }
};

// Provides an application object without a display: qWait needs its event loop.
QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
