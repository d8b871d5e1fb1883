/*
 * Lays out the evaluation summary as pages of ReportOp drawing steps in twips, then paints them to
 * a PDF or the default printer. The layout carries one vertical position, y, down through
 * captions, table, validity and calibration notes, figures and chart; drawing goes to the last
 * page in the list, and a new page is opened when the next piece would cross the lower limit. Text
 * widths are estimated from character codes, so wrapping is settled before a printer exists. Marks
 * that belong on each page, and the page count, are added once the number of pages is final.
 */
#include "export/evaluation_report.h"

#include "lab/calibration.h"
#include "lab/test_validity.h"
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

// Distinct values in text order.
QStringList distinct(const std::vector<SpecimenRow> &rows, QString SpecimenRow::*field)
{
    QStringList seen;
    for (const SpecimenRow &r : rows)
        if (!seen.contains(r.*field))
            seen << r.*field;
    seen.sort();
    return seen;
}

// Compares the printed texts, so two values that print alike appear once. Order is that of first
// appearance; sorting as text would put 100 before 60.
QStringList distinctNumbers(const std::vector<SpecimenRow> &rows, double SpecimenRow::*field, const QString &unit)
{
    QStringList seen;
    for (const SpecimenRow &r : rows) {
        const QString t = numberText(r.*field) + unit;
        if (!seen.contains(t))
            seen << t;
    }
    return seen;
}

// About how wide a text is in twips: a Chinese character an em, anything else about half of one.
double charWidth(QChar c, int pt) { return c.unicode() >= 0x2E80 ? pt * 20.0 : pt * 11.0; }

// The characters of a text one by one, a surrogate pair as one.
QStringList characters(const QString &text)
{
    QStringList out;
    for (int i = 0; i < text.size(); ++i) {
        // A high surrogate at the very end of the text has no partner and goes out alone, so the
        // pair is never read past the end.
        if (text[i].isHighSurrogate() && i + 1 < text.size()) {
            out << text.mid(i, 2);
            ++i;
        } else {
            out << QString(text[i]);
        }
    }
    return out;
}

double textWidth(const QString &text, int pt)
{
    double w = 0;
    // The high half of a pair already counts as a full em, since its code lies above 0x2E80;
    // counting the low half as well would double the width.
    for (const QChar c : text)
        w += c.isLowSurrogate() ? 0 : charWidth(c, pt);
    return w;
}

// A text cut to about width twips at the table's 10 pt.
QString fitted(const QString &text, double width)
{
    if (textWidth(text, kTablePt) <= width)
        return text;
    QString out;
    for (const QString &c : characters(text)) {
        // Room for the ellipsis is kept at each step. In 1250 twips, 12 Latin characters need 12 *
        // 110 = 1320 and are cut to ten plus the ellipsis, 1210.
        if (textWidth(out + c + QStringLiteral("…"), kTablePt) > width)
            break;
        out += c;
    }
    return out + QStringLiteral("…");
}

// Items joined by "、" in lines of at most width twips, an item too long for a line broken where it must be,
// so nothing runs off the page however many projects or numbers there are.
QStringList packed(const QStringList &items, double width, int pt)
{
    QStringList lines;
    QString line;
    for (int i = 0; i < items.size(); ++i) {
        // The separator is measured with its item, so an item that would fit only without it moves
        // to the next line.
        const QString item = items[i] + (i + 1 < items.size() ? QStringLiteral("、") : QString());
        if (!line.isEmpty() && textWidth(line + item, pt) > width) {
            lines << line;
            line.clear();
        }
        for (const QString &c : characters(item)) {
            // Reached with a non-empty line only when the item alone is wider than a line. The
            // isEmpty test lets each line take at least one character, however narrow the width,
            // so no empty lines pile up.
            if (!line.isEmpty() && textWidth(line + c, pt) > width) {
                lines << line;
                line.clear();
            }
            line += c;
        }
    }
    // Even an empty list gives one empty line, so a caption without values is still printed and
    // takes up its line step.
    lines << line;
    return lines;
}

bool blankCaption(const QString &caption) { return caption.isEmpty() || caption == QLatin1String(" "); }

