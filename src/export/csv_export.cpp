/*
 * Turns archive rows, or one test's samples, into CSV bytes and saves them. Archive output comes
 * from one generator that fetches rows by index through rowAt and hands each encoded line to put,
 * so the same code fills a byte array or a file. The list and table overloads differ in the rowAt
 * they pass. A test's samples are built whole in memory and saved by writeCsv. Failed saves return
 * false, with a message if the caller gave a place for it.
 */
#include "export/csv_export.h"

#include "lab/export_columns.h"
#include "core/atomic_file.h"
#include "core/numbers.h"

#include <QDir>
#include <QFile>
#include <functional>

namespace csv {

QString textField(const QString &text)
{
    QString t = text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!t.isEmpty() && formulaStarts.contains(t.front()))
        t.prepend(QLatin1Char('\''));
    // Runs after the apostrophe is added, so that it ends up inside the quotes: =1,2 becomes '=1,2
    // and then "'=1,2".
    if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n'))
        || t.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer pair goes on; the other way round the outer
        // pair would be doubled too.
        t.replace(QLatin1String("\""), QLatin1String("\"\""));
        t = QLatin1Char('"') + t + QLatin1Char('"');
    }
    return t;
}

// Fields are joined as they come, without quoting, so text that may hold a comma or a quote has to
// go through textField beforehand.
QByteArray document(const QStringList &header, const std::vector<QStringList> &lines)
{
    QByteArray out("\xEF\xBB\xBF");
    out += header.join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const QStringList &line : lines)
        out += line.join(QLatin1Char(',')).toUtf8() + "\r\n";
    return out;
}

} // namespace csv

namespace {

bool writeCsv(const QString &path, const QByteArray &bytes, QString *error)
{
    QString why;
    if (writeFileAtomically(path, bytes, &why))
        return true;
    if (error)
        *error = QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), why);
    return false;
}

} // namespace

namespace {

// The archive's rows as CSV, one line at a time, each handed to put: a million rows never stand as a million
// lists of texts. False when put refused a line.
bool archiveCsv(size_t count, const std::function<SpecimenRow(size_t)> &rowAt, const std::function<bool(const QByteArray &)> &put)
{
    const std::vector<ExportColumn> &columns = archiveExportColumns();
    QStringList header;
    for (const ExportColumn &c : columns)
        header << c.title;
    if (!put(csv::document(header, {})))
        return false;
    QStringList line;
    for (size_t i = 0; i < count; ++i) {
        const SpecimenRow r = rowAt(i);
        line.clear();
        for (const ExportColumn &c : columns) {
            const ExportCell cell = c.cell(r);
            // Numbers skip textField, whose formula check would put an apostrophe before a minus
            // sign and turn -1.5 into text.
            line << (cell.kind == ExportCell::Kind::Number ? cell.text : csv::textField(cell.text));
        }
        if (!put(line.join(QLatin1Char(',')).toUtf8() + "\r\n"))
            return false;
    }
    return true;
}

QByteArray archiveCsv(size_t count, const std::function<SpecimenRow(size_t)> &rowAt)
{
    QByteArray out;
    // The comma expression appends and then yields true, so this put never stops the generator and
    // its result needs no check.
    archiveCsv(count, rowAt, [&out](const QByteArray &bytes) { return out += bytes, true; });
    return out;
}

// Written line by line into the replacement's temporary file, so that the file's bytes never stand in memory
// all at once; where the folder takes no new file, the whole text goes the way of any other save (the file
// overwritten in place once the disk has room for it).
bool writeArchiveCsv(size_t count, const std::function<SpecimenRow(size_t)> &rowAt, const QString &path, QString *error)
{
    FileReplacement replacement(path);
    QString why;
    if (!replacement.begin(&why))
        return writeCsv(path, archiveCsv(count, rowAt), error);
    QFile file(replacement.temporaryPath());
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray pending;
    // On a short write pending keeps its bytes and the result is false, which ends the export.
    auto flush = [&] { return file.write(pending) == pending.size() ? (pending.clear(), true) : false; };
    ok = ok && archiveCsv(count, rowAt, [&](const QByteArray &bytes) {
        pending += bytes;
        return pending.size() < (1 << 20) || flush();
    });
    ok = ok && flush() && file.flush();
    file.close();
    // Looked at after close, which can itself fail; commit must not run on an incomplete file.
    ok = ok && file.error() == QFileDevice::NoError;
    if (!ok)
        why = replacement.unfinishedReason();
    if (ok && replacement.commit(&why))
        return true;
    if (error)
        *error = QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), why);
    return false;
}

} // namespace

QByteArray formatArchiveCsv(const std::vector<SpecimenRow> &rows)
{
    return archiveCsv(rows.size(), [&rows](size_t i) { return rows[i]; });
}

QByteArray formatArchiveCsv(const SpecimenTable &table, const std::vector<size_t> &listed)
{
    // Output line i is table row listed[i]: {7, 2} writes row 7, then row 2.
    return archiveCsv(listed.size(), [&](size_t i) { return table.row(listed[i]); });
}

bool exportArchiveCsv(const std::vector<SpecimenRow> &rows, const QString &path, QString *error)
{
    return writeArchiveCsv(rows.size(), [&rows](size_t i) { return rows[i]; }, path, error);
}

bool exportArchiveCsv(const SpecimenTable &table, const std::vector<size_t> &listed, const QString &path, QString *error)
{
    return writeArchiveCsv(listed.size(), [&](size_t i) { return table.row(listed[i]); }, path, error);
}

QByteArray formatTestCsv(const RutRecord &record)
{
    const QStringList header = {QStringLiteral("序号"), QStringLiteral("时间(s)"), QStringLiteral("位移量1(mm)"),
                                QStringLiteral("位移量2(mm)"), QStringLiteral("温度1(℃)"), QStringLiteral("温度2(℃)")};
    // A sampleIndex past the end is held to the last row: 7 with 5 samples gives n = 4, so rows 0
    // to 4 are written.
    const int n = std::clamp(rowIndex(record.sampleIndex), 0, int(record.samples.size()) - 1);
    std::vector<QStringList> lines;
    lines.reserve(size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const SampleRow &row = record.samples[size_t(i)];
        // Elapsed time sits in row[5] but comes right after the index; row[4] is not exported.
        lines.push_back({QString::number(i), num::text(row[5]), num::text(row[0]), num::text(row[1]),
                         num::text(row[2]), num::text(row[3])});
    }
    return csv::document(header, lines);
}

bool exportTestCsv(const RutRecord &record, const QString &path, QString *error)
{
    return writeCsv(path, formatTestCsv(record), error);
}
