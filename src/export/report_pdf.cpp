/*
 * Lays out one or two report pages and paints each into a PDF file of its own, in channel order,
 * stopping at the first that fails.
 */
#include "export/report_pdf.h"

#include "core/paths.h"
#include "report/report_layout.h"
#include "report/report_printer.h"

#include <QDir>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

bool exportReportPdf(RutRecord &record, bool disp2Enabled, const QString &path, QStringList *written, QString *error)
{
    if (written)
        written->clear();
    // This alters the caller's record and must come before the layout, which is given the record.
    if (record.fileLoaded == 0)
        record.testDate = paths::today();
    const bool page2 = reportHasPage2(record, disp2Enabled);
    for (int channel = 1; channel <= (page2 ? 2 : 1); ++channel) {
        const QString file = channel == 1 ? path : secondPagePdfPath(path);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setResolution(600); // as the report's own PDF output, so the pages look the same
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Portrait);
        printer.setDocName(QStringLiteral("沥青混合料车辙试验报告"));
        QString why;
        if (!paintReportPdf(printer, {layoutReportPage(record, channel)}, file, &why)) {
            // A failure on page 2 leaves page 1's file in place, so the message says so first and
            // written still lists that file.
            if (error)
                *error = (channel == 1 ? QString() : QStringLiteral("第 1 页已写入；")) + pdfFailure(file, why);
            return false;
        }
        if (written)
            *written << file;
    }
    return true;
}
