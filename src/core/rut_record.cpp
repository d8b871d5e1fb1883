/*
 * Converts float indices and selects which conditions describe the record's test.
 */
#include "core/rut_record.h"

#include "core/numbers.h"

int rowIndex(float index) { return num::toInt32(index); }

TestConditions conditionsOf(const RutRecord &r, bool disp2Enabled)
{
    // A fileHasDisp2 other than 1, say 255, reads as channel 2 off.
    if (r.fileLoaded != 0)
        return {r.fileTestMinutes, r.fileTestTemperature, r.fileHasDisp2 == 1};
    if (r.runConditionsTaken)
        return r.runConditions;
    return {r.testMinutes, r.testTemperature, disp2Enabled};
}
