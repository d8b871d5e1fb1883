// The verdict on parallel specimens: the method's rules, the limit of 6000 and the cases it leaves open;
// which specimens may be evaluated together, and which stored dynamic stabilities can be trusted.
#include "lab/evaluation.h"

#include <QtTest>
#include <cmath>

using evaluation::Verdict;

// Tests the evaluation of parallel specimens in two halves: evaluate turns their dynamic
// stabilities into a verdict with its texts, and check decides beforehand whether they may be
// evaluated together at all. Check can refuse, ask for confirmation or only add a note, and the
// tests keep these three apart. A specimen holds d1 and d2, the stored value that follows from
// them, and the reported value, which is the stored one times C2. The helper named specimens
// builds sound ones, and most tests of check then spoil a single aspect, so that a refusal can
// have only the cause under test.
class TestEvaluation : public QObject {
    Q_OBJECT
private slots:
    void verdicts_data();
    void verdicts();
    void specimenTexts_data();
    void specimenTexts();
    void conditions_data();
    void conditions();
    void storedDs_data();
    void storedDs();
    void versionsOfOneFile_data();
    void versionsOfOneFile();
    void reportedDs_data();
    void reportedDs();
    void requirement_data();
    void requirement();
    void validityAsRecorded();
};

// Makes Verdict known to the metatype system, which carries the values of test data columns.
Q_DECLARE_METATYPE(Verdict)

