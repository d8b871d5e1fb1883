/*
 * Takes archive rows of parallel specimens to a verdict in stages, with no state kept between
 * calls. Rows become Specimen values, check() gathers the reasons against evaluating them
 * together, and evaluate() reduces their reported values to mean, spread and verdict.
 * checkRequirement() then sets that outcome against a required minimum, and the text functions
 * word what the stages return. evaluate() does not consult check(), so a caller has to ask
 * refused() and confirmationText() first. Check refers to specimens by index, so their order must
 * stay the same from check() to the texts.
 */
#include "lab/evaluation.h"

#include "core/numbers.h"
#include "core/results.h"

#include <QDir>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace evaluation {

namespace {

// Nearest, ties to even, as every rounding of the program.
double roundTo(double v, int decimals)
{
    // Scales, rounds to a whole number and scales back. In the default rounding mode a tie goes to
    // the even neighbour: 12.25 to one decimal is 122.5, then 122, then 12.2.
    const double scale = std::pow(10.0, decimals);
    return std::nearbyint(v * scale) / scale;
}

struct Stats {
    double mean = 0, sd = 0, cv = 0;
};

// Needs at least two values, since the sum of squares is divided by n - 1; evaluate() returns
// before this for fewer than kMinSpecimens. For 3000, 3300 and 3600 the mean is 3300, the squares
// add up to 180000, SD is sqrt(90000) = 300 and CV is 9.1.
Stats statsOf(const std::vector<double> &values)
{
    Stats s;
    const double n = double(values.size());
    for (double v : values)
        s.mean += v;
    s.mean /= n;
    double squares = 0;
    for (double v : values)
        squares += (v - s.mean) * (v - s.mean);
    s.sd = std::sqrt(squares / (n - 1));
    // A mean of zero or below gives CV 0, which avoids a division by zero and a negative
    // percentage.
    s.cv = s.mean > 0 ? roundTo(s.sd / s.mean * 100.0, 1) : 0;
    return s;
}

// Mean, SD and CV are filled in on both branches, so they can still be shown when the spread is
// too high; result is set only together with Verdict::Result.
void applyCv(Evaluation &e, const Stats &s)
{
    e.mean = s.mean;
    e.sd = s.sd;
    e.cvPercent = s.cv;
    // s.cv is already rounded to one decimal, so the verdict agrees with the printed figure: 20.04
    // was rounded to 20.0 and passes, 20.06 became 20.1 and does not.
    if (s.cv <= kMaxCv) {
        e.verdict = Verdict::Result;
        e.result = (long long)std::nearbyint(s.mean);
    } else {
        e.verdict = Verdict::VariationTooHigh;
    }
}

// Rounding comes before formatting, so ties are settled by roundTo() and the 'f' format merely
// prints the digit: 300 becomes "300.0".
QString oneDecimal(double v) { return QString::number(roundTo(v, 1), 'f', 1); }

// The distinct texts of a field in the specimens' order.
template <typename F> QStringList distinctTexts(const std::vector<Specimen> &specimens, F text)
{
    // Compares the texts rather than the numbers, so two values that print alike count as one
    // condition and a message cannot list the same text twice.
    QStringList seen;
    for (const Specimen &s : specimens) {
        const QString t = text(s);
        if (!seen.contains(t))
            seen << t;
    }
    return seen;
}

QString listed(const QString &what, const QStringList &values)
{
    QStringList shown;
    for (const QString &v : values) // a damaged file's endless name must not make an endless message
        shown << (v.size() > 100 ? v.left(100) + QStringLiteral("…") : v);
    // The two-argument arg() fills both places in one pass, so a "%2" inside a name is not taken
    // for a placeholder.
    return QStringLiteral("%1（%2）").arg(what, shown.join(QStringLiteral("、")));
}

// The file's d1 and d2 are 7-digit texts of the floats the deformation was taken from, and the deformation
// is rounded to 3 decimals before the division: a stored value within that much of 630 / (d2 - d1) is sound,
// and so is one computed from the unrounded deformation.
constexpr double kDeformSlack = 0.0006; // mm
constexpr double kDsSlack = 0.001;      // the stored value's own 3 decimals

} // namespace

