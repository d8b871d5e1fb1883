#include "core/results.h"

#include "core/numbers.h"

#include <cmath>

float t1Seconds(float testMinutes) { return float((double(testMinutes) - 15.0) * 60.0); }

float t2Seconds(float testMinutes) { return float(double(testMinutes) * 60.0); }

bool checkResultTimes(RutRecord &r, int k)
{
    if (!r.t1Taken) {
        if (r.elapsedSeconds >= t1Seconds(r.testMinutes)) {
            r.disp1AtT1 = r.disp1Series[size_t(k)];
            r.disp2AtT1 = r.disp2Series[size_t(k)];
            r.indexT1 = float(k);
            r.t1Taken = RutRecord::kYes;
        }
    }
    if (t2Seconds(r.testMinutes) > r.elapsedSeconds)
        return false;
    takeT2Points(r, k);
    return true;
}

void takeT2Points(RutRecord &r, int k)
{
    r.disp1AtT2 = r.disp1Series[size_t(k)];
    r.disp2AtT2 = r.disp2Series[size_t(k)];
    r.indexT2 = float(k);
}

bool isShortTest(float testMinutes) { return testMinutes > 0.0f && testMinutes < 15.0f; }

QString shortTestNote()
{
    return QStringLiteral("工作时间不足 15 分钟：动稳定度按第一个样本（t1）到 t2 实际碾压的次数 42 × (t2 − t1) 计算，不是标准的动稳定度。");
}

double wheelPasses(const RutRecord &r)
{
    if (!isShortTest(r.testMinutes))
        return 630.0;
    // t1 fell on the first sample: 630 would count 15 minutes of passes the wheel never ran.
    const auto t1 = size_t(r.indexT1), t2 = size_t(r.indexT2);
    if (t1 >= r.samples.size() || t2 >= r.samples.size())
        return 0.0;
    return 42.0 * (double(r.samples[t2][5]) - double(r.samples[t1][5])) / 60.0;
}

namespace {
// passes / deformation to 3 decimals, or 0 when the deformation gives no result.
float dynStabilityOf(float deform, double passes)
{
    if (!(deform > 0.0f) || !(passes > 0.0))
        return 0.0f;
    const float q = float(passes / double(deform));
    if (!std::isfinite(q))
        return 0.0f;
    return num::roundTo(q, 3);
}
} // namespace

ResultTexts computeResults(RutRecord &r, bool disp2Enabled)
{
    ResultTexts texts;
    float d1 = r.disp1AtT2 - r.disp1AtT1;
    if (d1 < 0)
        d1 = 0;
    r.deform1 = num::roundTo(d1, 3);
    // Channel 2 is held at 0 like channel 1: a negative difference is no rut growth either.
    float d2 = r.disp2AtT2 - r.disp2AtT1;
    if (d2 < 0)
        d2 = 0;
    r.deform2 = num::roundTo(d2, 3);

    const double passes = wheelPasses(r);
    r.dynStability1 = dynStabilityOf(r.deform1, passes);
    texts.text8 = dynStabilityText(r.dynStability1);
    if (disp2Enabled) {
        r.dynStability2 = dynStabilityOf(r.deform2, passes);
        texts.text10 = dynStabilityText(r.dynStability2);
    } else {
        // No second specimen in this test: never let an older test's value pass for this one.
        r.dynStability2 = 0;
    }
    r.lastSampleIndex = r.sampleIndex;
    r.tempReached = 0;
    return texts;
}

bool hasDynStability(float dynStability) { return dynStability != 0.0f && std::isfinite(dynStability); }

QString dynStabilityText(float dynStability) { return hasDynStability(dynStability) ? num::text(dynStability) : QString(); }

float reportedDynStability(const RutRecord &r, int channel)
{
    const float stored = channel == 2 ? r.dynStability2 : r.dynStability1;
    return num::roundTo(float(double(stored) * 1.0 * double(r.coefC2)), 3);
}
