/*
 * Lays out the one-page summary of an evaluation as a list of drawing operations and sends such a
 * list to a PDF file or a printer. layoutEvaluationSummary() works down the page with a running y:
 * title, header rows, specimen table, statistics and verdict, then a footer at fixed positions. It
 * takes the statistics from the Evaluation it is given and computes none itself.
 * printEvaluationSummary() knows nothing of the content; it picks the output device, sets up the
 * page and hands the operations to paintReportPage().
 */
#include "archive/evaluation_report.h"

#include "report/report_printer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSet>

#include <memory>

namespace {

constexpr int kTitlePt = 18;
constexpr int kBodyPt = 11;
constexpr int kTablePt = 10;

// Distinct values in text order, joined for one header row.
QString distinct(const std::vector<SpecimenRow> &rows, QString SpecimenRow::*field)
{
    QStringList seen;
    for (const SpecimenRow &r : rows)
        if (!seen.contains(r.*field))
            seen << r.*field;
    seen.sort();
    return seen.join(QStringLiteral("、"));
}

QString distinctNumbers(const std::vector<SpecimenRow> &rows, double SpecimenRow::*field)
{
    // Duplicates are found on the formatted text, so two values that print alike appear once. The
    // order is that of the rows; sorting these strings would put "10" before "9".
    QStringList seen;
    for (const SpecimenRow &r : rows) {
        const QString t = numberText(r.*field);
        if (!seen.contains(t))
            seen << t;
    }
    return seen.join(QStringLiteral("、"));
}

// A text cut to about width twips at the table's 10 pt (a Chinese character 200 twips, others about 110).
QString fitted(const QString &text, double width)
{
    double used = 0;
    for (int i = 0; i < text.size(); ++i) {
        used += text[i].unicode() >= 0x2E80 ? 200 : 110;
        // Drops the character that overflowed and the one before it, which leaves room for the
        // ellipsis. At width 1400, the thirteenth 110-twip character brings the sum to 1430, so
        // eleven characters and the ellipsis remain.
        if (used > width)
            return text.left(std::max(0, i - 1)) + QStringLiteral("…");
    }
    return text;
}

// A caption of a single space counts as blank too, so a header field can be switched off with
// either form.
bool blankCaption(const QString &caption) { return caption.isEmpty() || caption == QLatin1String(" "); }

} // namespace