Specimen specimenOf(const SpecimenRow &row)
{
    Specimen s;
    s.project = row.project;
    s.testNumber = row.testNumber;
    s.temperature = row.temperature;
    s.workingMinutes = row.workingMinutes;
    s.c2 = row.c2;
    s.d1 = row.d1;
    s.d2 = row.d2;
    s.storedDs = row.storedDs;
    s.reportedDs = row.reportedDs;
    s.immersed = row.immersed; // known only for tests this program ran and saved
    s.requiredDs = row.specimenData.requiredDs;
    s.testId = row.testId;
    s.host = row.host;
    s.path = row.path;
    s.superseded = row.superseded;
    s.validity = row.validity;
    s.validityReasons = row.validityReasons;
    return s;
}

std::vector<Specimen> specimensOf(const std::vector<SpecimenRow> &rows)
{
    // Keeps the order of the rows, so an index stored in Check also points at the row the specimen
    // came from.
    std::vector<Specimen> out;
    out.reserve(rows.size());
    for (const SpecimenRow &r : rows)
        out.push_back(specimenOf(r));
    return out;
}

namespace {

// The checks run from the crudest to the finest. Non-finite values must go first, because a NaN
// makes the comparisons further down false and would end in a misleading message.
QString storedDsProblem(const Specimen &s)
{
    if (!std::isfinite(s.storedDs))
        return QStringLiteral("动稳定度不是有效数值");
    if (s.storedDs < 0)
        return QStringLiteral("动稳定度为负数（%1 次/mm）").arg(numberText(s.storedDs));
    if (!std::isfinite(s.d1) || !std::isfinite(s.d2))
        return QStringLiteral("d1 或 d2 不是有效数值");
    const double deform = s.d2 - s.d1;
    const QString points = QStringLiteral("d1 = %1 mm，d2 = %2 mm").arg(numberText(s.d1), numberText(s.d2));
    // Below half a thousandth the deformation rounds to 0: no rut growth, stored as 0. A file written without
    // that rounding has a value for any growth at all; either is accepted.
    constexpr double kTextSlack = 1e-5; // what 7-digit texts of d1 and d2 can hide
    // The two flags overlap on purpose. A deformation of 0.0003 mm may be stored as 0 or with a
    // value, so both are true; from 0.00051 up a stored 0 is wrong, and at 0.00001 or below a
    // stored value is wrong.
    const bool mayBeFlat = deform < 0.0005 + kTextSlack;
    const bool mayGrow = deform > kTextSlack;
    if (s.storedDs == 0) {
        if (mayBeFlat)
            return QString();
        return QStringLiteral("%1，应得动稳定度 %2 次/mm，文件中却记为无法计算")
            .arg(points, numberText(num::roundTo(float(630.0 / deform), 3)));
    }
    if (!mayGrow)
        return QStringLiteral("%1，没有车辙增长，文件中却记有动稳定度 %2 次/mm").arg(points, numberText(s.storedDs));
    // The accepted range comes from widening the deformation by the slack in both directions. For
    // d2 - d1 = 0.210 mm the nominal value is 3000 and the range runs from about 2991.45 to
    // 3008.60.
    const double low = 630.0 / (deform + kDeformSlack) - kDsSlack;
    // With 0.0006 mm or less of deformation the lower edge reaches zero or goes below it, where
    // the division would give an infinite or negative bound, so the range is left open at the top.
    const double high = deform - kDeformSlack > 0 ? 630.0 / (deform - kDeformSlack) + kDsSlack
                                                  : std::numeric_limits<double>::infinity();
    if (s.storedDs >= low && s.storedDs <= high)
        return QString();
    return QStringLiteral("文件中的动稳定度 %1 次/mm 与 630/(d2−d1) = %2 次/mm 不符（%3）")
        .arg(numberText(s.storedDs), numberText(num::roundTo(float(630.0 / deform), 3)), points);
}

} // namespace

