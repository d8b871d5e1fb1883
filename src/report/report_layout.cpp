#include "report/report_layout.h"

#include "core/numbers.h"
#include "core/results.h"

#include <algorithm>
#include <cmath>

namespace {

// No paper the report goes to is wider than this (A2 portrait is 23 760 twips), and no character that takes
// room is narrower than a tenth of an em (a hair space).
constexpr double kWidestPageTwips = 24000;
constexpr double kNarrowestAdvanceEm = 0.1;

// The part of a one-line text that can reach the page: the rest would lie beyond its right edge. Cutting
// it here keeps a header text of any length from costing the printer seconds per field; the record keeps
// the whole text. Marks and format characters take no room and stay with the character before them.
QString partOnPage(const QString &text, double x, int fontPt)
{
    const double advance = kNarrowestAdvanceEm * fontPt * 20.0;
    const qsizetype room = advance > 0 ? qsizetype(std::max(0.0, (kWidestPageTwips - x) / advance)) + 1 : text.size();
    if (text.size() <= room)
        return text;
    qsizetype taking = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isLowSurrogate())
            continue;
        const char32_t code = c.isHighSurrogate() && i + 1 < text.size() ? QChar::surrogateToUcs4(c, text[i + 1]) : c.unicode();
        const QChar::Category category = QChar::category(code);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || category == QChar::Other_Format)
            continue;
        if (++taking > room)
            return text.left(i);
    }
    return text;
}

} // namespace

ReportOp ReportOp::textAt(double x, double y, int fontPt, const QString &text)
{
    ReportOp op;
    op.kind = Kind::Text;
    op.x = x;
    op.y = y;
    op.fontPt = fontPt;
    op.text = partOnPage(text, x, fontPt);
    return op;
}

ReportOp ReportOp::line(double x1, double y1, double x2, double y2, int penDots, QColor colour)
{
    ReportOp op;
    op.kind = Kind::Line;
    op.x = x1;
    op.y = y1;
    op.x2 = x2;
    op.y2 = y2;
    op.penDots = penDots;
    op.colour = colour;
    return op;
}

bool reportHasPage2(const RutRecord &r, bool disp2Enabled) { return conditionsOf(r, disp2Enabled).disp2; }

float reportTestMinutes(const RutRecord &r) { return conditionsOf(r, false).minutes; }
float reportTestTemperature(const RutRecord &r) { return conditionsOf(r, false).temperature; }

std::vector<QString> reportTimeLabels(float w)
{
    int step = 0;
    if (w <= 60)
        step = 10;
    else if (w <= 120)
        step = 20;
    else if (w <= 180)
        step = 30;
    else if (w <= 240)
        step = 40;
    else
        return {}; // also for a working time that is not a number
    std::vector<QString> labels;
    for (int i = 1; i <= 6; ++i)
        labels.push_back(QString::number(step * i));
    labels.back() += QStringLiteral("min");
    return labels;
}

namespace {

constexpr int kBody = 11;
constexpr int kTitle = 20;
constexpr int kThickPen = 10;
constexpr int kCurvePen = 5;
constexpr double kLeft = 2000, kRight = 11000, kTop = 5500, kBottom = 10500;

void addHeaderRow(std::vector<ReportOp> &ops, const ReportHeader &h, int n, double x, double y)
{
    const QString &caption = h.headerLabel(n);
    if (caption.isEmpty() || caption == QLatin1String(" "))
        return;
    ops.push_back(ReportOp::textAt(x, y, kBody, caption + QLatin1Char(':') + h.headerValue(n)));
}

void addCurve(std::vector<ReportOp> &ops, const RutRecord &r, int channel, const QColor &colour)
{
    if (!(r.lastSampleIndex > 10))
        return;
    const std::vector<float> &series = channel == 2 ? r.disp2Series : r.disp1Series;
    // A file may claim more samples than the record holds: draw no further than the stored rows.
    const int n = rowIndex(r.lastSampleIndex);
    if (n < 0 || size_t(n) >= series.size() || size_t(n) >= r.samples.size())
        return;
    const double span = r.chartSpanMinutes;
    const double seconds = r.samples[size_t(n)][5];
    const double dx = seconds * 2.5 / double(r.lastSampleIndex) * 60.0 / span;
    // Without a time span or elapsed time there is no horizontal scale to draw on.
    if (!(span > 0) || !(seconds > 0) || !std::isfinite(dx))
        return;
    float prevX = float(kLeft), prevY = float(kBottom);
    for (int i = 0; i <= n; ++i) {
        const float x = float(double(prevX) + dx);
        const float y = float(kBottom - 200.0 * double(series[size_t(i)]));
        if (std::isfinite(y))
            ops.push_back(ReportOp::line(prevX, prevY, x, y, kCurvePen, colour));
        prevX = x;
        if (std::isfinite(y))
            prevY = y;
    }
}

} // namespace

