#pragma once
// Whether a test ran under the method's conditions, judged from its own samples: the chamber temperature
// against the test temperature, the working time reached, no stretch without samples, the rut depths at t1
// and t2 inside the displacement sensor's calibrated span, no jump between samples a specimen cannot make.
// A test is 有效, 有疑问 (evaluated only after a question) or 无效 (refused for DS), with its reasons.
// Pure: the caller brings the samples and, where known, the calibrated span.
#include "core/rut_record.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace validity {

// Every limit in one place. The defaults follow the method's 60 ± 1 °C chamber and 0.5 °C control; an
// archive may keep its lab's own (see thresholdNames).
struct Thresholds {
    double narrowTolerance = 0.5;    // °C: any time beyond it makes the test questionable
    double wideTolerance = 1.0;      // °C: beyond it for longer than wideSeconds makes the test invalid
    double wideSeconds = 60;         // s
    double gapPeriods = 3;           // a gap: more than this many sample periods without a row
    double leastGapSeconds = 5;      // … and at least this long, so a jittering clock makes none
    double jumpMm = 1.0;             // mm between two consecutive samples of a channel
    bool operator==(const Thresholds &) const = default;
};

// The limits as an archive keeps them, each under a fixed name (narrow_tolerance, wide_tolerance,
// wide_seconds, gap_periods, least_gap_seconds, jump_mm), with its value as a C-locale number text.
QStringList thresholdNames();
QString thresholdText(const Thresholds &limits, const QString &name);
// What a limit is, with its unit, for the command line and messages.
QString thresholdMeaning(const QString &name);
// Sets the named limit from its text: false with the reason for an unknown name, a text that is not a
// number, or a value out of its range (every limit positive and bounded; the narrow tolerance not above
// the wide one is checked by thresholdsProblem).
bool setThreshold(Thresholds &limits, const QString &name, const QString &text, QString *why);
// Why the limits cannot be used together, or empty.
QString thresholdsProblem(const Thresholds &limits);

enum class Verdict { Valid, Questionable, Invalid };

struct Span { // the displacement sensor's calibrated range, mm
    double low = 0, high = 0;
};

struct Conditions {
    double testMinutes = 60;     // the working time
    double testTemperature = 60; // °C
    bool hasChannel2 = false;
    std::optional<Span> calibrated; // none: not checked, and said so
};

struct Assessment {
    Verdict verdict = Verdict::Valid;
    QStringList reasons; // one line per finding, in Chinese, worst first; empty for a valid test
    QStringList notes;   // what could not be checked (no calibrated span known); no finding
    // The measures behind them, for the archive and the report.
    double largestDeviation = 0;   // °C, of the chamber temperature from the test temperature
    double secondsBeyondNarrow = 0, secondsBeyondWide = 0;
    bool reachedWorkingTime = false;
    int gaps = 0;
    double largestGapSeconds = 0;
    double largestJumpMm = 0;
};

// rows: the samples in file order (depth 1, depth 2, temperature 1, temperature 2, index, seconds).
Assessment assess(const std::vector<SampleRow> &rows, const Conditions &conditions, const Thresholds &limits = {});

QString verdictText(Verdict v); // 有效 / 有疑问 / 无效
// The note of a test judged without the displacement sensor's calibrated span.
QString spanNotCheckedNote();
// "有疑问：…；…" as a line of the evaluation report and a tooltip.
QString assessmentLine(const Assessment &a);

} // namespace validity