QString dsProblem(const Specimen &s)
{
    // A fault in the stored value is reported first. The comparison with the reported value comes
    // second, because a product with C2 means nothing when its stored factor is already wrong.
    const QString stored = storedDsProblem(s);
    if (!stored.isEmpty() || reportedDsFollows(s.storedDs, s.c2, s.reportedDs))
        return stored;
    // What is evaluated is the reported value: it must be the stored one x C2, as recorded and corrected.
    const QString expected = s.storedDs == 0 ? QStringLiteral("无") : numberText(s.storedDs * s.c2) + QStringLiteral(" 次/mm");
    const QString reported = s.reportedDs ? numberText(*s.reportedDs) + QStringLiteral(" 次/mm") : QStringLiteral("无");
    return QStringLiteral("报告的动稳定度 %1 与动稳定度 × C2 = %2 不符（动稳定度 %3 次/mm，C2 = %4）")
        .arg(reported, expected, numberText(s.storedDs), numberText(s.c2));
}

bool Check::refused() const
{
    if (!differences.isEmpty())
        return true;
    // dsProblems has an entry for sound specimens too, an empty one, so the entries have to be
    // looked at; a list that is not empty does not by itself mean a refusal.
    for (const QString &p : dsProblems)
        if (!p.isEmpty())
            return true;
    return !versions.empty() || !nonStandard.empty() || !invalid.empty();
}

// Builds one section for each kind of refusal that occurred and joins them with line breaks, so
// the operator sees the reasons together. rowLabel receives indexes into the vector that was given
// to check().
QString Check::refusalText(const std::function<QString(int)> &rowLabel) const
{
    QStringList parts;
    if (!differences.isEmpty())
        parts << QStringLiteral("所选试件的试验条件不同，不能一起评定：%1。").arg(differences.join(QStringLiteral("；")));
    QStringList bad;
    for (int i = 0; i < dsProblems.size(); ++i)
        if (!dsProblems[i].isEmpty())
            bad << QStringLiteral("%1：%2").arg(rowLabel(i), dsProblems[i]);
    if (!bad.isEmpty())
        parts << QStringLiteral("以下试件的动稳定度不可信，不能评定：\n%1").arg(bad.join(QLatin1Char('\n')));
    QStringList files;
    // older runs parallel to specimens within a group, so index k reads both.
    for (const SameFile &f : versions) {
        QStringList named;
        for (size_t k = 0; k < f.specimens.size(); ++k)
            named << rowLabel(f.specimens[k]) + (f.older[k] ? QStringLiteral("（旧版本）") : QString());
        files << QStringLiteral("%1：%2").arg(listed(QStringLiteral("计算机 %1 上的文件").arg(f.host), {QDir::toNativeSeparators(f.path)}),
                                             named.join(QStringLiteral("、")));
    }
    if (!files.isEmpty())
        parts << QStringLiteral("以下试件是同一试验文件的不同版本，同一试件不能计入两次，不能一起评定：\n%1")
                     .arg(files.join(QLatin1Char('\n')));
    // Specimens refused for what their own test was: each on a line under the reason.
    auto refuseRows = [&](const std::vector<int> &rows, const QString &why) {
        QStringList named;
        for (int i : rows)
            named << rowLabel(i);
        if (!named.isEmpty())
            parts << why + named.join(QLatin1Char('\n'));
    };
    refuseRows(nonStandard, QStringLiteral("以下试件的工作时间不足15分钟，动稳定度不是标准的动稳定度，不能评定：\n"));
    refuseRows(invalid, QStringLiteral("以下试件的试验无效（未在规定条件下完成），不能评定：\n"));
    return parts.join(QLatin1Char('\n'));
}

// Does not look at refused(): a refused set can have a confirmation text too, so the refusal has
// to be tested separately. The closing question is added once, after whichever reasons apply.
QString Check::confirmationText() const
{
    QStringList parts;
    if (!mixedGroups.isEmpty())
        parts << QStringLiteral("所选试件属于不同的%1。").arg(mixedGroups.join(QStringLiteral("、")));
    if (!questionable.isEmpty())
        parts << QStringLiteral("以下试验有疑问：\n%1").arg(questionable.join(QLatin1Char('\n')));
    if (parts.isEmpty())
        return QString();
    return parts.join(QLatin1Char('\n')) + QStringLiteral("\n确实要把它们作为平行试件一起评定吗？");
}

