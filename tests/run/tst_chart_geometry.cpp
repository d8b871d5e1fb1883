/*
 * Checks the chart's coordinates: axes, time captions, live curve segments, the replay of a loaded
 * file and the values read back under a point. Time runs from x = 760 to 11560 across
 * chartSpanMinutes, and y shrinks upwards from two baselines, 1800 for temperature and 9500 for
 * deformation. Plotting and readout share that span from the record, so labelTimeAxis or a test
 * must set it first. Live plotting also keeps a pen position per curve in the record, and each
 * call draws from it and moves it.
 */
#include "run/chart_geometry.h"

#include <QtTest>
#include <cmath>

class TestChartGeometry : public QObject {
    Q_OBJECT
private slots:
    void axisLines()
    {
        const auto lines = chartAxisLines();
        // By position: the temperature axes, 2 value ticks and 6 time ticks, then the deformation
        // axes, 5 value ticks and 6 time ticks. The indices checked below depend on this order.
        QCOMPARE(lines.size(), size_t(2 + 2 + 6 + 2 + 5 + 6));
        QCOMPARE(lines.front(), (ChartLine{760, 1800, 11760, 1800, chart::kGreen}));
        QCOMPARE(lines[1], (ChartLine{760, 2800, 760, 800, chart::kGreen}));
        QCOMPARE(lines[9], (ChartLine{11560, 1800, 11560, 1600, chart::kGreen}));
        QCOMPARE(lines[10], (ChartLine{760, 9500, 11760, 9500, chart::kGreen}));
        // The first deformation tick is 1000 units above the baseline, which is 5 mm at 200 units
        // per mm.
        QCOMPARE(lines[12], (ChartLine{760, 8500, 960, 8500, chart::kGreen}));
        QCOMPARE(lines.back(), (ChartLine{11560, 9500, 11560, 9300, chart::kGreen}));
    }

