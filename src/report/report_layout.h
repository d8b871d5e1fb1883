#pragma once
// The test report page as a list of drawing operations in twips (1/1440 inch) from the top-left corner of
// the printable area, so the page can be checked without a printer; only the printer back end paints it.
#include "core/rut_record.h"

#include <QColor>
#include <QString>
#include <vector>

struct ReportOp {
    enum class Kind { Text, Line };
    Kind kind = Kind::Text;
    // Text: top-left corner of the run. Line: start point.
    double x = 0, y = 0;
    // Line: end point.
    double x2 = 0, y2 = 0;
    int fontPt = 0;    // text size in points
    QString text;
    int penDots = 0;   // line width in printer dots
    QColor colour;     // line colour; invalid means the printer's default ink

    // A text that runs past the right edge of any page is cut there; nothing on the page changes.
    static ReportOp textAt(double x, double y, int fontPt, const QString &text);
    static ReportOp line(double x1, double y1, double x2, double y2, int penDots, QColor colour = {});
};

namespace report {
inline const QColor kChannel1Colour{255, 0, 0};
inline const QColor kChannel2Colour{0, 255, 0};
inline const QString kNotComputable = QStringLiteral("无法计算");
}

// Whether the report has a page for displacement channel 2: the test's own conditions say so (conditionsOf).
bool reportHasPage2(const RutRecord &record, bool disp2Enabled);

// Working time W and test temperature the report prints: the test's own (conditionsOf).
float reportTestMinutes(const RutRecord &record);
float reportTestTemperature(const RutRecord &record);

// The six time-axis labels for working time W, empty above 240 minutes.
std::vector<QString> reportTimeLabels(float testMinutes);

// One page of the report for displacement channel 1 or 2, in drawing order; the test date is the record's
// testDate as it stands (the printer sets it for a live test).
std::vector<ReportOp> layoutReportPage(const RutRecord &record, int channel);
