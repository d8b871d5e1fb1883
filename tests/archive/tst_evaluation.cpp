// The verdict on parallel specimens: the method's rules, the limit of 6000 and the cases it leaves open.
#include "archive/evaluation.h"

#include <QtTest>
#include <cmath>

using evaluation::Verdict;

// Each table row feeds a list of DS values through evaluation::evaluate and compares the verdict
// with the four texts made from the result. A second, smaller table checks the text for a single
// specimen. Both use NaN in the table for a specimen whose DS cannot be computed and turn it into
// an empty optional before the call.
class TestEvaluation : public QObject {
    Q_OBJECT
private slots:
    void verdicts_data();
    void verdicts();
    void specimenTexts_data();
    void specimenTexts();
};

// Lets a table column hold a Verdict; it has to come before the first addColumn<Verdict>.
Q_DECLARE_METATYPE(Verdict)

namespace {
// A column of doubles cannot hold an empty optional, so NaN takes its place.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN(); // a specimen without rut growth
}

void TestEvaluation::verdicts_data()
{
    QTest::addColumn<QList<double>>("ds");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("mean");
    QTest::addColumn<QString>("sd");
    QTest::addColumn<QString>("cv");
    QTest::addColumn<QString>("text");

    const QString tooHigh = QStringLiteral("变异系数大于20%，应分析原因并追加试验");
    // With fewer than three specimens no statistics are shown: mean, standard deviation and CV are
    // all dashes.
    QTest::newRow("two specimens are too few") << QList<double>{1000, 1100} << Verdict::TooFew << "—" << "—" << "—"
                                               << QStringLiteral("至少需要3个试件的试验结果才能评定。");
    QTest::newRow("close specimens give their mean") << QList<double>{1000, 1100, 1200} << Verdict::Result << "1100.0"
                                                     << "100.0" << "9.1%" << QStringLiteral("动稳定度 1100 次/mm");
    // The mean is 3004 / 3 = 1001.33, shown with one decimal but given as a whole number in the
    // verdict. The standard deviation is sqrt(4.667 / 2) = 1.53.
    QTest::newRow("the result is the mean rounded") << QList<double>{1000, 1001, 1003} << Verdict::Result << "1001.3"
                                                    << "1.5" << "0.2%" << QStringLiteral("动稳定度 1001 次/mm");
    // The mean 1002.5 goes to the even 1002, where rounding halves up would give 1003. The next
    // row has 1003.5, which goes up to the even 1004.
    QTest::newRow("a half rounds to even, down") << QList<double>{1001, 1002, 1003, 1004} << Verdict::Result
                                                 << "1002.5" << "1.3" << "0.1%" << QStringLiteral("动稳定度 1002 次/mm");
    QTest::newRow("a half rounds to even, up") << QList<double>{1002, 1003, 1004, 1005} << Verdict::Result << "1003.5"
                                               << "1.3" << "0.1%" << QStringLiteral("动稳定度 1004 次/mm");
    QTest::newRow("CV of exactly 20% still gives a result") << QList<double>{800, 1000, 1200} << Verdict::Result
                                                            << "1000.0" << "200.0" << "20.0%"
                                                            << QStringLiteral("动稳定度 1000 次/mm");
    // The CV is rounded to one decimal before it is held against 20%, so the verdict agrees with
    // the figure shown: 200.4 / 1000 = 20.04% becomes 20.0% and passes. In the next row 20.06%
    // becomes 20.1% and fails.
    QTest::newRow("CV 20.04% shows as 20.0% and passes") << QList<double>{799.6, 1000, 1200.4} << Verdict::Result
                                                        << "1000.0" << "200.4" << "20.0%"
                                                        << QStringLiteral("动稳定度 1000 次/mm");
    QTest::newRow("CV 20.06% shows as 20.1% and fails") << QList<double>{799.4, 1000, 1200.6} << Verdict::VariationTooHigh
                                                       << "1000.0" << "200.6" << "20.1%" << tooHigh;
    QTest::newRow("scattered specimens give no result") << QList<double>{1000, 2000, 3000} << Verdict::VariationTooHigh
                                                        << "2000.0" << "1000.0" << "50.0%" << tooHigh;
    // The limit is exclusive: exactly 6000 is reported as a number, and equal specimens give a
    // spread of zero without trouble.
    QTest::newRow("6000 itself is a number, not above") << QList<double>{6000, 6000, 6000} << Verdict::Result
                                                        << "6000.0" << "0.0" << "0.0%" << QStringLiteral("动稳定度 6000 次/mm");
    // The mean is replaced by ">6000", but the spread comes from the true values: around the mean
    // 7166.7 the standard deviation is 763.8. Capped at 6000, it would be 0.
    QTest::newRow("all above 6000") << QList<double>{6500, 7000, 8000} << Verdict::AboveLimit << ">6000" << "763.8"
                                    << "10.7%" << QStringLiteral("动稳定度 >6000 次/mm");
    // Each specimen alone already says ">6000"; the spread cannot change that.
    QTest::newRow("all above 6000 however scattered") << QList<double>{6100, 9000, 20000} << Verdict::AboveLimit
                                                      << ">6000" << "7332.8" << "62.7%" << QStringLiteral("动稳定度 >6000 次/mm");
    QTest::newRow("no rut growth at all counts as above 6000") << QList<double>{kNone, kNone, kNone} << Verdict::AboveLimit
                                                               << ">6000" << "—" << "—" << QStringLiteral("动稳定度 >6000 次/mm");
    // One specimen without a number is enough to leave standard deviation and CV as dashes, even
    // though the other two have values.
    QTest::newRow("not computable among ones above 6000") << QList<double>{7000, kNone, 6500} << Verdict::AboveLimit
                                                          << ">6000" << "—" << "—" << QStringLiteral("动稳定度 >6000 次/mm");
    // Mixed: a specimen above 6000 counts as 6000, so the result never exceeds the true mean.
    QTest::newRow("mixed, close: censored mean") << QList<double>{5800, 5900, 6500} << Verdict::Result << "5900.0"
                                                 << "100.0" << "1.7%"
                                                 << QStringLiteral("动稳定度 5900 次/mm（1 个大于6000次/mm的试件按6000计）");
    // The flat curve enters as 6000: (3000 + 3100 + 6000) / 3 = 4033.3. Unlike a set wholly above
    // the limit, a mixed set still has to pass the CV check, and 42.2% fails it.
    QTest::newRow("mixed with a flat curve: scattered") << QList<double>{3000, 3100, kNone} << Verdict::VariationTooHigh
                                                        << "4033.3" << "1703.9" << "42.2%" << tooHigh;
    // Both the flat curve and 9000 count as 6000, so the mean is 17700 / 3 = 5900, and the note
    // counts the two together.
    QTest::newRow("mixed, two above: censored mean") << QList<double>{5700, kNone, 9000} << Verdict::Result << "5900.0"
                                                     << "173.2" << "2.9%"
                                                     << QStringLiteral("动稳定度 5900 次/mm（2 个大于6000次/mm的试件按6000计）");
}

