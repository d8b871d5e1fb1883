#pragma once
// The one record that every window and handler of a test shares. Plain data: each subsystem reads and
// writes the fields it owns. Flags are 16-bit 0 / -1 as the stored formats and the controller logic expect.
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

// 11 calibration points of one displacement channel; entry k is the reading (0 to 10 scale) at 3*k mm.
using ConversionTable = std::array<float, 11>;

// The 18 report header texts in file order: captions 1-8, entries 1-8, specimen size, wheel pressure.
struct ReportHeader {
    static constexpr int kCount = 18;
    std::array<QString, kCount> texts;

    QString &headerLabel(int n) { return texts[size_t(n - 1)]; }        // n = 1..8
    QString &headerValue(int n) { return texts[size_t(n + 7)]; }        // n = 1..8
    QString &specimenSize() { return texts[16]; }
    QString &wheelPressure() { return texts[17]; }
    const QString &headerLabel(int n) const { return texts[size_t(n - 1)]; }
    const QString &headerValue(int n) const { return texts[size_t(n + 7)]; }
    const QString &specimenSize() const { return texts[16]; }
    const QString &wheelPressure() const { return texts[17]; }
    bool operator==(const ReportHeader &) const = default;
};

using SampleRow = std::array<float, 6>; // depth 1, depth 2, temp 1, temp 2, own index, elapsed seconds

// What a test ran with: its working time, its temperature and whether displacement channel 2 was in use.
struct TestConditions {
    float minutes = 0;
    float temperature = 0;
    bool disp2 = false;
    bool operator==(const TestConditions &) const = default;
};

struct RutRecord {
    static constexpr int kRows = 20001; // indices 0..20000
    static constexpr int16_t kYes = -1;

    // Working standard, corrections and calibration
    float testTemperature = 0;
    float testMinutes = 0;
    int16_t testMinutesWhole = 0;
    float chartSpanMinutes = 0;
    float tempZeroCorr = 0;
    float tempSlopeCorr = 0;
    float coefC2 = 0;
    ConversionTable convTable1{};
    ConversionTable convTable2{};
    int16_t dispInverted = 0;

    // Run state
    int16_t testRunning = 0;
    int16_t tempReached = 0;
    int16_t t1Taken = 0;
    float elapsedSeconds = 0;
    float sampleIndex = 0;
    float dispZero1 = 0;
    float dispZero2 = 0;
    float maxDisp1 = 0;
    float maxDisp2 = 0;

    // Samples; never cleared, each reader stops at the current test's last index
    std::vector<SampleRow> samples = std::vector<SampleRow>(kRows, SampleRow{});
    std::vector<float> disp1Series = std::vector<float>(kRows, 0.0f);
    std::vector<float> disp2Series = std::vector<float>(kRows, 0.0f);
    std::vector<float> temp1Series = std::vector<float>(kRows, 0.0f);
    std::vector<float> temp2Series = std::vector<float>(kRows, 0.0f);

    // Results
    float indexT1 = 0;
    float indexT2 = 0;
    float disp1AtT1 = 0, disp1AtT2 = 0;
    float disp2AtT1 = 0, disp2AtT2 = 0;
    float deform1 = 0, deform2 = 0;
    float dynStability1 = 0; // 630 / (d2 - d1); 0 means not computable for this test
    float dynStability2 = 0;
    float lastSampleIndex = 0;

    // Live chart pens (twips on the chart)
    float curve1PrevX = 0, curve1PrevY = 0, curve1X = 0, curve1Y = 0;
    float curve2PrevX = 0, curve2PrevY = 0, curve2X = 0, curve2Y = 0;
    float tempCurvePrevX = 0, tempCurvePrevY = 0, tempCurveX = 0, tempCurveY = 0;

    // Opened test data file
    int16_t fileLoaded = 0;
    uint8_t fileHasDisp2 = 0;
    float fileTestMinutes = 0;
    float fileTestTemperature = 0;

    // The conditions the last live test started with: its file and report keep them even when the working
    // standard or the channel switch is changed after it. Not taken before the first start.
    bool runConditionsTaken = false;
    TestConditions runConditions;

    // Report texts
    QString testDate;
    ReportHeader header;
};

// A float index field as an array index (nearest, ties to even).
int rowIndex(float index);

// The conditions of the test the record holds: an opened file's own; else those the last live test started
// with; else, before any test, the working standard and the channel switch disp2Enabled in force.
TestConditions conditionsOf(const RutRecord &record, bool disp2Enabled);
