/*
 * Paints laid-out report pages through Qt, either on the default printer or into PDF files.
 * printReport settles the test date, then lays out one page at a time and gives it a printer of
 * its own; PDF pages go through paintReportPdf, which paints into a temporary file, checks it and
 * commits it. Both ways meet in paintReportPages, which sets the painter's window to twips so that
 * paintReportOps can use the layout's coordinates unchanged.
 */
#include "report/report_printer.h"

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/ui_helpers.h"

#include <QDir>
#include <QFile>

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <memory>

QString secondPagePdfPath(const QString &path)
{
    QString stem = path;
    // The suffix is matched in any case, so "a.PDF" gives "a-2.pdf"; a path without it, such as
    // "a.out", is kept whole and gives "a.out-2.pdf".
    if (stem.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        stem.chop(4);
    return stem + QStringLiteral("-2.pdf");
}

void paintReportOps(QPainter &painter, const std::vector<ReportOp> &ops, double twipsPerDot, double textWidth)
{
    for (const ReportOp &op : ops) {
        if (op.kind == ReportOp::Kind::Text) {
            // A point size on a twips window comes out scaled; a pixel size in twips is exact (1 pt = 20 twips).
            QFont font = ui::songFont(op.fontPt);
            font.setPixelSize(op.fontPt * 20);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QRectF(op.x, op.y, textWidth, op.fontPt * 40.0),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, op.text);
        } else {
            QPen pen(op.colour.isValid() ? op.colour : QColor(Qt::black));
            // Pen widths are in printer dots while the window is in twips: at 600 dpi a dot is
            // 1440 / 600 = 2.4 twips, so a 5-dot line becomes 12 twips.
            pen.setWidthF(op.penDots * twipsPerDot);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            painter.drawLine(QPointF(op.x, op.y), QPointF(op.x2, op.y2));
        }
    }
}

bool paintReportPage(QPrinter &printer, const std::vector<ReportOp> &ops) { return paintReportPages(printer, {ops}); }

bool paintReportPages(QPrinter &printer, const std::vector<std::vector<ReportOp>> &pages)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Twips over the printer's pixels of the printable area, so every operation keeps its own units.
    const QRectF pagePx = printer.pageRect(QPrinter::DevicePixel);
    // Falls back to the printer's resolution when no logical dpi is reported, which keeps the
    // divisions below from dividing by zero.
    const double dpiX = printer.logicalDpiX() > 0 ? printer.logicalDpiX() : printer.resolution();
    const double dpiY = printer.logicalDpiY() > 0 ? printer.logicalDpiY() : printer.resolution();
    // For example, a printable width of 4800 pixels at 600 dpi is 4800 * 1440 / 600 = 11520 twips.
    const int widthTwips = qRound(pagePx.width() * 1440.0 / dpiX);
    const int heightTwips = qRound(pagePx.height() * 1440.0 / dpiY);
    painter.setViewport(0, 0, qRound(pagePx.width()), qRound(pagePx.height()));
    painter.setWindow(0, 0, widthTwips, heightTwips);
    painter.setRenderHint(QPainter::Antialiasing);

    const double twipsPerDot = 1440.0 / dpiX;
    for (size_t page = 0; page < pages.size(); ++page) {
        // begin() has already opened the first page, so a new one is asked for from the second
        // page on; asking earlier would put a blank sheet in front.
        if (page > 0 && !printer.newPage()) {
            painter.end();
            return false;
        }
        // Text gets a box twice as wide as the page, so alignment and layout do not depend on
        // where a run starts; what passes the paper's edge is cut there.
        paintReportOps(painter, pages[page], twipsPerDot, widthTwips * 2.0);
    }
    // The job can still fail while it is being closed, so both the result of end() and the
    // printer's state count.
    return painter.end() && printer.printerState() != QPrinter::Error;
}