    // The span is the test time rounded up to whole hours and each of the six captions is a sixth
    // of it: 61 minutes give 120, labelled from 20 to 120.
    void timeAxis_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<float>("span");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("45") << 45 << 60.0f << 10 << 60;
        QTest::newRow("60") << 60 << 60.0f << 10 << 60;
        QTest::newRow("61") << 61 << 120.0f << 20 << 120;
        QTest::newRow("90") << 90 << 120.0f << 20 << 120;
        QTest::newRow("300") << 300 << 300.0f << 50 << 300;
        QTest::newRow("0") << 0 << 0.0f << 0 << 0;
        QTest::newRow("negative rounds away") << -30 << 60.0f << 10 << 60;
    }
    void timeAxis()
    {
        QFETCH(int, minutes);
        QFETCH(float, span);
        QFETCH(int, first);
        QFETCH(int, last);
        RutRecord r;
        r.testMinutesWhole = int16_t(minutes);
        const auto captions = labelTimeAxis(r);
        QCOMPARE(r.chartSpanMinutes, span);
        QCOMPARE(captions[0], QString::number(first));
        QCOMPARE(captions[5], QString::number(last));
    }

    void samplePoints()
    {
        RutRecord r;
        r.chartSpanMinutes = 60;
        r.testTemperature = 60;
        resetCurvePens(r);
        r.elapsedSeconds = 3600;
        // 27.5 mm * 200 = 5500 units above 9500 gives 4000. Temperature uses the same scale around
        // the set value: 65 is 5 degrees above 60, so 1800 - 1000 = 800.
        QCOMPARE(*plotSamplePoint(r, Curve::Disp1, 27.5f), (ChartLine{760, 9500, 11560, 4000, chart::kRed}));
        QCOMPARE(*plotSamplePoint(r, Curve::Temp1, 65.0f), (ChartLine{760, 1800, 11560, 800, chart::kRed}));
        r.elapsedSeconds = 2700; // a 45-minute test on the 60-minute axis ends three quarters along
        const ChartLine l = *plotSamplePoint(r, Curve::Disp2, 30.0f);
        QCOMPARE(l, (ChartLine{760, 9500, 760 + 4.5f * 1800, 3500, chart::kGreen}));
        QCOMPARE(r.curve1PrevX, 11560.0f); // each curve keeps its own pen
        // A span of zero leaves no time scale to divide by, so no segment is returned.
        r.chartSpanMinutes = 0;
        QVERIFY(!plotSamplePoint(r, Curve::Disp1, 1.0f));
    }

    void replaySpreadsRowsEvenly()
    {
        RutRecord r;
        r.chartSpanMinutes = 60;
        // Rows 0 to 2 over 120 s: the whole is 360 units wide, so each row takes 180 and they end
        // at 940, 1120 and 1300.
        r.lastSampleIndex = 2;
        r.fileTestTemperature = 60;
        r.samples[1][5] = 100; // uneven times are ignored
        r.samples[2][5] = 120;
        r.disp1Series[2] = 1.0f;
        r.temp1Series[2] = 61.0f;
        const auto lines = replayLoadedTest(r);
        QCOMPARE(lines.size(), size_t(6)); // no second channel in this file
        QCOMPARE(lines[0].x2, 940.0f);
        QCOMPARE(lines[2].x2, 1120.0f);
        QCOMPARE(lines[4], (ChartLine{1120, 9500, 1300, 9300, chart::kRed}));
        // Row 1 has temperature 0, which is 60 degrees below the file's set value, hence the start
        // far below the baseline; row 2, at 61, ends 200 units above it.
        QCOMPARE(lines[5], (ChartLine{1120, 1800 + 60 * 200.0f, 1300, 1600, chart::kRed}));
        r.fileHasDisp2 = 1;
        QCOMPARE(replayLoadedTest(r).size(), size_t(9));
    }

    void replayWithoutAStepDrawsNothing_data()
    {
        QTest::addColumn<float>("last");
        QTest::addColumn<float>("span");
        QTest::newRow("single row") << 0.0f << 60.0f;
        QTest::newRow("no span") << 5.0f << 0.0f;
        // The table ends at row 20000, so an index read from a damaged record must not be
        // followed.
        QTest::newRow("index beyond the table") << 20001.0f << 60.0f;
    }
    void replayWithoutAStepDrawsNothing()
    {
        QFETCH(float, last);
        QFETCH(float, span);
        RutRecord r;
        r.lastSampleIndex = last;
        r.chartSpanMinutes = span;
        QVERIFY(replayLoadedTest(r).empty());
    }

    // With 0.5 s per sample and 3 units per second, x = 835 is 25 s, which is sample 50 and 25/60
    // = 0.42 minutes. The height of the point decides whether deformation or temperature is shown.
    void readout_data()
    {
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("y");
        QTest::addColumn<QString>("label28");
        QTest::addColumn<QString>("label30");
        QTest::addColumn<QString>("label31");
        // 100 samples over 50 s on a 60-minute axis: x = 760 + 3 * t.
        QTest::newRow("live deformation") << false << 760.0f + 75 << 5000.0f << "0.5" << "0.42" << "<none>";
        QTest::newRow("live temperature") << false << 760.0f + 75 << 1000.0f << "<none>" << "<none>" << "60.5";
        QTest::newRow("live beyond the last sample") << false << 760.0f + 300 << 5000.0f << "<none>" << "<none>" << "<none>";
        QTest::newRow("on the axis line") << false << 760.0f << 5000.0f << "<none>" << "<none>" << "<none>";
        QTest::newRow("on the baseline") << false << 800.0f << 9500.0f << "<none>" << "<none>" << "<none>";
        // 300 units are 100 s, past the 50 s of data: a loaded test still shows a time, held at
        // its 0.5 minutes, but no depth.
        QTest::newRow("loaded beyond the last sample caps time") << true << 760.0f + 300 << 5000.0f << "<none>" << "0.5" << "<none>";
    }
    void readout()
    {
        QFETCH(bool, loaded);
        QFETCH(float, x);
        QFETCH(float, y);
        QFETCH(QString, label28);
        QFETCH(QString, label30);
        QFETCH(QString, label31);
        RutRecord r;
        r.chartSpanMinutes = 60;
        r.sampleIndex = 100;
        r.elapsedSeconds = 50;
        r.fileLoaded = loaded ? -1 : 0;
        r.fileTestMinutes = 0.5f;
        // The last row's time is 50 s, the same as elapsedSeconds, so live and loaded cases
        // describe the same test.
        r.samples[100][5] = 50;
        r.disp1Series[50] = 0.5f;
        r.temp1Series[50] = 60.5f;
        const ChartReadout out = showChartReadout(r, x, y, false);
        auto shown = [](const std::optional<QString> &v) { return v ? *v : QStringLiteral("<none>"); };
        QCOMPARE(shown(out.label28), label28);
        QCOMPARE(shown(out.label30), label30);
        QCOMPARE(shown(out.label31), label31);
        QVERIFY(!out.label29 || loaded); // displacement 2 only when enabled or in the file
    }

    void readoutIsSilentWithoutSamplesOrTime()
    {
        RutRecord r;
        r.chartSpanMinutes = 60;
        // x = 900 is about 47 s, inside the 50 s of data, so the silence comes from having just 10
        // samples. The next case has 11 but no elapsed time.
        r.sampleIndex = 10;
        r.elapsedSeconds = 50;
        QVERIFY(!showChartReadout(r, 900, 5000, true).label28);
        r.sampleIndex = 11;
        r.elapsedSeconds = 0;
        QVERIFY(!showChartReadout(r, 900, 5000, true).label28);
        r.elapsedSeconds = 5;
        // x = 761 is a third of a second, within the 5 s now elapsed. The last argument switches
        // displacement 2 on, so label29 appears without a loaded file.
        QVERIFY(showChartReadout(r, 761, 5000, true).label29);
    }
};

QTEST_APPLESS_MAIN(TestChartGeometry)
#include "tst_chart_geometry.moc"
