#pragma once
// Excel files (.xlsx) beside the CSV exports, for managers who open them without an import dialog: numbers
// as numbers, test dates as dates with a date format, units in the header cells, a frozen header row,
// columns wide enough for their contents, Chinese as it is. A text cell is never a formula, so texts are
// written as they are. Each file is made in a temporary folder and then written through writeFileAtomically,
// so an existing file is replaced only by a complete one. Errors come back in Chinese.
//
// Written through libxlsxwriter where the build has it (RUTLAB_XLSX); a build without it refuses every
// export with xlsx::unavailableMessage().
#include "lab/archive_record.h"
#include "lab/packed_rows.h"
#include "lab/evaluation.h"
#include "lab/saved_evaluation.h"
#include "files/data_file.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

namespace xlsx {

bool isAvailable();
QString unavailableMessage();

// Days since 1899-12-30, as a spreadsheet counts dates from 1900-03-01 on; none for an earlier date.
std::optional<double> serialOf(const QDate &date);

} // namespace xlsx

// The archive's rows in the columns of archiveExportColumns (the CSV's), one sheet "试验记录".
bool exportArchiveXlsx(const std::vector<SpecimenRow> &rows, const QString &path, QString *error = nullptr);
// The same for the rows `listed` of a compact table, unpacked one at a time.
bool exportArchiveXlsx(const SpecimenTable &table, const std::vector<size_t> &listed, const QString &path,
                       QString *error = nullptr);

// An evaluation as the evaluation window shows it: the date made, the conditions, the specimens' table,
// then mean, SD, CV, the note on values counted as 6000, the verdict, the requirement and the verdict against
// it (when one was named) and what was not compared (note); then the saved evaluation's number and its
// state with who reviewed and approved it when (未保存 before it is saved).
bool exportEvaluationXlsx(const std::vector<SpecimenRow> &specimens, const evaluation::Evaluation &result,
                          const evaluation::RequirementVerdict &requirement, const QString &note, const QDate &made,
                          const QString &path, QString *error = nullptr, const QString &number = QString(),
                          const ReviewMarks &review = {});

// A test data file's samples as the file holds them: its header values and results above, then one row per
// sample (index, seconds, rut depths of the channels the file holds, both temperatures).
bool exportSamplesXlsx(const LoadedTest &test, const QString &path, QString *error = nullptr);
// The same for the file at testFile, read with the size limit of opening one.
bool exportTestFileXlsx(const QString &testFile, const QString &path, QString *error = nullptr);
// The samples of an archive entry from its file, refused when the file no longer holds the bytes the entry
// was recorded from (a sample changed, overwritten since, replaced by a newer version): those samples would
// belong to another test.
bool exportEntrySamplesXlsx(const SpecimenRow &entry, const QString &path, QString *error = nullptr);
