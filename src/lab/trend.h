#pragma once
// The trend of dynamic stability over test date for the rows a quality manager chose (one mixture, or any
// filter): each specimen's reported dynamic stability, the requirement as a line, and the mean of each
// stored evaluation, so drift shows before a result fails.
//
// What is drawn where a value is no plain number:
// - above 6000 (the result only says ">6000") and no rut growth ("无法计算", which an evaluation counts as
//   above 6000 too): drawn at 6000 with a marker of their own and counted in the summary, so they neither
//   vanish nor stretch the axis to a value nobody measured;
// - a test date that is no date: not drawn, counted;
// - an older version of an overwritten file (superseded): not drawn, since the newer entry describes the
//   same specimen and would count it twice.
// - a test under 15 minutes: not drawn, counted; its DS divides the passes of a few minutes, not the
//   standard fifteen.
#include "lab/archive_record.h"
#include "report/report_layout.h"

#include <QDate>
#include <QRectF>
#include <QStringList>
#include <optional>
#include <vector>


namespace trend {

struct Point {
    QDate date;
    double ds = 0;          // as drawn: the reported dynamic stability, or 6000 for the two cases above
    bool aboveLimit = false; // reported above 6000
    bool noGrowth = false;   // not computable
    qint64 specimenId = 0;
};

// A stored evaluation's mean at its date.
struct Mean {
    QDate date;
    double mean = 0;
    QString label; // its number, for the reader
};

struct TrendData {
    std::vector<Point> points; // in date order
    std::vector<Mean> means;   // in date order, those with a date
    std::optional<double> requirement; // the minimum dynamic stability, passes/mm
    QStringList differingRequirements;  // the rows name different ones: no line
    int aboveLimit = 0, noGrowth = 0, undated = 0, superseded = 0;
    int belowRequirement = 0; // points below the requirement, of those that name one
    int withoutRequirement = 0; // points that name no requirement while the others' is drawn
    int nonStandard = 0;        // rows of a test under 15 minutes, left out
    QDate from, to;           // of the points and means
    bool empty() const { return points.empty() && means.empty(); }
};

// A stored evaluation's mean at the latest test date of its specimens, so it stands beside their points;
// none when it has no mean (">6000" with a specimen without rut growth) or no specimen with a date.
std::optional<Mean> meanOf(const std::vector<SpecimenRow> &specimens, const std::optional<double> &mean,
                           const QString &label);

// The requirement line of the rows: the least DS their specimen data require, when every row that names
// one names the same (rows without one do not count); none when none names one or they differ.
struct Requirement {
    std::optional<double> value;
    QStringList differing; // the different requirements named, when they differ
};
Requirement requirementOf(const std::vector<SpecimenRow> &rows);

// requirement: the line to draw; by default the rows' own (requirementOf). means: the stored evaluations
// to mark.
TrendData trendData(const std::vector<SpecimenRow> &rows, std::optional<double> requirement = std::nullopt,
                    std::vector<Mean> means = {});

// What the chart holds and what it left out, in one Chinese line.
QString summaryText(const TrendData &data);

// The chart in box (twips): DS over test date, the requirement line, the means, and a legend below.
std::vector<ReportOp> layoutTrend(const TrendData &data, const QRectF &box);

} // namespace trend
