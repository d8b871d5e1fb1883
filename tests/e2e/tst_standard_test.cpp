// A standard 60-minute test against the controller simulator on a pseudo-terminal, at an accelerated time
// scale: the commands of the start and of the natural end, the settling before sampling, and the dynamic
// stability recomputed from the rows the program stored.
#include "app/form1.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "e2e/sim_world.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

using namespace e2e;

namespace {

// The first stored row whose elapsed seconds reach the threshold; -1 if none of rows 0..last does.
int firstRowAtOrAfter(const RutRecord &r, int last, float seconds)
{
    for (int k = 0; k <= last; ++k)
        if (r.samples[size_t(k)][5] >= seconds)
            return k;
    return -1;
}

// What a box shows for one channel: 630 / (d2 - d1) with the difference rounded to 3 decimals (a shrinking
// rut counts as none), itself rounded to 3 decimals; empty when the rut did not grow.
QString expectedStability(float d1, float d2)
{
    const float deform = num::roundTo(std::max(0.0f, d2 - d1), 3);
    return deform == 0.0f ? QString() : num::text(num::roundTo(630.0f / deform, 3));
}

} // namespace

class TestStandardTest : public QObject {
    Q_OBJECT
private slots:
    void standardTestAgainstTheSimulator();
};

void TestStandardTest::standardTestAgainstTheSimulator()
{
    Simulator sim(kRate);
    QVERIFY2(!sim.pty().isEmpty(), "the simulator did not report its pseudo-terminal");
    DemoWorld world(sim.pty()); // the demo settings: COM2, both second channels, no corrections
    QVERIFY(world.isValid());

    Form1 w;
    w.show();
    RutRecord &r = w.record();
    auto text = [&w](const char *name) { return w.findChild<QLineEdit *>(QString::fromLatin1(name))->text(); };
    auto *option2 = w.findChild<QRadioButton *>(QStringLiteral("Option2"));
    auto *option7 = w.findChild<QRadioButton *>(QStringLiteral("Option7"));
    auto *option8 = w.findChild<QRadioButton *>(QStringLiteral("Option8"));
    auto *timer5 = w.findChild<QTimer *>(QStringLiteral("Timer5"));

    const QString setPoint = command({24, 21, 79, 0, 0});
    QTRY_COMPARE_WITH_TIMEOUT(sim.commands(), QStringList{setPoint}, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!text("Text3").isEmpty(), 10000); // idle frames arrive
    QVERIFY(option2->isChecked());                              // temperature control off

    // Every block the link hands on after the start; while settling it must leave the rows alone.
    const SampleRow untouched{-1, -1, -1, -1, -1, -1};
    r.samples[0] = untouched;
    bool started = false;
    int settlingFrames = 0;
    int settlingRowWrites = 0;
    float firstSampleClock = -1; // the test clock when the first running frame was taken
    connect(&w.link(), &SerialLink::blockReceived, &w, [&](const QByteArray &) {
        if (!started)
            return;
        if (r.testRunning) {
            if (firstSampleClock < 0 && r.sampleIndex == 1.0f)
                firstSampleClock = r.elapsedSeconds;
            return;
        }
        ++settlingFrames;
        if (r.samples[0] != untouched || r.sampleIndex != 0.0f)
            ++settlingRowWrites;
    });

    QElapsedTimer settling;
    settling.start();
    started = true;
    clickOption(option7);
    QVERIFY(timer5->isActive());
    QCOMPARE(timer5->interval(), paths::scaledInterval(10000));
    QCOMPARE(int(r.testRunning), 0);

    QTRY_VERIFY_WITH_TIMEOUT(r.testRunning, 30000);
    const qint64 settledMs = settling.elapsed();
    // Timers may fire up to 5 % early; a start that skipped the settling would come far sooner.
    QVERIFY2(settledMs >= qint64(0.9 * 10000 / kTimeScale), qPrintable(QString::number(settledMs)));
    QVERIFY2(settlingFrames > 0, "no idle frame arrived while settling");
    QCOMPARE(settlingRowWrites, 0);
    QCOMPARE(sim.commands(), (QStringList{setPoint, command({30, 170, 0, 0, 0}), command({27, 170, 0, 0, 0})}));

    QTRY_VERIFY_WITH_TIMEOUT(!r.testRunning, kTestWaitMs);
    QVERIFY(option8->isChecked());
    QVERIFY(option2->isChecked());
    const QStringList afterEnd{setPoint, command({30, 170, 0, 0, 0}), command({27, 170, 0, 0, 0}),
                               command({30, 85, 0, 0, 0}), command({27, 85, 0, 0, 0})};
    QTRY_COMPARE_WITH_TIMEOUT(sim.commands(), afterEnd, 10000);

    // The rows: numbered in order, time never going back, the last the first at 3600 s.
    const int last = int(r.lastSampleIndex);
    QVERIFY2(last > 10, qPrintable(QString::number(last)));
    QCOMPARE(r.sampleIndex, float(last));
    // Row 0 is the first frame after the settling, stamped with the clock as it then stood: 0 unless a
    // clock tick came first (here one frame arrives per 2 s of test time).
    QCOMPARE(r.samples[0][5], firstSampleClock);
    QVERIFY2(firstSampleClock >= 0 && firstSampleClock <= 5, qPrintable(QString::number(firstSampleClock)));
    for (int k = 0; k <= last; ++k) {
        QCOMPARE(r.samples[size_t(k)][4], float(k));
        if (k > 0)
            QVERIFY2(r.samples[size_t(k)][5] >= r.samples[size_t(k - 1)][5], qPrintable(QString::number(k)));
    }
    const int k2 = firstRowAtOrAfter(r, last, 3600.0f);
    QCOMPARE(k2, last);
    const int k1 = firstRowAtOrAfter(r, last, 2700.0f);
    QVERIFY(k1 > 0 && k1 < k2);

    // The rut grew over the last fifteen minutes, and each box shows 630 / (d2 - d1) of those rows.
    const SampleRow &row1 = r.samples[size_t(k1)];
    const SampleRow &row2 = r.samples[size_t(k2)];
    QVERIFY2(row2[0] > row1[0] && row2[1] > row1[1], "the simulated rut did not grow");
    QCOMPARE(text("Text8"), expectedStability(row1[0], row2[0]));
    QCOMPARE(text("Text10"), expectedStability(row1[1], row2[1]));
    QVERIFY(!text("Text8").isEmpty() && !text("Text10").isEmpty());

    // Idle again: no further command until the operator leaves, then exactly the shutdown. The finished
    // test is not saved, so the exit asks first; nothing goes out until the operator answers.
    QTest::qWait(200);
    QCOMPARE(sim.commands(), afterEnd);
    w.exitProgram();
    QPushButton *discard = nullptr;
    QTRY_VERIFY((discard = w.findChild<QPushButton *>(QStringLiteral("exitDiscard"))) && discard->isVisible());
    QTest::qWait(200);
    QCOMPARE(sim.commands(), afterEnd);
    discard->click();
    QTRY_COMPARE_WITH_TIMEOUT(sim.commands(), afterEnd + QStringList{command({32, 85, 0, 0, 0})}, 10000);
}

QTEST_MAIN(TestStandardTest)
#include "tst_standard_test.moc"
