// The main window against the controller simulator on a damaged line: junk between frames, frames cut in
// two or piled into one read, wrong start bytes, readings out of range, a silent line, and the adapter
// pulled in the middle of a test. Whatever arrives, no row may come from bytes that are not one frame, no
// frame sent whole may be lost, no stored row may be lost, the operator hears of a lost line once, and the
// test can still be stopped and saved.
#include "app/form1.h"
#include "core/instrument.h"
#include "core/numbers.h"
#include "files/data_file.h"
#include "support/form1_fixture.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

using namespace fixture;

namespace {

constexpr int kWaitMs = 30000; // generous: the machine may be busy; nothing here measures speed
constexpr int kTimeScale = 50; // 10 s of settling in 0.2 s, a clock tick every 20 ms
const QString kStopQuestion = QStringLiteral("确实要停止试验吗?");
// The notice of frames a damaged line cost during a test; it carries the count and is kept current.
const QString kDropNotice = QStringLiteral("串口线路受到干扰：本次试验已丢弃 ");
// system.ini with both second channels on, COM2, no corrections, C2 = 1.0.
const QByteArray kBothSecondChannels = "[Record]\r\nvalue=1\r\nvalue1=1\r\nvalue2=2\r\nvalue3=0\r\nvalue4=0\r\nvalue5=1 \r\n";

// A simulator whose every valid frame is the same: no rut growth, no noise and a chamber that neither heats
// nor cools. Then every stored row must be the one row of that frame, exactly; anything else came from
// bytes that are not that frame.
const QStringList kSteadyPlant{"--noise", "0", "--temp-noise", "0", "--depth1", "0", "--depth2", "0", "--temp", "60",
                               "--heat-tau", "1e9", "--cool-tau", "1e9", "--seed", "5"};

// Runs the event loop until the condition holds or the time is up. A real event loop, not QTest::qWait:
// that sleeps between rounds, so frames would pile up in the port as they never do in the program.
bool waitUntil(const std::function<bool()> &condition, int ms = kWaitMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QDeadlineTimer deadline(ms);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return condition();
}

void runEventLoop(int ms)
{
    waitUntil([] { return false; }, ms);
}

// One simulator process behind a symlink of the test's choosing, as an adapter appears under a fixed device
// name. The destructor kills it, so no test leaves one behind, whatever fails.
class Simulator {
public:
    explicit Simulator(QString linkPath) : m_link(std::move(linkPath)) {}
    ~Simulator() { kill(); }

    bool start(const QStringList &options)
    {
        if (!m_dir.isValid())
            return false;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(RUTLAB_SIM), QStringList{"--log", logPath(), "--link", m_link} + options);
        if (!process.waitForStarted(kWaitMs))
            return false;
        QDeadlineTimer deadline(kWaitMs);
        while (!process.canReadLine() && process.state() == QProcess::Running && !deadline.hasExpired())
            process.waitForReadyRead(100);
        if (!process.readLine().startsWith("PTY "))
            return false;
        // The link follows the announcement of the pty.
        return waitUntil([this] { return QFileInfo(m_link).isSymLink(); });
    }

    void kill()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kWaitMs);
        }
    }

    // The process ended by itself (QProcess::waitForFinished says false once the event loop saw the end).
    bool ended() { return waitUntil([this] { return process.state() == QProcess::NotRunning; }); }

    QString logPath() const { return m_dir.filePath(QStringLiteral("commands.log")); }
    QStringList log() const { return QString::fromLatin1(readFile(logPath())).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

    QProcess process;

private:
    QString m_link;
    QTemporaryDir m_dir;
};

// Looks at every block the link hands on, after the program has handled it, and sorts it by the rules of
// frame intake: a block is a frame when it has 9 bytes or more, begins with 27 and no reading has a high
// byte of 128 or more. While a test runs each such block must give exactly one row, and no other block any.
// The link hands on only whole frames, one by one; what it had to drop it counts in droppedBytes().
struct Tap {
    std::vector<QByteArray> rowFrames; // the 9 bytes taken for each row, in row order
    int rejected = 0;                  // blocks that were not frames, while running: the link gives none
    int oversized = 0;                 // blocks of more than one frame: the link gives none
    int blocks = 0;                    // every block, running or not
    qint64 bytes = 0;                  // the bytes of every block