namespace {
// A QList<double> cannot hold an empty optional, so NaN stands in the rows for a value that is
// absent, and the tests turn it into nullopt. It has to be found with std::isnan, as NaN compares
// unequal even to itself. The requirement rows use it for a requirement not named.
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
    QTest::newRow("two specimens are too few") << QList<double>{1000, 1100} << Verdict::TooFew << "—" << "—" << "—"
                                               << QStringLiteral("至少需要3个试件的试验结果才能评定。");
    // The deviation is that of a sample, divided by n - 1: the deviations -100, 0 and 100 give
    // 20000 / 2 = 10000, whose root is 100. The CV is 100 / 1100 = 9.09%, shown as 9.1%.
    QTest::newRow("close specimens give their mean") << QList<double>{1000, 1100, 1200} << Verdict::Result << "1100.0"
                                                     << "100.0" << "9.1%" << QStringLiteral("动稳定度 1100 次/mm");
    QTest::newRow("the result is the mean rounded") << QList<double>{1000, 1001, 1003} << Verdict::Result << "1001.3"
                                                    << "1.5" << "0.2%" << QStringLiteral("动稳定度 1001 次/mm");
    // The mean is 1002.5. Rounding halves up would report 1003; the next row, 1003.5 to 1004,
    // shows that halves are not simply cut off either.
    QTest::newRow("a half rounds to even, down") << QList<double>{1001, 1002, 1003, 1004} << Verdict::Result
                                                 << "1002.5" << "1.3" << "0.1%" << QStringLiteral("动稳定度 1002 次/mm");
    QTest::newRow("a half rounds to even, up") << QList<double>{1002, 1003, 1004, 1005} << Verdict::Result << "1003.5"
                                               << "1.3" << "0.1%" << QStringLiteral("动稳定度 1004 次/mm");
    // The deviations of 200 give SD 200 and CV 200 / 1000, exactly the limit, which still belongs
    // to the accepted side.
    QTest::newRow("CV of exactly 20% still gives a result") << QList<double>{800, 1000, 1200} << Verdict::Result
                                                            << "1000.0" << "200.0" << "20.0%"
                                                            << QStringLiteral("动稳定度 1000 次/mm");
    // The CV is compared with the limit after rounding to the one decimal shown, so a reader never
    // sees 20.0% next to a refusal. The next row lands on 20.1% and fails.
    QTest::newRow("CV 20.04% shows as 20.0% and passes") << QList<double>{799.6, 1000, 1200.4} << Verdict::Result
                                                        << "1000.0" << "200.4" << "20.0%"
                                                        << QStringLiteral("动稳定度 1000 次/mm");
    QTest::newRow("CV 20.06% shows as 20.1% and fails") << QList<double>{799.4, 1000, 1200.6} << Verdict::VariationTooHigh
                                                       << "1000.0" << "200.6" << "20.1%" << tooHigh;
    // Without a result the mean, SD and CV are still shown, because they explain why there is
    // none.
    QTest::newRow("scattered specimens give no result") << QList<double>{1000, 2000, 3000} << Verdict::VariationTooHigh
                                                        << "2000.0" << "1000.0" << "50.0%" << tooHigh;
    QTest::newRow("6000 itself is a number, not above") << QList<double>{6000, 6000, 6000} << Verdict::Result
                                                        << "6000.0" << "0.0" << "0.0%" << QStringLiteral("动稳定度 6000 次/mm");
    // Only the mean is replaced by ">6000". SD and CV still come from the measured values: the
    // mean of 7166.7 and SD of 763.8 give 10.7%.
    QTest::newRow("all above 6000") << QList<double>{6500, 7000, 8000} << Verdict::AboveLimit << ">6000" << "763.8"
                                    << "10.7%" << QStringLiteral("动稳定度 >6000 次/mm");
    // Each specimen alone already says ">6000"; the spread cannot change that.
    QTest::newRow("all above 6000 however scattered") << QList<double>{6100, 9000, 20000} << Verdict::AboveLimit
                                                      << ">6000" << "7332.8" << "62.7%" << QStringLiteral("动稳定度 >6000 次/mm");
    // Without numbers there is no spread to compute, hence the dashes.
    QTest::newRow("no rut growth at all counts as above 6000") << QList<double>{kNone, kNone, kNone} << Verdict::AboveLimit
                                                               << ">6000" << "—" << "—" << QStringLiteral("动稳定度 >6000 次/mm");
    // One specimen without a number is enough to leave out SD and CV, although the other two have
    // values.
    QTest::newRow("not computable among ones above 6000") << QList<double>{7000, kNone, 6500} << Verdict::AboveLimit
                                                          << ">6000" << "—" << "—" << QStringLiteral("动稳定度 >6000 次/mm");
    // Mixed: a specimen above 6000 counts as 6000, so the result never exceeds the true mean.
    QTest::newRow("mixed, close: censored mean") << QList<double>{5800, 5900, 6500} << Verdict::Result << "5900.0"
                                                 << "100.0" << "1.7%"
                                                 << QStringLiteral("动稳定度 5900 次/mm（1 个大于6000次/mm的试件按6000计）");
    // The flat curve enters as 6000: (3000 + 3100 + 6000) / 3 = 4033.3 with SD 1703.9, a CV of
    // 42.2%. Censoring does not exempt a mixed set from the limit on variation.
    QTest::newRow("mixed with a flat curve: scattered") << QList<double>{3000, 3100, kNone} << Verdict::VariationTooHigh
                                                        << "4033.3" << "1703.9" << "42.2%" << tooHigh;
    // A specimen without rut growth is named as such, not lumped in with the values above 6000.
    QTest::newRow("mixed, two above: censored mean") << QList<double>{5700, kNone, 9000} << Verdict::Result << "5900.0"
                                                     << "173.2" << "2.9%"
                                                     << QStringLiteral("动稳定度 5900 次/mm（1 个大于6000次/mm、1 个无车辙增长的试件按6000计）");
    // Counted as 5800, 5900 and 6000. The note names only the flat specimen, as none was measured
    // above 6000.
    QTest::newRow("mixed, only flat ones censored") << QList<double>{5800, kNone, 5900} << Verdict::Result << "5900.0"
                                                    << "100.0" << "1.7%"
                                                    << QStringLiteral("动稳定度 5900 次/mm（1 个无车辙增长的试件按6000计）");
}

void TestEvaluation::verdicts()
{
    QFETCH(QList<double>, ds);
    std::vector<std::optional<double>> values;
    // evaluate receives an empty optional for a specimen without rut growth, never NaN, which
    // would spread through the mean and SD.
    for (double v : ds)
        values.push_back(std::isnan(v) ? std::nullopt : std::optional<double>(v));
    const evaluation::Evaluation e = evaluation::evaluate(values);
    // QTEST compares with the named column of the current row, so these columns need no QFETCH.
    // The texts are compared whole, not by a part.
    QTEST(e.verdict, "verdict");
    QTEST(evaluation::meanText(e), "mean");
    QTEST(evaluation::sdText(e), "sd");
    QTEST(evaluation::cvText(e), "cv");
    QTEST(evaluation::verdictText(e), "text");
    // Whatever the verdict, censored figures say so where mean, SD and CV are shown.
    QCOMPARE(evaluation::censoredNote(e).isEmpty(), !e.censored);
    // The wording before this ending varies with what was censored: values above 6000, flat curves
    // or both.
    if (e.censored)
        QVERIFY(evaluation::censoredNote(e).endsWith(QStringLiteral("的试件按6000计")));
}