// Where things go on an A4 page, in twips.
constexpr double kHeaderLeft = 2000;
// An A4 page is about 11906 by 16838 twips, so this leaves some 1000 twips free at the right edge.
constexpr double kPageRight = 10900;
constexpr double kLineStep = 400;
constexpr double kRowHeight = 360;
constexpr double kContinuedTop = 1500; // the table's titles on a page after the first
constexpr double kPageBottom = 15000;  // nothing of the table or the figures below this
constexpr double kFootTop = 14300;     // header rows 4-8 of the last page
constexpr double kPageNumberY = 15300;
constexpr double kCurvesPlotHeight = 4200; // the rut-depth chart's plot
constexpr double kCurvesLeastPlotHeight = 2400; // leaves room for the lines on validity and calibration
constexpr double kCurvesTitleStep = 450;

// x is the column's left edge; its right edge is the next column's x, or kPageRight for the last.
// Moving one column therefore also changes the room of the one before it.
struct Column {
    QString title, unit;
    double x;
};

// The table's columns; a project column when the specimens are of more than one project.
std::vector<Column> columnsFor(bool withProject)
{
    const QString mm = QStringLiteral("(mm)");
    if (!withProject)
        return {{QStringLiteral("序号"), {}, 1000},   {QStringLiteral("试验编号"), {}, 1400},
                {QStringLiteral("试件编号"), {}, 2750}, {QStringLiteral("通道"), {}, 4000},
                {QStringLiteral("试验日期"), {}, 4450}, {QStringLiteral("d1"), mm, 5650},
                {QStringLiteral("d2"), mm, 6650},       {QStringLiteral("动稳定度"), QStringLiteral("(次/mm)"), 7650},
                {QStringLiteral("终点车辙深度"), mm, 9100}};
    // The project column stands at index 1, the place where the row loop inserts the project cell;
    // the two have to change together.
    return {{QStringLiteral("序号"), {}, 1000},     {QStringLiteral("项目"), {}, 1400},
            {QStringLiteral("试验编号"), {}, 2550}, {QStringLiteral("试件编号"), {}, 3600},
            {QStringLiteral("通道"), {}, 4600},     {QStringLiteral("试验日期"), {}, 5100},
            {QStringLiteral("d1"), mm, 6300},       {QStringLiteral("d2"), mm, 7300},
            {QStringLiteral("动稳定度"), QStringLiteral("(次/mm)"), 8300}, {QStringLiteral("终点车辙深度"), mm, 9550}};
}

} // namespace

std::vector<std::vector<ReportOp>> layoutEvaluationSummary(const std::vector<SpecimenRow> &specimens,
                                                           const evaluation::Evaluation &result,
                                                           const ReportHeader &header, const QString &date,
                                                           const evaluation::RequirementVerdict &requirement,
                                                           const curves::ChartData &curves, const QString &number,
                                                           const ReviewMarks &review)
{
    // A requirement in state None becomes an empty text, for which the overload below prints no
    // requirement line.
    return layoutEvaluationSummary(specimens, result, header, date,
                                   requirement.state != evaluation::RequirementState::None
                                       ? evaluation::requirementVerdictText(requirement)
                                       : QString(),
                                   curves, number, review);
}