    static bool isFrame(const QByteArray &b)
    {
        return b.size() >= InstrumentFrame::kSize && b[0] == InstrumentFrame::kStartByte && uchar(b[1]) < 128
            && uchar(b[3]) < 128 && uchar(b[5]) < 128 && uchar(b[7]) < 128;
    }

    void attach(Form1 &w)
    {
        QObject::connect(&w.link(), &SerialLink::blockReceived, &w, [this, &w](const QByteArray &block) {
            ++blocks;
            bytes += block.size();
            oversized += block.size() > InstrumentFrame::kSize;
            if (!w.record().testRunning)
                return;
            if (!isFrame(block)) {
                ++rejected;
                return;
            }
            rowFrames.push_back(block.left(InstrumentFrame::kSize));
        });
    }
};

bool finiteRow(const SampleRow &row)
{
    return std::all_of(row.begin(), row.end(), [](float v) { return std::isfinite(v); });
}

QString rowText(const SampleRow &row)
{
    QStringList parts;
    for (float v : row)
        parts << num::text(v);
    return parts.join(QLatin1Char(','));
}

// Readings whose bytes hold 27 (displacement 1 reads 27): a start byte inside a frame misleads.
const QByteArray kMisleadingFrame = encodeFrame({27, 300, 5454, 5451});

// How a piece of the line reaches the program.
enum class How {
    Read,    // written, then the program reads it
    Pile,    // written, and the next piece lands before the program reads
    Late,    // written while the program is busy: it is read 80 ms later, with whatever followed
    Silence, // nothing comes for 100 ms (the bytes are empty)
};
struct Piece {
    QByteArray bytes;
    How how = How::Read;
};
using Line = QList<Piece>;

// Frame n of a counted run: its temperature 2 reading carries n. Displacement 1 and temperature 1 hold 27
// in their low bytes, so a start byte inside a frame begins a frame of valid readings two bytes on.
QByteArray countedFrame(int n) { return encodeFrame({27, 300, 0x151B, int16_t(0x1530 + n)}); }
int countOf(const SampleRow &row) { return qRound(row[3] * 16.38f + 4472.0f) - 0x1530; }