void TestEvaluation::requirement_data()
{
    QTest::addColumn<QList<double>>("ds");
    QTest::addColumn<QList<double>>("required"); // per specimen; NaN: none named
    QTest::addColumn<double>("typed");           // NaN: none typed
    QTest::addColumn<QString>("text");
    // The lists run parallel to ds, one entry per specimen, so they need the same length.
    const QList<double> r2800 = {2800, 2800, 2800}, none = {kNone, kNone, kNone};
    QTest::newRow("no requirement named") << QList<double>{3000, 3100, 3200} << none << kNone << "";
    QTest::newRow("mean above") << QList<double>{3000, 3100, 3200} << r2800 << kNone << "符合（要求 ≥2800 次/mm）";
    QTest::newRow("mean below") << QList<double>{2600, 2700, 2800} << r2800 << kNone << "不符合（要求 ≥2800 次/mm）";
    // The reported result, the mean rounded to a whole number, is what is checked: 2799.7 reports as 2800.
    QTest::newRow("rounded mean meets it") << QList<double>{2799, 2800, 2800.1} << r2800 << kNone << "符合（要求 ≥2800 次/mm）";
    // The mean is 2799.33 and reports as 2799, one below the requirement; the row before reports
    // as 2800 and passes.
    QTest::newRow("rounded mean just below") << QList<double>{2799, 2799, 2800} << r2800 << kNone << "不符合（要求 ≥2800 次/mm）";
    // No number is reported here, only ">6000", which is enough to meet 2800.
    QTest::newRow("all above 6000") << QList<double>{6500, kNone, 9000} << r2800 << kNone << "符合（要求 ≥2800 次/mm）";
    // Censored at 6000, the mean is below the true one: a pass holds, and a fail is reported as measured.
    QTest::newRow("censored mean above") << QList<double>{5800, 5900, 9000} << QList<double>{5800, 5800, 5800} << kNone
                                         << "符合（要求 ≥5800 次/mm）";
    // The flat specimen counts as 6000, so the mean is (5500 + 5600 + 6000) / 3 = 5700, below
    // 5800.
    QTest::newRow("censored mean below") << QList<double>{5500, 5600, kNone} << QList<double>{5800, 5800, 5800} << kNone
                                         << "不符合（要求 ≥5800 次/mm）";
    // The CV is 50%, so there is no result to hold against the requirement, which is still named
    // in the text.
    QTest::newRow("scattered: no result, no verdict") << QList<double>{1000, 2000, 3000} << r2800 << kNone
                                                      << "无评定结果，不作判定（要求 ≥2800 次/mm）";
    // The mean of 3100 would meet both values, yet no verdict is given while the specimens
    // disagree. 2800 occurs twice and is listed once.
    QTest::newRow("different requirements") << QList<double>{3000, 3100, 3200} << QList<double>{2800, 3000, 2800} << kNone
                                            << "所选试件的动稳定度要求不同（≥2800、≥3000），不作判定";
    // A specimen without a requirement is not assumed to share that of the others.
    QTest::newRow("some name none") << QList<double>{3000, 3100, 3200} << QList<double>{2800, kNone, 2800} << kNone
                                    << "部分试件未填写动稳定度要求（≥2800），不作判定";
    // The typed value overrides what the specimens name, including their disagreement and the
    // missing one: 3100 is checked against 3200 alone.
    QTest::newRow("typed stands for all") << QList<double>{3000, 3100, 3200} << QList<double>{2800, 3000, kNone} << 3200.0
                                          << "不符合（要求 ≥3200 次/mm）";
    QTest::newRow("typed without any named") << QList<double>{3000, 3100, 3200} << none << 1500.0 << "符合（要求 ≥1500 次/mm）";
}