std::vector<std::vector<ReportOp>> layoutEvaluationSummary(const std::vector<SpecimenRow> &specimens,
                                                           const evaluation::Evaluation &result,
                                                           const ReportHeader &header, const QString &date,
                                                           const QString &requirementLine,
                                                           const curves::ChartData &curves, const QString &savedNumber,
                                                           const ReviewMarks &review)
{
    std::vector<std::vector<ReportOp>> pages(1);
    // Looks up pages.back() at each call, so after newPage the same helpers draw on the new page.
    // The list starts with one page, which keeps back() valid from the beginning.
    auto text = [&pages](double x, double y, const QString &t, int pt = kBodyPt) {
        pages.back().push_back(ReportOp::textAt(x, y, pt, t));
    };
    auto line = [&pages](double x1, double y1, double x2, double y2, int dots) {
        pages.back().push_back(ReportOp::line(x1, y1, x2, y2, dots));
    };
    // A caption and its values, the values wrapped under each other within [x, right).
    auto block = [&text](double x, double y, const QString &lead, const QStringList &values, double right) {
        // Values start where the caption is estimated to end, and later lines are indented by the
        // same amount. A caption of two Chinese characters and a colon takes 220 + 220 + 121 = 561
        // twips at 11 pt, which leaves 8339 of the 8900 between kHeaderLeft and kPageRight.
        const double indent = textWidth(lead, kBodyPt);
        const QStringList lines = packed(values, right - x - indent, kBodyPt);
        for (int i = 0; i < lines.size(); ++i)
            text(i == 0 ? x : x + indent, y + i * kLineStep, i == 0 ? lead + lines[i] : lines[i]);
        return y + double(lines.size()) * kLineStep;
    };
    const QString title = QStringLiteral("沥青混合料车辙试验动稳定度评定");
    text(2600, 800, title, kTitlePt);

    const QString defaults[3] = {QStringLiteral("项目"), QStringLiteral("试验编号"), QStringLiteral("试件编号")};
    QString SpecimenRow::*fields[3] = {&SpecimenRow::project, &SpecimenRow::testNumber, &SpecimenRow::specimenNumber};
    // A header equal to a default-constructed one counts as not given: the built-in captions are
    // used and the foot rows are left out.
    const bool haveHeader = header != ReportHeader{};
    double y = 1800;
    for (int n = 1; n <= 3; ++n) {
        const QString caption = haveHeader ? header.headerLabel(n) : defaults[n - 1];
        // A blank caption drops its values too, and y stays where it is, so the next block closes
        // the gap.
        if (haveHeader && blankCaption(caption))
            continue;
        y = block(kHeaderLeft, y, caption + QLatin1Char(':'), distinct(specimens, fields[n - 1]), kPageRight);
    }
    const double middle = 6500;
    // Two blocks side by side start at the same y; the taller one decides where the next row
    // begins, so neither is overprinted. The left one stops 100 twips short of the right one.
    y = std::max(block(kHeaderLeft, y, QStringLiteral("试验温度:"),
                       distinctNumbers(specimens, &SpecimenRow::temperature, QStringLiteral("℃")), middle - 100),
                 block(middle, y, QStringLiteral("试件尺寸:"), distinct(specimens, &SpecimenRow::specimenSize), kPageRight));
    y = std::max(block(kHeaderLeft, y, QStringLiteral("试验时间:"),
                       distinctNumbers(specimens, &SpecimenRow::workingMinutes, QStringLiteral("min")), middle - 100),
                 block(middle, y, QStringLiteral("C2="), distinctNumbers(specimens, &SpecimenRow::c2, QString()), kPageRight));
    y += 200;

    const std::vector<Column> columns = columnsFor(distinct(specimens, &SpecimenRow::project).size() > 1);
    const double left = columns.front().x - 100;
    // Expects y at the title line and leaves it at the first row, 300 + 360 = 660 twips further
    // down, with the units on a second line between the two rules.
    auto titles = [&] {
        line(left, y - 60, kPageRight, y - 60, 5);
        for (const Column &c : columns) {
            text(c.x, y, c.title, kTablePt);
            if (!c.unit.isEmpty())
                text(c.x, y + 300, c.unit, kTablePt);
        }
        y += 300 + kRowHeight;
        line(left, y - 60, kPageRight, y - 60, 3);
    };
    // Does not repeat the column titles, because the notes, figures and chart use it as well; the
    // row loop calls titles() itself.
    auto newPage = [&] {
        pages.emplace_back();
        text(2600, 800, title + QStringLiteral("（续）"), kBodyPt);
        y = kContinuedTop;
    };
    titles();
    // Runs on across pages. The notes below refer to specimens by i + 1, which is the same number.
    int number = 1;
    for (const SpecimenRow &r : specimens) {
        // A row may end exactly on the limit: y = 14640 still fits, as 14640 + 360 = 15000. The
        // closing rule has to be drawn before newPage, after which it would land on the new page.
        if (y + kRowHeight > kPageBottom) {
            line(left, y - 60, kPageRight, y - 60, 5);
            newPage();
            titles();
        }
        // The cells follow the nine-column order of columnsFor; with ten columns the project goes
        // in after the running number. A different order would put values under the wrong titles.
        QStringList cells = {QString::number(number++), r.testNumber, r.specimenNumber, QString::number(r.channel),
                             testDateText(r.testDate), numberText(r.d1), numberText(r.d2), evaluation::dsText(r.reportedDs),
                             numberText(r.finalDepth)};
        if (columns.size() > 9)
            cells.insert(1, r.project);
        for (size_t c = 0; c < columns.size(); ++c) {
            // The last 100 twips of a column stay free as a gap: a column from 1400 to 2750 has
            // 1250 for its text.
            const double end = c + 1 < columns.size() ? columns[c + 1].x : kPageRight;
            text(columns[c].x, y, fitted(cells[int(c)], end - columns[c].x - 100), kTablePt);
        }
        y += kRowHeight;
    }
    line(left, y - 60, kPageRight, y - 60, 5);
    y += 300;

    // Each specimen's test as the archive judged it when it was recorded, by the table's numbers; what
    // could not be checked is said once for the specimens it concerns.
    const double bottom = haveHeader ? kFootTop : kPageBottom;
    QStringList judged, unchecked;
    for (size_t i = 0; i < specimens.size(); ++i) {
        const SpecimenRow &r = specimens[i];
        QStringList reasons = r.validityReasons.split(QStringLiteral("；"), Qt::SkipEmptyParts);
        // removeAll both takes the shared note out of this specimen's own reasons and, by its
        // count, tells whether it was there.
        if (reasons.removeAll(validity::spanNotCheckedNote()) > 0)
            unchecked << QString::number(i + 1);
        judged << QStringLiteral("%1 %2").arg(i + 1).arg(validityText(r.validity))
                + (reasons.isEmpty() ? QString() : QStringLiteral("（%1）").arg(reasons.join(QStringLiteral("；"))));
    }
    // Unlike block, this checks the page before each line, so a long list runs on to further
    // pages. The caption is not repeated there, but the indent is kept.
    auto paragraph = [&](const QString &lead, const QStringList &items) {
        const double indent = textWidth(lead, kBodyPt);
        const QStringList lines = packed(items, kPageRight - kHeaderLeft - indent, kBodyPt);
        for (int k = 0; k < lines.size(); ++k) {
            // With a header the limit is kFootTop on whichever page this is, since any page may
            // turn out to be the last one, which holds the foot rows.
            if (y + kLineStep > bottom)
                newPage();
            text(k == 0 ? kHeaderLeft : kHeaderLeft + indent, y, k == 0 ? lead + lines[k] : lines[k]);
            y += kLineStep;
        }
    };
    // The note is said once if it concerns all specimens, in a paragraph with their numbers if it
    // concerns some, and not at all for none. The isEmpty test keeps an empty specimen list, where
    // 0 equals 0, from counting as all.
    if (unchecked.size() == int(specimens.size()) && !unchecked.isEmpty())
        judged << QStringLiteral("均") + validity::spanNotCheckedNote();
    paragraph(QStringLiteral("试验有效性:"), judged);
    if (!unchecked.isEmpty() && unchecked.size() < int(specimens.size()))
        paragraph(validity::spanNotCheckedNote() + QStringLiteral(":"), unchecked);
    // The calibration of each specimen's displacement sensor as in force when its test ran; said once when
    // every specimen's is the same.
    QStringList calibrated;
    QSet<QString> calibrations;
    for (size_t i = 0; i < specimens.size(); ++i) {
        const QString said = calibration::displacementText(specimens[i].calibration, specimens[i].channel);
        calibrations.insert(said);
        calibrated << QStringLiteral("%1 %2").arg(i + 1).arg(said);
    }
    // One distinct text replaces the numbered list; this is also the case for a single specimen.
    // Without specimens the set is empty and the paragraph is left out.
    if (calibrations.size() == 1)
        calibrated = {QStringLiteral("均") + *calibrations.cbegin()};
    if (!calibrated.isEmpty())
        paragraph(QStringLiteral("位移传感器标定:"), calibrated);

    // The figures stay together, above the foot rows of the last page.
    QStringList figures = {QStringLiteral("平均值:") + evaluation::meanText(result) + QStringLiteral(" 次/mm"),
                           QStringLiteral("标准差:") + evaluation::sdText(result) + QStringLiteral(" 次/mm"),
                           QStringLiteral("变异系数:") + evaluation::cvText(result)};
    if (result.censored)
        figures << QStringLiteral("（平均值、标准差和变异系数中，%1）").arg(evaluation::censoredNote(result));
    figures << QStringLiteral("评定结果:") + evaluation::verdictText(result);
    if (!requirementLine.isEmpty())
        figures << QStringLiteral("技术要求:") + requirementLine;
    figures << QStringLiteral("评定日期:") + date;
    figures << review.lines;
    QStringList figureLines;
    // Each figure is packed as a list of one, so it gets no separator and a long one wraps between
    // characters.
    for (const QString &f : figures)
        figureLines << packed({f}, kPageRight - kHeaderLeft, kBodyPt);
    // All lines are measured together. With a limit of 14300, eight lines take 3600 twips, so the
    // group moves to a new page once y is past 10700.
    if (y + double(figureLines.size()) * 450 > bottom)
        newPage();
    for (const QString &f : figureLines) {
        text(kHeaderLeft, y, f);
        y += 450;
    }

    if (!curves.empty()) {
        // The chart as wide as the table, below the figures when it fits there, else on a page of its own
        // (its legend cut to what that page holds).
        const double width = kPageRight - left;
        const double wanted = kCurvesTitleStep + curves::curvesHeight(curves, width, kCurvesPlotHeight);
        // Below the figures with a somewhat lower plot rather than alone on a page of its own.
        const double least = kCurvesTitleStep + curves::curvesHeight(curves, width, kCurvesLeastPlotHeight);
        // The test uses the lowest acceptable plot, so a new page is opened only when even that
        // does not fit.
        if (y + 100 + least > bottom)
            newPage();
        else
            y += 100;
        // Both wanted and bottom - y include the chart's title, so its step comes off after the
        // smaller is chosen. On a new page with foot rows, 14300 - 1500 - 450 = 12350 twips is the
        // most the chart can get.
        const double height = std::min(wanted, bottom - y) - kCurvesTitleStep;
        text(kHeaderLeft, y, QStringLiteral("各试件车辙深度—试验时间曲线"));
        for (const ReportOp &op : curves::layoutCurves(curves, QRectF(left, y + kCurvesTitleStep, width, height)))
            pages.back().push_back(op);
        y += kCurvesTitleStep + height;
    }

    // These rows have fixed places below kFootTop and go to the last page, so this must stay after
    // everything that can call newPage.
    if (haveHeader) {
        const struct { int n; double x, y; } foot[] = {{4, 2000, 14400}, {5, 4000, 14400}, {6, 2000, 14800},
                                                       {7, 4000, 14800}, {8, 6000, 14800}};
        for (const auto &f : foot)
            if (!blankCaption(header.headerLabel(f.n)))
                text(f.x, f.y, header.headerLabel(f.n) + QLatin1Char(':') + header.headerValue(f.n));
    }
    if (!savedNumber.isEmpty())
        for (auto &page : pages)
            page.push_back(ReportOp::textAt(7600, 1300, kTablePt, QStringLiteral("评定编号:") + savedNumber));
    // Not to be taken for an approved result in force, whichever page leaves the lab.
    if (!review.approved || review.superseded)
        for (auto &page : pages)
            page.push_back(ReportOp::textAt(9300, 800, kTitlePt, review.approved ? QStringLiteral("已被取代") : QStringLiteral("未批准")));
    // Done last because the total is known only now; a single page carries no number.
    if (pages.size() > 1)
        for (size_t p = 0; p < pages.size(); ++p)
            pages[p].push_back(ReportOp::textAt(5200, kPageNumberY, kTablePt,
                                                QStringLiteral("第 %1 页，共 %2 页").arg(p + 1).arg(pages.size())));
    return pages;
}

