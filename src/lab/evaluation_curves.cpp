/*
 * Collects the rut curves of chosen specimens and lays them out as one chart with a legend.
 * loadCurves() reads the test files and falls back on the stored copies, while storedCurves() uses
 * the stored copies alone; both return one curve per row, in the rows' order. layoutCurves() turns
 * that ChartData into drawing operations, and a curve's position there decides its colour and its
 * legend place. curvesHeight() uses the same margins and legend measure, so a caller can size the
 * box before the layout.
 */
#include "lab/evaluation_curves.h"

#include "lab/chart_drawing.h"
#include "core/results.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <string_view>

namespace curves {

QString curveLabel(const SpecimenRow &row)
{
    QStringList parts;
    // Blank parts are left out so that no double spaces appear; the channel is added in any case,
    // so the label is never empty and tells two channels of one test apart.
    for (const QString &t : {row.project, row.testNumber, row.specimenNumber})
        if (!t.trimmed().isEmpty())
            parts << t.trimmed();
    parts << QStringLiteral("通道%1").arg(row.channel);
    return parts.join(QLatin1Char(' '));
}

namespace {

// Drops points that are not finite, since they would upset the axis ranges and the drawing. The
// result can be empty even for a curve that had points.
std::vector<QPointF> pointsOf(const RutCurve &curve)
{
    std::vector<QPointF> out;
    out.reserve(curve.size());
    for (const RutPoint &p : curve)
        if (std::isfinite(p.minutes) && std::isfinite(p.depth))
            out.emplace_back(p.minutes, p.depth);
    return out;
}

void markTimes(ChartData &data, const std::vector<SpecimenRow> &rows)
{
    if (rows.empty())
        return;
    const double minutes = rows.front().workingMinutes;
    // One pair of marks serves the whole chart, so t1 and t2 are set only when all rows share the
    // same positive working time; otherwise both stay empty and no mark is drawn.
    const bool same = std::all_of(rows.begin(), rows.end(), [minutes](const SpecimenRow &r) { return r.workingMinutes == minutes; });
    if (same && minutes > 0) {
        // As the test took them: the first sample at or after each time (t1 before the start is the start).
        data.t1Minutes = std::max(0.0, double(t1Seconds(float(minutes))) / 60.0);
        data.t2Minutes = double(t2Seconds(float(minutes))) / 60.0;
    }
}

} // namespace

ChartData storedCurves(const std::vector<SpecimenRow> &rows, const StoredCurve &stored)
{
    ChartData data;
    for (const SpecimenRow &row : rows) {
        Curve c;
        c.specimenId = row.id;
        c.label = curveLabel(row);
        QString why;
        // An empty callback is treated like a missing curve, because calling an empty
        // std::function would throw. A row without a curve still gets its entry, with a note in
        // place of the points.
        if (auto curve = stored ? stored(row.id, &why) : std::nullopt; curve && !curve->empty())
            c.points = pointsOf(decimateCurve(*curve));
        else
            c.note = why.isEmpty() ? QStringLiteral("试验记录中没有保存曲线") : why;
        data.curves.push_back(std::move(c));
    }
    markTimes(data, rows);
    return data;
}

ReportHeader headerOfTests(const ReportHeader &fallback, const ChartData &data, QString *differing)
{
    ReportHeader out = fallback;
    QStringList differ;
    // Fields 4 to 8 are cleared first, so the fallback's own values never pass for those of the
    // tests, even when no header was read. The fallback's other fields stay as they are.
    for (int n = 4; n <= 8; ++n) {
        out.headerValue(n).clear();
        if (data.headers.empty())
            continue;
        out.headerLabel(n) = data.headers.front().headerLabel(n);
        // Distinct values are kept in the order of the tests: A, B, A becomes "A、B", and the
        // field's label is then added to the differing ones.
        QStringList values;
        for (const ReportHeader &h : data.headers)
            if (!values.contains(h.headerValue(n)))
                values << h.headerValue(n);
        out.headerValue(n) = values.join(QStringLiteral("、"));
        if (values.size() > 1)
            differ << out.headerLabel(n).trimmed();
    }
    // Written even when nothing differs, so an old text in the caller's string is cleared. The
    // pointer may be null.
    if (differing)
        *differing = differ.isEmpty() ? QString()
                                      : QStringLiteral("所选试验文件的%1不同，报告中全部列出").arg(differ.join(QStringLiteral("、")));
    return out;
}

ChartData loadCurves(const std::vector<SpecimenRow> &rows, const StoredCurve &stored)
{
    ChartData data;
    QHash<QString, RecordedTest> files; // both channels of a test share their file
    for (const SpecimenRow &row : rows) {
        Curve c;
        c.specimenId = row.id;
        c.label = curveLabel(row);
        // The hash is part of the key, so rows that share a path but were recorded from different
        // contents are read separately.
        const QString key = row.path + QLatin1Char('\n') + QString::fromLatin1(row.sha256);
        if (!files.contains(key)) {
            // The outcome is kept even when no test could be read, so a failing file is tried once
            // per call, and a header is added once per file rather than once per channel.
            files.insert(key, readRecordedTest(row.path, row.sha256));
            if (const RecordedTest &read = files[key]; read.test) {
                ReportHeader header;
                // Written as i + 1 < size() because size() - 1 would wrap around for an empty
                // list.
                for (size_t i = 0; i + 1 < read.test->strings.size(); ++i) // the last is the test date
                    header.texts[i] = read.test->strings[i];
                data.headers.push_back(std::move(header));
            }
        }
        const RecordedTest &read = files[key];
        if (read.test) {
            if (row.channel == 2 && !read.test->fileHasDisp2)
                c.note = QStringLiteral("试验文件中没有通道2");
            else
                c.points = pointsOf(curveOfTest(*read.test, row.channel));
        } else {
            c.note = read.why;
        }
        // Covers each way of ending without points: an unreadable file, a missing channel 2, or a
        // curve with no finite point.
        if (c.points.empty() && stored) {
            QString why;
            const std::optional<RutCurve> curve = stored(row.id, &why);
            const QString kept = curve && !curve->empty() ? QStringLiteral("显示试验记录中保存的曲线") : why;
            if (curve && !curve->empty())
                c.points = pointsOf(decimateCurve(*curve));
            // The file's problem stays in front of what was done about it, as in
            // "试验文件中没有通道2，显示试验记录中保存的曲线".
            if (!kept.isEmpty())
                c.note = c.note.isEmpty() ? kept : c.note + QStringLiteral("，") + kept;
        }
        data.curves.push_back(std::move(c));
    }
    markTimes(data, rows);
    return data;
}

namespace {

// Lengths are in twips, 20 to the point, so a legend row of 280 is 14 pt high.
constexpr double kLegendRow = 280;
constexpr double kLegendSwatch = 500;
constexpr double kTop = 420;     // the y axis title and the t1 / t2 labels above the plot
constexpr double kLeft = 900;    // the y axis numbers
constexpr double kRight = 250;
constexpr double kBelow = 700;   // the x axis numbers and title

// Where a drawn curve came from (its file, or the archive's copy of the same bytes' curve) does not change
// the page, so a reprint from the archive is the same page; only a specimen without a curve says why.
QString legendText(const Curve &c)
{
    if (c.note.isEmpty() || !c.points.empty())
        return c.label;
    return c.label + QStringLiteral("（无曲线：%1）").arg(c.note);
}

int legendColumns(const ChartData &data, double width)
{
    double widest = 0;
    for (const Curve &c : data.curves)
        widest = std::max(widest, chart::textWidth(legendText(c), chart::kLabelPt));
    // The widest entry decides for the whole legend. In a width of 9900 each half has 4500, so two
    // columns need every text to be at most 3750 wide.
    return widest + kLegendSwatch + 250 <= (width - kLeft) / 2 ? 2 : 1;
}

double legendHeight(const ChartData &data, double width)
{
    const int columns = legendColumns(data, width);
    // A partly filled row takes full height: 5 curves in 2 columns need 3 rows, 840 in all.
    return std::ceil(double(data.curves.size()) / columns) * kLegendRow;
}

} // namespace

// Adds up what layoutCurves() takes off again. A box of this height leaves room for the full
// legend and the requested plot height, provided plotHeight is at least 3000.
double curvesHeight(const ChartData &data, double width, double plotHeight)
{
    return kTop + plotHeight + kBelow + legendHeight(data, width);
}

std::vector<ReportOp> layoutCurves(const ChartData &data, const QRectF &box)
{
    std::vector<ReportOp> ops;
    const int columns = legendColumns(data, box.width());
    const int entries = int(data.curves.size());
    // The plot keeps a useful height; a legend too long for the rest is cut, and its last row says how many
    // specimens it leaves out.
    const double minPlot = std::min(3000.0, box.height() / 2);
    // Whole rows only: a box 5000 high keeps 2500 for the plot, which leaves 1380 after the
    // margins, or 4 rows.
    const int roomRows = int(std::max(0.0, box.height() - kTop - kBelow - minPlot) / kLegendRow);
    const int neededRows = (entries + columns - 1) / columns;
    const int rows = std::min(neededRows, roomRows);
    // When the legend is cut, its last place is kept for the line that counts the rest: 12 entries
    // in 2 columns with 4 rows show 7 and report 5.
    const int shown = rows < neededRows ? std::max(0, rows * columns - 1) : entries;
    chart::Axes axes;
    axes.plot = QRectF(QPointF(box.left() + kLeft, box.top() + kTop),
                       QPointF(box.right() - kRight, std::max(box.top() + kTop + 600, box.bottom() - kBelow - rows * kLegendRow)));

    // Starting both y limits at 0 keeps the zero line on the chart, and starting xMax at t2 keeps
    // that mark inside the plot even if the curves end earlier.
    double xMax = data.t2Minutes.value_or(0), yMin = 0, yMax = 0;
    for (const Curve &c : data.curves)
        for (const QPointF &p : c.points) {
            xMax = std::max(xMax, p.x());
            yMin = std::min(yMin, p.y());
            yMax = std::max(yMax, p.y());
        }
    // Without curves or t2 the range would be empty, so 60 minutes and a depth of 1 stand in and
    // the axes can still be drawn.
    if (!(xMax > 0))
        xMax = 60;
    if (!(yMax > yMin))
        yMax = yMin + 1;
    const double xStep = chart::niceStep(xMax, 6);
    const double yStep = chart::niceStep(yMax - yMin, 5);
    axes.xMin = 0;
    // The limits are widened to whole steps. The 1e-9 absorbs division error: with a step of 10, a
    // maximum of 60 stays 60 instead of growing to 70, while 61 does become 70.
    axes.xMax = std::ceil(xMax / xStep - 1e-9) * xStep;
    axes.yMin = std::floor(yMin / yStep + 1e-9) * yStep;
    axes.yMax = std::ceil(yMax / yStep - 1e-9) * yStep;
    chart::drawAxes(ops, axes, xStep, yStep);

    const double labelHeight = chart::kLabelPt * 20.0;
    ops.push_back(ReportOp::textAt(box.left(), box.top(), chart::kLabelPt, QStringLiteral("车辙深度(mm)")));
    const QString xTitle = QStringLiteral("试验时间(min)");
    ops.push_back(ReportOp::textAt(axes.plot.right() - chart::textWidth(xTitle, chart::kLabelPt),
                                   axes.plot.bottom() + 60 + labelHeight + 80, chart::kLabelPt, xTitle));

    for (const auto &[t, name] : {std::pair{data.t1Minutes, "t1"}, std::pair{data.t2Minutes, "t2"}}) {
        if (!t)
            continue;
        const QPointF bottom = axes.at(*t, axes.yMin), top = axes.at(*t, axes.yMax);
        chart::dashedLine(ops, top, bottom, 4, chart::kMarkColour);
        const QString text = QStringLiteral("%1=%2min").arg(QLatin1String(name), QString::number(*t, 'g', 6));
        // t1 to the left of its line and t2 to the right, so the two never meet however close they are.
        const double w = chart::textWidth(text, chart::kLabelPt);
        const double x = std::string_view(name) == "t1" ? top.x() - w - 40 : top.x() + 40;
        // Keeps the label inside the box when its line stands near an edge. std::clamp needs the
        // lower bound not to exceed the upper, so the box must be at least as wide as the label.
        ops.push_back(ReportOp::textAt(std::clamp(x, box.left(), box.right() - w), top.y() - labelHeight - 40, chart::kLabelPt, text));
    }

    // Draws all curves, including those whose legend entry was cut. The colour follows the index,
    // which the legend swatches use as well.
    for (size_t i = 0; i < data.curves.size(); ++i) {
        std::vector<QPointF> twips;
        twips.reserve(data.curves[i].points.size());
        for (const QPointF &p : data.curves[i].points)
            twips.push_back(axes.at(p.x(), p.y()));
        chart::polyline(ops, twips, chart::kCurveDots, chart::curveColour(int(i)));
    }

    const double columnWidth = (box.right() - axes.plot.left()) / columns;
    const double legendTop = axes.plot.bottom() + kBelow;
    auto legendPlace = [&](int i) {
        // Fills the legend row by row: with 2 columns, entry 3 goes to the second column of the
        // second row.
        return QPointF(axes.plot.left() + (i % columns) * columnWidth, legendTop + (i / columns) * kLegendRow);
    };
    for (int i = 0; i < shown; ++i) {
        const QPointF at = legendPlace(i);
        const Curve &c = data.curves[size_t(i)];
        if (!c.points.empty())
            ops.push_back(ReportOp::line(at.x(), at.y() + labelHeight / 2, at.x() + kLegendSwatch - 100, at.y() + labelHeight / 2,
                                         chart::kCurveDots, chart::curveColour(i)));
        ops.push_back(ReportOp::textAt(at.x() + kLegendSwatch, at.y(), chart::kLabelPt,
                                       chart::fitted(legendText(c), columnWidth - kLegendSwatch - 150, chart::kLabelPt)));
    }
    // legendPlace(shown) is the place kept free above. With no legend row at all there is no such
    // place, so the count is left out too.
    if (shown < entries && rows > 0) {
        const QPointF at = legendPlace(shown);
        ops.push_back(ReportOp::textAt(at.x() + kLegendSwatch, at.y(), chart::kLabelPt,
                                       QStringLiteral("另有 %1 个试件，图例从略").arg(entries - shown)));
    }
    return ops;
}

} // namespace curves
