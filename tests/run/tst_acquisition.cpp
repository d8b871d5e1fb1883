/*
 * Feeds hand-made frames to onFrame and checks what it does to the record and what it returns for
 * the screen. While no test runs, a frame refreshes the readouts and the displacement zeros; once
 * testRunning is set, it stores a row, adds curve segments and may end the test. The zero taken by
 * the last idle frame is what later depths are measured from, so a test that needs real depths
 * sends an idle frame first. Elapsed time is set by the tests themselves, since onFrame only reads
 * it.
 */
#include "core/numbers.h"
#include "run/acquisition.h"

#include <QtTest>

namespace {
// Readings for a depth in mm and a temperature on the default table 0..10 (3 mm per point).
int16_t dispReading(double mm) { return int16_t(std::lround(mm / 3.0 / 10.0 * 16383.0)); }
// Millimetres of a reading on that table, computed independently of the conversion code.
float mm(int16_t reading) { return float(std::nearbyint(reading * 30.0 / 16383.0 * 1000.0) / 1000.0); }
// Inverse of the temperature conversion, rounded to a whole count. 60 and 60.012 both give 5455,
// which converts back to 983/16.38 = 60.012.
int16_t tempReading(double celsius) { return int16_t(std::lround(celsius * 16.38 + 4472)); }

// Point k of both tables holds k, so conversion is linear and the full scale of 16383 counts is 30
// mm.
RutRecord freshRecord()
{
    RutRecord r;
    r.testTemperature = 60;
    r.testMinutes = 60;
    r.chartSpanMinutes = 60;
    for (size_t k = 0; k < 11; ++k)
        r.convTable1[k] = r.convTable2[k] = float(k);
    return r;
}
} // namespace

class TestAcquisition : public QObject {
    Q_OBJECT
private slots:
    void idleFramesRefreshReadoutsAndZero()
    {
        RutRecord r = freshRecord();
        // 15 mm is 8191.5 counts, rounded to 8192, which reads back as 15.001. The temperature
        // readout is coarser than the stored value: 60.012 shows as 60.
        const FrameOutcome o = onFrame(r, {dispReading(15), dispReading(6), tempReading(60.012), tempReading(50)}, {false, false});
        QCOMPARE(*o.text3, QStringLiteral("15.001"));
        QCOMPARE(r.dispZero1, 15.001f);
        QCOMPARE(*o.text1, QStringLiteral("60"));
        // Readouts of channels switched off are absent, not empty, so the caller can leave those
        // fields alone.
        QVERIFY(!o.text2 && !o.text4);
        QVERIFY(o.segments.empty());
        QCOMPARE(r.samples[0][5], 0.0f);

        const FrameOutcome both = onFrame(r, {dispReading(15), dispReading(6), tempReading(60), tempReading(50)}, {true, true});
        QCOMPARE(r.dispZero2, mm(dispReading(6)));
        QCOMPARE(*both.text4, num::text(r.dispZero2));
        QVERIFY(both.text2);
    }

    void runningFrameStoresOneRowAndPlotsThreeCurves()
    {
        RutRecord r = freshRecord();
        onFrame(r, {dispReading(9), dispReading(3), tempReading(60), tempReading(60)}, {true, true}); // zero
        r.testRunning = -1;
        // The pens start at the left end of the time axis, where the first segment of each curve
        // has to begin.
        r.curve1PrevX = r.curve2PrevX = r.tempCurvePrevX = 760;
        r.elapsedSeconds = 0;
        const FrameOutcome o = onFrame(r, {dispReading(9.6), dispReading(3.3), tempReading(60.012), tempReading(59)}, {true, true});
        QCOMPARE(o.segments.size(), size_t(3));
        QCOMPARE(o.segments[1].colour, chart::kGreen);
        // Both readings are rounded to 0.001 mm before the subtraction and the difference is
        // rounded again: 9.601 - 9.000 = 0.601.
        const float depth1 = num::roundTo(mm(dispReading(9.6)) - mm(dispReading(9)), 3);
        QCOMPARE(*o.text3, num::text(depth1));
        QCOMPARE(r.samples[0][0], depth1);
        QCOMPARE(r.disp1Series[0], depth1);
        QCOMPARE(r.samples[0][1], num::roundTo(mm(dispReading(3.3)) - mm(dispReading(3)), 3));
        QCOMPARE(r.samples[0][2], 60.012f);
        QCOMPARE(r.temp1Series[0], 60.012f);
        QCOMPARE(r.samples[0][4], 0.0f);
        QCOMPARE(r.sampleIndex, 1.0f);
        QVERIFY(!o.testEnded);
    }

    // Stored temperatures come from the divisors as doubles; as floats these two rows were one thousandth off.
    void storedTemperaturesUseDoubleConstants_data()
    {
        QTest::addColumn<int>("reading");
        QTest::addColumn<float>("zeroCorr");
        QTest::addColumn<float>("slopeCorr");
        QTest::addColumn<QString>("stored");
        // 809/16.38 is 49.3894994, just below the rounding boundary 49.3895, so the small error of
        // a float divisor is enough to tip it to 49.390.
        QTest::newRow("5281, no corrections") << 5281 << 0.0f << 0.0f << QStringLiteral("49.389");
        QTest::newRow("5346, corrections 2 and 2") << 5346 << 2.0f << 2.0f << QStringLiteral("55.512");
        QTest::newRow("5455, no corrections") << 5455 << 0.0f << 0.0f << QStringLiteral("60.012");
    }

