/*
 * Turns a set of dynamic stabilities into one Evaluation and renders its fields as display texts.
 * evaluate() counts values above kLimit and leaves early for too few specimens or a set wholly
 * above the limit; otherwise it caps the values and applyCv picks between a result and a refusal.
 * The text functions only read the finished Evaluation.
 */
#include "archive/evaluation.h"

#include "core/numbers.h"

#include <cmath>

namespace evaluation {

namespace {

// Nearest, ties to even, as every rounding of the program.
double roundTo(double v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // 12.25 to one decimal is scaled to 122.5, goes to the even 122 and comes back as 12.2.
    return std::nearbyint(v * scale) / scale;
}

struct Stats {
    double mean = 0, sd = 0, cv = 0;
};

// Needs at least two values because of the division by n - 1; evaluate() gets here only after its
// kMinSpecimens check.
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
    // Rounding before applyCv compares means 20.04 passes as 20.0 while 20.06 fails as 20.1. The
    // guard avoids dividing by a zero mean.
    s.cv = s.mean > 0 ? roundTo(s.sd / s.mean * 100.0, 1) : 0;
    return s;
}

void applyCv(Evaluation &e, const Stats &s)
{
    e.mean = s.mean;
    e.sd = s.sd;
    e.cvPercent = s.cv;
    if (s.cv <= kMaxCv) {
        e.verdict = Verdict::Result;
        e.result = (long long)std::nearbyint(s.mean);
    } else {
        e.verdict = Verdict::VariationTooHigh;
    }
}

QString oneDecimal(double v) { return QString::number(roundTo(v, 1), 'f', 1); }

} // namespace

Evaluation evaluate(const std::vector<std::optional<double>> &ds)
{
    Evaluation e;
    e.count = int(ds.size());
    bool allNumbers = true;
    for (const auto &v : ds) {
        if (!v || *v > kLimit)
            ++e.aboveLimit;
        allNumbers = allNumbers && v.has_value();
    }
    if (e.count < kMinSpecimens)
        return e;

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
    // 5000, 7000 and none become 5000, 6000 and 6000: mean 5666.7, SD 577.4, CV 10.2 %, result
    // 5667.
    for (const auto &v : ds)
        values.push_back(v && *v <= kLimit ? *v : kLimit);
    e.censored = e.aboveLimit > 0;
    applyCv(e, statsOf(values));
    return e;
}

QString dsText(const std::optional<double> &ds)
{
    if (!ds || *ds > kLimit)
        return QStringLiteral(">6000");
    return num::text(float(*ds));
}

QString meanText(const Evaluation &e)
{
    if (e.verdict == Verdict::AboveLimit)
        return QStringLiteral(">6000");
    // Tests whether a mean is present, not its value, so a mean of 0 prints as 0.0.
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
    // applyCv sets result together with Verdict::Result, so the fallback 0 does not show for an
    // Evaluation from evaluate().
    QString text = QStringLiteral("动稳定度 %1 次/mm").arg(e.result.value_or(0));
    if (e.censored)
        text += QStringLiteral("（%1 个大于6000次/mm的试件按6000计）").arg(e.aboveLimit);
    return text;
}

QString tooFewMessage() { return QStringLiteral("至少需要3个试件的试验结果才能评定。"); }

} // namespace evaluation
