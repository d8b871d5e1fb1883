#pragma once
// The A4 summary of an evaluation: the report header rows, a table of the specimens with their dynamic
// stability and final rut depth, mean, SD, CV, verdict and date. Laid out as report operations in twips like
// the test report, and painted by the same printer back end. Any number of specimens and projects: header
// values wrap, the table goes on over further pages with its titles repeated, and the pages are numbered.
#include "lab/archive_record.h"
#include "lab/evaluation.h"
#include "lab/evaluation_curves.h"
#include "lab/saved_evaluation.h"
#include "core/rut_record.h"
#include "report/report_layout.h"

#include <vector>

// header: the program's report header texts (captions 1-3 name the project, test number and specimen
// number rows; rows 4-8 are printed at the foot as on the test report). An empty header prints default
// captions and no foot rows. requirement: the verdict against the mixture's requirement, printed below the
// method's verdict when a requirement was named. curves: the specimens' rut-depth chart, below the figures
// or on a page of its own when they leave no room; none when empty. number: the saved evaluation's (PJ-…),
// printed under the title on every page; none before it is saved. review: the saved evaluation's state and
// who reviewed and approved it when, printed below the date; a report that is not approved (one not saved
// yet included) says 未批准 on every page.
std::vector<std::vector<ReportOp>> layoutEvaluationSummary(const std::vector<SpecimenRow> &specimens,
                                                           const evaluation::Evaluation &result,
                                                           const ReportHeader &header, const QString &date,
                                                           const evaluation::RequirementVerdict &requirement = {},
                                                           const curves::ChartData &curves = {}, const QString &number = {},
                                                           const ReviewMarks &review = {});
// The same with the requirement's line as it was printed (a saved evaluation's): empty prints none.
std::vector<std::vector<ReportOp>> layoutEvaluationSummary(const std::vector<SpecimenRow> &specimens,
                                                           const evaluation::Evaluation &result,
                                                           const ReportHeader &header, const QString &date,
                                                           const QString &requirementLine,
                                                           const curves::ChartData &curves = {}, const QString &number = {},
                                                           const ReviewMarks &review = {});

// Prints the pages as one job: to pdfPath when given, else to RUTLAB_PRINT_PDF when set, else to the default printer.
// False with an operator message when nothing could be printed.
bool printEvaluationSummary(const std::vector<std::vector<ReportOp>> &pages, const QString &pdfPath, QString *error);