    void storedTemperaturesUseDoubleConstants()
    {
        QFETCH(int, reading);
        QFETCH(float, zeroCorr);
        QFETCH(float, slopeCorr);
        QFETCH(QString, stored);
        RutRecord r = freshRecord();
        r.tempZeroCorr = zeroCorr;
        r.tempSlopeCorr = slopeCorr;
        r.testRunning = -1;
        // The same reading goes to both temperature channels, so the corrections must act alike on
        // columns 2 and 3.
        onFrame(r, {dispReading(1), dispReading(1), int16_t(reading), int16_t(reading)}, {true, true});
        QCOMPARE(num::text(r.samples[0][2]), stored);
        QCOMPARE(num::text(r.samples[0][3]), stored);
    }

    void channelTwoOffLeavesItsColumnAlone()
    {
        RutRecord r = freshRecord();
        r.testRunning = -1;
        // Planted values: any write to the column, even of 0, would replace 7.5 and be noticed.
        r.samples[0][1] = 7.5f;
        r.disp2Series[0] = 7.5f;
        const FrameOutcome o = onFrame(r, {dispReading(1), dispReading(5), tempReading(60), tempReading(61)}, {false, false});
        QCOMPARE(r.samples[0][1], 7.5f);
        QCOMPARE(r.disp2Series[0], 7.5f);
        QVERIFY(!o.text4 && !o.text2);
        QCOMPARE(o.segments.size(), size_t(2));
        // Temperature 2 goes into the row even when its readout is off: 61 degrees is 5471 counts,
        // stored as 999/16.38 = 60.989.
        QCOMPARE(r.samples[0][3], num::roundTo(float(double(tempReading(61) - 4472) / 16.38), 3)); // stored anyway
    }

    void naturalEndAtTheWorkingTime()
    {
        RutRecord r = freshRecord();
        r.testRunning = -1;
        r.sampleIndex = 5;
        // One second short of 60 minutes the frame fills row 5 and moves on to 6; at 3600 s the
        // next fills row 6 and the index stays there.
        r.elapsedSeconds = 3599;
        QVERIFY(!onFrame(r, {0, 0, tempReading(60), 0}, {}).testEnded);
        r.elapsedSeconds = 3600;
        const FrameOutcome o = onFrame(r, {0, 0, tempReading(60), 0}, {});
        QVERIFY(o.testEnded);
        QVERIFY(!o.rowsExhausted);
        QCOMPARE(int(r.testRunning), 0);
        QCOMPARE(r.sampleIndex, 6.0f); // the last sample's own row, not advanced
        QCOMPARE(r.indexT2, 6.0f);
    }

    void lastRowEndsTheTestInsteadOfWritingPastTheTable()
    {
        RutRecord r = freshRecord();
        r.testRunning = -1;
        // The table's last row is 20000. The first frame fills 19999 and the test goes on; the
        // second fills 20000 and must end it, because there is no row to advance to.
        r.sampleIndex = 19999;
        r.elapsedSeconds = 100; // far from the working time: t1 never came
        QVERIFY(!onFrame(r, {dispReading(1), 0, tempReading(60), 0}, {}).testEnded);
        const FrameOutcome o = onFrame(r, {dispReading(2), 0, tempReading(60), 0}, {});
        QVERIFY(o.testEnded && o.rowsExhausted);
        QCOMPARE(r.sampleIndex, 20000.0f);
        QCOMPARE(int(r.testRunning), 0);
        // With t1 never reached, both evaluation points fall on the last row, so their depths are
        // equal.
        QCOMPARE(r.indexT1, 20000.0f);
        QCOMPARE(r.disp1AtT1, r.disp1AtT2); // no rut growth is claimed
    }

    void uncalibratedSecondChannelStoresNoGarbage()
    {
        RutRecord r = freshRecord();
        r.convTable2 = ConversionTable{}; // all zero: a second channel never calibrated
        FrameOutcome o = onFrame(r, {0, dispReading(3), tempReading(60), 0}, {false, true});
        // The channel is on, so its readout is present but blank, unlike the absent one of a
        // channel switched off.
        QCOMPARE(*o.text4, QString());
        r.testRunning = -1;
        o = onFrame(r, {0, dispReading(3), tempReading(60), 0}, {false, true});
        QCOMPARE(r.samples[0][1], 0.0f);
        QCOMPARE(*o.text4, QString());
        // Displacement 1 and temperature 1 only; the channel without a usable table draws no
        // curve.
        QCOMPARE(o.segments.size(), size_t(2));
    }

    // Elapsed time stands still during a pause while frames keep arriving. Each still gets its own
    // row, so row times may repeat and code reading them must not assume a positive step.
    void pausedFramesStackAtOneTime()
    {
        RutRecord r = freshRecord();
        r.testRunning = -1;
        r.elapsedSeconds = 600;
        onFrame(r, {0, 0, tempReading(60), 0}, {});
        onFrame(r, {0, 0, tempReading(60), 0}, {});
        QCOMPARE(r.samples[0][5], 600.0f);
        QCOMPARE(r.samples[1][5], 600.0f);
        QCOMPARE(r.sampleIndex, 2.0f);
    }
};

// No application object is created: onFrame works on a plain record and needs no event loop.
QTEST_APPLESS_MAIN(TestAcquisition)
#include "tst_acquisition.moc"
