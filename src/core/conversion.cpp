/*
 * Turns raw channel readings into rut depths and temperatures. The functions keep no state of
 * their own: the running maximum and the temperature-reached flag belong to the caller and must be
 * passed back in with each sample. Sums are done in double and narrowed to float at each step, so
 * merging steps can change the last bits.
 */
#include "core/conversion.h"

#include "core/numbers.h"

float scaleReading(int16_t reading)
{
    const int32_t r10 = int32_t(reading) * 10;
    return float(double(r10) / 16383.0);
}

bool risesStrictly(const ConversionTable &table)
{
    // The negated comparison also rejects a table holding a NaN.
    for (size_t k = 0; k < 10; ++k)
        if (!(table[k] < table[k + 1]))
            return false;
    return true;
}

std::optional<float> tableToMillimetres(float f, const ConversionTable &t)
{
    if (!risesStrictly(t))
        return std::nullopt;
    // Segment 9 is the default, so a value above t[9], even beyond t[10], uses the last segment.
    size_t k = 9;
    if (f <= t[1]) {
        k = 0;
    } else if (f <= t[2]) {
        k = 1;
    } else {
        for (size_t j = 2; j <= 8; ++j) {
            if (t[j] < f && f <= t[j + 1]) {
                k = j;
                break;
            }
        }
    }
    // Table entries stand 3 mm apart. With t[4] = 4, t[5] = 5 and f = 4.5 the result is 12 + 1.5 =
    // 13.5 mm; the strict rise keeps the divisor above zero.
    const float d = float(3.0 * double(k) + 3.0 * (double(f) - double(t[k])) / (double(t[k + 1]) - double(t[k])));
    return num::roundTo(d, 3);
}

float relativeDepth(float d, float zero, int16_t dispInverted)
{
    const float diff = dispInverted ? float(double(zero) - double(d)) : float(double(d) - double(zero));
    const float depth = num::roundTo(diff, 3);
    return depth < 0.0f ? 0.0f : depth;
}

float holdDepth(float depth, float &runningMax, float sampleIndex)
{
    // With a maximum of 5.0, a depth of 4.8 becomes 5.0, 5.6 passes and raises the maximum, and
    // 6.5 is held at 5.0.
    if (sampleIndex > 2.0f) {
        if (depth < runningMax)
            depth = runningMax;
        // The rise is a 32-bit float: a step of 1.001 from 0.001 rounds to exactly 1 and is followed.
        const float rise = depth - runningMax;
        if (rise > 1.0f)
            depth = runningMax;
    }
    if (depth >= runningMax)
        runningMax = depth;
    return depth;
}

float readingToCelsius(int16_t reading, double divisor)
{
    // The divisor is a literal constant and stays double: as a float, 16.38 would move some stored
    // temperatures by one in the third decimal.
    const int16_t diff = int16_t(int32_t(reading) - 4472);
    return float(double(diff) / divisor);
}

float dampTemperature(float t, float setPoint, RunMode mode, int16_t &tempReached)
{
    const float upper = float(double(setPoint) + 0.1);
    const float low = float(double(setPoint) - 1.0);
    const float high = float(double(setPoint) + 1.0);
    // Only idle mode sets the flag, and a reading more than 1 degree too high clears it again at
    // once. While running, only a drop below the low limit clears it. At set-point 60 with the
    // flag set, 60.4 becomes 60.2.
    if (mode == RunMode::Idle) {
        if (t > upper && tempReached == 0)
            tempReached = RutRecord::kYes;
        if (t < low || t > high)
            tempReached = 0;
    } else if (t < low) {
        tempReached = 0;
    }
    if (tempReached) {
        if (t > setPoint)
            t = float(double(setPoint) + (double(t) - double(setPoint)) / 2.0);
        else
            t = float(double(setPoint) - (double(setPoint) - double(t)) / 2.0);
    }
    return t;
}

float correctTemperature(float t, float pivot, float zeroCorr, float slopeCorr)
{
    t = float(double(t) + double(zeroCorr));
    // A zero pivot would divide by zero, so the slope step is skipped. With pivot 60 and slope 3,
    // an 80 becomes 80 - 20 / 60 * 3 = 79.
    if (pivot != 0.0f)
        t = float(double(t) + (double(pivot) - double(t)) / double(pivot) * double(slopeCorr));
    return t;
}
