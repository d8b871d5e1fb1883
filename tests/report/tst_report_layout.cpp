// The report page as drawing operations: every text at its place, the grid, the time scale chosen by the
// working time, the curve scaled by the chart span, and the values of the right channel and test.
#include "report/report_layout.h"

#include <QTest>
#include <cmath>
#include <optional>

namespace {

// The fixed front part of the result row at 2000, 13500. Tests append only the result, blanks
// included, such as " 900 ".
const QString kFormula = QStringLiteral("DS=(t2-t1)*42/(d2-d1)*C1*C2=");

// The sample table is left as constructed, so this record draws no curve although its last index
// is 2400. gridIsFixed relies on that; tests that need a curve pass the record through
// withSamples.
RutRecord liveRecord()
{
    RutRecord r;
    r.testMinutes = 60;
    r.testTemperature = 60;
    r.chartSpanMinutes = 60;
    r.coefC2 = 1;
    r.disp1AtT1 = 1.234f;
    r.disp1AtT2 = 1.934f;
    r.dynStability1 = 900;
    r.disp2AtT1 = 2.5f;
    r.disp2AtT2 = 3.2f;
    // Both channels deform by 0.7 mm between t1 and t2, which by the formula gives 15 * 42 / 0.7 =
    // 900. Channel 2 stores 450 instead, so a page that worked the result out again, or took it
    // from the wrong channel, would show.
    r.dynStability2 = 450;
    r.lastSampleIndex = 2400; // a finished test
    r.testDate = QStringLiteral("2024/5/6");
    ReportHeader &h = r.header;
    h.texts = {QStringLiteral("工程名称"), QStringLiteral("试验编号"), QStringLiteral("试件编号"), QStringLiteral("主管意见"),
               QStringLiteral("监理意见"), QStringLiteral("试验员"), QStringLiteral("复核"), QStringLiteral("审核"),
               QStringLiteral("京沪高速"), QStringLiteral(" "), QStringLiteral("A-1"), QStringLiteral("同意"),
               QStringLiteral("同意。"), QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五"),
               QStringLiteral("300*300*50"), QStringLiteral("0.7MPa")};
    return r;
}

// A finished test of n + 1 samples over t seconds; sample i has deformation i / 1000 mm on channel 1 and
// twice that on channel 2.
RutRecord withSamples(RutRecord r, int n, float t, float span)
{
    r.lastSampleIndex = float(n);
    // Column 5 is a sample's time in seconds. Only the last row's time is set, because the curve
    // spaces its points evenly by the average step t / n and does not look at the times in
    // between. n must lie inside the record's tables, as the indexing here is not checked.
    r.samples[size_t(n)][5] = t;
    r.chartSpanMinutes = span;
    for (int i = 0; i <= n; ++i) {
        r.disp1Series[size_t(i)] = float(i) / 1000.0f;
        r.disp2Series[size_t(i)] = float(i) / 500.0f;
    }
    return r;
}

// Keeps the order of drawing, which pageOneTextsInDrawingOrder compares one by one.
std::vector<ReportOp> texts(const std::vector<ReportOp> &ops)
{
    std::vector<ReportOp> out;
    for (const ReportOp &op : ops)
        if (op.kind == ReportOp::Kind::Text)
            out.push_back(op);
    return out;
}

// Colour is what tells the curve from the grid: grid lines carry a default QColor, which is
// invalid, and curve segments a real one.
std::vector<ReportOp> curve(const std::vector<ReportOp> &ops)
{
    std::vector<ReportOp> out;
    for (const ReportOp &op : ops)
        if (op.kind == ReportOp::Kind::Line && op.colour.isValid())
            out.push_back(op);
    return out;
}

// Positions are compared exactly, which works because the layout places texts at whole numbers.
// The empty optional sets a row that was not drawn apart from one drawn with empty text.
std::optional<QString> textAt(const std::vector<ReportOp> &ops, double x, double y)
{
    for (const ReportOp &op : ops)
        if (op.kind == ReportOp::Kind::Text && op.x == x && op.y == y)
            return op.text;
    return std::nullopt;
}

// Looks at both end points of every operation, texts included, so a NaN or infinity from a
// division by a bad scale is found wherever it lands.
bool allFinite(const std::vector<ReportOp> &ops)
{
    for (const ReportOp &op : ops)
        if (!std::isfinite(op.x) || !std::isfinite(op.y) || !std::isfinite(op.x2) || !std::isfinite(op.y2))
            return false;
    return true;
}

} // namespace

