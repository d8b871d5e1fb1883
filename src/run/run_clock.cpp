/*
 * Splits elapsed seconds into clock fields by taking successive remainders.
 */
#include "run/run_clock.h"

#include "core/numbers.h"

QString runClockText(float elapsed)
{
    const int32_t h = num::toInt32(elapsed) / 3600;
    const auto m = int32_t((elapsed - float(h * 3600)) / 60.0f);
    // The cast drops the fraction: 3725.9 leaves 5.9, shown as 5.
    const auto s = int32_t(elapsed - float(h * 3600) - float(m * 60));
    return QStringLiteral("%1:%2:%3").arg(h).arg(m).arg(s);
}
