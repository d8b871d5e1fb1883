/*
 * Turns chart geometry into a list of report operations in twips, appended to the caller's ops.
 * niceStep picks a tick distance, drawAxes places grid, numbers and frame through Axes::at, and
 * dashedLine and polyline add lines between points already in twips. Text is measured by a rough
 * width per character instead of a font, so the layout needs no device.
 */
#include "lab/chart_drawing.h"

#include <cmath>

namespace chart {

QColor curveColour(int i)
{
    static const QColor colours[] = {{220, 0, 0},   {0, 90, 220},  {0, 150, 0},   {230, 130, 0}, {140, 0, 180},
                                     {0, 170, 170}, {150, 80, 20}, {220, 0, 160}, {100, 120, 0}, {0, 0, 120}};
    constexpr int n = int(sizeof colours / sizeof colours[0]);
    // The second modulo brings negative indexes into range: -1 gives -1 + 10 = 9, the last colour,
    // and 10 gives the first again.
    return colours[((i % n) + n) % n];
}

double textWidth(const QString &text, int pt)
{
    double w = 0;
    // A point is 20 twips, so a wide character takes a full em and others 11/20 of it: "标定A" at 9
    // pt is 180 + 180 + 99 = 459. A surrogate pair counts once, through its high half.
    for (const QChar c : text)
        w += c.isLowSurrogate() ? 0 : c.unicode() >= 0x2E80 ? pt * 20.0 : pt * 11.0;
    return w;
}

QString fitted(const QString &text, double width, int pt)
{
    if (textWidth(text, pt) <= width)
        return text;
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is taken whole, so the cut never splits a character. Room for "…" is
        // counted at each step: "ABCDE" at 9 pt needs 495, and in 400 it becomes "ABC…" with 396.
        const int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString c = text.mid(i, n);
        if (textWidth(out + c + QStringLiteral("…"), pt) > width)
            break;
        out += c;
        i += n - 1;
    }
    return out + QStringLiteral("…");
}

double niceStep(double span, int ticks)
{
    // Written as !(span > 0) so that NaN is caught as well as zero and negative spans.
    if (!(span > 0) || !std::isfinite(span) || ticks < 1)
        return 1;
    const double raw = span / ticks;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    // Rounds up to the next of 1, 2, 5 or 10: a span of 12 in 5 ticks gives 2.4 and so a step of
    // 5, while 37 gives 7.4 and a step of 10.
    return (n <= 1 ? 1 : n <= 2 ? 2 : n <= 5 ? 5 : 10) * magnitude;
}

QString tickText(double v, double step)
{
    // Enough decimals for the step's leading digit: 0.5 needs 1, 0.01 needs 2. The 1e-9 keeps a
    // logarithm a hair above 2 from being rounded up to 3. The step must be positive.
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    QString t = QString::number(v, 'f', std::clamp(decimals, 0, 6));
    if (t == QLatin1String("-0"))
        t = QStringLiteral("0");
    return t;
}

QPointF Axes::at(double x, double y) const
{
    const double fx = xMax > xMin ? (x - xMin) / (xMax - xMin) : 0;
    const double fy = yMax > yMin ? (y - yMin) / (yMax - yMin) : 0;
    // Page y grows downwards, so values are measured up from the bottom edge. Nothing is clamped:
    // a value outside the range lands outside the plot.
    return {plot.left() + fx * plot.width(), plot.bottom() - fy * plot.height()};
}

void drawAxes(std::vector<ReportOp> &ops, const Axes &axes, double xStep, double yStep,
              const std::function<QString(double)> &xText)
{
    const QRectF &p = axes.plot;
    const double labelHeight = kLabelPt * 20.0;
    // Ticks at whole steps within the range; a small tolerance keeps the last one against rounding.
    auto ticks = [](double from, double to, double step) {
        std::vector<double> out;
        if (!(step > 0))
            return out;
        // Starts at the first multiple of step inside the range: from 0.3 to 1 by 0.25 gives 0.5,
        // 0.75 and 1. The cap of 200 bounds the loop when the step is tiny for the range, and sums
        // that end up almost zero become exactly 0.
        for (double v = std::ceil(from / step - 1e-9) * step; v <= to + step * 1e-9 && out.size() < 200; v += step)
            out.push_back(std::abs(v) < step * 1e-9 ? 0 : v);
        return out;
    };
    for (double x : ticks(axes.xMin, axes.xMax, xStep)) {
        const QPointF a = axes.at(x, axes.yMin);
        ops.push_back(ReportOp::line(a.x(), p.top(), a.x(), p.bottom(), kGridDots, kGridColour));
        const QString t = xText ? xText(x) : tickText(x, xStep);
        // Numbers sit outside the plot, centred below it here and ending 80 twips left of it for
        // y, so the caller has to leave margins.
        ops.push_back(ReportOp::textAt(a.x() - textWidth(t, kLabelPt) / 2, p.bottom() + 60, kLabelPt, t));
    }
    for (double y : ticks(axes.yMin, axes.yMax, yStep)) {
        const QPointF a = axes.at(axes.xMin, y);
        ops.push_back(ReportOp::line(p.left(), a.y(), p.right(), a.y(), kGridDots, kGridColour));
        const QString t = tickText(y, yStep);
        ops.push_back(ReportOp::textAt(p.left() - 80 - textWidth(t, kLabelPt), a.y() - labelHeight / 2, kLabelPt, t));
    }
    ops.push_back(ReportOp::line(p.left(), p.top(), p.right(), p.top(), kFrameDots));
    ops.push_back(ReportOp::line(p.right(), p.top(), p.right(), p.bottom(), kFrameDots));
    ops.push_back(ReportOp::line(p.right(), p.bottom(), p.left(), p.bottom(), kFrameDots));
    ops.push_back(ReportOp::line(p.left(), p.bottom(), p.left(), p.top(), kFrameDots));
}

void dashedLine(std::vector<ReportOp> &ops, QPointF a, QPointF b, int dots, const QColor &colour, double dash)
{
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    if (!(length > 0) || !(dash > 0))
        return;
    const QPointF unit = (b - a) / length;
    // Dash and gap are equally long, and the last dash is cut at b: a length of 300 with dash 120
    // draws 0 to 120 and 240 to 300.
    for (double s = 0; s < length; s += 2 * dash) {
        const QPointF from = a + unit * s;
        const QPointF to = a + unit * std::min(s + dash, length);
        ops.push_back(ReportOp::line(from.x(), from.y(), to.x(), to.y(), dots, colour));
    }
}

void polyline(std::vector<ReportOp> &ops, const std::vector<QPointF> &twips, int dots, const QColor &colour)
{
    // Starting at 1 means that an empty list or a single point draws nothing.
    for (size_t i = 1; i < twips.size(); ++i)
        ops.push_back(ReportOp::line(twips[i - 1].x(), twips[i - 1].y(), twips[i].x(), twips[i].y(), dots, colour));
}

} // namespace chart
