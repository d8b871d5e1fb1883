/*
 * Judges whether a rutting test ran under the method's conditions, and keeps the limits used for
 * that. assess goes through the samples for temperature, working time, gaps and depths and sorts
 * what it finds into invalid and questionable reasons; the worse list that is not empty sets the
 * verdict. It expects the rows in time order, taking the last row's time as the end of the test.
 * The limits are read and set by name through kLimits, one at a time, so thresholdsProblem has to
 * be asked once a set is complete.
 */
#include "lab/test_validity.h"

#include "core/numbers.h"
#include "core/results.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace validity {

namespace {

constexpr int kDepth1 = 0, kDepth2 = 1, kTemp1 = 2, kSeconds = 5;

QString seconds(double s) { return QStringLiteral("%1 s").arg(std::lround(s)); }
QString mm(double v) { return QString::number(v, 'f', 3); }

// The usual time between samples. Steps of zero or less are left out, and the median keeps one
// long gap from stretching the result: times 0, 10, 20, 80, 90 give steps 10, 10, 60, 10 and a
// median of 10, where the mean would be 22.5. Without a positive step it is 0.
double medianPeriod(const std::vector<SampleRow> &rows)
{
    std::vector<double> steps;
    for (size_t i = 1; i < rows.size(); ++i)
        if (const double d = double(rows[i][kSeconds]) - double(rows[i - 1][kSeconds]); d > 0)
            steps.push_back(d);
    if (steps.empty())
        return 0;
    std::nth_element(steps.begin(), steps.begin() + std::ptrdiff_t(steps.size() / 2), steps.end());
    return steps[steps.size() / 2];
}

// The row the test took at time t: the first at or after it (as the results are taken); none past the end.
std::optional<size_t> rowAt(const std::vector<SampleRow> &rows, double t)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (double(rows[i][kSeconds]) >= t)
            return i;
    return std::nullopt;
}

} // namespace