void TestEvaluation::requirement()
{
    QFETCH(QList<double>, ds);
    QFETCH(QList<double>, required);
    QFETCH(double, typed);
    std::vector<evaluation::Specimen> specimens;
    for (int i = 0; i < ds.size(); ++i) {
        // Only the reported value and the requirement are filled in, since this test passes the
        // specimens straight to evaluate and checkRequirement without check, which looks at the
        // other fields.
        evaluation::Specimen s;
        if (!std::isnan(ds[i]))
            s.reportedDs = ds[i];
        if (!std::isnan(required[i]))
            s.requiredDs = required[i];
        specimens.push_back(s);
    }
    const evaluation::Evaluation e = evaluation::evaluate(specimens);
    // The specimens go in again beside the evaluation because they carry the requirements; a typed
    // value takes precedence over these.
    const auto verdict = evaluation::checkRequirement(e, specimens, std::isnan(typed) ? std::nullopt : std::optional<double>(typed));
    QTEST(evaluation::requirementVerdictText(verdict), "text");
}

void TestEvaluation::specimenTexts_data()
{
    QTest::addColumn<double>("ds");
    QTest::addColumn<QString>("text");
    QTest::newRow("a number") << 331.579 << "331.579";
    // The limit itself prints as a number, in step with the verdict, where only values above 6000
    // are censored.
    QTest::newRow("6000") << 6000.0 << "6000";
    QTest::newRow("above") << 6000.5 << ">6000";
    QTest::newRow("not computable") << kNone << QStringLiteral("无车辙增长");
}

void TestEvaluation::specimenTexts()
{
    QFETCH(double, ds);
    // An empty optional gets words of its own, so a specimen that cannot be computed is not shown
    // as a zero.
    QTEST(evaluation::dsText(std::isnan(ds) ? std::nullopt : std::optional<double>(ds)), "text");
}

namespace {

// Specimens written as "temperature/minutes/c2/immersed(1, 0, -)/project/test": the conditions compared.
std::vector<evaluation::Specimen> specimens(const QStringList &rows)
{
    std::vector<evaluation::Specimen> out;
    for (const QString &row : rows) {
        // The fields are read by position and not counted, so a row must have all six.
        const QStringList f = row.split(QLatin1Char('/'));
        evaluation::Specimen s;
        s.temperature = f[0].toDouble();
        s.workingMinutes = f[1].toDouble();
        s.c2 = f[2].toDouble();
        // A dash leaves the optional unset: not recorded is a third state beside immersed and dry.
        if (f[3] != QLatin1String("-"))
            s.immersed = f[3] == QLatin1String("1");
        s.project = f[4];
        s.testNumber = f[5];
        // These figures agree with each other: 630 / (2.2 - 1.5) = 900, and the reported value is
        // that times C2, 720 for a C2 of 0.8. If one is changed alone, check refuses the specimen
        // for its dynamic stability and hides the reason a row is meant to show.
        s.d1 = 1.5;
        s.d2 = 2.2;
        s.storedDs = 900;
        s.reportedDs = 900 * s.c2;
        out.push_back(s);
    }
    return out;
}

} // namespace