bool printEvaluationSummary(const std::vector<std::vector<ReportOp>> &pages, const QString &pdfPath, QString *error)
{
    // A path given by the caller wins over RUTLAB_PRINT_PDF; with both empty the summary goes to
    // the default printer.
    const QString target = pdfPath.isEmpty() ? qEnvironmentVariable("RUTLAB_PRINT_PDF") : pdfPath;
    std::unique_ptr<QPrinter> printer;
    if (!target.isEmpty()) {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat); // the file is named when painted (paintReportPdf)
        printer->setResolution(600); // as the test report, so pen widths in dots look the same
    } else {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            if (error)
                *error = QStringLiteral("没有可用的打印机，评定报告未打印。");
            return false;
        }
        printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    // The layout's coordinates assume A4 upright, so both settings are made before painting, for
    // PDF and printer alike.
    printer->setPageSize(QPageSize(QPageSize::A4));
    printer->setPageOrientation(QPageLayout::Portrait);
    printer->setDocName(QStringLiteral("沥青混合料车辙试验动稳定度评定"));
    if (!target.isEmpty()) {
        QString why;
        if (!paintReportPdf(*printer, pages, target, &why)) {
            if (error)
                *error = pdfFailure(target, why);
            return false;
        }
        return true;
    }
    if (!paintReportPages(*printer, pages)) {
        if (error)
            *error = QStringLiteral("打印机无法打印，评定报告未打印。请检查打印机后重新打印。");
        return false;
    }
    return true;
}
