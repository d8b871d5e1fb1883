#pragma once
// Raw readings to millimetres and degrees: every stored intermediate is a 32-bit float, as the results
// and files expect bit for bit.
#include "core/rut_record.h"

#include <optional>

enum class RunMode { Idle, Running };

// True when the table rises strictly from entry 0 to entry 10, as the interpolation needs.
bool risesStrictly(const ConversionTable &table);

// F = r * 10 / 16383 on the table's 0..10 scale.
float scaleReading(int16_t reading);

// Absolute displacement in mm through an 11-point table, 3 decimals; readings outside the table extrapolate
// the first or last segment. nullopt when the table does not rise strictly (an uncalibrated channel).
std::optional<float> tableToMillimetres(float scaled, const ConversionTable &table);

// Rut depth relative to the zero, reversed when the tables are inverted; 3 decimals, never below 0.
float relativeDepth(float displacement, float zero, int16_t dispInverted);

// From the fourth sample on a depth never falls below the running maximum and never jumps more than 1 mm
// above it; raises the running maximum.
float holdDepth(float depth, float &runningMax, float sampleIndex);

// (r - 4472) / divisor in degrees Celsius.
float readingToCelsius(int16_t reading, double divisor);

// Halves the deviation from the set-point once temperature 1 has passed set-point + 0.1; updates tempReached.
float dampTemperature(float t, float setPoint, RunMode mode, int16_t &tempReached);

// Zero correction, then the slope correction that vanishes at the pivot.
float correctTemperature(float t, float pivot, float zeroCorr, float slopeCorr);
