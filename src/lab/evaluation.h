#pragma once
// Evaluation of parallel specimens of one mixture: mean, sample standard deviation (n - 1) and coefficient
// of variation of their reported dynamic stabilities, and the verdict.
//
// The rules:
// - Only specimens tested alike are evaluated together: the same test temperature, working time, C2 and,
//   where it is known for both, the same immersed/dry condition. Specimens of different projects or test
//   numbers are evaluated only once the operator has confirmed it.
// - A stored dynamic stability must be what the file's own d1 and d2 give (630 / (d2 - d1), the deformation
//   to 3 decimals); a negative or inconsistent value (a stale file, an edited one) refuses the evaluation.
//   So does a reported value that is not the stored one x C2 (to its 3 decimals).
// - Two versions of one file (the same PC and path, overwritten in between) are one specimen: evaluating both
//   counts it twice, so that is refused, naming them.
// - A test under 15 minutes took t1 at its first sample: its dynamic stability is not the standard one, is
//   not comparable with one, and what it divides (the passes really run) is not in the archive to check it
//   against d1 and d2. Such specimens are refused, alone or mixed with standard ones, naming them.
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
// - The mixture's requirement (a least dynamic stability) is checked against the result as reported: the
//   mean rounded to a whole number (censored as above in the mixed case, so a 符合 there holds for the true
//   mean too), or ">6000", which meets every requirement (none is above 6000). A CV above 20 % or too few
//   specimens give no result and so no 符合 / 不符合. The requirement is the one the operator typed for the
//   evaluation, else the one every specimen names; specimens naming different ones, or some none, get no
//   verdict and are told why.
#include "lab/archive_record.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <functional>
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
    int notComputable = 0;         // of those, specimens without rut growth
    bool censored = false;         // mixed case: values above 6000 counted as 6000
    std::optional<double> mean;    // none when a specimen is not computable and nothing is censored
    std::optional<double> sd;      // sample standard deviation
    std::optional<double> cvPercent; // rounded to one decimal
    std::optional<long long> result; // the whole-number result (Verdict::Result)
};

// What the evaluation needs of one specimen: its conditions, its deformation points and its dynamic stability.
struct Specimen {
    QString project, testNumber;
    double temperature = 0;       // test temperature, deg C
    double workingMinutes = 0;    // working time, min
    double c2 = 1;                // specimen coefficient the entry was recorded with
    std::optional<bool> immersed; // immersed (true) or dry (false); none where the archive does not know
    double d1 = 0, d2 = 0;        // mm at t1 and t2
    double storedDs = 0;          // as the file holds it; 0 = not computable
    std::optional<double> reportedDs;
    std::optional<double> requiredDs; // the requirement its entry names, when one does
    qint64 testId = 0;                // its entry: two channels of one entry are two specimens
    QString host, path;               // the file it was recorded from, and on which PC
    bool superseded = false;          // an older version of that file
    QString validity, validityReasons; // as judged when recorded (validityCode); empty: not judged
};

Specimen specimenOf(const SpecimenRow &row);
std::vector<Specimen> specimensOf(const std::vector<SpecimenRow> &rows);

// Whether the specimens may be evaluated together.
struct Check {
    QStringList differences;  // conditions that differ ("试验温度（60℃、70℃）"): refused
    QStringList dsProblems;   // one per specimen (empty when its value is sound), in the specimens' order
    QStringList mixedGroups;  // projects or test numbers that differ: evaluated only after a confirmation
    bool immersionUnknown = false; // some specimens have no immersed/dry record, so that was not compared
    // Specimens from versions of one file, per file: refused.
    struct SameFile {
        QString host, path;
        std::vector<int> specimens; // indexes, in the specimens' order
        std::vector<bool> older;    // whether each is an older version
    };
    std::vector<SameFile> versions;
    std::vector<int> nonStandard; // specimens of a test under 15 minutes: refused
    std::vector<int> invalid;     // specimens of a test judged 无效 when recorded: refused
    QStringList questionable;     // "试验编号 …：reasons" of tests judged 有疑问: evaluated only after a confirmation
    bool refused() const;
    // The reason in one Chinese text (empty when not refused); rowLabel names specimen i for a DS problem, a
    // version of a file or a DS that is not the standard one.
    QString refusalText(const std::function<QString(int)> &rowLabel) const;
    QString confirmationText() const; // empty when nothing needs confirming
    QString noteText() const;         // what could not be compared, or empty
};
Check check(const std::vector<Specimen> &specimens);

// Why a dynamic stability cannot be trusted, or empty when the stored one is what d1 and d2 give and the
// reported one is the stored one x C2.
QString dsProblem(const Specimen &s);

// ds: each specimen's reported dynamic stability; none for a specimen that could not be computed.
Evaluation evaluate(const std::vector<std::optional<double>> &ds);
Evaluation evaluate(const std::vector<Specimen> &specimens);

// Texts as the evaluation window, the summary report and the command line show them.
QString dsText(const std::optional<double> &ds); // ">6000" above 6000, "无车辙增长" when not computable, else the number
QString meanText(const Evaluation &e);           // one decimal, ">6000", or "—"
QString sdText(const Evaluation &e);             // one decimal or "—"
QString cvText(const Evaluation &e);             // "12.3%" or "—"
// Beside mean, SD and CV when values above 6000 were counted as 6000: how many, and which had no rut growth.
QString censoredNote(const Evaluation &e);
QString verdictText(const Evaluation &e);
QString tooFewMessage();

// The evaluation against the mixture's requirement.
enum class RequirementState {
    None,      // no requirement named
    Differs,   // the specimens name different requirements
    Missing,   // some specimens name one, others none
    NoResult,  // a requirement, but the evaluation has no result to check (too few, CV above 20 %)
    Met,       // 符合
    NotMet,    // 不符合
};
struct RequirementVerdict {
    RequirementState state = RequirementState::None;
    std::optional<double> required; // the requirement checked (Met, NotMet, NoResult)
    QStringList named;              // the different requirements named (Differs), e.g. "≥2800"
};
// typed: the requirement the operator typed for this evaluation; it stands for every specimen's.
RequirementVerdict checkRequirement(const Evaluation &e, const std::vector<Specimen> &specimens,
                                    std::optional<double> typed = std::nullopt);
// "≥2800 次/mm"
QString requirementText(double required);
// "符合（要求 ≥2800 次/mm）", "不符合（…）", or why there is no verdict; empty when none is named.
QString requirementVerdictText(const RequirementVerdict &r);

} // namespace evaluation