class TestReportLayout : public QObject {
    Q_OBJECT
private slots:
    void pageOneTextsInDrawingOrder();
    void gridIsFixed();
    void timeLabelsFollowWorkingTime_data();
    void timeLabelsFollowWorkingTime();
    void t1OfTheWorkingTime_data();
    void t1OfTheWorkingTime();
    void curveIsScaledBySpan_data();
    void curveIsScaledBySpan();
    void curveNeedsMoreThanTenSamples_data();
    void curveNeedsMoreThanTenSamples();
    void noCurveWithoutScale_data();
    void noCurveWithoutScale();
    void headerRowNeedsCaption_data();
    void headerRowNeedsCaption();
    void dynamicStability_data();
    void dynamicStability();
    void zeroResultBeforeAndAfterATest_data();
    void zeroResultBeforeAndAfterATest();
    void pageTwoShowsChannelTwo();
    void openedTestPrintsFileValues();
    void secondPage_data();
    void secondPage();
    void textBeyondThePageIsCutOnlyOnThePage();
};

// A header text far longer than a line: the page gets the part that can reach its right edge, the record
// keeps the whole text, and a mark that takes no room is not cut from its character.
void TestReportLayout::textBeyondThePageIsCutOnlyOnThePage()
{
    RutRecord r = liveRecord();
    for (int n = 1; n <= 8; ++n)
        r.header.headerValue(n) = QString(800000, QChar(0x6CA5)); // 沥
    r.header.specimenSize() = QString(800000, QLatin1Char('i'));
    r.header.wheelPressure() = QStringLiteral("0.7MPa") + QString(400000, QChar(0x0301)); // combining accents only
    const ReportHeader before = r.header;
    const std::vector<ReportOp> ops = layoutReportPage(r, 1);
    // The layout must shorten only what it draws; the record is compared as a whole to show that
    // none of its texts was cut.
    QCOMPARE(r.header, before);

    const QString row1 = *textAt(ops, 2000, 2000);
    const QString size = *textAt(ops, 6000, 3000);
    // Under 2000 characters shows that the text was cut, over 200 that it was not cut to a stub.
    // The tighter bound follows below: a character of 11 pt is 220 units high and is taken as at
    // least a tenth of that wide, so 2000 + 22 * n passes 11906 only from n = 451 on.
    QVERIFY2(row1.size() < 2000 && row1.size() > 200, qPrintable(QString::number(row1.size())));
    QVERIFY(QString(QStringLiteral("工程名称:") + before.headerValue(1)).startsWith(row1));
    // The same bounds hold for the narrow letter i as for the full-width character above, so the
    // cut has to leave room for narrow text.
    QVERIFY2(size.size() < 2000 && size.size() > 200, qPrintable(QString::number(size.size())));
    QVERIFY(QString(QStringLiteral("试件尺寸:") + before.specimenSize()).startsWith(size));
    // Even at the narrowest a character can be, what is cut lies beyond the right edge of an A4 page.
    QVERIFY(2000 + 0.1 * 220 * row1.size() > 11906);
    // Length alone must not decide the cut. The 400000 accents add no width, so the row still fits
    // on the page and has to come through whole.
    QCOMPARE(*textAt(ops, 2000, 3500), QStringLiteral("试轮接触压强:") + before.wheelPressure());
}

