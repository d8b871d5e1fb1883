#pragma once
// Charts of the archive drawn as report operations in twips, so one drawing serves a window and a printed
// page alike: the rut-depth curves of parallel specimens and the trend of dynamic stability over test date.
// labui/chart_view shows such a drawing in a window, laid out anew for its size.
#include "report/report_layout.h"

#include <QRectF>
#include <QString>
#include <QColor>
#include <QPointF>
#include <functional>
#include <vector>

namespace chart {

inline constexpr int kLabelPt = 9;        // axis numbers, titles and legend
inline constexpr int kCurveDots = 8;      // curve pen at 600 dpi
inline constexpr int kFrameDots = 3;
inline constexpr int kGridDots = 1;
inline const QColor kGridColour{205, 205, 205};
inline const QColor kMarkColour{90, 90, 90}; // t1 / t2 lines

// The colour of curve i: ten clearly different ones, none of them grey, then again from the first.
QColor curveColour(int i);

// About how wide a text is in twips at pt points: a Chinese character an em, anything else about half of one.
double textWidth(const QString &text, int pt);
// The text cut to at most width twips, "…" at the end when cut.
QString fitted(const QString &text, double width, int pt);

// A step of 1, 2 or 5 times a power of ten that cuts span into about ticks parts.
double niceStep(double span, int ticks);
// A tick value as the axis shows it.
QString tickText(double v, double step);

// A plot area on a page: value ranges and their mapping onto twips.
struct Axes {
    QRectF plot;        // twips
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    QPointF at(double x, double y) const;
};

// Frame, grid and the numbers of both axes; xText names a tick of the x axis (numbers by default).
void drawAxes(std::vector<ReportOp> &ops, const Axes &axes, double xStep, double yStep,
              const std::function<QString(double)> &xText = {});
// A line from a to b in dashes (ReportOp knows only solid lines).
void dashedLine(std::vector<ReportOp> &ops, QPointF a, QPointF b, int dots, const QColor &colour, double dash = 120);
// Consecutive points joined by lines.
void polyline(std::vector<ReportOp> &ops, const std::vector<QPointF> &twips, int dots, const QColor &colour);

} // namespace chart
