#pragma once
// Prints the test report on the default printer: page 1 for displacement channel 1 and, when the test has
// a second displacement channel, page 2 for it, each its own print job. RUTLAB_PRINT_PDF=<path> sends page 1
// to <path> and page 2 to <path-stem>-2.pdf instead.
#include "core/rut_record.h"
#include "report/report_layout.h"

#include <QString>
#include <vector>

class QPainter;
class QPrinter;

// Prints the report of the test the record holds. A live test gets today's date as its test date first.
// False with an operator message in *error when a page could not be printed; the record is untouched
// apart from the test date.
bool printReport(RutRecord &record, bool disp2Enabled, QString *error);

// Paints one page's operations on a printer that is set up but not yet begun, and ends the job.
bool paintReportPage(QPrinter &printer, const std::vector<ReportOp> &ops);
// The same for a job of several pages, one after another.
bool paintReportPages(QPrinter &printer, const std::vector<std::vector<ReportOp>> &pages);

// Paints the pages into the PDF file path with a printer set up but not yet begun: through a temporary file
// beside path that replaces it only when the painter ended without error and the file is whole. False with
// the Chinese reason in *why (磁盘已满 on a full disk), path then as it was.
bool paintReportPdf(QPrinter &printer, const std::vector<std::vector<ReportOp>> &pages, const QString &path, QString *why);
// The operator's message for a PDF file that could not be written.
QString pdfFailure(const QString &path, const QString &why);

// Paints operations on a painter whose window is in twips: a printer page, or a widget that shows the same
// drawing (twipsPerDot: how wide a printer dot is drawn; textWidth: the room a text run is laid out in).
void paintReportOps(QPainter &painter, const std::vector<ReportOp> &ops, double twipsPerDot, double textWidth);

// The PDF file of page 2 for RUTLAB_PRINT_PDF=<path>: "<path without .pdf>-2.pdf".
QString secondPagePdfPath(const QString &path);
