#pragma once
// The rut-depth curves of parallel specimens over test time, read from their test data files, and their
// chart: one colour and a legend entry per specimen, t1 and t2 marked. The evaluation window shows it and the
// evaluation report prints the same drawing.
#include "lab/archive_record.h"
#include "report/report_layout.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace curves {

struct Curve {
    qint64 specimenId = 0;
    QString label;                // project, test number, specimen number and channel
    std::vector<QPointF> points;  // (min, mm), in time order, decimated; empty when there is no curve
    QString note;                 // why there is no curve, or where it came from; empty for the file's own
};

struct ChartData {
    std::vector<Curve> curves;
    // The report headers of the test files read (each file once, only files still of their recorded bytes).
    std::vector<ReportHeader> headers;
    // Where the method takes its points, in minutes; none when the specimens' working times differ.
    std::optional<double> t1Minutes, t2Minutes;
    bool empty() const { return curves.empty(); }
};

// How a specimen is named in the legend.
QString curveLabel(const SpecimenRow &row);

// A curve the archive keeps for a specimen, for when its file is gone or changed; none when it keeps none,
// and none with *why set when the one it keeps is damaged or cannot be read.
using StoredCurve = std::function<std::optional<RutCurve>(qint64 specimenId, QString *why)>;

// Reads each specimen's file (regular files only, within the test data file size limit). A file gone, no
// longer of the bytes the entry was recorded with, unreadable or no test data file gives the specimen
// without a curve and a note saying why, unless stored gives one. Slow: run it off the window's thread.
ChartData loadCurves(const std::vector<SpecimenRow> &rows, const StoredCurve &stored = {});

// The curves the archive keeps, files not read: a saved evaluation's reprint, which must give the page it
// gave (a drawn curve is the same whether it came from the file or the archive).
ChartData storedCurves(const std::vector<SpecimenRow> &rows, const StoredCurve &stored);

// The report header an evaluation prints: the captions of rows 1-3 from fallback (their values come from the
// specimens), rows 4-8 (who tested, checked, approved…) from the tests' own files, never from the program's
// current header, which may name someone else. A row whose files name different people gets all of them,
// joined by "、", and differing says so; with no file read, rows 4-8 keep fallback's captions and are blank.
ReportHeader headerOfTests(const ReportHeader &fallback, const ChartData &data, QString *differing = nullptr);

// The chart in box (twips): axes, t1 and t2, the curves, and the legend below them.
std::vector<ReportOp> layoutCurves(const ChartData &data, const QRectF &box);
// The height layoutCurves needs for this legend in a box of this width, with a plot of plotHeight.
double curvesHeight(const ChartData &data, double width, double plotHeight);

} // namespace curves