void TestReportLayout::pageOneTextsInDrawingOrder()
{
    struct Expected { double x, y; int pt; QString text; };
    // Values follow from liveRecord: t1 is 60 - 15 = 45, the result is 900 * 1, and the entry of
    // 试验编号 is a single blank, which prints after the colon. Blanks inside and after the numbers
    // belong to the expected text.
    const std::vector<Expected> expected = {
        {3300, 800, 20, QStringLiteral("沥青混合料车辙试验报告")},
        {2000, 2000, 11, QStringLiteral("工程名称:京沪高速")},
        {2000, 2500, 11, QStringLiteral("试验编号: ")},
        {6000, 2500, 11, QStringLiteral("试验温度: 60 ℃ ")},
        {2000, 3000, 11, QStringLiteral("试件编号:A-1")},
        {6000, 3000, 11, QStringLiteral("试件尺寸:300*300*50")},
        {2000, 3500, 11, QStringLiteral("试轮接触压强:0.7MPa")},
        {6000, 3500, 11, QStringLiteral("试轮行走距离:230±10mm ")},
        {2000, 4000, 11, QStringLiteral("试轮行走速度: 42±1 次/min")},
        {6000, 4000, 11, QStringLiteral("试验日期:2024/5/6")},
        {4500, 4800, 11, QStringLiteral("车辙试验变形曲线")},
        {3250, 10700, 11, QStringLiteral("10")},
        {4750, 10700, 11, QStringLiteral("20")},
        {6250, 10700, 11, QStringLiteral("30")},
        {7750, 10700, 11, QStringLiteral("40")},
        {9250, 10700, 11, QStringLiteral("50")},
        {10750, 10700, 11, QStringLiteral("60min")},
        {1550, 5200, 11, QStringLiteral("25mm")},
        {1550, 6350, 11, QStringLiteral("20")},
        {1550, 7350, 11, QStringLiteral("15")},
        {1550, 8350, 11, QStringLiteral("10")},
        {1550, 9350, 11, QStringLiteral(" 5")},
        {2000, 11500, 11, QStringLiteral("d1= 1.234 mm")},
        {7000, 11500, 11, QStringLiteral("d2 =  1.934  mm")},
        {2000, 12000, 11, QStringLiteral("t1= 45 min ")},
        {7000, 12000, 11, QStringLiteral("t2= 60 min")},
        {2000, 12500, 11, QStringLiteral("C1=1.0")},
        {7000, 12500, 11, QStringLiteral("C2= 1 ")},
        {2000, 13000, 11, QStringLiteral("沥青混合料试件的动稳定度为:")},
        {2000, 13500, 11, kFormula + QStringLiteral(" 900 ")},
        {2000, 14400, 11, QStringLiteral("主管意见:同意")},
        {4000, 14400, 11, QStringLiteral("监理意见:同意。")},
        {2000, 14800, 11, QStringLiteral("试验员:张三")},
        {4000, 14800, 11, QStringLiteral("复核:李四")},
        {6000, 14800, 11, QStringLiteral("审核:王五")},
    };
    const std::vector<ReportOp> ops = layoutReportPage(liveRecord(), 1);
    const std::vector<ReportOp> t = texts(ops);
    // Compared before the loop, as QCOMPARE returns on a mismatch and the loop indexes the
    // expected list by the position of the drawn text.
    QCOMPARE(t.size(), expected.size());
    for (size_t i = 0; i < t.size(); ++i) {
        const QString where = QStringLiteral("text %1 \"%2\"").arg(i).arg(expected[i].text);
        QVERIFY2(t[i].x == expected[i].x && t[i].y == expected[i].y, qPrintable(where + " misplaced"));
        QVERIFY2(t[i].fontPt == expected[i].pt, qPrintable(where + " wrong size"));
        QVERIFY2(t[i].text == expected[i].text, qPrintable(where + " reads \"" + t[i].text + "\""));
    }
}

