#include "export/csv_export.h"

#include "lab/export_columns.h"
#include "core/atomic_file.h"
#include "core/numbers.h"

#include <QDir>
#include <functional>

namespace csv {

QString textField(const QString &text)
{
    QString t = text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!t.isEmpty() && formulaStarts.contains(t.front()))
        t.prepend(QLatin1Char('\''));
    if (t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('"')) || t.contains(QLatin1Char('\n'))
        || t.contains(QLatin1Char('\r'))) {
        t.replace(QLatin1String("\""), QLatin1String("\"\""));
        t = QLatin1Char('"') + t + QLatin1Char('"');
    }
    return t;
}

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

// The archive's rows as CSV, one line at a time: a million rows never stand as a million lists of texts.
QByteArray archiveCsv(size_t count, const std::function<SpecimenRow(size_t)> &rowAt)
{
    const std::vector<ExportColumn> &columns = archiveExportColumns();
    QStringList header;
    for (const ExportColumn &c : columns)
        header << c.title;
    QByteArray out = csv::document(header, {});
    QStringList line;
    for (size_t i = 0; i < count; ++i) {
        const SpecimenRow r = rowAt(i);
        line.clear();
        for (const ExportColumn &c : columns) {
            const ExportCell cell = c.cell(r);
            line << (cell.kind == ExportCell::Kind::Number ? cell.text : csv::textField(cell.text));
        }
        out += line.join(QLatin1Char(',')).toUtf8() + "\r\n";
    }
    return out;
}

} // namespace

QByteArray formatArchiveCsv(const std::vector<SpecimenRow> &rows)
{
    return archiveCsv(rows.size(), [&rows](size_t i) { return rows[i]; });
}

QByteArray formatArchiveCsv(const SpecimenTable &table, const std::vector<size_t> &listed)
{
    return archiveCsv(listed.size(), [&](size_t i) { return table.row(listed[i]); });
}

bool exportArchiveCsv(const std::vector<SpecimenRow> &rows, const QString &path, QString *error)
{
    return writeCsv(path, formatArchiveCsv(rows), error);
}

bool exportArchiveCsv(const SpecimenTable &table, const std::vector<size_t> &listed, const QString &path, QString *error)
{
    return writeCsv(path, formatArchiveCsv(table, listed), error);
}

QByteArray formatTestCsv(const RutRecord &record)
{
    const QStringList header = {QStringLiteral("序号"), QStringLiteral("时间(s)"), QStringLiteral("位移量1(mm)"),
                                QStringLiteral("位移量2(mm)"), QStringLiteral("温度1(℃)"), QStringLiteral("温度2(℃)")};
    const int n = std::clamp(rowIndex(record.sampleIndex), 0, int(record.samples.size()) - 1);
    std::vector<QStringList> lines;
    lines.reserve(size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const SampleRow &row = record.samples[size_t(i)];
        lines.push_back({QString::number(i), num::text(row[5]), num::text(row[0]), num::text(row[1]),
                         num::text(row[2]), num::text(row[3])});
    }
    return csv::document(header, lines);
}

bool exportTestCsv(const RutRecord &record, const QString &path, QString *error)
{
    return writeCsv(path, formatTestCsv(record), error);
}
