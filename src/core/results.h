#pragma once
// The t1 / t2 points of a test and its dynamic stability DS = 630 / (d2 - d1), C1 and C2 applied only
// on the printed report.
#include "core/rut_record.h"

// When a test of this working time takes its t1 and t2 points: the first sample at or after working time
// - 15 min, and at or after the working time, in seconds of test time.
float t1Seconds(float testMinutes);
float t2Seconds(float testMinutes);

// After sample k is stored: takes the t1 points once when due, then the t2 points when the working time
// is reached. True when the test ends with sample k.
bool checkResultTimes(RutRecord &record, int k);

// The t2 points of sample k (also used when a test runs out of sample rows before its working time).
void takeT2Points(RutRecord &record, int k);

struct ResultTexts {
    QString text8;  // shown in Text8; empty when not computable
    QString text10; // shown in Text10; empty when not computable or channel 2 is off
};

// End-of-test computation. Always finishes the bookkeeping (lastSampleIndex, tempReached); a channel whose
// deformation is 0 gets dynamic stability 0, the mark of "not computable", and an empty read-out.
ResultTexts computeResults(RutRecord &record, bool disp2Enabled);

// A working time under 15 minutes: t1 is the first sample, so the dynamic stability is not the standard one.
bool isShortTest(float testMinutes);
// What the operator is told of such a dynamic stability (the main window's status bar, the archive's cells).
QString shortTestNote();
// The wheel passes between the t1 and t2 samples the dynamic stability divides: 630 (42 a minute for 15
// minutes) for a standard test; for a short test 42 a minute of the time really run between the two samples.
double wheelPasses(const RutRecord &record);

// Whether a stored dynamic stability is a result (630 / x is never 0, so 0 marks "not computable"). The one
// rule for the read-outs and the report, of a live test and of an opened file alike.
bool hasDynStability(float dynStability);

// A stored dynamic stability as a read-out shows it: its text, or empty when it is no result.
QString dynStabilityText(float dynStability);

// The dynamic stability the report prints for channel n: stored value x C1 x C2, 3 decimals.
float reportedDynStability(const RutRecord &record, int channel);
