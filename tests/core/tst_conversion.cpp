/*
 * Checks the free functions that turn raw readings into millimetres and degrees and then filter
 * them. A displacement goes from a 16-bit reading through scaleReading to tableToMillimetres,
 * which gives an empty value when the table cannot be used. The depth and temperature functions
 * are called directly with ready-made numbers. holdDepth and dampTemperature keep state between
 * samples in an argument passed by reference, so their tests check that argument after the call as
 * well as the result.
 */
#include "core/conversion.h"
#include "core/numbers.h"

#include <QtTest>
#include <cmath>

namespace {
// Builds a table that rises by exactly 1 per point, so each segment of 3 mm spans one unit and the
// expected millimetres are simply 3 * (F - first).
ConversionTable tableFrom(float first)
{
    ConversionTable t;
    for (size_t k = 0; k < t.size(); ++k)
        t[k] = first + float(k);
    return t;
}
} // namespace

class TestConversion : public QObject {
    Q_OBJECT
private slots:
    void displacement_data()
    {
        QTest::addColumn<int>("reading");
        QTest::addColumn<float>("tableStart");
        QTest::addColumn<QString>("millimetres");
        QTest::newRow("full scale") << 16383 << 0.0f << "30";
        // With F running to 10 at full scale, 8192 / 16383 * 10 = 5.0003, and times 3 mm that is
        // 15.0009, shown as 15.001.
        QTest::newRow("middle") << 8192 << 0.0f << "15.001";
        QTest::newRow("zero") << 0 << 0.0f << "0";
        // The table runs from 1 to 11 and F is 0, so segment 0 is extended backwards: (0 - 1) / (2
        // - 1) * 3 = -3. The result is not clamped to 0.
        QTest::newRow("below the first point extrapolates") << 0 << 1.0f << "-3";
        // The table runs from -1 to 9 and F is 10. The last segment starts at 8 and 27 mm, so it
        // is extended to 27 + 2 * 3 = 33.
        QTest::newRow("above the last point extrapolates") << 16383 << -1.0f << "33";
        QTest::newRow("on a point") << 1638 << 0.0f << "2.999";
        QTest::newRow("negative reading") << -1638 << 0.0f << "-2.999";
    }
    void displacement()
    {
        QFETCH(int, reading);
        QFETCH(float, tableStart);
        QFETCH(QString, millimetres);
        const auto d = tableToMillimetres(scaleReading(int16_t(reading)), tableFrom(tableStart));
        QVERIFY(d);
        QCOMPARE(num::text(*d), millimetres);
    }

    void segmentsOfAnUnevenTable()
    {
        // Points 0, 0.5, 2, 3 ... : F = 1.25 lies in segment 1 (3..6 mm), halfway.
        ConversionTable t{0.0f, 0.5f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, 10.0f};
        QCOMPARE(*tableToMillimetres(1.25f, t), 4.5f);
        QCOMPARE(*tableToMillimetres(0.5f, t), 3.0f);  // on T1 belongs to segment 0
        QCOMPARE(*tableToMillimetres(9.5f, t), 28.5f); // last segment
    }