void TestEvaluation::conditions_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("refusal");      // empty: evaluated
    QTest::addColumn<QString>("confirmation"); // empty: nothing to confirm
    QTest::addColumn<bool>("note");            // immersed/dry could not be compared

    const QString same = QStringLiteral("60/60/1/1/A/T1");
    QTest::newRow("alike") << QStringList{same, same, same} << QString() << QString() << false;
    // A single specimen that differs is enough to refuse the set, and the message gives the values
    // found, not which specimen has them.
    QTest::newRow("60 and 70 °C") << QStringList{same, same, "70/60/1/1/A/T1"}
                                  << QStringLiteral("所选试件的试验条件不同，不能一起评定：试验温度（60℃、70℃）。") << QString() << false;
    // Differing values are listed in the order of the specimens: 45 comes first here because the
    // first row has it, while the row with every difference below lists 60 before 45.
    QTest::newRow("45 and 60 min") << QStringList{"60/45/1/1/A/T1", same, same}
                                   << QStringLiteral("试验时间（45min、60min）") << QString() << false;
    QTest::newRow("C2 1.0 and 0.8") << QStringList{same, "60/60/0.8/1/A/T1", same} << QStringLiteral("C2（1、0.8）")
                                    << QString() << false;
    QTest::newRow("immersed and dry") << QStringList{same, "60/60/1/0/A/T1", same}
                                      << QStringLiteral("浸水/干燥（浸水、干燥）") << QString() << false;
    QTest::newRow("every difference is named")
        << QStringList{same, "70/45/0.8/0/A/T1", same}
        << QStringLiteral("试验温度（60℃、70℃）；试验时间（60min、45min）；浸水/干燥（浸水、干燥）；C2（1、0.8）") << QString()
        << false;
    // An entry from before immersion was recorded is not held against one that has it, but the window says so.
    QTest::newRow("immersion unknown for one") << QStringList{same, "60/60/1/-/A/T1", same} << QString() << QString() << true;
    // Nothing differs between these, yet the note still appears: that all are unrecorded does not
    // show that they were treated alike.
    QTest::newRow("immersion unknown for all") << QStringList{"60/60/1/-/A/T1", "60/60/1/-/A/T1", "60/60/1/-/A/T1"}
                                               << QString() << QString() << true;
    // Another project or test number does not make the specimens incomparable, so it leads to a
    // question and not to a refusal.
    QTest::newRow("two projects") << QStringList{same, same, "60/60/1/1/B/T1"} << QString()
                                  << QStringLiteral("所选试件属于不同的项目（A、B）。") << false;
    QTest::newRow("two test numbers") << QStringList{same, "60/60/1/1/A/T2", same} << QString()
                                      << QStringLiteral("所选试件属于不同的试验编号（T1、T2）。") << false;
    // A test under 15 minutes has no standard DS (and its DS is not 630 / (d2 - d1), so no other reason).
    QTest::newRow("short tests alone") << QStringList{"60/10/1/1/A/T1", "60/10/1/1/A/T1", "60/10/1/1/A/T1"}
                                       << QStringLiteral("以下试件的工作时间不足15分钟，动稳定度不是标准的动稳定度，不能评定：\n0\n1\n2")
                                       << QString() << false;
    // The short test also differs in its working time. The expected part covers only the list of
    // short tests, which must begin with specimen 1.
    QTest::newRow("short among standard, named") << QStringList{same, "60/14.5/1/1/A/T1", same}
                                                 << QStringLiteral("不是标准的动稳定度，不能评定：\n1") << QString() << false;
    // The lower bound is inclusive; 14.5 minutes above is refused.
    QTest::newRow("15 minutes is standard") << QStringList{"60/15/1/1/A/T1", "60/15/1/1/A/T1", "60/15/1/1/A/T1"}
                                            << QString() << QString() << false;
}

void TestEvaluation::conditions()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, refusal);
    QFETCH(QString, confirmation);
    QFETCH(bool, note);
    const evaluation::Check c = evaluation::check(specimens(rows));
    QCOMPARE(c.refused(), !refusal.isEmpty());
    // refusalText leaves the naming of a specimen to its caller; here the name is the plain index,
    // counted from 0.
    const QString text = c.refusalText([](int i) { return QString::number(i); });
    // A part is enough because one refusal can give several reasons. Where none is expected the
    // text must be empty, not just different.
    QVERIFY2(refusal.isEmpty() ? text.isEmpty() : text.contains(refusal), qPrintable(text));
    // No row here may be refused over its stored value; this wording would mean that the figures
    // set by the helper no longer agree.
    QVERIFY2(!text.contains(QStringLiteral("不可信")), qPrintable(text));
    // Only the beginning is compared, as the reasons are followed by the question to the user.
    QVERIFY2(confirmation.isEmpty() ? c.confirmationText().isEmpty() : c.confirmationText().startsWith(confirmation),
             qPrintable(c.confirmationText()));
    QCOMPARE(!c.noteText().isEmpty(), note);
}