QString Check::noteText() const
{
    return immersionUnknown ? QStringLiteral("有试件未记录浸水或干燥条件，此项未核对。") : QString();
}

// Goes through all its tests without stopping at the first finding, so that refusalText() can name
// several reasons at once. An empty list yields no finding and is not refused; having too few
// specimens is left to evaluate().
Check check(const std::vector<Specimen> &specimens)
{
    Check c;
    const QStringList temperatures =
        distinctTexts(specimens, [](const Specimen &s) { return numberText(s.temperature) + QStringLiteral("℃"); });
    if (temperatures.size() > 1)
        c.differences << listed(QStringLiteral("试验温度"), temperatures);
    const QStringList minutes =
        distinctTexts(specimens, [](const Specimen &s) { return numberText(s.workingMinutes) + QStringLiteral("min"); });
    if (minutes.size() > 1)
        c.differences << listed(QStringLiteral("试验时间"), minutes);
    // Known conditions only: an entry from before the archive recorded it cannot be held against another.
    QStringList wetDry;
    // Specimens without a record set the flag and are skipped, while those with one are still
    // compared. One immersed, one dry and one unknown therefore give both a difference and the
    // note.
    for (const Specimen &s : specimens) {
        if (!s.immersed) {
            c.immersionUnknown = true;
            continue;
        }
        const QString t = *s.immersed ? QStringLiteral("浸水") : QStringLiteral("干燥");
        if (!wetDry.contains(t))
            wetDry << t;
    }
    if (wetDry.size() > 1)
        c.differences << listed(QStringLiteral("浸水/干燥"), wetDry);
    const QStringList c2s = distinctTexts(specimens, [](const Specimen &s) { return numberText(s.c2); });
    if (c2s.size() > 1)
        c.differences << listed(QStringLiteral("C2"), c2s);

    // Adds an entry for short tests as well, an empty one, because refusalText() uses the position
    // in dsProblems as the specimen's index.
    for (size_t i = 0; i < specimens.size(); ++i) {
        // 630 / (d2 - d1) holds for a standard test only; a short one is refused as such.
        const bool standard = !isShortTest(float(specimens[i].workingMinutes));
        c.dsProblems << (standard ? dsProblem(specimens[i]) : QString());
        if (!standard)
            c.nonStandard.push_back(int(i));
    }
    // Groups the indexes by PC and path, in order of first appearance. The same path on two PCs
    // makes two groups. At this stage versions also holds files without a clash; the erase_if
    // below removes them.
    for (size_t i = 0; i < specimens.size(); ++i) {
        const Specimen &s = specimens[i];
        const auto sameFile = [&s](const Check::SameFile &f) { return f.host == s.host && f.path == s.path; };
        auto group = std::find_if(c.versions.begin(), c.versions.end(), sameFile);
        // insert() may move the vector's storage, so group takes the iterator it returns; the old
        // one must not be used afterwards.
        if (group == c.versions.end())
            group = c.versions.insert(c.versions.end(), Check::SameFile{s.host, s.path, {}, {}});
        group->specimens.push_back(int(i));
        group->older.push_back(s.superseded);
    }
    // A file with one entry among the chosen is no clash, however many channels it gave.
    std::erase_if(c.versions, [&specimens](const Check::SameFile &f) {
        // Specimens 0 and 1 that share testId 7 are channels of one entry, so their group is
        // dropped; with testIds 7 and 9 under the same path the group stays and leads to a
        // refusal.
        return std::all_of(f.specimens.begin(), f.specimens.end(),
                           [&](int i) { return specimens[size_t(i)].testId == specimens[size_t(f.specimens.front())].testId; });
    });

    // As judged from each test's samples when it was recorded; an entry recorded before that is not held
    // against the others.
    for (size_t i = 0; i < specimens.size(); ++i) {
        const Specimen &s = specimens[i];
        if (s.validity == validityCode(validity::Verdict::Invalid))
            c.invalid.push_back(int(i));
        else if (s.validity == validityCode(validity::Verdict::Questionable)) {
            const QString line = QStringLiteral("试验编号 %1：%2").arg(s.testNumber, s.validityReasons);
            if (!c.questionable.contains(line)) // both channels of one test: said once
                c.questionable << line;
        }
    }

    // Differing projects and test numbers go to mixedGroups, which refused() does not read;
    // confirmationText() puts them to the operator as a question.
    const QStringList projects = distinctTexts(specimens, [](const Specimen &s) { return s.project; });
    if (projects.size() > 1)
        c.mixedGroups << listed(QStringLiteral("项目"), projects);
    const QStringList tests = distinctTexts(specimens, [](const Specimen &s) { return s.testNumber; });
    if (tests.size() > 1)
        c.mixedGroups << listed(QStringLiteral("试验编号"), tests);
    return c;
}