    void tablesThatDoNotRiseGiveNoValue_data()
    {
        QTest::addColumn<ConversionTable>("table");
        QTest::newRow("all zero") << ConversionTable{};
        QTest::newRow("all five") << ConversionTable{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
        // Only points 3 and 4 are equal, yet readings that fall in other segments must be refused
        // too: the whole table is judged, not just the segment in use.
        QTest::newRow("one equal pair") << ConversionTable{0, 1, 2, 3, 3, 5, 6, 7, 8, 9, 10};
        QTest::newRow("falling") << ConversionTable{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    }
    void tablesThatDoNotRiseGiveNoValue()
    {
        QFETCH(ConversionTable, table);
        for (int r : {0, 100, 8192, 16383, -5})
            QVERIFY(!tableToMillimetres(scaleReading(int16_t(r)), table));
    }

    void everyReadingOfAValidTableIsFinite()
    {
        const ConversionTable t{0.5f, 1.4f, 2.3f, 3.2f, 4.1f, 5.0f, 5.9f, 6.8f, 7.7f, 8.6f, 9.5f};
        // Steps of 7 sample the 16-bit range from -32768 to 32766, far outside the table on both
        // sides, so extrapolation is covered as well.
        for (int r = -32768; r <= 32767; r += 7) {
            const auto d = tableToMillimetres(scaleReading(int16_t(r)), t);
            QVERIFY(d && std::isfinite(*d));
        }
    }

    void relativeDepth_data()
    {
        QTest::addColumn<float>("d");
        QTest::addColumn<float>("zero");
        QTest::addColumn<int>("inverted");
        QTest::addColumn<float>("depth");
        QTest::newRow("rising") << 12.5f << 10.0f << 0 << 2.5f;
        QTest::newRow("surface rose") << 9.8f << 10.0f << 0 << 0.0f;
        QTest::newRow("inverted") << 7.5f << 10.0f << -1 << 2.5f;
        QTest::newRow("inverted rose") << 10.2f << 10.0f << -1 << 0.0f;
    }
    void relativeDepth()
    {
        QFETCH(float, d);
        QFETCH(float, zero);
        QFETCH(int, inverted);
        QFETCH(float, depth);
        // The leading :: is needed because the test slot of the same name hides the free function
        // inside this class. An inverted flag of -1 swaps the subtraction, 10 - 7.5 = 2.5, and a
        // negative difference becomes 0.
        QCOMPARE(::relativeDepth(d, zero, int16_t(inverted)), depth);
    }

    void holdAndJumpFilter()
    {
        float max = 1.2f;
        // Up to the third sample the depth is taken as it is.
        QCOMPARE(holdDepth(2.5f, max, 2.0f), 2.5f);
        QCOMPARE(max, 2.5f);
        // The call above raised the maximum to 2.5, so it is put back; the next jump is then 2.5 -
        // 1.2 = 1.3 mm, over the limit.
        max = 1.2f;
        // From the fourth sample a jump of more than 1 mm is replaced by the maximum ...
        QCOMPARE(holdDepth(2.5f, max, 3.0f), 1.2f);
        QCOMPARE(max, 1.2f);
        // ... a fall is held at the maximum ...
        QCOMPARE(holdDepth(0.7f, max, 4.0f), 1.2f);
        // ... and a step of at most 1 mm is followed.
        QCOMPARE(holdDepth(2.2f, max, 5.0f), 2.2f);
        QCOMPARE(max, 2.2f);
        // Early samples below the maximum do not lower it.
        float early = 3.0f;
        QCOMPARE(holdDepth(1.0f, early, 1.0f), 1.0f);
        QCOMPARE(early, 3.0f);
    }

    // The rise over the running maximum is taken as a 32-bit float: a depth that lies 1 mm above it in
    // float is followed, even where the exact difference is a hair over 1.
    void jumpMeasuredInFloat_data()
    {
        QTest::addColumn<float>("runningMax");
        QTest::addColumn<float>("depth");
        QTest::addColumn<float>("held");
        QTest::newRow("0.001 to 1.001") << 0.001f << 1.001f << 1.001f;
        QTest::newRow("0.006 to 1.006") << 0.006f << 1.006f << 1.006f;
        QTest::newRow("0.013 to 1.013") << 0.013f << 1.013f << 1.013f;
        QTest::newRow("0.001 to 1.002, more than 1 mm") << 0.001f << 1.002f << 0.001f;
        QTest::newRow("0.5 to 1.5") << 0.5f << 1.5f << 1.5f;
    }
    void jumpMeasuredInFloat()
    {
        QFETCH(float, runningMax);
        QFETCH(float, depth);
        QFETCH(float, held);
        float max = runningMax;
        // One value serves both checks: a followed depth becomes the new maximum, and a refused
        // one returns the old maximum unchanged.
        QCOMPARE(holdDepth(depth, max, 10.0f), held);
        QCOMPARE(max, held);
    }

    void celsius()
    {
        // A reading of 4472 stands for 0 degrees, so 983 counts above it give 983 / 16.38 =
        // 60.012.
        QCOMPARE(num::text(num::roundTo(readingToCelsius(4472 + 983, 16.38), 3)), QStringLiteral("60.012"));
        QCOMPARE(readingToCelsius(4472, 16.38), 0.0f);
        // The idle divisor of temperature 2 shows about 0.3 degrees more at 60.
        QVERIFY(readingToCelsius(5455, 16.3) - readingToCelsius(5455, 16.38) > 0.25f);
    }

    void damping_data()
    {
        QTest::addColumn<float>("t");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("reachedBefore");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("reachedAfter");
        QTest::newRow("idle 60.05 not above the band") << 60.05f << false << 0 << "60" << 0;
        // Half of the 0.5 excess leaves 60.25, shown as 60.2, while 59.5 gives 59.75, shown as
        // 59.8. The expected texts fit a rounding that sends ties to the even digit.
        QTest::newRow("idle 60.5 sets and halves") << 60.5f << false << 0 << "60.2" << -1;
        QTest::newRow("idle 61.5 set and cleared") << 61.5f << false << 0 << "61.5" << 0;
        QTest::newRow("idle 59.5 below while reached") << 59.5f << false << -1 << "59.8" << -1;
        QTest::newRow("idle 58.9 leaves the band") << 58.9f << false << -1 << "58.9" << 0;
        // While running, the upper edge of the band no longer clears the flag, so 61.5 is still
        // halved to 60.75; the same temperature when idle is shown undamped and clears it.
        QTest::newRow("running 61.5 stays damped") << 61.5f << true << -1 << "60.8" << -1;
        QTest::newRow("running never sets") << 60.5f << true << 0 << "60.5" << 0;
        QTest::newRow("running below the band clears") << 58.9f << true << -1 << "58.9" << 0;
    }
    void damping()
    {
        QFETCH(float, t);
        QFETCH(bool, running);
        QFETCH(int, reachedBefore);
        QFETCH(QString, shown);
        QFETCH(int, reachedAfter);
        int16_t reached = int16_t(reachedBefore);
        const float out = dampTemperature(t, 60.0f, running ? RunMode::Running : RunMode::Idle, reached);
        QCOMPARE(num::text(num::roundTo(out, 1)), shown);
        QCOMPARE(int(reached), reachedAfter);
    }

    void correction()
    {
        // The zero correction comes first, 50 + 0.5 = 50.5, and the slope then works on that sum:
        // (60 - 50.5) / 60 * 1 = 0.158. Using the raw 50 instead would give 50.667.
        QCOMPARE(num::text(num::roundTo(correctTemperature(50.0f, 60.0f, 0.5f, 1.0f), 3)), QStringLiteral("50.658"));
        QCOMPARE(correctTemperature(60.0f, 60.0f, 0.0f, 2.0f), 60.0f); // no slope effect at the pivot
        QCOMPARE(correctTemperature(25.0f, 0.0f, 1.0f, 2.0f), 26.0f);  // a pivot of 0 cannot divide
    }
};

QTEST_APPLESS_MAIN(TestConversion)
#include "tst_conversion.moc"
