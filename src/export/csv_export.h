#pragma once
// CSV files for spreadsheet programs: UTF-8 with a byte-order mark (so the Chinese column names show),
// CR LF line ends, a header line of column names with their units, one line per row. Written through a
// temporary file, so an existing file is replaced only by a complete one.
#include "lab/archive_record.h"
#include "lab/packed_rows.h"
#include "core/rut_record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace csv {

// One field: quoted when it holds a comma, a quote or a line break; a text a spreadsheet would take for
// a formula (=, +, -, @ first) gets a leading apostrophe so that opening the file runs nothing.
QString textField(const QString &text);
QByteArray document(const QStringList &header, const std::vector<QStringList> &lines);

} // namespace csv

// The archive's rows in the columns of archiveExportColumns (export_columns.h): as rows, or as the rows
// `listed` (indexes, in that order) of a compact table, unpacked one at a time.
QByteArray formatArchiveCsv(const std::vector<SpecimenRow> &rows);
QByteArray formatArchiveCsv(const SpecimenTable &table, const std::vector<size_t> &listed);
bool exportArchiveCsv(const std::vector<SpecimenRow> &rows, const QString &path, QString *error = nullptr);
bool exportArchiveCsv(const SpecimenTable &table, const std::vector<size_t> &listed, const QString &path,
                      QString *error = nullptr);

// The current test's sample rows 0..N as saving writes them (N from sampleIndex): index, elapsed time,
// both rut depths and both temperatures.
QByteArray formatTestCsv(const RutRecord &record);
bool exportTestCsv(const RutRecord &record, const QString &path, QString *error = nullptr);
