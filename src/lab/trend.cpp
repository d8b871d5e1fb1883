/*
 * Turns archived specimen rows and evaluation means into a chart of dynamic stability over test
 * date, with a one-line summary of it. trendData does the judging: it sends each row either to a
 * drawn point or to a counter of what was left out, and settles the requirement, asking
 * requirementOf when the caller names none. summaryText and layoutTrend only read the finished
 * TrendData, so text and picture rest on the same counts. The caller brings the means and can
 * build them with meanOf. The drawing is returned as a list of ReportOp; nothing is painted here.
 */
#include "lab/trend.h"

#include "lab/chart_drawing.h"
#include "lab/evaluation.h"

#include <QPair>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <functional>

namespace trend {

// The date is the latest one that parses; specimens with an unreadable date are passed over. Dates
// of the 3rd, none and the 5th give the 5th.
std::optional<Mean> meanOf(const std::vector<SpecimenRow> &specimens, const std::optional<double> &mean,
                           const QString &label)
{
    if (!mean || !std::isfinite(*mean))
        return std::nullopt;
    QDate latest;
    for (const SpecimenRow &r : specimens) {
        const QDate d = QDate::fromString(r.testDate, Qt::ISODate);
        if (d.isValid() && (!latest.isValid() || d > latest))
            latest = d;
    }
    if (!latest.isValid())
        return std::nullopt;
    return Mean{latest, *mean, label};
}

// Gathers each distinct requirement once, compared as exact doubles. Rows naming 1000, nothing and
// 1000 give the value 1000; rows naming 2800, 1000 and 2800 give no value and list 1000 and 2800
// as differing, in ascending order whatever the order of the rows.
Requirement requirementOf(const std::vector<SpecimenRow> &rows)
{
    Requirement out;
    std::vector<double> named;
    for (const SpecimenRow &r : rows)
        if (const std::optional<double> &ds = r.specimenData.requiredDs;
            ds && std::find(named.begin(), named.end(), *ds) == named.end())
            named.push_back(*ds);
    if (named.size() == 1) {
        out.value = named.front();
    } else if (named.size() > 1) {
        std::sort(named.begin(), named.end());
        for (double ds : named)
            out.differing << numberText(ds);
    }
    return out;
}

// Each row ends in exactly one place, decided by the first test that fits: superseded,
// nonStandard, undated or points. A superseded row of a short test therefore counts as superseded
// only, and the three counters and the points add up to the rows. aboveLimit and noGrowth count
// within the points.
TrendData trendData(const std::vector<SpecimenRow> &rows, std::optional<double> requirement, std::vector<Mean> means)
{
    TrendData data;
    // Has to be read before requirement is filled in below, since the two cases judge differently:
    // with a line of 1000 given by the caller, a DS of 950 whose row names no requirement counts
    // as below; with the same line taken from the other rows it goes to withoutRequirement.
    const bool ownRequirement = !requirement; // named by the rows themselves, not by the caller for all of them
    if (!requirement) {
        const Requirement own = requirementOf(rows);
        requirement = own.value;
        data.differingRequirements = own.differing;
    }
    data.requirement = requirement;
    for (const SpecimenRow &r : rows) {
        if (r.superseded) {
            ++data.superseded;
            continue;
        }
        // A DS of a test under 15 minutes divides other passes: on a chart of standard ones it would mislead.
        if (hasNonStandardDs(r)) {
            ++data.nonStandard;
            continue;
        }
        const QDate date = QDate::fromString(r.testDate.size() == 10 ? r.testDate : isoTestDate(r.testDate), Qt::ISODate);
        if (!date.isValid()) {
            ++data.undated;
            continue;
        }
        Point p;
        p.date = date;
        p.specimenId = r.id;
        if (!r.reportedDs) {
            p.noGrowth = true;
            p.ds = evaluation::kLimit;
            ++data.noGrowth;
        } else if (*r.reportedDs > evaluation::kLimit) {
            // The comparison is strict, so a DS of exactly 6000 stays a plain point.
            p.aboveLimit = true;
            p.ds = evaluation::kLimit;
            ++data.aboveLimit;
        } else {
            p.ds = *r.reportedDs;
        }
        // A value above 6000 or without rut growth meets any requirement up to 6000. A specimen that names
        // no requirement of its own fails none when the line is the other rows' requirement: counted apart.
        if (requirement && ownRequirement && !r.specimenData.requiredDs)
            ++data.withoutRequirement;
        else if (requirement && p.ds < *requirement)
            ++data.belowRequirement;
        data.points.push_back(p);
    }
    std::stable_sort(data.points.begin(), data.points.end(), [](const Point &a, const Point &b) { return a.date < b.date; });
    // A mean without a valid date has no place on the x axis, and an infinite one would spoil the
    // y range. Checked here as well because means can be built without meanOf.
    means.erase(std::remove_if(means.begin(), means.end(), [](const Mean &m) { return !m.date.isValid() || !std::isfinite(m.mean); }),
                means.end());
    std::stable_sort(means.begin(), means.end(), [](const Mean &a, const Mean &b) { return a.date < b.date; });
    data.means = std::move(means);
    // An invalid from or to means nothing seen yet, so the first date sets both. With no points
    // and no means they stay invalid, which layoutTrend handles.
    for (const Point &p : data.points) {
        data.from = data.from.isValid() ? std::min(data.from, p.date) : p.date;
        data.to = data.to.isValid() ? std::max(data.to, p.date) : p.date;
    }
    for (const Mean &m : data.means) {
        data.from = data.from.isValid() ? std::min(data.from, m.date) : m.date;
        data.to = data.to.isValid() ? std::max(data.to, m.date) : m.date;
    }
    return data;
}

QString summaryText(const TrendData &data)
{
    QStringList parts;
    if (data.points.empty())
        parts << QStringLiteral("没有可绘出的试件结果");
    else
        parts << QStringLiteral("共 %1 个试件结果（%2 至 %3）")
                     .arg(data.points.size())
                     .arg(testDateText(data.from.toString(Qt::ISODate)), testDateText(data.to.toString(Qt::ISODate)));
    if (data.aboveLimit > 0 || data.noGrowth > 0) {
        QStringList which;
        if (data.aboveLimit > 0)
            which << QStringLiteral("%1 个大于6000次/mm").arg(data.aboveLimit);
        if (data.noGrowth > 0)
            which << QStringLiteral("%1 个无车辙增长").arg(data.noGrowth);
        parts << which.join(QStringLiteral("、")) + QStringLiteral("的试件按6000绘出");
    }
    if (data.requirement)
        parts << QStringLiteral("要求值 ≥%1 次/mm，%2 个试件低于要求值").arg(numberText(*data.requirement)).arg(data.belowRequirement)
                     + (data.withoutRequirement > 0 ? QStringLiteral("（%1 个试件未填写要求值，未计入）").arg(data.withoutRequirement)
                                                    : QString());
    else if (!data.differingRequirements.isEmpty())
        parts << QStringLiteral("所列试件的要求值不同（%1 次/mm），未画要求值线；请按混合料类型筛选")
                     .arg(data.differingRequirements.join(QStringLiteral("、")));
    if (!data.means.empty())
        parts << QStringLiteral("%1 次评定的平均值").arg(data.means.size());
    if (data.undated > 0)
        parts << QStringLiteral("%1 个试验日期无法识别，未绘出").arg(data.undated);
    if (data.superseded > 0)
        parts << QStringLiteral("%1 个旧版本的结果未绘出").arg(data.superseded);
    if (data.nonStandard > 0)
        parts << QStringLiteral("%1 个工作时间不足15分钟的试件（非标准动稳定度）未绘出").arg(data.nonStandard);
    return parts.join(QStringLiteral("；"));
}

namespace {

// Lengths in twips, 20 to a point, which is why a label's height below is kLabelPt * 20. kBelow
// leaves room for the date labels and the axis title between plot and legend.
constexpr double kTop = 420;
constexpr double kLeft = 1000;
constexpr double kRight = 300;
constexpr double kBelow = 700;
constexpr double kLegendRow = 280;
constexpr double kMarker = 70; // half a marker's width

const QColor kPointColour{0, 90, 220};
const QColor kLimitColour{230, 130, 0};
const QColor kMeanColour{0, 130, 0};
const QColor kRequirementColour{220, 0, 0};

void cross(std::vector<ReportOp> &ops, QPointF c)
{
    ops.push_back(ReportOp::line(c.x() - kMarker, c.y(), c.x() + kMarker, c.y(), 6, kPointColour));
    ops.push_back(ReportOp::line(c.x(), c.y() - kMarker, c.x(), c.y() + kMarker, 6, kPointColour));
}

void triangle(std::vector<ReportOp> &ops, QPointF c)
{
    // y grows downward: the apex lies 70 above the centre and the base 49 below it. The first
    // point is repeated to close the outline.
    const QPointF top(c.x(), c.y() - kMarker), left(c.x() - kMarker, c.y() + kMarker * 0.7),
        right(c.x() + kMarker, c.y() + kMarker * 0.7);
    chart::polyline(ops, {top, right, left, top}, 5, kLimitColour);
}

void bar(std::vector<ReportOp> &ops, QPointF c)
{
    ops.push_back(ReportOp::line(c.x() - 2 * kMarker, c.y(), c.x() + 2 * kMarker, c.y(), 14, kMeanColour));
}

} // namespace

std::vector<ReportOp> layoutTrend(const TrendData &data, const QRectF &box)
{
    std::vector<ReportOp> ops;
    // The legend names only what the chart holds.
    struct Key {
        // For points and means, mark is the same function that draws the data, so legend and chart
        // agree. The closures hold ops by reference and must not outlive this call.
        QString text;
        std::function<void(QPointF)> mark;
    };
    std::vector<Key> keys;
    keys.push_back({QStringLiteral("试件动稳定度"), [&ops](QPointF c) { cross(ops, c); }});
    if (data.aboveLimit > 0 || data.noGrowth > 0)
        keys.push_back({QStringLiteral("大于6000或无车辙增长（按6000绘出）"), [&ops](QPointF c) { triangle(ops, c); }});
    if (!data.means.empty())
        keys.push_back({QStringLiteral("评定平均值"), [&ops](QPointF c) { bar(ops, c); }});
    if (data.requirement)
        keys.push_back({QStringLiteral("要求值"), [&ops](QPointF c) {
                            chart::dashedLine(ops, c - QPointF(2 * kMarker, 0), c + QPointF(2 * kMarker, 0), 8,
                                              kRequirementColour, 50);
                        }});
    // Two entries stand in a row: three keys need two rows, and 2 * 280 twips are taken from the
    // plot's height.
    const double legendRows = std::ceil(double(keys.size()) / 2);

    chart::Axes axes;
    axes.plot = QRectF(QPointF(box.left() + kLeft, box.top() + kTop),
                       QPointF(box.right() - kRight, std::max(box.top() + kTop + 600, box.bottom() - kBelow - legendRows * kLegendRow)));

    // Empty data gets today on both ends. With the day added on either side the axis spans at
    // least two days, so a single date gives no zero width.
    const QDate from = data.from.isValid() ? data.from : QDate::currentDate();
    const QDate to = data.to.isValid() ? data.to : from;
    // A day on either side, so a point on the first or last date stands clear of the frame.
    axes.xMin = double(from.toJulianDay() - 1);
    axes.xMax = double(to.toJulianDay() + 1);
    double yMax = data.requirement.value_or(0);
    for (const Point &p : data.points)
        yMax = std::max(yMax, p.ds);
    for (const Mean &m : data.means)
        yMax = std::max(yMax, m.mean);
    if (!(yMax > 0))
        yMax = 1000;
    // 5 % of headroom, rounded up to a whole step: 6000 becomes 6300, and with a step of 2000 the
    // axis ends at 8000. The 1e-9 keeps a value that is already a whole multiple from gaining one
    // more step through rounding error.
    const double yStep = chart::niceStep(yMax * 1.05, 5);
    axes.yMin = 0;
    axes.yMax = std::ceil(yMax * 1.05 / yStep - 1e-9) * yStep;
    const int xTicks = std::max(2, int(axes.plot.width() / 1800));
    // Not under one day, or neighbouring ticks would round to the same date.
    const double xStep = std::max(1.0, chart::niceStep(axes.xMax - axes.xMin, xTicks));
    chart::drawAxes(ops, axes, xStep, yStep, [](double jd) {
        return testDateText(QDate::fromJulianDay(qint64(std::llround(jd))).toString(Qt::ISODate));
    });

    ops.push_back(ReportOp::textAt(box.left(), box.top(), chart::kLabelPt, QStringLiteral("动稳定度(次/mm)")));
    const QString xTitle = QStringLiteral("试验日期");
    ops.push_back(ReportOp::textAt(axes.plot.right() - chart::textWidth(xTitle, chart::kLabelPt),
                                   axes.plot.bottom() + 60 + chart::kLabelPt * 20.0 + 80, chart::kLabelPt, xTitle));

    if (data.requirement) {
        const QPointF a = axes.at(axes.xMin, *data.requirement), b = axes.at(axes.xMax, *data.requirement);
        chart::dashedLine(ops, a, b, 8, kRequirementColour);
        const QString t = QStringLiteral("要求值 ≥%1").arg(numberText(*data.requirement));
        ops.push_back(ReportOp::textAt(b.x() - chart::textWidth(t, chart::kLabelPt) - 60, a.y() - chart::kLabelPt * 20.0 - 40,
                                       chart::kLabelPt, t));
    }
    // A marker where one of its kind already stands adds nothing to see: with a whole archive listed, the
    // chart draws each place once, not 100 000 markers.
    QSet<QPair<qint64, qint64>> crosses, triangles;
    // Centres are matched by 15-twip squares, small beside the 140 of a marker: x 1006 and 1018
    // both fall in square 67.
    auto place = [](QPointF c) { return qMakePair(qint64(std::floor(c.x() / 15)), qint64(std::floor(c.y() / 15))); };
    for (const Point &p : data.points) {
        const QPointF c = axes.at(double(p.date.toJulianDay()), p.ds);
        const bool atLimit = p.aboveLimit || p.noGrowth;
        // Kept apart by kind: a reported 6000 and a value above it on the same day share a place,
        // and both markers must show.
        QSet<QPair<qint64, qint64>> &seen = atLimit ? triangles : crosses;
        if (seen.contains(place(c)))
            continue;
        seen.insert(place(c));
        if (atLimit)
            triangle(ops, c);
        else
            cross(ops, c);
    }
    for (const Mean &m : data.means)
        bar(ops, axes.at(double(m.date.toJulianDay()), m.mean));

    const double columnWidth = (box.right() - axes.plot.left()) / 2;
    const double legendTop = axes.plot.bottom() + kBelow;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Remainder and integer division fill the columns left to right: entry 2 goes to column 0
        // of row 1. The sample sits half a text height down, at kLabelPt * 10, beside the middle
        // of its text.
        const double x = axes.plot.left() + double(i % 2) * columnWidth;
        const double y = legendTop + double(i / 2) * kLegendRow;
        keys[i].mark(QPointF(x + 200, y + chart::kLabelPt * 10.0));
        ops.push_back(ReportOp::textAt(x + 450, y, chart::kLabelPt,
                                       chart::fitted(keys[i].text, columnWidth - 500, chart::kLabelPt)));
    }
    return ops;
}

} // namespace trend
