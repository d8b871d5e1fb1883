/*
 * Converts test values to chart positions in twips and back. labelTimeAxis must first set
 * chartSpanMinutes, since the horizontal scale of the live curves, the replay and the read-out
 * depends on it. plotSamplePoint and replayLoadedTest then build segments by moving pens kept in
 * the record, each segment starting where the curve's previous one ended. showChartReadout runs
 * the horizontal scale backwards, from a pressed position to a sample.
 */
#include "run/chart_geometry.h"

#include "core/numbers.h"

#include <cmath>

using namespace chart;

std::vector<ChartLine> chartAxisLines()
{
    std::vector<ChartLine> l;
    auto add = [&l](float x1, float y1, float x2, float y2) { l.push_back({x1, y1, x2, y2, kGreen}); };
    // Temperature plot: its zero line lies at 1800, and the side ticks 500 twips above and below
    // it stand for 2.5 degrees at 200 twips per degree.
    add(760, 1800, 11760, 1800);
    add(760, 2800, 760, 800);
    add(760, 1300, 960, 1300);
    add(760, 2300, 960, 2300);
    for (int i = 1; i <= 6; ++i)
        add(760 + 1800 * i, 1800, 760 + 1800 * i, 1600);
    // Depth plot: at 200 twips per millimetre the ticks, 1000 twips apart, mark 5 mm each. The six
    // time ticks, 1800 twips apart, span 10800 twips in both plots.
    add(760, 9500, 11760, 9500);
    add(760, 9500, 760, 4000);
    for (int i = 1; i <= 5; ++i)
        add(760, 9500 - 1000 * i, 960, 9500 - 1000 * i);
    for (int i = 1; i <= 6; ++i)
        add(760 + 1800 * i, 9500, 760 + 1800 * i, 9300);
    return l;
}

TimeAxis timeAxisFor(int16_t w)
{
    int h = w / 60; // C++ truncates toward zero and the remainder takes the sign of w
    // Rounds up to whole hours: 61 minutes give 2 hours, a span of 120 and labels 20 to 120, while
    // 60 stays at 60 with labels 10 to 60.
    if (w % 60 != 0)
        h += 1;
    TimeAxis axis;
    axis.spanMinutes = float(h * 60);
    // The span is a multiple of 60, so a sixth of it is a whole number of minutes.
    const int step = num::toInt32(axis.spanMinutes) / 6;
    for (int i = 0; i < 6; ++i)
        axis.labels[size_t(i)] = step * (i + 1);
    return axis;
}

std::array<QString, 6> labelTimeAxis(RutRecord &r)
{
    const TimeAxis axis = timeAxisFor(r.testMinutesWhole);
    r.chartSpanMinutes = axis.spanMinutes;
    std::array<QString, 6> captions;
    for (size_t i = 0; i < 6; ++i)
        captions[i] = QString::number(axis.labels[i]);
    return captions;
}

void resetCurvePens(RutRecord &r)
{
    // Puts the pens on the left axis at each plot's base line, so the first segment of a curve
    // starts there and not at the end of an earlier test.
    r.curve1PrevX = r.curve2PrevX = r.tempCurvePrevX = kOriginX;
    r.curve1PrevY = r.curve2PrevY = kDeformBaseY;
    r.tempCurvePrevY = kTempBaseY;
}

std::optional<ChartLine> plotSamplePoint(RutRecord &r, Curve curve, float value)
{
    // Without a span the x below would divide by zero; the pens stay where they are.
    if (r.chartSpanMinutes == 0.0f)
        return std::nullopt;
    // The full span covers 10800 twips: with a span of 60 minutes, 600 seconds give 760 + 600 * 3
    // * 60 / 60 = 2560, the first tick, labelled 10.
    const float x = float(kOriginX + double(r.elapsedSeconds) * 3.0 * 60.0 / double(r.chartSpanMinutes));
    float *prevX = &r.curve1PrevX, *prevY = &r.curve1PrevY, *curX = &r.curve1X, *curY = &r.curve1Y;
    float y = float(kDeformBaseY - double(value) * 200.0);
    QRgb colour = kRed;
    if (curve == Curve::Disp2) {
        prevX = &r.curve2PrevX, prevY = &r.curve2PrevY, curX = &r.curve2X, curY = &r.curve2Y;
        colour = kGreen;
    } else if (curve == Curve::Temp1) {
        prevX = &r.tempCurvePrevX, prevY = &r.tempCurvePrevY, curX = &r.tempCurveX, curY = &r.tempCurveY;
        // Temperature is drawn as the difference from the test temperature, which therefore lies
        // on the zero line: 61 degrees in a 60 degree test gives 1800 - 200 = 1600.
        y = float(kTempBaseY - (double(value) - double(r.testTemperature)) * 200.0);
    }
    *curX = x;
    *curY = y;
    const ChartLine line{*prevX, *prevY, x, y, colour};
    *prevX = x;
    *prevY = y;
    return line;
}

