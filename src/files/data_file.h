#pragma once
// The test data file: a saved test as GBK text with CR LF line ends. Line 1 the channel-2 flag (1 / 0),
// line 2 ten results, then sample rows 0..N of six numbers, then eighteen quoted strings (report header
// texts 1-17 and the test date). Numbers are the shortest text with at most 7 significant digits.
#include "core/rut_record.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct LoadedTest {
    static constexpr int kStrings = 18;

    uint8_t fileHasDisp2 = 0;

    // The results line, in file order.
    float lastSampleIndex = 0;
    float disp1AtT1 = 0;
    float disp1AtT2 = 0;
    float dynStability1 = 0;
    float disp2AtT1 = 0;
    float disp2AtT2 = 0;
    float dynStability2 = 0;
    float fileTestMinutes = 0;
    float fileTestTemperature = 0;
    float chartSpanMinutes = 0;

    std::vector<SampleRow> rows;              // rows 0..N, N = lastSampleIndex
    std::array<QString, kStrings> strings;    // header texts 1-17, then the test date
};

// The file text of the record's current test; N = rowIndex(sampleIndex), held to the table's 0..20000.
// The channel-2 flag, working time and temperature are the test's own (conditionsOf): an opened file keeps
// its values, a live test those it started with; disp2Enabled counts only before any test.
// A double quote in a string becomes the typographic quote and a line break a blank, since the format
// cannot escape them; strings without them are written as they are.
QByteArray formatDataFile(const RutRecord &record, bool disp2Enabled);

// Why the record cannot be written so that it reads back (a number that is not finite); empty when it can.
QString unsavableReason(const RutRecord &record);

// Writes the file through a temporary file in the same folder, so an existing file is replaced only by a
// complete one and never left truncated. On failure returns false with a Chinese message naming the file.
bool saveDataFile(const QString &path, const RutRecord &record, bool disp2Enabled, QString *error);

// Reads the items in order: a number ends at a comma, blank or line end; a string is the text between its
// quotes (anything up to the next comma or line end after the closing quote is skipped, as is anything after
// the 18th string). Refuses with a Chinese message anything that is not a complete test data file.
// The largest test data file read (20001 rows and the header strings fit in a tenth of it).
inline constexpr qint64 kMaxDataFileBytes = 16 * 1024 * 1024;

std::optional<LoadedTest> parseDataFile(const QByteArray &bytes, QString *error);
std::optional<LoadedTest> readDataFile(const QString &path, QString *error);

// The record steps of opening a file: results, rows and their series copies, header texts 1-17 and the test
// date, fileLoaded and testMinutesWhole. The working standard, wheelPressure and the header file stay;
// chartSpanMinutes takes the file's value until the chart relabels its time axis.
void applyLoadedTest(RutRecord &record, const LoadedTest &test);

// Reads and parses the whole file first; the record changes only when that succeeded.
bool loadDataFile(RutRecord &record, const QString &path, QString *error);
