#pragma once
// Test data files for the archive tests, written by the program's own writer so that what is archived is
// exactly what a save leaves on disk.
#include "core/numbers.h"
#include "core/rut_record.h"
#include "files/data_file.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <cmath>
#include <optional>
#include <random>

namespace fixture {

struct Specimen {
    QString project = QStringLiteral("某高速公路");
    QString testNumber = QStringLiteral("T-01");
    QString specimenNumber = QStringLiteral("A-01");
    QString date = QStringLiteral("2024-05-06");
    QString size = QStringLiteral("300×300×50mm");
    float d1 = 1.5f, d2 = 2.2f, ds = 900; // channel 1; ds 0 = not computable
    std::optional<float> ds2;              // channel 2 when set (d1 + 0.1, d2 + 0.1)
    std::optional<float> d1ch2;            // channel 2's t1 point when not d1 + 0.1
    int rows = 12;                         // sample rows 0..rows-1
    float minutes = 60, temperature = 60;
    QString tester = QStringLiteral("张三"); // header row 4, 试验人
};

// The final rut depth of channel 1 is d2 + 0.25 (the last row lies after t2).
inline RutRecord record(const Specimen &s)
{
    RutRecord r;
    r.testMinutes = s.minutes;
    r.testTemperature = s.temperature;
    r.chartSpanMinutes = 60;
    r.sampleIndex = r.lastSampleIndex = float(s.rows - 1);
    for (int i = 0; i < s.rows; ++i) {
        const float f = float(i) / float(s.rows - 1);
        // Spread over the working time, so the file is a whole test (one the archive judges 有效).
        r.samples[size_t(i)] = {f * (s.d2 + 0.25f), f * (s.d2 + 0.35f), s.temperature, s.temperature - 0.5f, float(i),
                                f * s.minutes * 60.0f};
    }
    r.disp1AtT1 = s.d1;
    r.disp1AtT2 = s.d2;
    r.dynStability1 = s.ds;
    r.disp2AtT1 = s.d1ch2.value_or(s.d1 + 0.1f);
    r.disp2AtT2 = s.d2 + 0.1f;
    r.dynStability2 = s.ds2.value_or(0);
    r.header.headerLabel(1) = QStringLiteral("工程名称");
    r.header.headerLabel(2) = QStringLiteral("试验编号");
    r.header.headerLabel(3) = QStringLiteral("试件编号");
    r.header.headerLabel(4) = QStringLiteral("试验人");
    r.header.headerValue(1) = s.project;
    r.header.headerValue(2) = s.testNumber;
    r.header.headerValue(3) = s.specimenNumber;
    r.header.headerValue(4) = s.tester;
    r.header.specimenSize() = s.size;
    r.testDate = s.date;
    return r;
}

// The t1 points that give the stored values as the program computes them (630 / (d2 - d1)), d2 kept: what
// an evaluation, which checks that, needs.
inline Specimen consistent(Specimen s)
{
    if (s.ds > 0)
        s.d1 = s.d2 - 630.0f / s.ds;
    if (s.ds2 && *s.ds2 > 0)
        s.d1ch2 = s.d2 + 0.1f - 630.0f / *s.ds2;
    return s;
}

inline QByteArray bytes(const Specimen &s) { return formatDataFile(record(s), s.ds2.has_value()); }

// A standard 60-minute test of two specimens as the program records it: two frames a second, the clock in
// whole seconds, rut depths in thousandths of a millimetre that only grow (the program holds the deepest
// reading), growing as a power of time with the sensor's noise; seed picks the specimens' depths and noise.
inline RutRecord measuredRecord(unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.005f);
    std::uniform_real_distribution<float> spread(0.7f, 1.3f);
    const float depth1 = 3.0f * spread(random), depth2 = 3.6f * spread(random);
    RutRecord r;
    r.testMinutes = 60;
    r.testTemperature = 60;
    r.chartSpanMinutes = 60;
    const int rows = 60 * 60 * 2 + 1;
    float held1 = 0, held2 = 0;
    for (int i = 0; i < rows; ++i) {
        const float minutes = float(i) / 120.0f;
        held1 = std::max(held1, num::roundTo(depth1 * std::pow(minutes / 60.0f, 0.4f) + noise(random), 3));
        held2 = std::max(held2, num::roundTo(depth2 * std::pow(minutes / 60.0f, 0.35f) + noise(random), 3));
        r.samples[size_t(i)] = {held1, held2, num::roundTo(60.0f + noise(random), 3), num::roundTo(59.8f + noise(random), 3),
                                float(i), float(i / 2)};
    }
    r.sampleIndex = r.lastSampleIndex = float(rows - 1);
    const int t1 = 45 * 120, t2 = rows - 1;
    r.disp1AtT1 = r.samples[t1][0];
    r.disp1AtT2 = r.samples[t2][0];
    r.disp2AtT1 = r.samples[t1][1];
    r.disp2AtT2 = r.samples[t2][1];
    r.dynStability1 = 630.0f / (r.disp1AtT2 - r.disp1AtT1);
    r.dynStability2 = 630.0f / (r.disp2AtT2 - r.disp2AtT1);
    r.header.headerValue(1) = QStringLiteral("某高速公路");
    r.header.headerValue(2) = QStringLiteral("M-%1").arg(seed);
    r.header.headerValue(3) = QStringLiteral("A-01");
    r.header.specimenSize() = QStringLiteral("300×300×50mm");
    r.testDate = QStringLiteral("2024-05-06");
    return r;
}

inline QString write(const QString &folder, const QString &name, const Specimen &s)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes(s)) < 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace fixture
