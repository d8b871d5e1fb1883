#pragma once
// The pages of 打印 as PDF files, for a PC without a printer: page 1 to the chosen file and, when the test
// has a second displacement channel, page 2 beside it as "<name>-2.pdf", as RUTLAB_PRINT_PDF names them.
#include "core/rut_record.h"

#include <QString>
#include <QStringList>

// Lays the pages out exactly as printing does (a live test gets today's date first, as when printed).
// Returns the files written; false with a Chinese message naming the file when one could not be written.
bool exportReportPdf(RutRecord &record, bool disp2Enabled, const QString &path, QStringList *written,
                     QString *error);
