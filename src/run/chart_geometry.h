#pragma once
// The live chart's geometry in twips (origin top-left of the chart, y downwards), all arithmetic in
// 32-bit floats: axis lines, the time axis labelling, the curve pens, the replay and the read-out.
#include "core/rut_record.h"

#include <QRgb>
#include <QString>
#include <array>
#include <optional>
#include <vector>

struct ChartLine {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    QRgb colour = 0;
    bool operator==(const ChartLine &) const = default;
};

namespace chart {
constexpr QRgb kGreen = 0xFF00FF00; // Windows colour 65280
constexpr QRgb kRed = 0xFFFF0000;   // Windows colour 255
constexpr float kOriginX = 760;
constexpr float kDeformBaseY = 9500;
constexpr float kTempBaseY = 1800;
} // namespace chart

// The axis lines and ticks of both plots, in drawing order.
std::vector<ChartLine> chartAxisLines();

struct TimeAxis {
    float spanMinutes = 0;         // whole hours covering the working time
    std::array<int, 6> labels{};   // captions of Label18, 19, 20, 21, 26, 27
};
TimeAxis timeAxisFor(int16_t wholeMinutes);

// Sets chartSpanMinutes from testMinutesWhole and returns the six time captions.
std::array<QString, 6> labelTimeAxis(RutRecord &record);

void resetCurvePens(RutRecord &record);

enum class Curve { Disp1, Disp2, Temp1 };
// One curve's segment for the sample just stored at elapsedSeconds; moves the curve's pen. nullopt when the
// time axis has no span (nothing can be placed).
std::optional<ChartLine> plotSamplePoint(RutRecord &record, Curve curve, float value);

// The curves of a test read from a file, rows spread evenly over its stored time. Empty when the file has a
// single row or the axis has no span.
std::vector<ChartLine> replayLoadedTest(RutRecord &record);

struct ChartReadout {
    std::optional<QString> label28, label29, label30, label31, label32;
};
// What a press at (x, y) twips shows; nothing with 10 or fewer samples or when no time has elapsed.
ChartReadout showChartReadout(const RutRecord &record, float x, float y, bool disp2Enabled);
