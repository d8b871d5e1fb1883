/*
 * Turns the text of a displacement table file into the two lookup tables a RutRecord holds, and
 * writes edited values back as text. Reading goes from readTableFile through parseTableValues to
 * 22 raw values, which buildConversionTables shifts and reverses and applyConversionTables copies
 * into the record. The status has to be checked before the values are used, since a failed read
 * still returns an array, partly or wholly zero.
 */
#include "files/conversion_table.h"

#include "core/atomic_file.h"
#include "core/file_errors.h"
#include "core/numbers.h"

#include <QDir>
#include <QFile>

TableRead parseTableValues(const QByteArray &bytes)
{
    TableRead result;
    result.status = TableReadStatus::Ok;
    const QString text = QString::fromLatin1(bytes);
    int pos = 0;
    const int n = int(text.size());
    auto isSep = [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(',') || c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (result.valuesRead < 22) {
        // Runs of separators count as one, so CR LF gives no empty value; an empty field is not
        // noticed either: "1,,2" yields two values and later ones move up a place.
        while (pos < n && isSep(text[pos]))
            ++pos;
        if (pos >= n) {
            result.status = TableReadStatus::Short;
            return result;
        }
        int end = pos;
        while (end < n && !isSep(text[end]))
            ++end;
        const auto v = num::parseFloat(text.mid(pos, end - pos));
        if (!v) {
            result.status = TableReadStatus::NotANumber;
            return result;
        }
        // valuesRead is both the next index and the count, so after an early stop it tells how
        // many leading entries are real.
        result.values[size_t(result.valuesRead++)] = *v;
        pos = end;
    }
    return result;
}

TableRead readTableFile(const QString &path)
{
    // A real table is a few hundred bytes; a huge file is no table and must not hold up the start.
    const files::BoundedRead read = files::readBounded(path, kMaxTableFileSize);
    // A default TableRead already carries the status Missing.
    if (read.status == files::ReadStatus::Missing)
        return TableRead{};
    if (read.status != files::ReadStatus::Ok)
        return TableRead{TableReadStatus::Unreadable, {}, 0, read.reason};
    return parseTableValues(read.bytes);
}

QString tableUnreadableMessage(const QString &path, const QString &why)
{
    return QStringLiteral("位移转换表文件“%1”无法读取（%2），本次使用默认转换表。请在转换表中填写数值并按“确定”保存。")
        .arg(QDir::toNativeSeparators(path), why);
}

QByteArray formatTableValues(const TableValues &values)
{
    QByteArray out;
    for (float v : values)
        out += num::text(v).toLatin1() + "\r\n";
    return out;
}

bool writeTableFile(const QString &path, const TableValues &values, QString *error)
{
    return writeFileAtomically(path, formatTableValues(values), error);
}

ConversionTables buildConversionTables(const TableValues &v)
{
    ConversionTables t;
    const bool inverted = v[0] < 0.0f;
    t.dispInverted = inverted ? RutRecord::kYes : 0;
    // The file order is descending and the tables ascend, so indexes run backwards: k = 0 takes
    // v[10] and v[21], k = 10 takes v[0] and v[11]. With v[0] = -5, table1[10] = 5 - (-5) = 10.
    for (size_t k = 0; k <= 10; ++k) {
        const float a = v[10 - k];
        const float b = v[21 - k];
        t.table1[k] = inverted ? float(5.0 - double(a)) : float(double(a) + 5.0);
        t.table2[k] = inverted ? float(5.0 - double(b)) : float(double(b) + 5.0);
    }
    return t;
}

void applyConversionTables(RutRecord &record, const ConversionTables &tables)
{
    record.convTable1 = tables.table1;
    record.convTable2 = tables.table2;
    record.dispInverted = tables.dispInverted;
}

ConversionTables defaultConversionTables()
{
    ConversionTables t;
    // dispInverted keeps its initial 0, so the default is not inverted.
    for (size_t k = 0; k <= 10; ++k)
        t.table1[k] = t.table2[k] = float(k);
    return t;
}