void TestReportLayout::gridIsFixed()
{
    std::vector<std::array<double, 4>> grid;
    for (const ReportOp &op : layoutReportPage(liveRecord(), 1)) {
        if (op.kind != ReportOp::Kind::Line)
            continue;
        QVERIFY(!op.colour.isValid()); // no curve in this record: every line is grid in default ink
        QCOMPARE(op.penDots, 10);
        grid.push_back({op.x, op.y, op.x2, op.y2});
    }
    std::vector<std::array<double, 4>> expected;
    for (int i = 0; i <= 5; ++i)
        expected.push_back({2000, 5500.0 + 1000 * i, 11000, 5500.0 + 1000 * i});
    for (int i = 0; i <= 6; ++i)
        expected.push_back({2000.0 + 1500 * i, 5500, 2000.0 + 1500 * i, 10500});
    QCOMPARE(grid, expected);
}

void TestReportLayout::timeLabelsFollowWorkingTime_data()
{
    QTest::addColumn<float>("minutes");
    QTest::addColumn<QStringList>("labels");
    // Six labels, one for each vertical line after the left edge, so each step is a sixth of the
    // scale.
    const QStringList by10{"10", "20", "30", "40", "50", "60min"};
    const QStringList by20{"20", "40", "60", "80", "100", "120min"};
    QTest::newRow("W=15") << 15.0f << by10;
    QTest::newRow("W=60") << 60.0f << by10;
    // One minute more than 60 no longer fits the first scale, so the labels change to steps of 20.
    // In the same way 240 still has labels and 241 has none.
    QTest::newRow("W=61") << 61.0f << by20;
    QTest::newRow("W=90") << 90.0f << by20;
    QTest::newRow("W=120") << 120.0f << by20;
    QTest::newRow("W=150") << 150.0f << QStringList{"30", "60", "90", "120", "150", "180min"};
    QTest::newRow("W=240") << 240.0f << QStringList{"40", "80", "120", "160", "200", "240min"};
    QTest::newRow("W=241") << 241.0f << QStringList{};
    QTest::newRow("W=300") << 300.0f << QStringList{};
}

void TestReportLayout::timeLabelsFollowWorkingTime()
{
    QFETCH(float, minutes);
    QFETCH(QStringList, labels);
    RutRecord r = liveRecord();
    // The record's chart span stays at 60 in every row, so the labels can only come from the
    // working time.
    r.testMinutes = minutes;
    QStringList printed;
    for (const ReportOp &op : texts(layoutReportPage(r, 1)))
        if (op.y == 10700) {
            // The number of labels collected so far gives the place of the next: the first must be
            // at 2000 + 1500 - 250 = 3250. With no labels at all the loop checks nothing and the
            // list comparison below decides.
            QCOMPARE(op.x, 3250.0 + 1500.0 * double(printed.size())); // 250 left of its grid line
            printed << op.text;
        }
    QCOMPARE(printed, labels);
}

// t1 is printed 15 minutes before the end; under 15 minutes of working time it is the first sample's time,
// never a negative one.
void TestReportLayout::t1OfTheWorkingTime_data()
{
    QTest::addColumn<float>("minutes");
    QTest::addColumn<QString>("t1");
    QTest::newRow("60 min") << 60.0f << "t1= 45 min ";
    QTest::newRow("15 min") << 15.0f << "t1= 0 min ";
    // 1 - 15 would give -14; the row expects 0, the time set for the first sample.
    QTest::newRow("1 min") << 1.0f << "t1= 0 min ";
    QTest::newRow("10 min") << 10.0f << "t1= 0 min ";
}

