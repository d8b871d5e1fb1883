/*
 * Turns one instrument frame into changes of the record and a FrameOutcome for the display.
 * onFrame sends it to idleFrame or runningFrame by testRunning: idle frames keep renewing the
 * displacement zeros, which the running samples then measure their depth from. A running frame
 * fills one table row, adds chart segments and may end the test, after which the next frame counts
 * as idle. frameLimits derives the accepted reading ranges from the same conversion tables.
 */
#include "run/acquisition.h"

#include "core/conversion.h"
#include "core/numbers.h"
#include "core/results.h"

#include <algorithm>

namespace {
constexpr double kDivisor = 16.38;
constexpr double kIdleDivisor2 = 16.3;

QString oneDecimal(float t) { return num::text(num::roundTo(t, 1)); }

void idleFrame(RutRecord &r, const InstrumentFrame &f, ChannelSwitches sw, FrameOutcome &out)
{
    if (const auto d1 = tableToMillimetres(scaleReading(f.disp1), r.convTable1)) {
        out.text3 = num::text(*d1);
        // Each calibrated idle frame overwrites the zero, so the last one before the start is what
        // runningDepth subtracts from. Without a calibration the old zero stays.
        r.dispZero1 = *d1;
    } else {
        out.text3 = QString();
    }
    // With the channel off, text4 stays nullopt and the box is left alone, unlike the empty text
    // that blanks it.
    if (sw.disp2Enabled) {
        if (const auto d2 = tableToMillimetres(scaleReading(f.disp2), r.convTable2)) {
            out.text4 = num::text(*d2);
            r.dispZero2 = *d2;
        } else {
            out.text4 = QString(); // an uncalibrated channel has no value to show
        }
    }
    float t1 = readingToCelsius(f.temp1, kDivisor);
    // Damping comes before the zero and slope correction, in the same order as in runningFrame, so
    // both modes damp the uncorrected value.
    t1 = dampTemperature(t1, r.testTemperature, RunMode::Idle, r.tempReached);
    t1 = correctTemperature(t1, 60.0f, r.tempZeroCorr, r.tempSlopeCorr);
    out.text1 = oneDecimal(t1);
    if (sw.temp2Enabled) {
        float t2 = readingToCelsius(f.temp2, kIdleDivisor2);
        t2 = correctTemperature(t2, r.testTemperature, r.tempZeroCorr, r.tempSlopeCorr);
        out.text2 = oneDecimal(t2);
    }
}

// Rut depth of one channel for the running sample; nullopt when the channel has no calibration.
std::optional<float> runningDepth(RutRecord &r, int16_t reading, const ConversionTable &table, float zero, float &runningMax)
{
    const auto d = tableToMillimetres(scaleReading(reading), table);
    if (!d)
        return std::nullopt;
    const float depth = relativeDepth(*d, zero, r.dispInverted);
    // runningMax is the record's own maximum for this channel, passed by reference, so each
    // channel must hand in its own.
    return holdDepth(depth, runningMax, r.sampleIndex);
}

void runningFrame(RutRecord &r, const InstrumentFrame &f, ChannelSwitches sw, FrameOutcome &out)
{
    // The row stays inside the table because sampleIndex moves on at the end of this function only
    // while a further row is left.
    const int i = rowIndex(r.sampleIndex);
    SampleRow &row = r.samples[size_t(i)];

    const auto depth1 = runningDepth(r, f.disp1, r.convTable1, r.dispZero1, r.maxDisp1);
    // A channel without calibration stores 0 in the row and the series, but shows an empty
    // read-out and draws no segment, so the 0 never appears as a measured depth on the live
    // display.
    row[0] = r.disp1Series[size_t(i)] = depth1.value_or(0.0f);
    out.text3 = depth1 ? num::text(*depth1) : QString();
    if (depth1)
        if (auto seg = plotSamplePoint(r, Curve::Disp1, *depth1))
            out.segments.push_back(*seg);

    if (sw.disp2Enabled) {
        const auto depth2 = runningDepth(r, f.disp2, r.convTable2, r.dispZero2, r.maxDisp2);
        row[1] = r.disp2Series[size_t(i)] = depth2.value_or(0.0f);
        out.text4 = depth2 ? num::text(*depth2) : QString();
        if (depth2)
            if (auto seg = plotSamplePoint(r, Curve::Disp2, *depth2))
                out.segments.push_back(*seg);
    }

    float t1 = readingToCelsius(f.temp1, kDivisor);
    t1 = dampTemperature(t1, r.testTemperature, RunMode::Running, r.tempReached);
    t1 = correctTemperature(t1, 60.0f, r.tempZeroCorr, r.tempSlopeCorr);
    // The curve takes the temperature before rounding; the table gets three decimals, and the
    // read-out is rounded from that stored value.
    if (auto seg = plotSamplePoint(r, Curve::Temp1, t1))
        out.segments.push_back(*seg);
    const float stored1 = num::roundTo(t1, 3);
    row[2] = r.temp1Series[size_t(i)] = stored1;
    out.text1 = oneDecimal(stored1);

    // The second temperature is stored whether or not its channel is on; the switch decides just
    // the read-out, and no curve is drawn for it.
    float t2 = readingToCelsius(f.temp2, kDivisor);
    t2 = correctTemperature(t2, 60.0f, r.tempZeroCorr, r.tempSlopeCorr);
    const float stored2 = num::roundTo(t2, 3);
    row[3] = r.temp2Series[size_t(i)] = stored2;
    if (sw.temp2Enabled)
        out.text2 = oneDecimal(stored2);

    // Index and time must be written before the result check and the step to the next sample, so
    // the row carries its own values.
    row[4] = r.sampleIndex;
    row[5] = r.elapsedSeconds;

    // On an ending sample sampleIndex is not advanced, so it keeps pointing at the last row that
    // was filled.
    if (checkResultTimes(r, i)) {
        r.testRunning = 0;
        out.testEnded = true;
    } else if (i >= RutRecord::kRows - 1) {
        // No row is left for another sample: end the test here as if its time had come, so nothing is
        // written past the table and the samples so far give the results they can.
        if (!r.t1Taken) {
            // t1 never came: both points on this sample, so no dynamic stability is claimed.
            r.disp1AtT1 = r.disp1Series[size_t(i)];
            r.disp2AtT1 = r.disp2Series[size_t(i)];
            r.indexT1 = float(i);
            r.t1Taken = RutRecord::kYes;
        }
        takeT2Points(r, i);
        r.testRunning = 0;
        out.testEnded = true;
        out.rowsExhausted = true;
    } else {
        r.sampleIndex += 1.0f;
    }
}
} // namespace

FrameOutcome onFrame(RutRecord &record, const InstrumentFrame &frame, ChannelSwitches switches)
{
    FrameOutcome out;
    if (record.testRunning)
        runningFrame(record, frame, switches, out);
    else
        idleFrame(record, frame, switches, out);
    return out;
}

namespace {
ReadingSpan tableSpan(const ConversionTable &table)
{
    // The extremes are looked up wherever they stand, so the table may rise or fall. It must have
    // at least one entry, since both iterators are read.
    const auto [low, high] = std::minmax_element(table.begin(), table.end());
    return FrameLimits::displacementSpan(*low, *high);
}
} // namespace

FrameLimits frameLimits(const RutRecord &record, ChannelSwitches switches)
{
    // The first temperature, and the second when it is on, keep the default limits of FrameLimits.
    FrameLimits limits;
    limits.disp1 = tableSpan(record.convTable1);
    limits.disp2 = switches.disp2Enabled ? tableSpan(record.convTable2) : FrameLimits::kAnyValue;
    if (!switches.temp2Enabled)
        limits.temp2 = FrameLimits::kAnyValue;
    return limits;
}