std::vector<ChartLine> replayLoadedTest(RutRecord &r)
{
    std::vector<ChartLine> lines;
    const int n = rowIndex(r.lastSampleIndex);
    if (n <= 0 || n >= RutRecord::kRows || r.chartSpanMinutes == 0.0f)
        return lines;
    const float tLast = r.samples[size_t(n)][5];
    // The width of one row, from the last row's time alone: 3600 seconds over index 360 with a
    // span of 60 give 3600 * 3 / 360 * 60 / 60 = 30 twips.
    const float step = float(double(tLast) * 3.0 / double(r.lastSampleIndex) * 60.0 / double(r.chartSpanMinutes));
    // A stored time that is not a finite number would otherwise put every point at an unusable
    // position.
    if (!std::isfinite(step))
        return lines;
    resetCurvePens(r);
    const bool second = r.fileHasDisp2 == 1;
    lines.reserve(size_t(n + 1) * (second ? 3 : 2));
    auto move = [&lines](float &px, float &py, float y, QRgb colour, float step) {
        const float x = float(double(px) + double(step));
        lines.push_back({px, py, x, y, colour});
        px = x;
        py = y;
    };
    for (int i = 0; i <= n; ++i) {
        move(r.curve1PrevX, r.curve1PrevY, float(kDeformBaseY - double(r.disp1Series[size_t(i)]) * 200.0), kRed, step);
        if (second)
            move(r.curve2PrevX, r.curve2PrevY, float(kDeformBaseY - double(r.disp2Series[size_t(i)]) * 200.0), kGreen, step);
        move(r.tempCurvePrevX, r.tempCurvePrevY,
             float(kTempBaseY - (double(r.temp1Series[size_t(i)]) - double(r.fileTestTemperature)) * 200.0), kRed, step);
    }
    return lines;
}

ChartReadout showChartReadout(const RutRecord &r, float x, float y, bool disp2Enabled)
{
    ChartReadout out;
    const float n = r.sampleIndex;
    const int rows = rowIndex(n);
    // Written as a negation so that an index that is not a number is turned away too.
    if (!(n > 10.0f) || rows >= RutRecord::kRows)
        return out;
    const bool loaded = r.fileLoaded != 0;
    const float s = r.chartSpanMinutes;
    const float timeBase = loaded ? r.samples[size_t(rows)][5] : r.elapsedSeconds;
    if (timeBase == 0.0f)
        return out;
    const bool inDeform = 4000 < y && y < 9500 && 760 < x && x < 14800;
    const bool inTemp = 800 < y && y < 2800 && 760 < x && x < 14800;
    if (!inDeform && !inTemp)
        return out;

    // In double like every formula with literal constants; the index is rounded from the double itself.
    const double raw = loaded ? (double(x) - 760.0) * double(n) / (double(timeBase) * 3.0) * double(s) / 60.0
                              : double(n) * (double(x) - 760.0) / (double(timeBase) * 3.0) * double(s) / 60.0;
    if (!std::isfinite(raw))
        return out;
    const int i = num::toInt32(raw);
    const bool inRange = i >= 0 && i <= rows;
    float minutes = float(double(timeBase) * double(i) / double(n) / 60.0);
    // A press to the right of a loaded curve shows no value, but still a time, held to the file's
    // test time. A live test shows neither there.
    if (loaded && minutes > r.fileTestMinutes)
        minutes = r.fileTestMinutes;
    const QString minutesText = num::text(num::roundTo(minutes, 2));

    if (inDeform) {
        if (inRange) {
            out.label28 = num::text(r.disp1Series[size_t(i)]);
            if (loaded || disp2Enabled)
                out.label29 = num::text(r.disp2Series[size_t(i)]);
        }
        if (loaded || inRange)
            out.label30 = minutesText;
    }
    if (inTemp) {
        if (inRange)
            out.label31 = num::text(r.temp1Series[size_t(i)]);
        if (loaded || inRange)
            out.label32 = minutesText;
    }
    return out;
}