void TestReportLayout::t1OfTheWorkingTime()
{
    QFETCH(float, minutes);
    QFETCH(QString, t1);
    RutRecord r = liveRecord();
    r.testMinutes = minutes;
    // Working times under 15 minutes take t1 from this cell, so the test sets it and does not lean
    // on the record's start value.
    r.samples[0][5] = 0;
    // Collected in a list, not taken with textAt, so that a second text drawn at the same place
    // would fail too.
    QStringList printed;
    for (const ReportOp &op : texts(layoutReportPage(r, 1)))
        if (op.y == 12000 && op.x == 2000)
            printed << op.text;
    QCOMPARE(printed, QStringList{t1});
}

void TestReportLayout::curveIsScaledBySpan_data()
{
    // dx is the step between two samples on the page: the grid width 9000 times the seconds per
    // sample, divided by the span in seconds. For the first row that is 9000 * 2 / 3600 = 5, for
    // the second 9000 * 1 / 7200 = 1.25, for the third 9000 * 6 / 18000 = 3.
    QTest::addColumn<float>("minutes");
    QTest::addColumn<float>("span");
    QTest::addColumn<int>("lastIndex");
    QTest::addColumn<float>("seconds");
    QTest::addColumn<double>("dx");
    // A 60 min test with a sample every 2 s ends one step right of the grid's right edge.
    QTest::newRow("W=60, N=1800") << 60.0f << 60.0f << 1800 << 3600.0f << 5.0;
    // W=90 is drawn on a 120 min span: the curve ends three quarters across (2000 + 9000 * 90/120).
    QTest::newRow("W=90 on S=120") << 90.0f << 120.0f << 5400 << 5400.0f << 1.25;
    // Over 240 minutes the time labels are gone, but the curve is still drawn to its span.
    QTest::newRow("W=300 on S=300") << 300.0f << 300.0f << 3000 << 18000.0f << 3.0;
}

void TestReportLayout::curveIsScaledBySpan()
{
    QFETCH(float, minutes);
    QFETCH(float, span);
    QFETCH(int, lastIndex);
    QFETCH(float, seconds);
    QFETCH(double, dx);
    RutRecord r = withSamples(liveRecord(), lastIndex, seconds, span);
    r.testMinutes = minutes;
    const std::vector<ReportOp> segments = curve(layoutReportPage(r, 1));
    // Samples 0 to N give N + 1 segments. The first runs from the grid's lower left corner to
    // sample 0, which already lies one step to the right, so sample i ends at 2000 + (i + 1) * dx.
    QCOMPARE(segments.size(), size_t(lastIndex) + 1);
    QCOMPARE(segments.front().x, 2000.0);
    QCOMPARE(segments.front().y, 10500.0);
    for (size_t i = 0; i < segments.size(); ++i) {
        const ReportOp &s = segments[i];
        QVERIFY2(s.colour == QColor(255, 0, 0) && s.penDots == 5, "curve pen");
        QVERIFY2(std::fabs(s.x2 - (2000 + double(i + 1) * dx)) < 1e-3, qPrintable(QString::number(i)));
        // Deformation grows upward at 200 units per millimetre: sample 1800 holds 1.8 mm and ends
        // at 10500 - 360 = 10140. The tolerance is there because the series are stored as float.
        QVERIFY2(std::fabs(s.y2 - (10500 - 200 * double(i) / 1000)) < 1e-2, qPrintable(QString::number(i)));
        if (i > 0)
            QVERIFY(s.x == segments[i - 1].x2 && s.y == segments[i - 1].y2); // one connected curve
    }
    QCOMPARE(segments.back().x2, 2000 + double(lastIndex + 1) * dx);
    if (lastIndex == 1800)
        QCOMPARE(segments.back().x2, 11005.0);
}

void TestReportLayout::curveNeedsMoreThanTenSamples_data()
{
    QTest::addColumn<int>("lastIndex");
    QTest::addColumn<int>("segments");
    QTest::newRow("10: no curve") << 10 << 0;
    // The last index must be greater than 10. Index 11 means twelve samples, and so twelve
    // segments.
    QTest::newRow("11: curve") << 11 << 12;
}

