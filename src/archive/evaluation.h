#pragma once
// Evaluation of parallel specimens of one mixture: mean, sample standard deviation (n - 1) and coefficient
// of variation of their reported dynamic stabilities, and the verdict.
//
// The rules:
// - At least 3 specimens; fewer give no evaluation.
// - A specimen whose dynamic stability could not be computed (no rut growth between t1 and t2) counts as
//   above 6000, like every specimen above 6000.
// - No specimen above 6000: CV <= 20 % gives the mean, rounded to a whole number, as the result; CV > 20 %
//   gives no result ("变异系数大于20%，应分析原因并追加试验"). The CV is compared as shown, to one decimal.
// - Every specimen above 6000: the result is ">6000" whatever the spread, since each specimen alone already
//   gives that record and a spread above 6000 cannot change it. Mean, SD and CV are shown when every value
//   is a number.
// - Some above 6000, others not: a value above 6000 is only known to be above 6000, so it is counted as
//   6000 (censored at the limit) and mean, SD and CV are those of the censored values, with the verdict as
//   for no specimen above 6000. The result is then never above the true mean, on the safe side of a
//   minimum requirement, and a specimen that is far below the others still shows as a large CV.
#include <QString>
#include <optional>
#include <vector>

namespace evaluation {

inline constexpr double kLimit = 6000;   // passes/mm above which the result is recorded as ">6000"
inline constexpr double kMaxCv = 20;     // %
inline constexpr int kMinSpecimens = 3;

enum class Verdict { TooFew, Result, AboveLimit, VariationTooHigh };

struct Evaluation {
    Verdict verdict = Verdict::TooFew;
    int count = 0;
    int aboveLimit = 0;            // specimens above 6000, not computable ones included
    bool censored = false;         // mixed case: values above 6000 counted as 6000
    std::optional<double> mean;    // none when a specimen is not computable and nothing is censored
    std::optional<double> sd;      // sample standard deviation
    std::optional<double> cvPercent; // rounded to one decimal
    std::optional<long long> result; // the whole-number result (Verdict::Result)
};

// ds: each specimen's reported dynamic stability; none for a specimen that could not be computed.
Evaluation evaluate(const std::vector<std::optional<double>> &ds);

// Texts as the evaluation window, the summary report and the command line show them.
QString dsText(const std::optional<double> &ds); // ">6000" above 6000 or not computable, else the number
QString meanText(const Evaluation &e);           // one decimal, ">6000", or "—"
QString sdText(const Evaluation &e);             // one decimal or "—"
QString cvText(const Evaluation &e);             // "12.3%" or "—"
QString verdictText(const Evaluation &e);
QString tooFewMessage();

} // namespace evaluation