// Passes on the reported values alone, keeping the empty ones; temperature, validity and the other
// conditions play no part from here on.
Evaluation evaluate(const std::vector<Specimen> &specimens)
{
    std::vector<std::optional<double>> ds;
    ds.reserve(specimens.size());
    for (const Specimen &s : specimens)
        ds.push_back(s.reportedDs);
    return evaluate(ds);
}

Evaluation evaluate(const std::vector<std::optional<double>> &ds)
{
    Evaluation e;
    e.count = int(ds.size());
    bool allNumbers = true;
    for (const auto &v : ds) {
        // A specimen without a value adds to both counters, so notComputable is never greater than
        // aboveLimit. Exactly 6000 is not above the limit.
        if (!v || *v > kLimit)
            ++e.aboveLimit;
        if (!v)
            ++e.notComputable;
        allNumbers = allNumbers && v.has_value();
    }
    // Comes after the counting, so count and aboveLimit are filled in even for TooFew. It also
    // keeps an empty list from the next test, where 0 == 0 would read as every specimen being
    // above the limit.
    if (e.count < kMinSpecimens)
        return e;

    // applyCv() is not used here because it would let the spread decide the verdict. result stays
    // empty, and so do mean, SD and CV if one specimen has no number.
    if (e.aboveLimit == e.count) {
        e.verdict = Verdict::AboveLimit;
        if (allNumbers) {
            std::vector<double> values;
            for (const auto &v : ds)
                values.push_back(*v);
            const Stats s = statsOf(values);
            e.mean = s.mean;
            e.sd = s.sd;
            e.cvPercent = s.cv;
        }
        return e;
    }

    std::vector<double> values;
    // For 5000, 7000 and one without rut growth the values become 5000, 6000 and 6000: mean
    // 5666.7, SD 577.4, CV 10.2, and so a result of 5667.
    for (const auto &v : ds)
        values.push_back(v && *v <= kLimit ? *v : kLimit);
    e.censored = e.aboveLimit > 0;
    applyCv(e, statsOf(values));
    return e;
}

QString dsText(const std::optional<double> &ds)
{
    if (!ds)
        return QStringLiteral("无车辙增长");
    if (*ds > kLimit)
        return QStringLiteral(">6000");
    return num::text(float(*ds));
}

QString meanText(const Evaluation &e)
{
    // Tested before the mean, which may well hold a number for this verdict; SD and CV are still
    // shown as numbers then.
    if (e.verdict == Verdict::AboveLimit)
        return QStringLiteral(">6000");
    return e.mean ? oneDecimal(*e.mean) : QStringLiteral("—");
}

QString sdText(const Evaluation &e) { return e.sd ? oneDecimal(*e.sd) : QStringLiteral("—"); }

QString cvText(const Evaluation &e)
{
    return e.cvPercent ? QString::number(*e.cvPercent, 'f', 1) + QLatin1Char('%') : QStringLiteral("—");
}