std::vector<ReportOp> layoutEvaluationSummary(const std::vector<SpecimenRow> &specimens,
                                              const evaluation::Evaluation &result, const ReportHeader &header,
                                              const QString &date)
{
    std::vector<ReportOp> ops;
    auto text = [&ops](double x, double y, const QString &t, int pt = kBodyPt) {
        ops.push_back(ReportOp::textAt(x, y, pt, t));
    };
    text(2600, 800, QStringLiteral("沥青混合料车辙试验动稳定度评定"), kTitlePt);

    const QString defaults[3] = {QStringLiteral("项目"), QStringLiteral("试验编号"), QStringLiteral("试件编号")};
    QString SpecimenRow::*fields[3] = {&SpecimenRow::project, &SpecimenRow::testNumber, &SpecimenRow::specimenNumber};
    // A header equal to a default-constructed one counts as not given: the built-in captions are
    // used and the footer is left out.
    const bool haveHeader = header != ReportHeader{};
    double y = 1800;
    for (int n = 1; n <= 3; ++n) {
        const QString caption = haveHeader ? header.headerLabel(n) : defaults[n - 1];
        // Skipping before y advances closes the gap, so the rows below move up by 400 for each
        // blank caption.
        if (haveHeader && blankCaption(caption))
            continue;
        text(2000, y, caption + QLatin1Char(':') + distinct(specimens, fields[n - 1]));
        y += 400;
    }
    text(2000, y, QStringLiteral("试验温度:") + distinctNumbers(specimens, &SpecimenRow::temperature) + QStringLiteral("℃"));
    text(6500, y, QStringLiteral("试件尺寸:") + distinct(specimens, &SpecimenRow::specimenSize));
    y += 400;
    text(2000, y, QStringLiteral("试验时间:") + distinctNumbers(specimens, &SpecimenRow::workingMinutes) + QStringLiteral("min"));
    text(6500, y, QStringLiteral("C2=") + distinctNumbers(specimens, &SpecimenRow::c2));
    y += 600;

    // Column starts and widths in twips; long texts are shortened to their column.
    const double columns[] = {1000, 1450, 2950, 4250, 4750, 6050, 6850, 7650, 9300, 10900};
    const QStringList titles = {QStringLiteral("序号"), QStringLiteral("试验编号"), QStringLiteral("试件编号"),
                                QStringLiteral("通道"), QStringLiteral("试验日期"), QStringLiteral("d1"),
                                QStringLiteral("d2"), QStringLiteral("动稳定度"), QStringLiteral("终点车辙深度")};
    const QStringList units = {QString(), QString(), QString(), QString(), QString(), QStringLiteral("(mm)"),
                               QStringLiteral("(mm)"), QStringLiteral("(次/mm)"), QStringLiteral("(mm)")};
    // The tenth entry of columns is the right edge of the table, not a column start; it also lets
    // the last cell compute its width from columns[c + 1].
    const double left = columns[0] - 100, right = columns[9];
    // Up to 18 rows keep the height of 360 (18 x 360 = 6480). Beyond that, the rows and the
    // header's share are squeezed into 6500 twips, for example 260 each for 24 specimens, which
    // keeps the statistics above the footer at 14400.
    const double rowHeight = specimens.size() > 18 ? 6500.0 / double(specimens.size() + 1) : 360;
    ops.push_back(ReportOp::line(left, y - 60, right, y - 60, 5));
    for (int c = 0; c < titles.size(); ++c) {
        text(columns[c], y, titles[c], kTablePt);
        if (!units[c].isEmpty())
            text(columns[c], y + 300, units[c], kTablePt);
    }
    // The 300 covers the line of units under the titles. From here y is the text position of the
    // next row, and the rules are drawn 60 above it.
    y += 300 + rowHeight;
    ops.push_back(ReportOp::line(left, y - 60, right, y - 60, 3));
    int number = 1;
    for (const SpecimenRow &r : specimens) {
        // The order must match titles and columns, since the three are paired by index alone.
        const QStringList cells = {QString::number(number++), r.testNumber, r.specimenNumber, QString::number(r.channel),
                                   r.testDate, numberText(r.d1), numberText(r.d2), evaluation::dsText(r.reportedDs),
                                   numberText(r.finalDepth)};
        for (int c = 0; c < cells.size(); ++c)
            text(columns[c], y, fitted(cells[c], columns[c + 1] - columns[c] - 100), kTablePt);
        y += rowHeight;
    }
    ops.push_back(ReportOp::line(left, y - 60, right, y - 60, 5));
    y += 300;

    text(2000, y, QStringLiteral("平均值:") + evaluation::meanText(result) + QStringLiteral(" 次/mm"));
    y += 450;
    text(2000, y, QStringLiteral("标准差:") + evaluation::sdText(result) + QStringLiteral(" 次/mm"));
    y += 450;
    text(2000, y, QStringLiteral("变异系数:") + evaluation::cvText(result));
    y += 450;
    text(2000, y, QStringLiteral("评定结果:") + evaluation::verdictText(result));
    y += 450;
    text(2000, y, QStringLiteral("评定日期:") + date);

    if (haveHeader) {
        // The positions are fixed, so a blank caption leaves its place empty and the others do not
        // shift, unlike the rows at the top.
        const struct { int n; double x, y; } foot[] = {{4, 2000, 14400}, {5, 4000, 14400}, {6, 2000, 14800},
                                                       {7, 4000, 14800}, {8, 6000, 14800}};
        for (const auto &f : foot)
            if (!blankCaption(header.headerLabel(f.n)))
                text(f.x, f.y, header.headerLabel(f.n) + QLatin1Char(':') + header.headerValue(f.n));
    }
    return ops;
}

bool printEvaluationSummary(const std::vector<ReportOp> &ops, const QString &pdfPath, QString *error)
{
    // An explicit path wins over the environment variable; only when both are empty does the
    // output go to the default printer.
    const QString target = pdfPath.isEmpty() ? qEnvironmentVariable("RUTLAB_PRINT_PDF") : pdfPath;
    std::unique_ptr<QPrinter> printer;
    if (!target.isEmpty()) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(target);
        printer->setResolution(600); // as the test report, so pen widths in dots look the same
    } else {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        // Checked before a QPrinter is built, so a machine without a printer gets its own message
        // rather than a painting failure.
        if (info.isNull()) {
            if (error)
                *error = QStringLiteral("没有可用的打印机，评定报告未打印。");
            return false;
        }
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    // Page size and orientation are set for both kinds of output and before painting starts,
    // because the layout's coordinates assume a portrait A4 page.
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setDocName(QStringLiteral("沥青混合料车辙试验动稳定度评定"));
    if (!paintReportPage(*printer, ops)) {
        // error may be null, in which case the caller learns of the failure from the return value
        // alone. An empty target means the printer was used, which decides the message.
        if (error)
            *error = target.isEmpty() ? QStringLiteral("打印机无法打印，评定报告未打印。请检查打印机后重新打印。")
                                      : QStringLiteral("无法写入PDF文件：%1").arg(target);
        return false;
    }
    return true;
}