Assessment assess(const std::vector<SampleRow> &rows, const Conditions &c, const Thresholds &limits)
{
    Assessment a;
    QStringList invalid, questionable;
    if (rows.empty()) {
        a.verdict = Verdict::Invalid;
        a.reasons << QStringLiteral("没有样本");
        return a;
    }

    // Chamber temperature: each sample's state holds until the next sample.
    for (size_t i = 0; i < rows.size(); ++i) {
        const double deviation = std::abs(double(rows[i][kTemp1]) - c.testTemperature);
        // A NaN or infinite reading adds neither deviation nor time.
        if (!std::isfinite(deviation))
            continue;
        a.largestDeviation = std::max(a.largestDeviation, deviation);
        // The last sample has no successor and holds for 0 s; max keeps a time that steps
        // backwards from being subtracted.
        const double held = i + 1 < rows.size() ? std::max(0.0, double(rows[i + 1][kSeconds]) - double(rows[i][kSeconds])) : 0.0;
        if (deviation > limits.narrowTolerance)
            a.secondsBeyondNarrow += held;
        if (deviation > limits.wideTolerance)
            a.secondsBeyondWide += held;
    }
    // Strictly more than the limit: with wideSeconds at 60, 61 s beyond the wide tolerance is
    // invalid, while 60 s falls to the questionable branch, since that time also counts as beyond
    // the narrow one.
    if (a.secondsBeyondWide > limits.wideSeconds)
        invalid << QStringLiteral("试验温度超出 ±%1 ℃ 共 %2（最大偏差 %3 ℃）")
                       .arg(limits.wideTolerance).arg(seconds(a.secondsBeyondWide)).arg(a.largestDeviation, 0, 'f', 1);
    else if (a.secondsBeyondNarrow > 0)
        questionable << QStringLiteral("试验温度超出 ±%1 ℃ 共 %2，超出 ±%3 ℃ 共 %4（最大偏差 %5 ℃）")
                            .arg(limits.narrowTolerance).arg(seconds(a.secondsBeyondNarrow))
                            .arg(limits.wideTolerance).arg(seconds(a.secondsBeyondWide))
                            .arg(a.largestDeviation, 0, 'f', 1);

    // The working time: t2 must have a sample, else there is no DS of the method.
    const double t1 = std::max(0.0, double(t1Seconds(float(c.testMinutes))));
    const double t2 = double(t2Seconds(float(c.testMinutes)));
    const double last = double(rows.back()[kSeconds]);
    a.reachedWorkingTime = last >= t2;
    if (!a.reachedWorkingTime)
        invalid << QStringLiteral("未达到工作时间（最后样本在 %1 min，工作时间 %2 min）")
                       .arg(last / 60.0, 0, 'f', 1).arg(num::text(float(c.testMinutes)));

    // Gaps: a stretch of several sample periods without a row. One over t1 or t2 moves the point the DS
    // is taken at.
    const double period = medianPeriod(rows);
    // With 5 periods of 10 s and a least gap of 30 s, only a stretch over 50 s counts. At a period
    // of 1 s the 30 s floor takes over, so brief pauses in dense sampling are not gaps.
    const double gapAbove = std::max(limits.gapPeriods * period, limits.leastGapSeconds);
    bool gapAtPoint = false;
    for (size_t i = 1; i < rows.size(); ++i) {
        const double from = double(rows[i - 1][kSeconds]), to = double(rows[i][kSeconds]);
        if (to - from <= gapAbove)
            continue;
        ++a.gaps;
        a.largestGapSeconds = std::max(a.largestGapSeconds, to - from);
        // A row at exactly t1 or t2 that starts the gap is the one rowAt takes, so that point is
        // not lost. With t1 at 2700 s and rows at 2640 and 2760, the value would come from 60 s
        // too late.
        if ((from < t1 && t1 <= to && t1 > 0) || (from < t2 && t2 <= to))
            gapAtPoint = true;
    }
    if (gapAtPoint)
        invalid << QStringLiteral("t1 或 t2 处缺少样本（最长间断 %1）").arg(seconds(a.largestGapSeconds));
    else if (a.gaps > 0)
        questionable << QStringLiteral("样本间断 %1 处，最长 %2").arg(a.gaps).arg(seconds(a.largestGapSeconds));

    // Depths: inside the calibrated span at t1 and t2; no jump a specimen cannot make between samples.
    std::vector<int> channels{kDepth1};
    if (c.hasChannel2)
        channels.push_back(kDepth2);
    for (int ch : channels)
        for (size_t i = 1; i < rows.size(); ++i)
            if (const double jump = std::abs(double(rows[i][size_t(ch)]) - double(rows[i - 1][size_t(ch)])); std::isfinite(jump))
                a.largestJumpMm = std::max(a.largestJumpMm, jump);
    if (a.largestJumpMm > limits.jumpMm)
        questionable << QStringLiteral("相邻样本车辙深度跳变 %1 mm").arg(mm(a.largestJumpMm));
    if (!c.calibrated) {
        // A note does not touch the verdict: a test can be valid with its span unchecked.
        a.notes << spanNotCheckedNote();
    } else {
        for (int ch : channels)
            for (const double t : {t1, t2})
                if (const auto i = rowAt(rows, t)) {
                    const double d = double(rows[*i][size_t(ch)]);
                    // Written as a negation so that a NaN depth, which fails both comparisons,
                    // counts as outside the span. A depth equal to low or high is inside.
                    if (!(d >= c.calibrated->low && d <= c.calibrated->high)) {
                        invalid << QStringLiteral("通道%1 在 %2 min 的车辙深度 %3 mm 超出标定范围 %4～%5 mm")
                                       .arg(ch + 1).arg(num::text(float(t / 60.0))).arg(mm(d), mm(c.calibrated->low), mm(c.calibrated->high));
                    }
                }
    }

    a.verdict = !invalid.isEmpty() ? Verdict::Invalid : !questionable.isEmpty() ? Verdict::Questionable : Verdict::Valid;
    a.reasons = invalid + questionable;
    return a;
}

