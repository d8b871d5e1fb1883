// A test fed at the line's limit until the sample table is full: 9600 baud carries at most 106 frames a
// second, so 20001 rows fill in about 189 s of test time, long before any sensible working time ends. The
// test must then end on row 20000 as if its time had come, and the idle frames that keep arriving
// afterwards must not make the program grow.
#include "app/form1.h"
#include "core/instrument.h"
#include "core/numbers.h"
#include "support/form1_fixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <memory>

using namespace fixture;

namespace {

constexpr int kFramesPerSecond = 106; // 9600 baud, 10 bits a byte, 9 bytes a frame
constexpr int kRows = RutRecord::kRows;
constexpr int kWaitMs = 30000;        // per frame; generous, the machine may be busy

// AddressSanitizer holds freed memory back in quarantine, so the resident size grows with every allocation
// made and freed; there the growth check says nothing (its leak checker covers lost memory instead).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

int16_t dispReading(double mm) { return int16_t(std::lround(mm / 30.0 * 16383.0)); }
int16_t tempReading(double celsius) { return int16_t(std::lround(celsius * 16.38 + 4472)); }

// The rut of frame k: 1.5 mm at rest, then one count deeper every eighth frame (about 4.6 mm at the end),
// small steps that the jump filter lets through; channel 2 half as deep.
InstrumentFrame rutFrame(int k)
{
    return {int16_t(dispReading(1.5) + k / 8), int16_t(dispReading(2.0) + k / 16), tempReading(60.0), tempReading(59.8)};
}

void selectOption(QRadioButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

long residentKilobytes()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The main window on a private world with no temperature corrections and both second channels present.
// Every frame the link hands on is counted, so the feeder can wait until the program has taken a frame:
// one frame per read, as on a real line where the program is far faster than 106 frames a second. A frame
// with nothing behind it waits a frame's time on the line for what follows; on a line at full rate the
// next frame's start byte follows at once, so the feeder writes it as soon as the link has read a frame.
struct Station {
    World world;
    testui::MessageWatch messages;
    std::unique_ptr<Form1> w;
    int blocks = 0;

    Station()
    {
        writeFile(world.settingsFile(), "[Record]\r\nvalue=1\r\nvalue1=1\r\nvalue2=2\r\nvalue3=0\r\nvalue4=0\r\nvalue5=1 \r\n");
        w = std::make_unique<Form1>();
        w->show();
        QObject::connect(&w->link(), &SerialLink::blockReceived, w.get(), [this](const QByteArray &) { ++blocks; });
        world.peer.readAtLeast(5); // the start-up set-point
    }

    RutRecord &record() { return w->record(); }
    template <typename T> T *get(const char *name) { return w->findChild<T *>(QString::fromLatin1(name)); }

    // Writes one frame and returns once the link has handed on every frame before it and read this one
    // (false if it never did).
    bool feed(const InstrumentFrame &frame)
    {
        if (!world.peer.write(encodeFrame(frame)))
            return false;
        ++written;
        QDeadlineTimer deadline(kWaitMs);
        while (!taken(written - 1) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return taken(written - 1);
    }
    // Waits until the link has handed on every frame written.
    bool settle()
    {
        QDeadlineTimer deadline(kWaitMs);
        while (blocks < written && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return blocks == written;
    }
    bool taken(int frames) const
    {
        return blocks >= written || (blocks >= frames && w->link().waitingBytes() == InstrumentFrame::kSize);
    }
    int written = 0;
};

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void fullTableEndsTheTest_data()
    {
        QTest::addColumn<float>("workingMinutes");
        QTest::addColumn<bool>("t1Reached");
        // The program's timers and the feeder's pace: at scale s, 106 frames a test second ask for 106 s
        // frames a second of wall time. When a busy machine cannot keep that pace, the rows span more test
        // seconds than at the line's rate; that is harmless as long as the working time is still far off.
        QTest::addColumn<QByteArray>("timeScale");
        // 999 minutes: t1 (working time - 15 min) never comes, so t1 and t2 fall on the last row.
        QTest::newRow("999 minutes, no t1") << 999.0f << false << QByteArray("30");
        // 16 minutes: t1 comes at 60 s of test time and the end at 960 s, which a table filled at the line's
        // rate reaches after 189 s; even at a fifth of the pace asked for it still fills first.
        QTest::newRow("16 minutes, t1 at 60 s") << 16.0f << true << QByteArray("10");
    }
    void fullTableEndsTheTest()
    {
        QFETCH(float, workingMinutes);
        QFETCH(bool, t1Reached);
        QFETCH(QByteArray, timeScale);
        qputenv("RUTLAB_TIME_SCALE", timeScale);
        Station s;
        RutRecord &r = s.record();
        r.testMinutes = workingMinutes;
        QVERIFY(s.feed(rutFrame(0)) && s.settle()); // the zero of the test
        selectOption(s.get<QRadioButton>("Option7"));
        QTRY_VERIFY_WITH_TIMEOUT(r.testRunning, kWaitMs);
        QCOMPARE(s.world.peer.readAll(0), bytes({30, 170, 0, 0, 0, 27, 170, 0, 0, 0}));

        // At most 106 frames in each second of the test clock; when the feeder falls behind the clock it
        // catches up at once, so the rate never passes the line's limit.
        int fed = 0;
        QElapsedTimer wall;
        wall.start();
        while (fed < kRows) {
            if (fed >= kFramesPerSecond * (int(r.elapsedSeconds) + 1)) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // the next clock tick
                continue;
            }
            QVERIFY2(s.feed(rutFrame(fed)), qPrintable(QStringLiteral("frame %1 was never taken").arg(fed)));
            ++fed;
        }
        QVERIFY(s.settle());
        qInfo("%d frames in %lld ms, %g s of test time", fed, wall.elapsed(), double(r.elapsedSeconds));

        // The frame that filled row 20000 ended the test: no frame was refused and none went further.
        QCOMPARE(int(r.testRunning), 0);
        QCOMPARE(fed, kRows);
        QCOMPARE(r.sampleIndex, float(kRows - 1));
        QVERIFY2(r.elapsedSeconds < workingMinutes * 60.0f, "the working time ended the test, not the full table");
        QCOMPARE(s.world.peer.readAll(50), bytes({30, 85, 0, 0, 0, 27, 85, 0, 0, 0}));
        QCOMPARE(s.messages.shown.size(), 1);
        QVERIFY2(s.messages.shown.first().contains(QStringLiteral("20001")), qPrintable(s.messages.shown.first()));
        QVERIFY(findMessage(s.messages.shown.first())); // still on screen for the operator

        // Every row holds its own frame: own index, a clock that never runs back, a rut that never falls.
        for (int i = 0; i < kRows; ++i) {
            const SampleRow &row = r.samples[size_t(i)];
            QCOMPARE(row[4], float(i));
            if (i > 0) {
                QVERIFY(row[5] >= r.samples[size_t(i - 1)][5]);
                QVERIFY(row[0] >= r.samples[size_t(i - 1)][0]);
            }
            QCOMPARE(r.disp1Series[size_t(i)], row[0]);
            QCOMPARE(r.disp2Series[size_t(i)], row[1]);
            QCOMPARE(r.temp1Series[size_t(i)], row[2]);
        }
        QVERIFY(r.samples[kRows - 1][0] > 4.0f); // the last frame's rut, not an early one
        QCOMPARE(r.samples[kRows - 1][2], num::roundTo(float(tempReading(60.0) - 4472) / 16.38f, 3));

        // The results take row 20000 as t2.
        QCOMPARE(r.lastSampleIndex, float(kRows - 1));
        QCOMPARE(r.indexT2, float(kRows - 1));
        QCOMPARE(r.disp1AtT2, r.samples[kRows - 1][0]);
        QCOMPARE(r.disp2AtT2, r.samples[kRows - 1][1]);
        auto *text8 = s.get<QLineEdit>("Text8");
        if (t1Reached) {
            const int k1 = rowIndex(r.indexT1);
            QVERIFY(k1 > 0 && k1 < kRows - 1);
            QVERIFY(r.samples[size_t(k1)][5] >= 60.0f && r.samples[size_t(k1 - 1)][5] < 60.0f);
            QCOMPARE(r.disp1AtT1, r.samples[size_t(k1)][0]);
            const float deform = num::roundTo(r.disp1AtT2 - r.disp1AtT1, 3);
            QCOMPARE(text8->text(), num::text(num::roundTo(630.0f / deform, 3)));
        } else {
            QCOMPARE(r.indexT1, float(kRows - 1));
            QCOMPARE(r.disp1AtT1, r.disp1AtT2);
            QCOMPARE(text8->text(), QString()); // no growth between t1 and t2 claims no stability
        }
        // Idle again, the finished test kept.
        QVERIFY(s.get<QRadioButton>("Option8")->isChecked());
        QVERIFY(s.get<QRadioButton>("Option7")->isEnabled());
        QVERIFY(!s.get<QTimer>("Timer2")->isActive());
        QVERIFY(s.get<QMenu>("comset")->menuAction()->isEnabled());

        // Frames keep coming after the end. They are idle frames: no row, no command, no second message,
        // and no memory kept per frame. A first stretch lets the allocator settle.
        const std::vector<SampleRow> rows = r.samples;
        wall.restart();
        for (int k = 0; k < 2000; ++k)
            QVERIFY(s.feed(rutFrame(kRows + k)));
        const long before = residentKilobytes();
        constexpr int kMore = 40000;
        for (int k = 0; k < kMore; ++k)
            QVERIFY(s.feed(rutFrame(kRows + 2000 + k)));
        QVERIFY(s.settle());
        const long after = residentKilobytes();
        qInfo("resident %ld kB before, %ld kB after %d more frames in %lld ms", before, after, kMore, wall.restart());
        QVERIFY(before > 0);
        if (!kResidentSizeMeaningful)
            qInfo("built with AddressSanitizer: resident size not compared");
        // 1.5 MB over 40000 frames: anything kept per frame from about 40 bytes up shows (one leaked copy of
        // a frame is more), while the resident size otherwise moves by a few pages.
        QVERIFY2(!kResidentSizeMeaningful || after - before < 1536, qPrintable(QStringLiteral("%1 kB more").arg(after - before)));

        QCOMPARE(r.sampleIndex, float(kRows - 1));
        QCOMPARE(int(r.testRunning), 0);
        QVERIFY(r.samples == rows);
        QCOMPARE(int(r.samples.size()), kRows);
        for (const auto *series : {&r.disp1Series, &r.disp2Series, &r.temp1Series, &r.temp2Series})
            QCOMPARE(int(series->size()), kRows);
        QCOMPARE(s.world.peer.readAll(50), QByteArray());
        QCOMPARE(s.messages.shown.size(), 1);
    }
};

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
