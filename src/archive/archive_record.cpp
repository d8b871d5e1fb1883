/*
 * Turns a parsed test file into an archive entry, and prepares archive values for filtering and
 * display. An entry gets the hash of the file's bytes, its header texts, and one or two specimens
 * whose reported value is worked out from the stored one and C2. For filtering, a row's texts are
 * folded into one string, the typed text is split into words folded the same way, and the two are
 * then compared.
 */
#include "archive/archive_record.h"

#include "core/numbers.h"
#include "report/report_layout.h"
#include "core/results.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

QString originName(EntryOrigin origin)
{
    switch (origin) {
    case EntryOrigin::Save: return QStringLiteral("save");
    case EntryOrigin::Open: return QStringLiteral("open");
    case EntryOrigin::Import: break;
    }
    return QStringLiteral("import");
}

std::optional<double> reportedDs(float storedDs, float c2)
{
    // No value here is a result in itself: reportedDsText shows it as report::kNotComputable
    // instead of a number.
    if (!hasDynStability(storedDs))
        return std::nullopt;
    // The same product and rounding as the printed report, so the archive never disagrees with the paper.
    return double(num::roundTo(float(double(storedDs) * 1.0 * double(c2)), 3));
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

TestEntry testEntryFromFile(const QString &path, const QByteArray &bytes, const LoadedTest &test, float c2,
                            EntryOrigin origin)
{
    TestEntry e;
    e.path = QFileInfo(path).absoluteFilePath();
    e.sha256 = sha256Hex(bytes);
    e.recordedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    e.project = test.strings[8];
    e.testNumber = test.strings[9];
    e.specimenNumber = test.strings[10];
    e.specimenSize = test.strings[16];
    e.testDate = test.strings[17];
    e.temperature = test.fileTestTemperature;
    e.workingMinutes = test.fileTestMinutes;
    e.c2 = c2;
    e.origin = origin;
    // A NUL byte in a header string is damage, not text: a server refuses it and a file keeps it invisibly.
    for (QString *text : {&e.project, &e.testNumber, &e.specimenNumber, &e.specimenSize, &e.testDate})
        text->remove(QChar(0));

    // A file without rows gets a default row, since back() on an empty vector is undefined.
    // Channel 1 reads element 0, channel 2 element 1.
    const SampleRow last = test.rows.empty() ? SampleRow{} : test.rows.back();
    auto specimen = [&](int channel, float d1, float d2, float ds) {
        SpecimenResult s;
        s.channel = channel;
        s.d1 = d1;
        s.d2 = d2;
        s.storedDs = ds;
        s.reportedDs = reportedDs(ds, c2);
        s.finalDepth = last[size_t(channel - 1)];
        e.specimens.push_back(s);
    };
    specimen(1, test.disp1AtT1, test.disp1AtT2, test.dynStability1);
    if (test.fileHasDisp2 == 1)
        specimen(2, test.disp2AtT1, test.disp2AtT2, test.dynStability2);
    return e;
}

QString filterHaystack(const SpecimenRow &row)
{
    // The separator keeps a word from matching across two fields: project "AB" and test number
    // "12" are not found by "b12".
    const QChar sep(0x1f);
    return (row.project + sep + row.testNumber + sep + row.specimenNumber + sep + row.testDate).toCaseFolded();
}

QStringList filterWords(const QString &filter)
{
    return filter.toCaseFolded().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

bool matchesFilter(const QString &haystack, const QStringList &words)
{
    // Words may match in any order and in different fields. An empty or blank filter gives no
    // words, so every row passes.
    for (const QString &w : words)
        if (!haystack.contains(w))
            return false;
    return true;
}

QString numberText(double v) { return num::text(float(v)); }

QString reportedDsText(const std::optional<double> &ds) { return ds ? numberText(*ds) : report::kNotComputable; }