QString verdictText(const Evaluation &e)
{
    switch (e.verdict) {
    case Verdict::TooFew:
        return tooFewMessage();
    case Verdict::AboveLimit:
        return QStringLiteral("动稳定度 >6000 次/mm");
    case Verdict::VariationTooHigh:
        return QStringLiteral("变异系数大于20%，应分析原因并追加试验");
    case Verdict::Result:
        break;
    }
    // applyCv() sets result together with this verdict, so the 0 does not appear for an Evaluation
    // that came from evaluate().
    QString text = QStringLiteral("动稳定度 %1 次/mm").arg(e.result.value_or(0));
    if (e.censored)
        text += QStringLiteral("（%1）").arg(censoredNote(e));
    return text;
}

QString censoredNote(const Evaluation &e)
{
    if (!e.censored)
        return QString();
    QStringList parts;
    // aboveLimit includes the specimens without rut growth, so they are subtracted to keep them
    // from being named twice. With 2 above the limit and 1 of those not computable, each part says
    // 1.
    if (e.aboveLimit > e.notComputable)
        parts << QStringLiteral("%1 个大于6000次/mm").arg(e.aboveLimit - e.notComputable);
    if (e.notComputable > 0)
        parts << QStringLiteral("%1 个无车辙增长").arg(e.notComputable);
    return QStringLiteral("%1的试件按6000计").arg(parts.join(QStringLiteral("、")));
}

QString tooFewMessage() { return QStringLiteral("至少需要3个试件的试验结果才能评定。"); }

RequirementVerdict checkRequirement(const Evaluation &e, const std::vector<Specimen> &specimens,
                                    std::optional<double> typed)
{
    RequirementVerdict r;
    // A typed requirement skips the specimens' own altogether, so differing or missing ones no
    // longer matter.
    if (typed) {
        r.required = typed;
    } else {
        bool someWithout = false;
        for (const Specimen &s : specimens) {
            if (!s.requiredDs) {
                someWithout = true;
                continue;
            }
            const QString text = QStringLiteral("≥") + numberText(*s.requiredDs);
            if (!r.named.contains(text))
                r.named << text;
            r.required = s.requiredDs;
        }
        if (r.named.isEmpty())
            return r;
        // Tested before someWithout: specimens naming 2800, 3000 and nothing are reported as
        // differing, not as missing. required is cleared because no single value applies.
        if (r.named.size() > 1) {
            r.state = RequirementState::Differs;
            r.required.reset();
            return r;
        }
        if (someWithout) {
            r.state = RequirementState::Missing;
            return r;
        }
    }
    // required holds a value on every path that gets here, either typed or taken from the
    // specimens, and the comparison below dereferences it.
    switch (e.verdict) {
    case Verdict::AboveLimit:
        r.state = RequirementState::Met; // above 6000, and no requirement is
        break;
    case Verdict::Result:
        // Equality meets the requirement, and the rounded result is what counts: against 2800 a
        // mean of 2799.5 was rounded to 2800 and is met, while 2799.4 became 2799 and is not.
        r.state = e.result && double(*e.result) >= *r.required ? RequirementState::Met : RequirementState::NotMet;
        break;
    case Verdict::TooFew:
    case Verdict::VariationTooHigh:
        r.state = RequirementState::NoResult;
        break;
    }
    return r;
}

QString requirementText(double required) { return QStringLiteral("≥%1 次/mm").arg(numberText(required)); }

QString requirementVerdictText(const RequirementVerdict &r)
{
    // NoResult, Met and NotMet dereference required, so a RequirementVerdict in one of these
    // states must carry it, as those from checkRequirement() do.
    switch (r.state) {
    case RequirementState::None:
        return QString();
    case RequirementState::Differs:
        return QStringLiteral("所选试件的动稳定度要求不同（%1），不作判定").arg(r.named.join(QStringLiteral("、")));
    case RequirementState::Missing:
        return QStringLiteral("部分试件未填写动稳定度要求（%1），不作判定").arg(r.named.join(QStringLiteral("、")));
    case RequirementState::NoResult:
        return QStringLiteral("无评定结果，不作判定（要求 %1）").arg(requirementText(*r.required));
    case RequirementState::Met:
        return QStringLiteral("符合（要求 %1）").arg(requirementText(*r.required));
    case RequirementState::NotMet:
        break;
    }
    return QStringLiteral("不符合（要求 %1）").arg(requirementText(*r.required));
}

} // namespace evaluation