void TestEvaluation::storedDs_data()
{
    QTest::addColumn<double>("d1");
    QTest::addColumn<double>("d2");
    QTest::addColumn<double>("stored");
    QTest::addColumn<QString>("problem"); // empty: sound

    // The deformation is 0.7 and 630 / 0.7 = 900.
    QTest::newRow("630 / 0.7") << 1.5 << 2.2 << 900.0 << QString();
    // The program rounds the deformation to 3 decimals first: 630 / 0.573, not 630 / 0.5727.
    QTest::newRow("deformation rounded first") << double(1.6273f) << double(2.2f) << 1099.476 << QString();
    // Widened from float, the two values are not exactly 1.9 apart. Rounding the difference to 3
    // decimals restores 1.9, and 630 / 1.9 = 331.579.
    QTest::newRow("float texts of d1 and d2") << double(1.234f) << double(3.134f) << 331.579 << QString();
    // A stored 0 means not computable and is sound just when there is no growth. The rows further
    // down test both mismatches: a value without growth, and a 0 despite growth.
    QTest::newRow("no growth, not computable") << 2.0 << 2.0 << 0.0 << QString();
    QTest::newRow("d2 below d1, not computable") << 2.1 << 2.0 << 0.0 << QString();
    QTest::newRow("d1 = d2 with a DS (legacy file)") << 2.0 << 2.0 << 3150.0 << QStringLiteral("没有车辙增长");
    // The sign is reported as a problem of its own, before any comparison with the 900 that d1 and
    // d2 give.
    QTest::newRow("negative") << 1.5 << 2.2 << -900.0 << QStringLiteral("动稳定度为负数（-900 次/mm）");
    QTest::newRow("stale value") << 1.5 << 2.2 << 1200.0
                                 << QStringLiteral("文件中的动稳定度 1200 次/mm 与 630/(d2−d1) = 900 次/mm 不符");
    QTest::newRow("growth but stored as not computable") << 1.5 << 2.2 << 0.0 << QStringLiteral("应得动稳定度 900 次/mm");
    QTest::newRow("not a number") << 1.5 << 2.2 << std::numeric_limits<double>::infinity()
                                  << QStringLiteral("不是有效数值");
}

void TestEvaluation::storedDs()
{
    QFETCH(double, d1);
    QFETCH(double, d2);
    QFETCH(double, stored);
    QFETCH(QString, problem);
    evaluation::Specimen s = specimens({"60/60/1/1/A/T1"}).front();
    s.d1 = d1;
    s.d2 = d2;
    s.storedDs = stored;
    // Derived from the stored value under test, so that the two agree and only the stored one can
    // be at fault. The leading :: is needed because the test method of the same name hides the
    // free function inside this class.
    s.reportedDs = ::reportedDs(float(stored), float(s.c2)); // as recorded
    const QString found = evaluation::dsProblem(s);
    QVERIFY2(problem.isEmpty() ? found.isEmpty() : found.contains(problem), qPrintable(found));

    // One such specimen among sound ones refuses the evaluation and names it.
    std::vector<evaluation::Specimen> three = specimens({"60/60/1/1/A/T1", "60/60/1/1/A/T1"});
    // Placed last behind two sound ones, so it has index 2, which the callback below turns into
    // the third.
    three.push_back(s);
    const evaluation::Check c = evaluation::check(three);
    QCOMPARE(c.refused(), !problem.isEmpty());
    if (!problem.isEmpty())
        QVERIFY(c.refusalText([](int i) { return QStringLiteral("第%1个").arg(i + 1); }).contains(QStringLiteral("第3个：")));
}