void TestReportLayout::curveNeedsMoreThanTenSamples()
{
    QFETCH(int, lastIndex);
    QFETCH(int, segments);
    // Two seconds per sample keep time and span usable, so only the number of samples can suppress
    // the curve.
    const RutRecord r = withSamples(liveRecord(), lastIndex, 2.0f * float(lastIndex), 60);
    QCOMPARE(int(curve(layoutReportPage(r, 1)).size()), segments);
}

void TestReportLayout::noCurveWithoutScale_data()
{
    QTest::addColumn<float>("span");
    QTest::addColumn<float>("seconds");
    QTest::addColumn<float>("lastIndex");
    // Each row spoils one input of the step. A span of 0 would divide by zero, a negative one
    // would run the curve to the left, and NaN fails every ordered comparison, so a test for span
    // <= 0 alone would let it through. With an elapsed time of 0 all points would share one x.
    QTest::newRow("span 0") << 0.0f << 3600.0f << 1800.0f;
    QTest::newRow("negative span") << -60.0f << 3600.0f << 1800.0f;
    QTest::newRow("span not a number") << std::nanf("") << 3600.0f << 1800.0f;
    QTest::newRow("elapsed 0") << 60.0f << 0.0f << 1800.0f;
    // An opened file may name more samples than the record can hold.
    QTest::newRow("index past the table") << 60.0f << 3600.0f << 50000.0f;
}

void TestReportLayout::noCurveWithoutScale()
{
    QFETCH(float, span);
    QFETCH(float, seconds);
    QFETCH(float, lastIndex);
    RutRecord r = withSamples(liveRecord(), 1800, seconds, span);
    // Set only after withSamples has filled the tables for 1800, because that helper writes at the
    // index it is given and 50000 would be outside them.
    r.lastSampleIndex = lastIndex;
    const std::vector<ReportOp> ops = layoutReportPage(r, 1);
    QVERIFY(curve(ops).empty());
    QVERIFY(allFinite(ops));
    QCOMPARE(textAt(ops, 2000, 11500), QStringLiteral("d1= 1.234 mm")); // the rest of the page still prints
}

void TestReportLayout::headerRowNeedsCaption_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("row"); // empty: no row
    // Only an empty caption or exactly one blank drops the row. The caption is not trimmed, so two
    // blanks still print, and the entry has no say in it.
    QTest::newRow("one space drops the row") << QStringLiteral(" ") << QStringLiteral("T-17") << QString();
    QTest::newRow("empty drops the row") << QString() << QStringLiteral("T-17") << QString();
    QTest::newRow("two spaces print") << QStringLiteral("  ") << QStringLiteral("T-17") << QStringLiteral("  :T-17");
    QTest::newRow("entry alone never drops") << QStringLiteral("试验编号") << QString() << QStringLiteral("试验编号:");
    QTest::newRow("entry of one space") << QStringLiteral("试验编号") << QStringLiteral(" ") << QStringLiteral("试验编号: ");
}

void TestReportLayout::headerRowNeedsCaption()
{
    QFETCH(QString, caption);
    QFETCH(QString, entry);
    QFETCH(QString, row);
    RutRecord r = liveRecord();
    r.header.headerLabel(2) = caption;
    r.header.headerValue(2) = entry;
    const std::vector<ReportOp> ops = layoutReportPage(r, 1);
    QCOMPARE(textAt(ops, 2000, 2500), row.isEmpty() ? std::nullopt : std::optional<QString>(row));
    // The text to the right on the same line must stay where it is; a dropped row leaves a gap and
    // moves nothing.
    QCOMPARE(textAt(ops, 6000, 2500), QStringLiteral("试验温度: 60 ℃ "));
}