namespace {

// A PDF whose writer ended without trouble can still be cut short (the PDF engine does not report a write
// that failed): a whole one has content and ends with its end-of-file marker.
bool wholePdf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    // Reading the last 1024 bytes is enough for the marker: a file of 5000 bytes is read from
    // 3976, a shorter one than 1024 from its start. Trimming allows for a line end after the
    // marker.
    file.seek(std::max<qint64>(0, file.size() - 1024));
    return file.readAll().trimmed().endsWith("%%EOF");
}

} // namespace

bool paintReportPdf(QPrinter &printer, const std::vector<std::vector<ReportOp>> &pages, const QString &path, QString *why)
{
    FileReplacement replacement(path);
    if (!replacement.begin(why))
        return false;
    // The format is set explicitly because the temporary name need not end in .pdf, the suffix by
    // which Qt would choose PDF itself.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(replacement.temporaryPath());
    const bool painted = paintReportPages(printer, pages);
    printer.setOutputFileName(QString());
    // Returning before commit() leaves the file at path as it was, whether painting failed or the
    // result was cut short.
    if (!painted || !wholePdf(replacement.temporaryPath())) {
        if (why)
            *why = replacement.unfinishedReason();
        return false;
    }
    return replacement.commit(why);
}

QString pdfFailure(const QString &path, const QString &why)
{
    // Both arguments go into a single arg() call, which replaces the two places in one pass, so a
    // "%2" inside the path stays as it is.
    return QStringLiteral("无法写入PDF文件 %1：%2。原有的文件未改动。").arg(QDir::toNativeSeparators(path), why);
}

namespace {

// A printer for one page: the PDF file when asked for, else the default printer with its own paper
// (A4 when it names none).
std::unique_ptr<QPrinter> pagePrinter(const QString &pdfPath)
{
    std::unique_ptr<QPrinter> printer;
    if (!pdfPath.isEmpty()) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat); // the file is named when painted (paintReportPdf)
        printer->setResolution(600); // a common laser printer, so pen widths in dots look as on paper
        printer->setPageSize(QPageSize(QPageSize::A4));
    } else {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        const QPageSize paper = info.defaultPageSize();
        printer->setPageSize(paper.isValid() ? paper : QPageSize(QPageSize::A4));
    }
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setDocName(QStringLiteral("沥青混合料车辙试验报告"));
    return printer;
}

} // namespace

bool printReport(RutRecord &record, bool disp2Enabled, QString *error)
{
    // Returns false so that a caller can report and leave in one statement; error may be null.
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // Must come before the layout, which prints testDate. The date stays in the record even if
    // printing then fails.
    if (record.fileLoaded == 0)
        record.testDate = paths::today();

    const QString pdfPath = qEnvironmentVariable("RUTLAB_PRINT_PDF");
    if (pdfPath.isEmpty() && QPrinterInfo::defaultPrinter().isNull())
        return fail(QStringLiteral("没有可用的打印机，报告未打印。"));

    const bool page2 = reportHasPage2(record, disp2Enabled);
    for (int channel = 1; channel <= (page2 ? 2 : 1); ++channel) {
        const QString target = pdfPath.isEmpty() ? QString() : channel == 1 ? pdfPath : secondPagePdfPath(pdfPath);
        // A fresh printer on each turn makes each page its own job, so page 1 is already out when
        // page 2 fails, and the messages below tell the operator so.
        const std::unique_ptr<QPrinter> printer = pagePrinter(target);
        if (!target.isEmpty()) {
            QString why;
            if (!paintReportPdf(*printer, {layoutReportPage(record, channel)}, target, &why))
                return fail(channel == 1 ? pdfFailure(target, why) + QStringLiteral("报告未打印。")
                                         : QStringLiteral("第 1 页已打印；") + pdfFailure(target, why));
            continue;
        }
        if (!paintReportPage(*printer, layoutReportPage(record, channel))) {
            if (channel == 1)
                return fail(QStringLiteral("打印机无法打印，报告未打印。请检查打印机后重新打印。"));
            return fail(QStringLiteral("第 1 页已打印；打印机无法打印第 2 页（位移通道 2）。请检查打印机后重新打印。"));
        }
    }
    return true;
}
