/*
 * Checks how a rut test's results come about. checkResultTimes is called for one sample after
 * another, notes the displacements at t1 and t2 in the record and reports when t2 is reached;
 * computeResults then divides the wheel passes between the two by the growth of the rut. The tests
 * either feed samples in or set the noted values directly, so the two steps can fail separately.
 * Results are read both from the returned texts and from the fields of the record.
 */
#include "core/numbers.h"
#include "core/results.h"

#include <QtTest>

class TestResults : public QObject {
    Q_OBJECT
private slots:
    void pointsAreTakenAtTheFirstSampleReachingEachTime()
    {
        RutRecord r;
        r.testMinutes = 60;
        int k = 0;
        // Two samples per second; the t1 values come from the first sample of second 2700.
        for (int s = 2698; s <= 3601; ++s) {
            for (int half = 0; half < 2; ++half, ++k) {
                r.elapsedSeconds = float(s);
                // The series must hold sample k before checkResultTimes is called for it, since
                // the values at t1 and t2 are those of that sample.
                r.disp1Series[size_t(k)] = float(k) / 1000.0f;
                r.disp2Series[size_t(k)] = float(k) / 500.0f;
                if (checkResultTimes(r, k)) {
                    // t2 is the 60 minutes of working time, 3600 s, and t1 comes 900 s earlier at
                    // 2700 s. Samples start at second 2698 with two per second, so t1 falls on k =
                    // (2700 - 2698) * 2 = 4, which gives 4 / 1000 = 0.004 and 4 / 500 = 0.008.
                    QCOMPARE(r.elapsedSeconds, 3600.0f);
                    QCOMPARE(half, 0);
                    QCOMPARE(r.disp1AtT2, r.disp1Series[size_t(k)]);
                    QCOMPARE(r.indexT1, 4.0f);
                    QCOMPARE(r.disp1AtT1, 0.004f);
                    QCOMPARE(r.disp2AtT1, 0.008f);
                    return;
                }
            }
        }
        QFAIL("the working time was never reached");
    }

    void shortWorkingTimeTakesT1AtTheFirstSample()
    {
        RutRecord r;
        // 15 minutes before the end of a 10-minute test would lie before its start, so the very
        // first sample serves as t1.
        r.testMinutes = 10;
        r.disp1Series[0] = 0.25f;
        QVERIFY(!checkResultTimes(r, 0));
        QCOMPARE(r.disp1AtT1, 0.25f);
        QVERIFY(r.t1Taken);
    }

    // Under 15 minutes of working time the divided passes are those the wheel really ran between the t1
    // sample (the first) and t2, not 630: a 1-minute test with 0.5 mm of rut is 84 passes/mm, not 1260.
    void shortTestDividesThePassesRun_data()
    {
        QTest::addColumn<float>("minutes");
        QTest::addColumn<float>("t2Seconds"); // the t2 sample's time; t1's is 0
        QTest::addColumn<float>("ds");
        // 630 passes in 15 minutes are 42 a minute. One minute gives 42 / 0.5 mm = 84, and 601 s
        // give 42 * 601 / 60 = 420.7 passes, hence 841.4.
        QTest::newRow("1 minute") << 1.0f << 60.0f << 84.0f;
        QTest::newRow("10 minutes, t2 a second late") << 10.0f << 601.0f << 841.4f;
        QTest::newRow("14.5 minutes") << 14.5f << 870.0f << 1218.0f;
        QTest::newRow("15 minutes: the standard 630") << 15.0f << 900.0f << 1260.0f;
        // The samples here are 3600 s apart, yet 630 passes are divided: from 15 minutes on, the
        // recorded times no longer count.
        QTest::newRow("60 minutes: the standard 630") << 60.0f << 3600.0f << 1260.0f;
    }
    void shortTestDividesThePassesRun()
    {
        QFETCH(float, minutes);
        QFETCH(float, t2Seconds);
        QFETCH(float, ds);
        RutRecord r;
        r.testMinutes = minutes;
        r.indexT1 = 0;
        r.indexT2 = 5;
        // Column 5 of a sample row holds its time in seconds; indexT1 and indexT2 choose the rows.
        r.samples[0][5] = 0;
        r.samples[5][5] = t2Seconds;
        r.disp1AtT1 = 1.0f;
        r.disp1AtT2 = 1.5f;
        computeResults(r, false);
        QCOMPARE(r.dynStability1, ds);
        QCOMPARE(isShortTest(minutes), minutes < 15.0f);
    }

