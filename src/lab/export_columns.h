#pragma once
// The columns of the archive's rows as the exports write them (CSV and Excel alike), in one list: a column
// added here appears in both, with the same name and unit.
#include "lab/archive_record.h"

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

// One cell of an exported row: what a text file writes, and for a spreadsheet whether it is a number or a
// date. A number is the value as shown (the float's shortest text read back), so the spreadsheet holds
// exactly what the window and the CSV show.
struct ExportCell {
    enum class Kind { Text, Number, Date };
    Kind kind = Kind::Text;
    QString text;      // as a CSV writes it, before quoting
    double number = 0; // Kind::Number
    QDate date;        // Kind::Date; a stored date that is no ISO date stays Kind::Text

    static ExportCell ofText(const QString &text);
    static ExportCell ofNumber(double value); // numberText(value), and that text's value
    static ExportCell ofInteger(qint64 value);
    static ExportCell ofDate(const QString &stored); // an ISO date as a date, anything else as text
};

struct ExportColumn {
    QString title; // the name with its unit, e.g. "动稳定度(次/mm)"
    std::function<ExportCell(const SpecimenRow &)> cell;
};

// id, date, project, test number, specimen number, channel, temperature, working time, d1, d2, reported DS
// (or "无法计算"), final rut depth, C2, file, mixture type and required DS (empty when not known), the PC, the
// version (旧版本 / 当前版本) and a note (a DS that is not the standard one).
const std::vector<ExportColumn> &archiveExportColumns();