void selectOption(QRadioButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

// The main window on a private world with no temperature corrections and both second channels present,
// its COM2 the simulator's link.
struct Station {
    World world;
    QString linkPath = world.driveC.filePath(QStringLiteral("ttyUSB0"));
    Simulator sim{linkPath};
    testui::MessageWatch messages;
    Tap tap;
    std::unique_ptr<Form1> w;

    Station()
    {
        writeFile(world.settingsFile(), kBothSecondChannels);
        qputenv("RUTLAB_COM2", linkPath.toLocal8Bit());
        QDir::setCurrent(world.driveC.path()); // where the save dialog starts
    }

    bool open(const QStringList &simOptions)
    {
        if (!sim.start(kSteadyPlant + simOptions))
            return false;
        w = std::make_unique<Form1>();
        w->show();
        tap.attach(*w);
        w->record().testMinutes = 999; // the working time never ends these tests
        return w->link().isOpen();
    }

    RutRecord &record() { return w->record(); }
    // What the operator was told about the link, besides the stop question and the notice of dropped frames.
    QStringList told() const
    {
        QStringList out = messages.besides(kStopQuestion);
        out.erase(std::remove_if(out.begin(), out.end(), [](const QString &m) { return m.startsWith(kDropNotice); }), out.end());
        return out;
    }
    // The count of dropped frames the notice on screen shows now, if one is on screen.
    std::optional<qint64> dropsShown() const
    {
        for (QWidget *t : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(t);
            if (box && box->isVisible() && box->text().startsWith(kDropNotice))
                return box->text().mid(kDropNotice.size()).section(QLatin1Char(' '), 0, 0).toLongLong();
        }
        return std::nullopt;
    }
    template <typename T> T *get(const char *name) { return w->findChild<T *>(QString::fromLatin1(name)); }
    int rows() const { return int(tap.rowFrames.size()); }
    qint64 dropped() const { return w->link().droppedBytes(); }

    qint64 droppedBeforeStart = 0; // frames the line lost before the start was chosen

    bool start()
    {
        droppedBeforeStart = w->link().droppedFrames();
        selectOption(get<QRadioButton>("Option7"));
        return waitUntil([this] { return record().testRunning != 0; });
    }

    // Stops the running test through the confirmation, as the operator does.
    bool stop()
    {
        selectOption(get<QRadioButton>("Option8"));
        QMessageBox *box = findMessage(kStopQuestion);
        if (!box)
            return false;
        box->button(QMessageBox::Ok)->click();
        return waitUntil([this] { return record().testRunning == 0; });
    }

    // Saves through the save dialog and reads the file back.
    std::optional<LoadedTest> saveThroughTheDialog(const QString &name)
    {
        w->findChild<QAction *>(QStringLiteral("save"))->trigger();
        QWidget *d = window(QStringLiteral("Form6"));
        if (!d)
            return std::nullopt;
        d->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(name);
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        if (!waitUntil([] { return !window(QStringLiteral("Form6")); }))
            return std::nullopt;
        QString error;
        return readDataFile(world.driveC.filePath(name + QStringLiteral(".txt")), &error);
    }

    // The program's rows agree with the blocks it was handed: one row per frame and no row from anything
    // else; each row from the steady frame is that frame's row. Returns the rows for later comparison;
    // the caller returns when the test has failed.
    std::vector<SampleRow> checkRows(bool strayFramesPossible)
    {
        const RutRecord &r = record();
        const int n = rows();
        [&] {
            QVERIFY2(r.sampleIndex == float(n), qPrintable(QStringLiteral("%1 rows stored from %2 frames handed on, %3 other blocks")
                                                                .arg(num::text(r.sampleIndex)).arg(n).arg(tap.rejected)));
            QVERIFY2(n > 0, "no row was stored");
            // The steady frame is the one most rows came from.
            std::map<QByteArray, int> counts;
            for (const QByteArray &f : tap.rowFrames)
                ++counts[f];
            const QByteArray steady = std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) {
                                          return a.second < b.second;
                                      })->first;
            const auto first = std::find(tap.rowFrames.begin(), tap.rowFrames.end(), steady) - tap.rowFrames.begin();
            const SampleRow steadyRow = r.samples[size_t(first)];
            // No rut, and the chamber's 60 °C and 59.8 °C as their readings give them.
            QCOMPARE(steadyRow[0], 0.0f);
            QCOMPARE(steadyRow[1], 0.0f);
            QVERIFY2(std::abs(steadyRow[2] - 60.0f) < 0.1f, qPrintable(rowText(steadyRow)));
            QVERIFY2(std::abs(steadyRow[3] - 59.8f) < 0.1f, qPrintable(rowText(steadyRow)));
            int strays = 0;
            for (int i = 0; i < n; ++i) {
                const SampleRow &row = r.samples[size_t(i)];
                QVERIFY2(finiteRow(row), qPrintable(QStringLiteral("row %1: %2").arg(i).arg(rowText(row))));
                QCOMPARE(row[4], float(i));
                if (tap.rowFrames[size_t(i)] != steady) {
                    ++strays;
                    continue;
                }
                for (int c = 0; c < 4; ++c)
                    QVERIFY2(row[size_t(c)] == steadyRow[size_t(c)],
                             qPrintable(QStringLiteral("row %1: %2").arg(i).arg(rowText(row))));
            }
            // Junk that happens to begin with 27 is a frame by the rules; nothing else may differ.
            if (!strayFramesPossible)
                QCOMPARE(strays, 0);
        }();
        return {r.samples.begin(), r.samples.begin() + n};
    }

    bool rowsKept(const std::vector<SampleRow> &kept) const
    {
        return std::equal(kept.begin(), kept.end(), w->record().samples.begin());
    }
};

} // namespace

Q_DECLARE_METATYPE(Line)

class TestLineFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(QStringLiteral(RUTLAB_SIM)), RUTLAB_SIM);
        qputenv("RUTLAB_TIME_SCALE", QByteArray::number(kTimeScale)); // the program and the simulator alike
    }
    void cleanup() { closeMessages(); }

    // The line stays up; only the bytes on it are damaged. 4 frames a second at this scale are 200 a second.
    void damagedFrames_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("dropsExpected"); // the fault puts bytes on the line that are no frame
        // Parts of a frame are joined however late the second part is read, and piled frames are each
        // taken: on a line whose only faults are splits and piles no byte is ever dropped.
        QTest::addColumn<bool>("dropsPossible");
        QTest::addColumn<bool>("strayFramesPossible");
        QTest::newRow("clean line") << QStringList{} << false << false << false;
        QTest::newRow("garbage between frames") << QStringList{"--garbage"} << true << true << true;
        QTest::newRow("frames split across reads") << QStringList{"--split"} << false << false << false;
        QTest::newRow("frames piled into one read") << QStringList{"--pile"} << false << false << false;
        QTest::newRow("wrong start byte") << QStringList{"--bad-start"} << true << true << false;
        QTest::newRow("high byte of 128 or more") << QStringList{"--high-byte"} << true << true << false;
        QTest::newRow("all at once") << QStringList{"--garbage", "--split", "--pile", "--bad-start", "--high-byte"}
                                     << true << true << true;
    }
    void damagedFrames()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, dropsExpected);
        QFETCH(bool, dropsPossible);
        QFETCH(bool, strayFramesPossible);
        Station s;
        QVERIFY(s.open(faults + QStringList{"--rate", "4", "--fault-rate", "0.3"}));
        QVERIFY(s.start());
        const qint64 droppedBefore = s.w->link().droppedFrames();
        QVERIFY(waitUntil([&] { return s.rows() >= 100 && (!dropsExpected || s.dropped() >= 90); }));
        // Frames the line cost during the test are told, counted from the test's first sample: at least
        // those lost since it was seen sampling, never those lost before it started.
        if (const qint64 lost = s.w->link().droppedFrames() - droppedBefore; lost > 0) {
            const qint64 shown = s.dropsShown().value_or(-1);
            QVERIFY2(shown >= lost && shown <= s.w->link().droppedFrames() - s.droppedBeforeStart, qPrintable(QString::number(shown)));
        } else {
            QVERIFY(!s.dropsShown());
        }

        const std::vector<SampleRow> kept = s.checkRows(strayFramesPossible);
        if (QTest::currentTestFailed())
            return;
        qInfo("%d rows, %lld bytes dropped", s.rows(), s.dropped());
        QCOMPARE(s.tap.rejected, 0);
        QCOMPARE(s.tap.oversized, 0);
        if (!dropsPossible)
            QCOMPARE(s.dropped(), 0);
        QVERIFY(s.w->link().isOpen());
        QCOMPARE(s.told(), QStringList());

        QVERIFY(s.stop());
        QVERIFY(s.rowsKept(kept));
        // Commands go out undisturbed by what comes in.
        const QStringList commands{"24, 21, 79, 0, 0", "30, 170, 0, 0, 0", "27, 170, 0, 0, 0", "30, 85, 0, 0, 0", "27, 85, 0, 0, 0"};
        waitUntil([&] { return s.sim.log().size() >= commands.size(); });
        QCOMPARE(s.sim.log(), commands);
    }

    // A start byte inside every frame: displacement 1 in the band 0x1B00-0x1BFF (12.7 mm reads 0x1B17) and
    // displacement 2's low byte 27. A share of the frames has its rest 100 or 500 ms late, and the program
    // stalls 200 ms about once a second, so reads begin anywhere. No row may be made of bytes of two
    // frames (each would differ from the one steady row); frames the line cost are counted and shown.
    void startBytesInsideTheData_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<bool>("strayFramesPossible");
        QTest::newRow("rests 100 ms late") << QStringList{"--late-rest", "100"} << false;
        QTest::newRow("rests 500 ms late") << QStringList{"--late-rest", "500"} << false;
        QTest::newRow("rests late, garbage between frames") << QStringList{"--late-rest", "100", "--garbage"} << true;
        QTest::newRow("garbage, frames piled") << QStringList{"--garbage", "--pile"} << true;
        QTest::newRow("everything") << QStringList{"--late-rest", "100", "--garbage", "--pile", "--split", "--bad-start"} << true;
    }
    void startBytesInsideTheData()
    {
        QFETCH(QStringList, faults);
        QFETCH(bool, strayFramesPossible);
        Station s;
        QVERIFY(s.open(faults + QStringList{"--rest1", "12.7", "--rest2", "1.9246", "--rate", "1", "--fault-rate", "0.1"}));
        QVERIFY(s.start());
        const qint64 droppedBefore = s.w->link().droppedFrames();
        QTimer stall;
        QObject::connect(&stall, &QTimer::timeout, [] { QThread::msleep(200); }); // the window's thread is busy
        stall.start(1000);
        QVERIFY(waitUntil([&] { return s.rows() >= 400; }, 120000));
        stall.stop();

        // The frames do hold 27 in their data: displacement 1's high byte, displacement 2's low byte.
        const QByteArray &first = s.tap.rowFrames.front();
        QVERIFY2(first[1] == 27 && first[4] == 27, first.toHex(' ').constData());
        s.checkRows(strayFramesPossible);
        if (QTest::currentTestFailed())
            return;
        // Junk that forms a frame by every rule is possible with garbage; a row of the steady frame's
        // readings outside the sensors' span is not.
        for (const SampleRow &row : std::vector<SampleRow>(s.record().samples.begin(), s.record().samples.begin() + s.rows()))
            for (const float t : {row[2], row[3]})
                QVERIFY2(t >= -50.0f && t <= 200.0f, qPrintable(rowText(row)));
        const qint64 lost = s.w->link().droppedFrames() - droppedBefore;
        qInfo("%d rows, %lld frames dropped, %lld bytes", s.rows(), lost, s.dropped());
        if (lost > 0) {
            const qint64 shown = s.dropsShown().value_or(-1);
            QVERIFY2(shown >= lost && shown <= s.w->link().droppedFrames() - s.droppedBeforeStart, qPrintable(QString::number(shown)));
        }
        QCOMPARE(s.told(), QStringList());
        QVERIFY(s.stop());
    }

    // The controller's end driven read by read, as a real line can deliver it: a stray byte, garbage or a
    // frame start left waiting in front of the frames. Every frame sent gives its row and every row is that
    // frame's. Before, one stray byte read nine bytes at a time cost every frame behind it.
    void everyFrameBehindStrayBytesGivesItsRow_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads"); // one read each; an empty one is a silence
        QTest::addColumn<int>("framesSent");
        const QByteArray f = kMisleadingFrame;
        const QByteArray stray("\x41");
        const QByteArray garbage = testui::bytes({0xF0, 0x01, 0x99, 0x80});
        const QByteArray otherStart = encodeFrame({5000, 5000, 100, 100}).left(4);
        auto cut = [](const QByteArray &line, int n) {
            QList<QByteArray> reads;
            for (qsizetype i = 0; i < line.size(); i += n)
                reads << line.mid(i, n);
            return reads;
        };
        QTest::newRow("stray byte, byte by byte") << cut(stray + f.repeated(8), 1) << 8;
        QTest::newRow("stray byte, reads of nine") << cut(stray + f.repeated(8), 9) << 8;
        QTest::newRow("stray byte, reads of five") << cut(stray + f.repeated(8), 5) << 8;
        QList<QByteArray> withGarbage;
        for (int i = 0; i < 8; ++i)
            withGarbage << f << (i % 3 == 2 ? garbage.repeated(3) : garbage);
        QTest::newRow("garbage between frames") << withGarbage << 8;
        QList<QByteArray> withSilences;
        for (int i = 0; i < 8; ++i)
            withSilences << f << (i % 2 ? otherStart : otherStart.left(1)) << QByteArray();
        QTest::newRow("frame start left waiting") << withSilences << 8;
    }
    void everyFrameBehindStrayBytesGivesItsRow()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(int, framesSent);
        World world;
        writeFile(world.settingsFile(), kBothSecondChannels);
        Form1 w;
        w.show();
        w.record().testMinutes = 999;
        SerialLink &link = w.link();
        qint64 read = 0, handedOn = 0;
        QObject::connect(&link, &SerialLink::blockReceived, &w, [&](const QByteArray &b) { handedOn += b.size(); });
        // Each read is written when the link has taken the one before: every byte handed on, dropped or waiting.
        auto deliver = [&](const QByteArray &bytes) {
            read += bytes.size();
            return world.peer.write(bytes) && waitUntil([&] { return handedOn + link.droppedBytes() + link.waitingBytes() == read; });
        };
        for (int i = 0; i < 3; ++i)
            QVERIFY(deliver(kMisleadingFrame)); // idle frames, as before any test
        selectOption(w.findChild<QRadioButton *>(QStringLiteral("Option7")));
        QVERIFY(waitUntil([&] { return w.record().testRunning != 0; }));

        for (const QByteArray &r : reads) {
            if (r.isEmpty()) {
                runEventLoop(100); // many frame times of silence
                continue;
            }
            QVERIFY(deliver(r));
        }
        const RutRecord &rec = w.record();
        waitUntil([&] { return rec.sampleIndex >= float(framesSent); }); // the last frame waits for what follows it
        QCOMPARE(rec.sampleIndex, float(framesSent));
        QVERIFY2(std::abs(rec.samples[0][2] - 60.0f) < 0.1f, qPrintable(rowText(rec.samples[0])));
        for (int i = 1; i < framesSent; ++i)
            for (int c = 0; c < 4; ++c)
                QVERIFY2(rec.samples[size_t(i)][size_t(c)] == rec.samples[0][size_t(c)],
                         qPrintable(QStringLiteral("row %1: %2").arg(i).arg(rowText(rec.samples[size_t(i)]))));
    }

    // Numbered frames through a real pty, each once: piled several to a read, their rests read late or sent
    // late, a stray 27 before or after one. Every frame sent is stored exactly once, in order, none is made
    // up of bytes from two, and only the stray bytes are dropped. (Two stray 27s in a row next to frames
    // like these can read as a frame in step either way; no rule can tell which bytes were sent as one.)
    void everyFrameSentIsStoredOnce_data()
    {
        QTest::addColumn<Line>("line");
        QTest::addColumn<int>("framesSent");
        constexpr int kFrames = 48;
        const QByteArray s27(1, 27);
        auto run = [&](const std::function<void(Line &, const QByteArray &, int)> &shape) {
            Line line;
            for (int n = 0; n < kFrames; ++n)
                shape(line, countedFrame(n), n);
            return line;
        };
        QTest::newRow("piles") << run([](Line &l, const QByteArray &f, int n) {
            l << Piece{f, n % 4 == 3 ? How::Read : How::Pile}; // four frames in one read
        }) << kFrames;
        QTest::newRow("piles read late") << run([](Line &l, const QByteArray &f, int n) {
            l << Piece{f, n % 3 == 2 ? How::Late : How::Pile};
        }) << kFrames;
        QTest::newRow("rests read late") << run([](Line &l, const QByteArray &f, int n) {
            const int cut = 1 + n % 8;
            l << Piece{f.left(cut)} << Piece{f.mid(cut), How::Late} << Piece{{}, How::Silence};
        }) << kFrames;
        QTest::newRow("rests sent late") << run([](Line &l, const QByteArray &f, int n) {
            const int cut = 1 + n % 8;
            l << Piece{f.left(cut)} << Piece{{}, How::Silence} << Piece{f.mid(cut)};
        }) << kFrames;
        QTest::newRow("rests read late with the next frames") << run([](Line &l, const QByteArray &f, int n) {
            // 4 bytes, then the rest and the next frame's first 4 bytes in one late read
            if (n == 0)
                l << Piece{f.left(4)};
            l << Piece{f.mid(4), How::Pile};
            l << Piece{n + 1 < kFrames ? countedFrame(n + 1).left(4) : QByteArray(), How::Late};
        }) << kFrames;
        QTest::newRow("stray 27s") << run([&](Line &l, const QByteArray &f, int n) {
            switch (n % 10) {
            case 1: l << Piece{s27 + f}; break;                                   // in the write before the frame
            case 3: l << Piece{f + s27}; break;                                   // in the write after it
            case 5: l << Piece{s27} << Piece{f}; break;                           // in a write of its own before
            case 7: l << Piece{s27 + f.left(8)} << Piece{f.mid(8), How::Late}; break; // the last byte read apart
            case 8: l << Piece{s27 + f.left(4)} << Piece{{}, How::Silence} << Piece{f.mid(4)}; break;
            case 9: l << Piece{f} << Piece{s27, How::Pile}; break;                // after, read with the next
            default: l << Piece{f}; break;
            }
        }) << kFrames;
        QTest::newRow("everything at once") << run([&](Line &l, const QByteArray &f, int n) {
            switch (n % 5) {
            case 0: l << Piece{s27 + f.left(4)} << Piece{f.mid(4), How::Late}; break;
            case 1: l << Piece{f, How::Pile}; break;
            case 2: l << Piece{f + s27, How::Pile}; break;
            case 3: l << Piece{f.left(5), How::Late} << Piece{f.mid(5)}; break;
            default: l << Piece{f.left(2)} << Piece{{}, How::Silence} << Piece{f.mid(2), How::Late}; break;
            }
        }) << kFrames;
    }
    void everyFrameSentIsStoredOnce()
    {
        QFETCH(Line, line);
        QFETCH(int, framesSent);
        qint64 strayBytes = -qint64(framesSent) * InstrumentFrame::kSize;
        for (const Piece &p : line)
            strayBytes += p.bytes.size();
        World world;
        writeFile(world.settingsFile(), kBothSecondChannels);
        Form1 w;
        w.show();
        w.record().testMinutes = 999;
        SerialLink &link = w.link();
        qint64 written = 0, handedOn = 0;
        QObject::connect(&link, &SerialLink::blockReceived, &w, [&](const QByteArray &b) { handedOn += b.size(); });
        // Runs events only until the link has read everything written, so that a piece written next is in the
        // port before any timer of the link can run.
        auto readByTheLink = [&] {
            QDeadlineTimer deadline(kWaitMs);
            while (handedOn + link.droppedBytes() + link.waitingBytes() != written && !deadline.hasExpired())
                QCoreApplication::processEvents();
            return handedOn + link.droppedBytes() + link.waitingBytes() == written;
        };
        auto write = [&](const QByteArray &bytes) {
            written += bytes.size();
            return world.peer.write(bytes);
        };
        // Idle frames, as before any test. The first has no frame before it to compare with, and its 27s may
        // begin a frame still to come: it waits for the next one, which tells.
        for (int i = 0; i < 3; ++i)
            QVERIFY(write(countedFrame(0)) && readByTheLink());
        selectOption(w.findChild<QRadioButton *>(QStringLiteral("Option7")));
        QVERIFY(waitUntil([&] { return w.record().testRunning != 0; }));
        const qint64 droppedBefore = link.droppedBytes();

        for (const Piece &p : line) {
            switch (p.how) {
            case How::Read:
                QVERIFY(write(p.bytes) && readByTheLink());
                break;
            case How::Pile:
                QVERIFY(write(p.bytes));
                break;
            case How::Late:
                QVERIFY(write(p.bytes));
                QThread::msleep(80); // the program is busy; the bytes wait in the port
                break;
            case How::Silence:
                QVERIFY(readByTheLink());
                runEventLoop(100);
                break;
            }
        }
        QVERIFY(readByTheLink());
        // The controller goes on sending: a last frame whose 27 may begin a frame still to come waits for
        // the next one. That one is not counted; it may give a row or wait in its turn.
        runEventLoop(100);
        QVERIFY(write(countedFrame(framesSent)) && readByTheLink());
        const RutRecord &rec = w.record();
        waitUntil([&] { return rec.sampleIndex >= float(framesSent); });
        const bool nextStored = rec.sampleIndex > float(framesSent);
        QList<int> stored;
        for (int i = 0; i < std::min(int(rec.sampleIndex), framesSent); ++i) {
            const SampleRow &row = rec.samples[size_t(i)];
            stored << countOf(row);
            // No row from bytes of two frames: the readings that every frame shares are the same in all.
            for (int c : {0, 1, 2})
                QVERIFY2(row[size_t(c)] == rec.samples[0][size_t(c)], qPrintable(QStringLiteral("row %1: %2").arg(i).arg(rowText(row))));
        }
        QList<int> sent;
        for (int n = 0; n < framesSent; ++n)
            sent << n;
        QCOMPARE(stored, sent);
        const qint64 nextWaiting = nextStored ? 0 : InstrumentFrame::kSize;
        QCOMPARE(link.droppedBytes() - droppedBefore + link.waitingBytes() - nextWaiting, strayBytes);
    }

    // The controller falls silent for a while in the middle of a test and then carries on: a quiet line is
    // not a lost one.
    void silentLine()
    {
        Station s;
        // Silent after about 3.5 s, when sampling has long begun, for 100 s of test time (2 s).
        QVERIFY(s.open({"--pause-after", "350", "--pause-for", "100"}));
        QVERIFY(s.start());
        // Column 5 shows the silence as a jump of the test clock between two rows; a third of it is plenty to
        // tell it from the second or so between rows otherwise, even when the clock lags on a busy machine.
        auto gapRow = [&]() -> int {
            for (int i = 1; i < s.rows(); ++i)
                if (s.record().samples[size_t(i)][5] - s.record().samples[size_t(i - 1)][5] >= 30.0f)
                    return i;
            return -1;
        };
        QVERIFY(waitUntil([&] { return gapRow() > 0 && s.rows() >= gapRow() + 50; }));
        s.checkRows(false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(s.w->link().isOpen());
        QCOMPARE(s.told(), QStringList());
        QVERIFY(s.stop());
    }

    // The adapter is pulled while a test runs and nothing comes back: the rows so far stay, the operator is
    // told once however long the line stays dead, and the test can be stopped and saved.
    void lineLostDuringATest_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("clean line") << QStringList{};
        QTest::newRow("frames piled into one read") << QStringList{"--pile"};
        QTest::newRow("after a silence") << QStringList{"--pause-after", "300", "--pause-for", "25"};
        QTest::newRow("damaged line") << QStringList{"--garbage", "--split", "--bad-start", "--high-byte", "--fault-rate", "0.3"};
    }
    void lineLostDuringATest()
    {
        QFETCH(QStringList, faults);
        Station s;
        // 4 s at 100 frames a second: start-up and settling take well under that, even on a slow build.
        QVERIFY(s.open(faults + QStringList{"--hangup-after", "400"}));
        QVERIFY(s.start());
        QVERIFY(waitUntil([&] { return !s.w->link().isOpen(); }));
        QVERIFY2(s.rows() > 0, "the line went before sampling began");
        const int lostAt = s.rows();
        QVERIFY(s.sim.ended());
        QCOMPARE(s.sim.process.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(s.linkPath)); // the device name is gone

        // Many tries to reopen the vanished device later: still one message, nothing new, nothing lost.
        const std::vector<SampleRow> kept = s.checkRows(faults.contains(QStringLiteral("--garbage")));
        if (QTest::currentTestFailed())
            return;
        runEventLoop(1000);
        QCOMPARE(s.rows(), lostAt);
        QCOMPARE(s.record().sampleIndex, float(lostAt));
        QVERIFY(s.rowsKept(kept));
        QVERIFY(s.record().testRunning);
        QVERIFY(!s.w->link().isOpen());
        QCOMPARE(s.told().size(), 1);
        const QString lostMessage = s.told().first();

        // The rows so far can be written while the test still runs.
        const QString running = s.world.driveC.filePath(QStringLiteral("running.txt"));
        QString error;
        QVERIFY2(s.w->saveDataFile(running, &error), qPrintable(error));
        const auto runningFile = readDataFile(running, &error);
        QVERIFY2(runningFile, qPrintable(error));
        QVERIFY(std::equal(kept.begin(), kept.end(), runningFile->rows.begin()));

        closeMessages();
        QVERIFY(s.stop());
        QVERIFY(s.rowsKept(kept));
        QVERIFY(s.get<QRadioButton>("Option7")->isEnabled());
        QVERIFY(s.get<QRadioButton>("Option8")->isChecked());
        QVERIFY(s.get<QMenu>("file")->menuAction()->isEnabled());
        const auto saved = s.saveThroughTheDialog(QStringLiteral("after-loss"));
        QVERIFY(saved);
        QCOMPARE(saved->rows.front(), kept.front());
        QCOMPARE(s.told(), QStringList{lostMessage});
    }

    // The adapter comes back under the same name: the link reopens by itself, the controller gets the
    // set-point again, and the running test goes on adding rows after the ones it had.
    void lineComesBack()
    {
        Station s;
        QVERIFY(s.open({"--hangup-after", "400"}));
        QVERIFY(s.start());
        QVERIFY(waitUntil([&] { return !s.w->link().isOpen(); }));
        QVERIFY(s.sim.ended());
        const int lostAt = s.rows();
        QVERIFY2(lostAt > 0, "the line went before sampling began");
        const std::vector<SampleRow> kept = s.checkRows(false);
        if (QTest::currentTestFailed())
            return;
        runEventLoop(200);
        QVERIFY(!s.w->link().isOpen());
        QCOMPARE(s.told().size(), 1);

        Simulator again(s.linkPath);
        QVERIFY(again.start(kSteadyPlant));
        QVERIFY(waitUntil([&] { return s.w->link().isOpen(); }));
        const QByteArray setPoint = cmd::setPoint(s.record().testTemperature, s.record().tempZeroCorr);
        QStringList setPointLine;
        for (const char b : setPoint)
            setPointLine << QString::number(uchar(b));
        waitUntil([&] { return !again.log().isEmpty(); });
        QCOMPARE(again.log(), QStringList{setPointLine.join(QStringLiteral(", "))});
        QVERIFY(waitUntil([&] { return s.rows() >= lostAt + 50; }));

        s.checkRows(false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(s.rowsKept(kept));
        const QStringList told = s.told();
        QCOMPARE(told.size(), 2); // lost once, back once
        QVERIFY(told[1] != told[0]);

        closeMessages();
        QVERIFY(s.stop());
        waitUntil([&] { return again.log().size() >= 3; });
        QCOMPARE(again.log().mid(1), QStringList({"30, 85, 0, 0, 0", "27, 85, 0, 0, 0"}));
        QVERIFY(s.rowsKept(kept));
    }
};

QTEST_MAIN(TestLineFaults)
#include "tst_line_faults.moc"