    void computation_data()
    {
        QTest::addColumn<float>("d1");
        QTest::addColumn<float>("d2");
        QTest::addColumn<float>("c2");
        QTest::addColumn<QString>("text8");
        QTest::addColumn<float>("printed");
        QTest::newRow("0.7 mm") << 1.234f << 1.934f << 1.0f << "900" << 900.0f;
        // C2 scales only the reported value: the text stays at 630 / 0.7 = 900, while the report
        // gives 900 * 0.8 = 720.
        QTest::newRow("0.7 mm with C2 0.8") << 1.234f << 1.934f << 0.8f << "900" << 720.0f;
        QTest::newRow("1.9 mm") << 1.0f << 2.9f << 0.8f << "331.579" << 265.263f;
        // Without growth of the rut there is nothing to divide by, so the text is empty and the
        // reported value 0.
        QTest::newRow("flat curve") << 2.0f << 2.0f << 1.0f << "" << 0.0f;
        QTest::newRow("negative difference") << 2.0f << 1.5f << 1.0f << "" << 0.0f;
    }
    void computation()
    {
        QFETCH(float, d1);
        QFETCH(float, d2);
        QFETCH(float, c2);
        QFETCH(QString, text8);
        QFETCH(float, printed);
        RutRecord r;
        r.dynStability1 = 1234; // a previous test's value must never survive
        // These fields start with values that computeResults has to replace, so a field it left
        // alone would be noticed.
        r.lastSampleIndex = 99;
        r.sampleIndex = 7200;
        r.tempReached = -1;
        r.coefC2 = c2;
        r.disp1AtT1 = d1;
        r.disp1AtT2 = d2;
        const ResultTexts t = computeResults(r, false);
        QCOMPARE(t.text8, text8);
        QCOMPARE(r.lastSampleIndex, 7200.0f);
        QCOMPARE(int(r.tempReached), 0);
        QCOMPARE(reportedDynStability(r, 1), printed);
        QCOMPARE(hasDynStability(r.dynStability1), !text8.isEmpty());
    }

    void secondChannel()
    {
        RutRecord r;
        r.coefC2 = 1.0f;
        r.disp1AtT1 = 1.0f;
        r.disp1AtT2 = 2.0f;
        r.disp2AtT1 = 3.0f;
        r.disp2AtT2 = 2.5f; // falls: treated like channel 1, no result
        r.dynStability2 = 500;
        ResultTexts t = computeResults(r, true);
        QCOMPARE(t.text8, QStringLiteral("630"));
        QCOMPARE(t.text10, QString());
        QCOMPARE(r.deform2, 0.0f);
        QCOMPARE(r.dynStability2, 0.0f);

        // The rut now grows by 4.4 - 3.0 = 1.4 mm, and 630 / 1.4 = 450.
        r.disp2AtT2 = 4.4f;
        t = computeResults(r, true);
        QCOMPARE(t.text10, QStringLiteral("450"));
        // With the channel off no second result is claimed for this test.
        t = computeResults(r, false);
        QCOMPARE(t.text10, QString());
        QCOMPARE(r.dynStability2, 0.0f);
        // Switching the channel off clears its stability but not its deformation. The text is
        // compared because 4.4f - 3.0f need not be exactly 1.4f.
        QCOMPARE(num::text(r.deform2), QStringLiteral("1.4"));
    }
};

QTEST_APPLESS_MAIN(TestResults)
#include "tst_results.moc"