void TestEvaluation::verdicts()
{
    // NaN is recognised with std::isnan because it compares unequal even to itself.
    QFETCH(QList<double>, ds);
    std::vector<std::optional<double>> values;
    for (double v : ds)
        values.push_back(std::isnan(v) ? std::nullopt : std::optional<double>(v));
    const evaluation::Evaluation e = evaluation::evaluate(values);
    QTEST(e.verdict, "verdict");
    QTEST(evaluation::meanText(e), "mean");
    QTEST(evaluation::sdText(e), "sd");
    QTEST(evaluation::cvText(e), "cv");
    QTEST(evaluation::verdictText(e), "text");
}

void TestEvaluation::specimenTexts_data()
{
    QTest::addColumn<double>("ds");
    QTest::addColumn<QString>("text");
    // A DS within the limit keeps its decimals here, whereas the verdict rounds to a whole number.
    QTest::newRow("a number") << 331.579 << "331.579";
    QTest::newRow("6000") << 6000.0 << "6000";
    // Half a unit over the limit already gives ">6000", so the value is compared before any
    // rounding to a whole number.
    QTest::newRow("above") << 6000.5 << ">6000";
    QTest::newRow("not computable") << kNone << ">6000";
}

void TestEvaluation::specimenTexts()
{
    QFETCH(double, ds);
    QTEST(evaluation::dsText(std::isnan(ds) ? std::nullopt : std::optional<double>(ds)), "text");
}

// Runs without an application object, so the evaluation functions must not come to need one.
QTEST_APPLESS_MAIN(TestEvaluation)
#include "tst_evaluation.moc"