namespace {

struct Limit {
    const char *name;
    // A pointer to member, so one table row serves thresholdText for reading and setThreshold for
    // writing.
    double Thresholds::*value;
    const char *meaning;
    double high;      // the value must lie in (0, high]
    bool zeroAllowed; // … or be 0
};

// The names an archive keeps the limits under: never change one; add one.
constexpr Limit kLimits[] = {
    {"narrow_tolerance", &Thresholds::narrowTolerance, "试验温度的窄容差（℃），超出即有疑问", 10, false},
    {"wide_tolerance", &Thresholds::wideTolerance, "试验温度的宽容差（℃）", 20, false},
    {"wide_seconds", &Thresholds::wideSeconds, "超出宽容差多久即无效（s）", 3600, true},
    {"gap_periods", &Thresholds::gapPeriods, "多少个采样周期没有样本算作间断", 1000, false},
    {"least_gap_seconds", &Thresholds::leastGapSeconds, "间断至少多长（s）", 3600, true},
    {"jump_mm", &Thresholds::jumpMm, "相邻样本车辙深度跳变的限值（mm）", 30, false},
};

const Limit *limitNamed(const QString &name)
{
    for (const Limit &l : kLimits)
        if (name == QLatin1String(l.name))
            return &l;
    return nullptr;
}

} // namespace

QStringList thresholdNames()
{
    QStringList out;
    for (const Limit &l : kLimits)
        out << QLatin1String(l.name);
    return out;
}

QString thresholdText(const Thresholds &limits, const QString &name)
{
    const Limit *l = limitNamed(name);
    return l ? QString::number(limits.*(l->value), 'g', QLocale::FloatingPointShortest) : QString();
}

QString thresholdMeaning(const QString &name)
{
    const Limit *l = limitNamed(name);
    return l ? QString::fromUtf8(l->meaning) : QString();
}

bool setThreshold(Thresholds &limits, const QString &name, const QString &text, QString *why)
{
    const Limit *l = limitNamed(name);
    if (!l) {
        *why = QStringLiteral("没有名为 %1 的有效性限值（可用：%2）").arg(name, thresholdNames().join(QStringLiteral("、")));
        return false;
    }
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok); // C locale: the archive's texts read alike on every PC
    if (!ok || !std::isfinite(v) || v < 0 || (v == 0 && !l->zeroAllowed) || v > l->high) {
        *why = QStringLiteral("有效性限值 %1（%2）须是%3、不大于 %4 的数：%5")
                   .arg(name, QString::fromUtf8(l->meaning), l->zeroAllowed ? QStringLiteral("不小于 0") : QStringLiteral("大于 0"))
                   .arg(l->high)
                   .arg(text);
        return false;
    }
    limits.*(l->value) = v;
    return true;
}

QString thresholdsProblem(const Thresholds &limits)
{
    // assess relies on this order: with narrow 3 and wide 2, a short spell 2.5 ℃ off would be
    // beyond the wide tolerance and still give no reason. Equal tolerances pass.
    if (limits.narrowTolerance > limits.wideTolerance)
        return QStringLiteral("试验温度的窄容差 %1 ℃ 大于宽容差 %2 ℃").arg(limits.narrowTolerance).arg(limits.wideTolerance);
    return QString();
}

QString spanNotCheckedNote() { return QStringLiteral("未核对位移传感器标定范围"); }

QString verdictText(Verdict v)
{
    switch (v) {
    case Verdict::Valid: return QStringLiteral("有效");
    case Verdict::Questionable: return QStringLiteral("有疑问");
    case Verdict::Invalid: break;
    }
    return QStringLiteral("无效");
}

QString assessmentLine(const Assessment &a)
{
    // Notes follow the reasons, so even a valid test can have text after its verdict.
    QStringList parts = a.reasons + a.notes;
    return parts.isEmpty() ? verdictText(a.verdict) : verdictText(a.verdict) + QStringLiteral("：") + parts.join(QStringLiteral("；"));
}

} // namespace validity
