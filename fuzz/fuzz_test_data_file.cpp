// Test data files: any bytes through the reader, from memory and from disk alike. A file it accepts is put into a record as opening does,
// written as saving does (with the file's own duration and temperature in force) and read again: the same
// rows, results and strings come back, to the 7 significant digits the format keeps, and a second round
// changes nothing. The opened test is also replayed, read out and laid out as a report.
#include "fuzz_support.h"

#include "files/data_file.h"
#include "report/report_layout.h"
#include "run/chart_geometry.h"

#include <algorithm>

namespace {

std::array<float, 10> resultsOf(const LoadedTest &t)
{
    return {t.lastSampleIndex, t.disp1AtT1, t.disp1AtT2, t.dynStability1, t.disp2AtT1,
            t.disp2AtT2, t.dynStability2, t.fileTestMinutes, t.fileTestTemperature, t.chartSpanMinutes};
}

// What saving writes for a string: the format cannot hold a quote or a line break.
QString asSaved(QString s)
{
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('"'), QChar(0x201D));
    return s;
}

QByteArray saveAgain(const LoadedTest &t)
{
    RutRecord record;
    applyLoadedTest(record, t);
    record.testMinutes = t.fileTestMinutes;
    record.testTemperature = t.fileTestTemperature;
    FUZZ_CHECK(unsavableReason(record).isEmpty(), "an opened file cannot be saved: %s", fuzz::show(unsavableReason(record)));
    return formatDataFile(record, t.fileHasDisp2 == 1);
}

void compare(const LoadedTest &a, const LoadedTest &b, bool exact)
{
    FUZZ_CHECK(b.fileHasDisp2 == (a.fileHasDisp2 == 1 ? 1 : 0), "flag %d read back as %d", a.fileHasDisp2, b.fileHasDisp2);
    const auto ra = resultsOf(a), rb = resultsOf(b);
    for (size_t k = 0; k < ra.size(); ++k)
        FUZZ_CHECK(exact ? ra[k] == rb[k] : fuzz::sameToSevenDigits(ra[k], rb[k]), "result %d: %.9g read back as %.9g",
                   int(k + 1), double(ra[k]), double(rb[k]));
    FUZZ_CHECK(a.rows.size() == b.rows.size(), "%d rows read back as %d", int(a.rows.size()), int(b.rows.size()));
    for (size_t i = 0; i < a.rows.size(); ++i)
        for (size_t c = 0; c < 6; ++c)
            FUZZ_CHECK(exact ? a.rows[i][c] == b.rows[i][c] : fuzz::sameToSevenDigits(a.rows[i][c], b.rows[i][c]),
                       "row %d column %d: %.9g read back as %.9g", int(i), int(c), double(a.rows[i][c]),
                       double(b.rows[i][c]));
    for (size_t s = 0; s < a.strings.size(); ++s)
        FUZZ_CHECK(asSaved(a.strings[s]) == b.strings[s], "string %d: \"%s\" read back as \"%s\"", int(s + 1),
                   fuzz::show(a.strings[s]), fuzz::show(b.strings[s]));
}

bool showsNonNumber(const QString &text)
{
    return text.contains(QLatin1String("nan"), Qt::CaseInsensitive) || text.contains(QLatin1String("inf"), Qt::CaseInsensitive);
}

// What an opened file is used for: the replayed curves, the chart read-out and both report pages.
void showAndPrint(const LoadedTest &t)
{
    RutRecord r;
    r.testTemperature = 60;
    r.testMinutes = 60;
    r.coefC2 = 1;
    applyLoadedTest(r, t);
    labelTimeAxis(r);
    for (const ChartLine &l : replayLoadedTest(r))
        (void)l; // any coordinates are drawable; only a crash or a hang would be a finding
    for (float x : {761.0f, 2000.0f, 7000.0f, 14799.0f})
        for (float y : {801.0f, 2000.0f, 4001.0f, 9499.0f}) {
            const ChartReadout out = showChartReadout(r, x, y, true);
            for (const auto *label : {&out.label28, &out.label29, &out.label30, &out.label31, &out.label32})
                FUZZ_CHECK(!*label || !showsNonNumber(**label), "read-out shows \"%s\"", fuzz::show(**label));
        }
    // A header text of the file may itself say "inf" (or "information"); numbers never may.
    const bool stringsShowNonNumber = std::any_of(t.strings.begin(), t.strings.end(), showsNonNumber);
    for (int channel = 1; channel <= 2; ++channel)
        for (const ReportOp &op : layoutReportPage(r, channel)) {
            FUZZ_CHECK(std::isfinite(op.x) && std::isfinite(op.y) && std::isfinite(op.x2) && std::isfinite(op.y2),
                       "page %d places an operation at (%g, %g)-(%g, %g)", channel, op.x, op.y, op.x2, op.y2);
            FUZZ_CHECK(!showsNonNumber(op.text) || stringsShowNonNumber, "page %d prints \"%s\"", channel,
                       fuzz::show(op.text));
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString error;
    const auto test = parseDataFile(fuzz::bytesOf(data, size), &error);
    // Opening the file from disk gives the same test as its bytes.
    if (fuzz::diskRound(fuzz::bytesOf(data, size)) != fuzz::DiskRound::None) {
        QString diskError;
        const auto fromDisk = readDataFile(fuzz::ScratchFile(fuzz::bytesOf(data, size)).path(), &diskError);
        FUZZ_CHECK(fromDisk.has_value() == test.has_value(), "from disk %s, from bytes %s", fromDisk ? "read" : "refused",
                   test ? "read" : "refused");
        if (test)
            FUZZ_CHECK(fromDisk->fileHasDisp2 == test->fileHasDisp2 && resultsOf(*fromDisk) == resultsOf(*test)
                           && fromDisk->rows == test->rows && fromDisk->strings == test->strings,
                       "the file reads otherwise from disk than from its bytes");
    }
    if (!test) {
        FUZZ_CHECK(!error.isEmpty(), "a refused file gives no reason");
        return 0;
    }
    FUZZ_CHECK(test->rows.size() == size_t(rowIndex(test->lastSampleIndex)) + 1, "%d rows for last index %g",
               int(test->rows.size()), double(test->lastSampleIndex));
    FUZZ_CHECK(test->rows.size() <= size_t(RutRecord::kRows), "%d rows", int(test->rows.size()));
    for (const SampleRow &row : test->rows)
        for (float v : row)
            FUZZ_CHECK(std::isfinite(v), "a row holds %g", double(v));

    showAndPrint(*test);

    QString why;
    const auto once = parseDataFile(saveAgain(*test), &why);
    FUZZ_CHECK(once.has_value(), "a saved file is refused: %s", fuzz::show(why));
    compare(*test, *once, false);
    const auto twice = parseDataFile(saveAgain(*once), &why);
    FUZZ_CHECK(twice.has_value(), "a file saved twice is refused: %s", fuzz::show(why));
    compare(*once, *twice, true);
    return 0;
}