void TestEvaluation::versionsOfOneFile_data()
{
    // Specimens as "entry/PC/path/superseded(1, 0)"; the refusal's lines, empty when evaluated.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("three files") << QStringList{"1/pc1/a.txt/0", "2/pc1/b.txt/0", "3/pc1/c.txt/0"} << QString();
    // One entry may supply two specimens, one per channel. Sharing a path counts as a conflict
    // only between different entries.
    QTest::newRow("both channels of one entry") << QStringList{"1/pc1/a.txt/0", "1/pc1/a.txt/0", "2/pc1/b.txt/0"} << QString();
    // A file is identified by computer and path together; the same path elsewhere is another file.
    QTest::newRow("one path on two PCs") << QStringList{"1/pc1/a.txt/0", "2/pc2/a.txt/0", "3/pc1/b.txt/0"} << QString();
    // Entries 1 and 3 came from the same path on the same computer. Specimen 1 is not listed, as
    // its file occurs once.
    QTest::newRow("old and new version") << QStringList{"1/pc1/a.txt/1", "2/pc1/b.txt/0", "3/pc1/a.txt/0"}
                                         << QStringLiteral("以下试件是同一试验文件的不同版本，同一试件不能计入两次，不能一起评定：\n"
                                                           "计算机 pc1 上的文件（a.txt）：#0（旧版本）、#2");
    // Each file gets one line with all its specimens, so both channels of the old entry stand
    // beside the new version.
    QTest::newRow("two channels of an old version, two files")
        << QStringList{"1/pc1/a.txt/1", "1/pc1/a.txt/1", "2/pc1/a.txt/0", "3/pc2/b.txt/1", "4/pc2/b.txt/0"}
        << QStringLiteral("：\n计算机 pc1 上的文件（a.txt）：#0（旧版本）、#1（旧版本）、#2\n"
                          "计算机 pc2 上的文件（b.txt）：#3（旧版本）、#4");
}

void TestEvaluation::versionsOfOneFile()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, refusal);
    // All conditions are alike, which leaves the origin of the files as the only possible reason
    // to refuse.
    std::vector<evaluation::Specimen> chosen = specimens(QStringList(rows.size(), QStringLiteral("60/60/1/1/A/T1")));
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList f = rows[i].split(QLatin1Char('/'));
        chosen[size_t(i)].testId = f[0].toLongLong();
        chosen[size_t(i)].host = f[1];
        chosen[size_t(i)].path = f[2];
        chosen[size_t(i)].superseded = f[3] == QLatin1String("1");
    }
    const evaluation::Check c = evaluation::check(chosen);
    QCOMPARE(c.refused(), !refusal.isEmpty());
    const QString text = c.refusalText([](int i) { return QStringLiteral("#%1").arg(i); });
    // Comparing the end of the text also proves that no further file or reason follows.
    QVERIFY2(refusal.isEmpty() ? text.isEmpty() : text.endsWith(refusal), qPrintable(text));
}

// What is evaluated is the reported value: it must be the stored one x C2 to the 3 decimals it is kept with,
// whatever edited it (a row changed behind the program's back, a C2 corrected without its recomputation).
void TestEvaluation::reportedDs_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("c2");
    QTest::addColumn<double>("reported"); // NaN: none
    QTest::addColumn<QString>("problem"); // empty: sound

    QTest::newRow("stored x 1") << 900.0 << 1.0 << 900.0 << QString();
    // The expected value comes from the program's own single-precision calculation, dereferenced
    // because that returns nothing for a value that cannot be computed.
    QTest::newRow("stored x 0.8, as recorded") << 1099.476 << double(0.8f) << *::reportedDs(1099.476f, 0.8f) << QString();
    // The product is 879.5808; a difference of 0.0004 is within the rounding to 3 decimals. A row
    // below is off by 0.002 and refused.
    QTest::newRow("off by its rounding only") << 1099.476 << 0.8 << 879.5808 + 0.0004 << QString();
    // The product is about 50400, where neighbouring floats lie some 0.004 apart, coarser than the
    // third decimal. A value recorded that way must still be accepted.
    QTest::newRow("large value in single precision") << 63000.0 << double(0.8f) << *::reportedDs(63000.0f, 0.8f) << QString();
    QTest::newRow("not computable, none reported") << 0.0 << 0.8 << kNone << QString();
    QTest::newRow("edited") << 900.0 << 1.0 << 9999.0
                            << QStringLiteral("报告的动稳定度 9999 次/mm 与动稳定度 × C2 = 900 次/mm 不符（动稳定度 900 次/mm，C2 = 1）");
    QTest::newRow("off by a thousandth and more") << 900.0 << 1.0 << 900.002 << QStringLiteral("与动稳定度 × C2 = 900 次/mm 不符");
    // 900 x 0.8 = 720, so a reported value left at 900 shows that it was not recomputed.
    QTest::newRow("C2 changed, value not") << 900.0 << 0.8 << 900.0 << QStringLiteral("与动稳定度 × C2 = 720 次/mm 不符");
    // Absence is compared like a value: none where 900 is due is a mismatch, and so is the reverse
    // in the next row.
    QTest::newRow("none for a value") << 900.0 << 1.0 << kNone << QStringLiteral("报告的动稳定度 无 与动稳定度 × C2 = 900 次/mm 不符");
    QTest::newRow("a value where none can be") << 0.0 << 1.0 << 900.0 << QStringLiteral("报告的动稳定度 900 次/mm 与动稳定度 × C2 = 无 不符");
}

