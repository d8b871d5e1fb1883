// Whether a test ran under the method's conditions, from its samples: each case is a test as a lab would
// get it (a chamber that drifted, a stop before the working time, a stalled line, a sensor past its span).
#include "lab/test_validity.h"

#include <QtTest>
#include <functional>

using namespace validity;

namespace {

// A 60-minute test sampled every `period` seconds at 60 °C, the rut growing 0.05 mm a minute; `change`
// alters each row (its time in seconds given) and may drop it (returns false).
std::vector<SampleRow> test(double minutes = 60, double period = 1,
                            const std::function<bool(SampleRow &, double)> &change = {})
{
    std::vector<SampleRow> rows;
    for (double t = 0; t <= minutes * 60 + 1e-9; t += period) {
        SampleRow r{float(t / 60 * 0.05), float(t / 60 * 0.06), 60.0f, 59.8f, float(rows.size()), float(t)};
        if (!change || change(r, t))
            rows.push_back(r);
    }
    return rows;
}

auto between(double from, double to, const std::function<void(SampleRow &)> &f)
{
    return [=](SampleRow &r, double t) {
        if (t >= from && t < to)
            f(r);
        return true;
    };
}

auto gap(double from, double to)
{
    return [=](SampleRow &, double t) { return !(t > from && t < to); };
}

} // namespace

class TestValidity : public QObject {
    Q_OBJECT
private slots:
    void cases_data();
    void cases();
    void calibratedSpan();
};

void TestValidity::cases_data()
{
    QTest::addColumn<std::vector<SampleRow>>("rows");
    QTest::addColumn<double>("minutes");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("reason"); // the start of the first reason; empty: none

    QTest::newRow("standard test") << test() << 60.0 << int(Verdict::Valid) << QString();
    QTest::newRow("a frame every 2 s, its clock jittering") << test(60, 2, [](SampleRow &r, double t) {
        r[5] = float(t + (int(t) % 4 == 0 ? 0.4 : -0.3));
        return true;
    }) << 60.0 << int(Verdict::Valid) << QString();
    QTest::newRow("0.7 °C over for 2 min") << test(60, 1, between(1200, 1320, [](SampleRow &r) { r[2] = 60.7f; }))
                                            << 60.0 << int(Verdict::Questionable) << "试验温度超出 ±0.5 ℃ 共 120 s，超出 ±1 ℃ 共 0 s（最大偏差 0.7 ℃）";
    QTest::newRow("1.5 °C over for 30 s") << test(60, 1, between(1200, 1230, [](SampleRow &r) { r[2] = 61.5f; }))
                                           << 60.0 << int(Verdict::Questionable) << "试验温度超出 ±0.5 ℃ 共 30 s，超出 ±1 ℃ 共 30 s";
    QTest::newRow("1.5 °C under for 5 min") << test(60, 1, between(600, 900, [](SampleRow &r) { r[2] = 58.5f; }))
                                             << 60.0 << int(Verdict::Invalid) << "试验温度超出 ±1 ℃ 共 300 s（最大偏差 1.5 ℃）";
    QTest::newRow("stopped at 50 min") << test(50) << 60.0 << int(Verdict::Invalid)
                                       << "未达到工作时间（最后样本在 50.0 min，工作时间 60 min）";
    QTest::newRow("a 2-minute gap at 30 min") << test(60, 1, gap(1800, 1920)) << 60.0 << int(Verdict::Questionable)
                                              << "样本间断 1 处，最长 120 s";
    QTest::newRow("a gap over t1") << test(60, 1, gap(2680, 2720)) << 60.0 << int(Verdict::Invalid)
                                   << "t1 或 t2 处缺少样本（最长间断 40 s）";
    QTest::newRow("a jump of 2 mm") << test(60, 1, between(2000, 2001, [](SampleRow &r) { r[0] += 2.0f; }))
                                    << 60.0 << int(Verdict::Questionable) << "相邻样本车辙深度跳变";
    QTest::newRow("a temperature that is no number is no finding")
        << test(60, 1, between(100, 101, [](SampleRow &r) { r[2] = std::numeric_limits<float>::quiet_NaN(); }))
        << 60.0 << int(Verdict::Valid) << QString();
    QTest::newRow("no samples") << std::vector<SampleRow>{} << 60.0 << int(Verdict::Invalid) << "没有样本";
    QTest::newRow("5-minute test, no t1 before its start") << test(5) << 5.0 << int(Verdict::Valid) << QString();
}

void TestValidity::cases()
{
    QFETCH(std::vector<SampleRow>, rows);
    QFETCH(double, minutes);
    QFETCH(int, verdict);
    QFETCH(QString, reason);
    Conditions c;
    c.testMinutes = minutes;
    c.hasChannel2 = true;
    const Assessment a = assess(rows, c);
    QCOMPARE(int(a.verdict), verdict);
    if (reason.isEmpty()) {
        QVERIFY2(a.reasons.isEmpty(), qPrintable(a.reasons.join(QLatin1Char('|'))));
    } else {
        QVERIFY(!a.reasons.isEmpty());
        QVERIFY2(a.reasons.front().startsWith(reason), qPrintable(a.reasons.front()));
    }
    QVERIFY(assessmentLine(a).startsWith(verdictText(a.verdict)));
}

// The depths at t1 and t2 are checked against the sensor's calibrated span when it is known, and the
// line says when it was not.
void TestValidity::calibratedSpan()
{
    const std::vector<SampleRow> rows = test(); // 2.25 mm at t1, 3.0 mm at t2 on channel 1 (3.6 on channel 2)
    Conditions c;
    c.hasChannel2 = true;
    Assessment a = assess(rows, c);
    QCOMPARE(a.verdict, Verdict::Valid);
    QCOMPARE(a.notes, QStringList{QStringLiteral("未核对位移传感器标定范围")});
    c.calibrated = Span{0, 20};
    a = assess(rows, c);
    QCOMPARE(a.verdict, Verdict::Valid);
    QVERIFY(a.notes.isEmpty());
    c.calibrated = Span{0, 3.5};
    a = assess(rows, c);
    QCOMPARE(a.verdict, Verdict::Invalid);
    QCOMPARE(a.reasons, QStringList{QStringLiteral("通道2 在 60 min 的车辙深度 3.600 mm 超出标定范围 0.000～3.500 mm")});
}

QTEST_MAIN(TestValidity)
#include "tst_test_validity.moc"