std::vector<ReportOp> layoutReportPage(const RutRecord &r, int channel)
{
    const bool second = channel == 2;
    const ReportHeader &h = r.header;
    const float w = reportTestMinutes(r);
    std::vector<ReportOp> ops;
    // Fixed texts and grid lines, then a line per stored row: growing by doubling would copy the 20001
    // curve lines several times and fault in fresh pages each time.
    constexpr size_t kFixedOps = 64;
    const int lastRow = rowIndex(r.lastSampleIndex);
    ops.reserve(kFixedOps + (lastRow >= 0 ? std::min(size_t(lastRow) + 1, r.samples.size()) : 0));
    auto text = [&ops](double x, double y, const QString &t) { ops.push_back(ReportOp::textAt(x, y, kBody, t)); };

    ops.push_back(ReportOp::textAt(3300, 800, kTitle, QStringLiteral("沥青混合料车辙试验报告")));
    addHeaderRow(ops, h, 1, 2000, 2000);
    addHeaderRow(ops, h, 2, 2000, 2500);
    text(6000, 2500, QStringLiteral("试验温度:") + num::printForm(reportTestTemperature(r)) + QStringLiteral("℃ "));
    addHeaderRow(ops, h, 3, 2000, 3000);
    text(6000, 3000, QStringLiteral("试件尺寸:") + h.specimenSize());
    text(2000, 3500, second ? QStringLiteral("试轮接触压强:   0.7MPa ") : QStringLiteral("试轮接触压强:") + h.wheelPressure());
    text(6000, 3500, QStringLiteral("试轮行走距离:230±10mm "));
    text(2000, 4000, QStringLiteral("试轮行走速度: 42±1 次/min"));
    text(6000, 4000, QStringLiteral("试验日期:") + r.testDate);
    text(4500, 4800, QStringLiteral("车辙试验变形曲线"));

    for (int i = 0; i <= 5; ++i)
        ops.push_back(ReportOp::line(kLeft, kTop + 1000 * i, kRight, kTop + 1000 * i, kThickPen));
    for (int i = 0; i <= 6; ++i)
        ops.push_back(ReportOp::line(kLeft + 1500 * i, kTop, kLeft + 1500 * i, kBottom, kThickPen));

    const std::vector<QString> timeLabels = reportTimeLabels(w);
    for (size_t i = 0; i < timeLabels.size(); ++i)
        text(3250 + 1500 * double(i), 10700, timeLabels[i]);
    text(1550, 5200, QStringLiteral("25mm"));
    text(1550, 6350, QStringLiteral("20"));
    text(1550, 7350, QStringLiteral("15"));
    text(1550, 8350, QStringLiteral("10"));
    text(1550, 9350, QStringLiteral(" 5"));

    addCurve(ops, r, channel, second ? report::kChannel2Colour : report::kChannel1Colour);

    const float d1 = second ? r.disp2AtT1 : r.disp1AtT1;
    const float d2 = second ? r.disp2AtT2 : r.disp1AtT2;
    text(2000, 11500, QStringLiteral("d1=") + num::printForm(d1) + QStringLiteral("mm"));
    text(7000, 11500, QStringLiteral("d2 = ") + num::printForm(d2) + QStringLiteral(" mm"));
    // Under 15 minutes t1 is the first sample's time, not w - 15 (a negative time the test never had).
    const float t1 = isShortTest(w) ? r.samples[0][5] / 60.0f : float(double(w) - 15.0);
    text(2000, 12000, QStringLiteral("t1=") + num::printForm(t1) + QStringLiteral("min "));
    text(7000, 12000, QStringLiteral("t2=") + num::printForm(w) + QStringLiteral("min"));
    text(2000, 12500, QStringLiteral("C1=1.0"));
    text(7000, 12500, QStringLiteral("C2=") + num::printForm(r.coefC2));
    text(2000, 13000, QStringLiteral("沥青混合料试件的动稳定度为:"));
    // After a test, a stored 0 means it gave no dynamic stability, and printing 0 would read like a
    // (terrible) result. Before any test or opened file the record holds its start values: zeros.
    const bool noTestYet = r.lastSampleIndex == 0.0f && r.fileLoaded == 0;
    const float stored = second ? r.dynStability2 : r.dynStability1;
    const float ds = reportedDynStability(r, second ? 2 : 1);
    const QString dsText = (noTestYet || hasDynStability(stored)) && std::isfinite(ds)
                               ? num::printForm(ds)
                               : QLatin1Char(' ') + report::kNotComputable;
    text(2000, 13500, QStringLiteral("DS=(t2-t1)*42/(d2-d1)*C1*C2=") + dsText);

    addHeaderRow(ops, h, 4, 2000, 14400);
    addHeaderRow(ops, h, 5, 4000, 14400);
    addHeaderRow(ops, h, 6, 2000, 14800);
    addHeaderRow(ops, h, 7, 4000, 14800);
    addHeaderRow(ops, h, 8, 6000, 14800);
    return ops;
}