void TestReportLayout::zeroResultBeforeAndAfterATest_data()
{
    QTest::addColumn<float>("lastSampleIndex");
    QTest::addColumn<int>("fileLoaded");
    QTest::addColumn<QString>("dsRow");
    // A record at its start values is no failed test: its page shows zeros.
    QTest::newRow("no test yet") << 0.0f << 0 << kFormula + QStringLiteral(" 0 ");
    // The stored result is 0 in all three rows. It prints as 0 only while no sample follows the
    // first and no file is open; once either holds, the page says 无法计算, that it cannot be
    // calculated.
    QTest::newRow("test ran, no rut growth") << 2400.0f << 0 << kFormula + QStringLiteral(" 无法计算");
    QTest::newRow("opened one-row file holding 0") << 0.0f << -1 << kFormula + QStringLiteral(" 无法计算");
}

void TestReportLayout::zeroResultBeforeAndAfterATest()
{
    QFETCH(float, lastSampleIndex);
    QFETCH(int, fileLoaded);
    QFETCH(QString, dsRow);
    // A record as constructed, not liveRecord, so that both channels have their start values and
    // one expected row serves both pages.
    RutRecord r;
    r.coefC2 = 0.8f;
    r.lastSampleIndex = lastSampleIndex;
    r.fileLoaded = int16_t(fileLoaded);
    for (int channel : {1, 2}) {
        const std::vector<ReportOp> ops = layoutReportPage(r, channel);
        QCOMPARE(textAt(ops, 2000, 13500), dsRow);
        QCOMPARE(textAt(ops, 2000, 11500), QStringLiteral("d1= 0 mm"));
    }
}

void TestReportLayout::dynamicStability_data()
{
    QTest::addColumn<float>("c2");
    QTest::addColumn<float>("stored");
    QTest::addColumn<QString>("c2Row");
    QTest::addColumn<QString>("dsRow");
    // The page prints the stored value times C2: 900 * 0.8 = 720, and 331.579 * 0.8 = 265.2632,
    // shown as 265.263. A C2 below 1 prints without its leading zero, as .8.
    QTest::newRow("C2=0.8, 900") << 0.8f << 900.0f << QStringLiteral("C2= .8 ") << kFormula + QStringLiteral(" 720 ");
    QTest::newRow("C2=1, 331.579") << 1.0f << 331.579f << QStringLiteral("C2= 1 ") << kFormula + QStringLiteral(" 331.579 ");
    QTest::newRow("C2=0.8, 331.579") << 0.8f << 331.579f << QStringLiteral("C2= .8 ") << kFormula + QStringLiteral(" 265.263 ");
    // 0 is stored when d2 - d1 gave no result: printing " 0 " would read as a measured value.
    QTest::newRow("not computable") << 1.0f << 0.0f << QStringLiteral("C2= 1 ") << kFormula + QStringLiteral(" 无法计算");
}

void TestReportLayout::dynamicStability()
{
    QFETCH(float, c2);
    QFETCH(float, stored);
    QFETCH(QString, c2Row);
    QFETCH(QString, dsRow);
    RutRecord r = liveRecord();
    r.coefC2 = c2;
    r.dynStability1 = stored;
    r.dynStability2 = stored;
    // Both channels store the same value, so each page must show the same two rows.
    for (int channel : {1, 2}) {
        const std::vector<ReportOp> ops = layoutReportPage(r, channel);
        QCOMPARE(textAt(ops, 7000, 12500), c2Row);
        QCOMPARE(textAt(ops, 2000, 13500), dsRow);
    }
}