void TestEvaluation::reportedDs()
{
    QFETCH(double, stored);
    QFETCH(double, c2);
    QFETCH(double, reported);
    QFETCH(QString, problem);
    std::vector<evaluation::Specimen> three = specimens({"60/60/1/1/A/T1", "60/60/1/1/A/T1", "60/60/1/1/A/T1"});
    for (evaluation::Specimen &s : three) {
        s.c2 = c2;
        // The other two follow the row's C2 as well; otherwise check would refuse them for a
        // differing C2 or for a reported value of their own.
        s.reportedDs = 900 * c2;
    }
    evaluation::Specimen &s = three[1];
    s.storedDs = stored;
    // For 1099.476 this adds 0.573 to d1, from which the same value follows again. A stored 0
    // needs d2 equal to d1, which also avoids dividing by zero.
    s.d2 = stored == 0 ? s.d1 : s.d1 + 630.0 / stored; // the stored value sound: only the reported one is under test
    s.reportedDs = std::isnan(reported) ? std::nullopt : std::optional<double>(reported);
    const QString found = evaluation::dsProblem(s);
    QVERIFY2(problem.isEmpty() ? found.isEmpty() : found.contains(problem), qPrintable(found));
    const evaluation::Check c = evaluation::check(three);
    QCOMPARE(c.refused(), !problem.isEmpty());
    if (!problem.isEmpty())
        QVERIFY(c.refusalText([](int i) { return QStringLiteral("第%1个").arg(i + 1); }).contains(QStringLiteral("第2个：报告的动稳定度")));
}

// What the archive judged when each test was recorded: an invalid test is refused and named, a
// questionable one is evaluated only after a question that says why, and an entry never judged is neither.
void TestEvaluation::validityAsRecorded()
{
    std::vector<evaluation::Specimen> three = specimens({"60/60/1/1/A/T1", "60/60/1/1/A/T1", "60/60/1/1/A/T1"});
    for (size_t i = 0; i < 3; ++i) {
        // Each specimen gets its own entry and path, so the rule on versions of one file stays out
        // of this test.
        three[i].testId = qint64(i + 1);
        three[i].path = QStringLiteral("%1.txt").arg(i + 1);
    }
    evaluation::Check c = evaluation::check(three);
    QVERIFY(!c.refused());
    QVERIFY(c.confirmationText().isEmpty()); // never judged: nothing held against it

    // The specimen keeps the verdict as a code, and the reasons as the text recorded with it,
    // which the question repeats word for word.
    three[1].validity = validityCode(validity::Verdict::Questionable);
    three[1].validityReasons = QStringLiteral("样本间断 1 处，最长 120 s");
    c = evaluation::check(three);
    QVERIFY(!c.refused());
    QVERIFY2(c.confirmationText().contains(QStringLiteral("以下试验有疑问：\n试验编号 T1：样本间断 1 处，最长 120 s")),
             qPrintable(c.confirmationText()));
    QVERIFY(c.confirmationText().endsWith(QStringLiteral("确实要把它们作为平行试件一起评定吗？")));

    // The second specimen is still questionable. The invalid one decides, and the list at the end
    // of the refusal names it alone, by its index 2.
    three[2].validity = validityCode(validity::Verdict::Invalid);
    c = evaluation::check(three);
    QVERIFY(c.refused());
    QVERIFY2(c.refusalText([](int i) { return QStringLiteral("#%1").arg(i); }).endsWith(QStringLiteral("不能评定：\n#2")),
             qPrintable(c.refusalText([](int i) { return QStringLiteral("#%1").arg(i); })));
}

// No application object is created: the evaluation works on plain values and needs neither an
// event loop nor a window.
QTEST_APPLESS_MAIN(TestEvaluation)
#include "tst_evaluation.moc"