void TestReportLayout::pageTwoShowsChannelTwo()
{
    RutRecord r = withSamples(liveRecord(), 1800, 3600, 60);
    // Differs from 0.7MPa on purpose: page 1 prints the header's entry, while page 2 prints a
    // fixed text with its own blanks whatever the header holds.
    r.header.wheelPressure() = QStringLiteral("0.9MPa");
    r.coefC2 = 0.8f;
    const std::vector<ReportOp> one = layoutReportPage(r, 1);
    const std::vector<ReportOp> two = layoutReportPage(r, 2);
    QCOMPARE(textAt(one, 2000, 3500), QStringLiteral("试轮接触压强:0.9MPa"));
    QCOMPARE(textAt(two, 2000, 3500), QStringLiteral("试轮接触压强:   0.7MPa "));
    QCOMPARE(textAt(two, 2000, 11500), QStringLiteral("d1= 2.5 mm"));
    QCOMPARE(textAt(two, 7000, 11500), QStringLiteral("d2 =  3.2  mm"));
    // Channel 2 stores 450, and 450 * 0.8 = 360; channel 1 would give 720.
    QCOMPARE(textAt(two, 2000, 13500), kFormula + QStringLiteral(" 360 "));
    for (double y : {12000.0, 12500.0})
        for (double x : {2000.0, 7000.0})
            QCOMPARE(textAt(two, x, y), textAt(one, x, y)); // t1, t2, C1, C2 as on page 1

    const std::vector<ReportOp> green = curve(two);
    QCOMPARE(green.size(), size_t(1801));
    for (const ReportOp &s : green)
        QVERIFY(s.colour == QColor(0, 255, 0) && s.penDots == 5);
    // Sample 1800 is 3.6 mm on channel 2, so the curve ends at 10500 - 720 = 9780. With channel
    // 1's 1.8 mm it would end at 10140.
    QCOMPARE(green.back().y2, 10500 - 200 * (1800.0 / 500.0)); // channel 2's deformations
}

void TestReportLayout::openedTestPrintsFileValues()
{
    RutRecord r = liveRecord();
    // The live working time and temperature are still 60 in this record, so any row that read them
    // in place of the file's 120 and 45 would show. t1 becomes 120 - 15 = 105, and the time scale
    // follows the file as well.
    r.fileLoaded = RutRecord::kYes;
    r.fileTestMinutes = 120;
    r.fileTestTemperature = 45;
    r.testDate = QStringLiteral("2023/1/2");
    const std::vector<ReportOp> ops = layoutReportPage(r, 1);
    QCOMPARE(textAt(ops, 6000, 2500), QStringLiteral("试验温度: 45 ℃ "));
    QCOMPARE(textAt(ops, 2000, 12000), QStringLiteral("t1= 105 min "));
    QCOMPARE(textAt(ops, 7000, 12000), QStringLiteral("t2= 120 min"));
    QCOMPARE(textAt(ops, 10750, 10700), QStringLiteral("120min"));
    QCOMPARE(textAt(ops, 6000, 4000), QStringLiteral("试验日期:2023/1/2"));
}

void TestReportLayout::secondPage_data()
{
    QTest::addColumn<int>("fileLoaded");
    QTest::addColumn<int>("fileHasDisp2");
    QTest::addColumn<bool>("disp2Enabled");
    QTest::addColumn<bool>("page2");
    // In each row the flag that must not count is set against the expected answer: a live test
    // goes by disp2Enabled and ignores fileHasDisp2, an opened one does the reverse.
    QTest::newRow("live, channel 2 on") << 0 << 0 << true << true;
    QTest::newRow("live, channel 2 off") << 0 << 1 << false << false;
    QTest::newRow("opened with channel 2") << -1 << 1 << false << true;
    QTest::newRow("opened without channel 2") << -1 << 0 << true << false;
}

void TestReportLayout::secondPage()
{
    QFETCH(int, fileLoaded);
    QFETCH(int, fileHasDisp2);
    QFETCH(bool, disp2Enabled);
    QFETCH(bool, page2);
    RutRecord r;
    r.fileLoaded = int16_t(fileLoaded);
    r.fileHasDisp2 = uint8_t(fileHasDisp2);
    QCOMPARE(reportHasPage2(r, disp2Enabled), page2);
}

QTEST_MAIN(TestReportLayout)
#include "tst_report_layout.moc"
