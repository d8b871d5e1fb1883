// The evaluation summary as printed, read back from the PDF with poppler: however many specimens and
// projects, every text stays on its page, no two texts overprint, and every row and name is there whole.
#include "support/pdf_text.h"
#include "lab/evaluation.h"
#include "lab/chart_drawing.h"
#include "export/evaluation_report.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Sends made-up specimen rows through evaluation, layout and printing into a PDF in a temporary
// folder, then judges the file by what poppler's tools read from it. lab() builds the rows in
// fixed cycles of three and five, and the expected texts follow the same cycles, so the two have
// to change together. pdfWords() gives the boxes for checks of place and overlap,
// testui::pdfText() the wording, and pdftoppm a picture in which curves are found by colour. The
// cases come from the functions ending in _data.
class TestEvaluationReport : public QObject {
    Q_OBJECT
private slots:
    void anyNumberOfRowsAndProjects_data();
    void anyNumberOfRowsAndProjects();
    void curvesChartOnThePage_data();
    void curvesChartOnThePage();
    void reviewStateOnEveryPage_data();
    void reviewStateOnEveryPage();
};

namespace {

// The box is in PDF points from the page's top left corner, y growing downwards; the check against
// the page size and the scaling to pixels rely on that.
struct Word {
    QRectF box;
    QString text;
};

struct Page {
    QSizeF size;
    std::vector<Word> words;
};

// Every word of every page with its box, as pdftotext -bbox gives them.
std::vector<Page> pdfWords(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // A program that does not start, takes over 30 seconds or ends with an error gives an empty
    // list, which the callers' check for an empty list turns into a failed test.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    std::vector<Page> pages;
    // One pattern for both tags keeps the matches in the order of the output. Groups 1 and 2 are
    // filled for a page, groups 3 to 7 for a word: its four edges and its text.
    static const QRegularExpression item(
        QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">|<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
                       "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = item.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A filled group 1 marks a page tag. The words after it belong to that page until the next
        // tag, hence pages.back(); a word ahead of the first page is dropped.
        if (!m.captured(1).isEmpty()) {
            pages.push_back({QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()), {}});
        } else if (!pages.empty()) {
            const QPointF topLeft(m.captured(3).toDouble(), m.captured(4).toDouble());
            const QPointF bottomRight(m.captured(5).toDouble(), m.captured(6).toDouble());
            pages.back().words.push_back({QRectF(topLeft, bottomRight), m.captured(7)});
        }
    }
    return pages;
}

// Projects with long names, each with specimens of two test numbers; values consistent with d1 and d2.
std::vector<SpecimenRow> lab(int projects, int specimens)
{
    std::vector<SpecimenRow> rows;
    for (int i = 0; i < specimens; ++i) {
        SpecimenRow r;
        r.id = i + 1;
        r.project = QStringLiteral("第%1合同段上面层AC-13C改性沥青混合料").arg(i % projects + 1);
        // Twice as many test numbers as projects, both counted off i, give each project two tests.
        // With two projects, project 1 gets T-1 and T-3, project 2 gets T-2 and T-4.
        r.testNumber = QStringLiteral("T-%1").arg(i % (2 * projects) + 1);
        r.specimenNumber = QStringLiteral("S-%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        r.testDate = QStringLiteral("2025-09-28");
        r.specimenSize = QStringLiteral("300×300×50mm");
        r.channel = 1;
        r.temperature = 60;
        r.workingMinutes = 60;
        r.d1 = 1.5;
        r.d2 = 2.2;
        // (60-45)*42/(2.2-1.5) is 900, the DS of the first row. The others count up from it, so no
        // two rows share a DS and a specimen's line can be found by it.
        r.storedDs = 900 + i;
        r.reportedDs = 900 + i;
        r.finalDepth = 2.45;
        // Every third test questionable, with findings that take more than a line of the page.
        r.validity = i % 3 == 2 ? QStringLiteral("questionable") : QStringLiteral("valid");
        // The cycle of three goes before the cycle of five: number 15 (i = 14) is in both and
        // keeps its findings, while numbers 5 and 10 get no reasons at all.
        r.validityReasons = i % 3 == 2 ? QStringLiteral("试验温度超出 ±0.5 ℃ 共 95 s，超出 ±1 ℃ 共 0 s（最大偏差 0.8 ℃）；"
                                                        "样本间断 2 处，最长 13 s；未核对位移传感器标定范围")
                                       : i % 5 == 4 ? QString() // judged against the sensor's span
                                                    : QStringLiteral("未核对位移传感器标定范围");
        // Every fifth test ran after its sensor's calibration expired.
        calibration::AtTest at;
        at.state = i % 5 == 4 ? calibration::State::Expired : calibration::State::InForce;
        at.certificate = QStringLiteral("JZ-1");
        at.validUntil = QDate(2025, 9, 1);
        r.calibration = calibration::snapshotText({at});
        rows.push_back(r);
    }
    return rows;
}

} // namespace

// Three specimens is the one case below five, where single sentences have to cover all specimens;
// a hundred brings specimen numbers of three digits.
void TestEvaluationReport::anyNumberOfRowsAndProjects_data()
{
    QTest::addColumn<int>("projects");
    QTest::addColumn<int>("specimens");
    QTest::addColumn<bool>("withHeader");
    QTest::newRow("one project, three specimens") << 1 << 3 << true;
    QTest::newRow("five projects") << 5 << 10 << true;
    QTest::newRow("forty specimens") << 1 << 40 << true;
    QTest::newRow("five projects, forty specimens") << 5 << 40 << true;
    QTest::newRow("five projects, forty specimens, no header") << 5 << 40 << false;
    QTest::newRow("a hundred specimens") << 2 << 100 << true;
}

// The boxes show where each word stands, the text what it says. The text is searched by page, by
// line for the table rows, and with all blanks removed for sentences that may wrap.
void TestEvaluationReport::anyNumberOfRowsAndProjects()
{
    QFETCH(int, projects);
    QFETCH(int, specimens);
    QFETCH(bool, withHeader);
    const std::vector<SpecimenRow> rows = lab(projects, specimens);
    const evaluation::Evaluation result = evaluation::evaluate(evaluation::specimensOf(rows));
    ReportHeader header;
    // Only the fourth label gets a value, so that 试验人:张三 can be counted at the end: once with the
    // header, not at all without it.
    if (withHeader) {
        header.headerLabel(1) = QStringLiteral("工程名称");
        header.headerLabel(2) = QStringLiteral("试验编号");
        header.headerLabel(3) = QStringLiteral("试件编号");
        header.headerLabel(4) = QStringLiteral("试验人");
        header.headerValue(4) = QStringLiteral("张三");
    }
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("summary.pdf"));
    QString error;
    QVERIFY2(printEvaluationSummary(layoutEvaluationSummary(rows, result, header, QStringLiteral("2025-10-01")), pdf,
                                    &error),
             qPrintable(error));

    const std::vector<Page> pages = pdfWords(pdf);
    QVERIFY(!pages.empty());
    for (size_t p = 0; p < pages.size(); ++p) {
        const Page &page = pages[p];
        for (size_t i = 0; i < page.words.size(); ++i) {
            const Word &w = page.words[i];
            QVERIFY2(QRectF(QPointF(0, 0), page.size).contains(w.box),
                     qPrintable(QStringLiteral("page %1: %2 off the page").arg(p + 1).arg(w.text)));
            for (size_t j = i + 1; j < page.words.size(); ++j) {
                // Boxes that do not meet give an empty rectangle, which passes. For a word 10
                // points high a shared height below 3 is let through, and so is a shared width
                // under half a point, as between neighbours on one line.
                const QRectF overlap = w.box.intersected(page.words[j].box);
                // Boxes of neighbouring lines may touch; overprinted ones share much of their height.
                QVERIFY2(overlap.height() < 0.3 * w.box.height() || overlap.width() < 0.5,
                         qPrintable(QStringLiteral("page %1: \"%2\" overprints \"%3\"").arg(p + 1).arg(w.text, page.words[j].text)));
            }
        }
    }

    const QString text = testui::pdfText(pdf);
    const QStringList pageTexts = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    // Both readings have to agree on the number of pages, because the check below takes the total
    // from the boxes and the page's own text from this list.
    QCOMPARE(pageTexts.size(), int(pages.size()));
    if (pages.size() > 1)
        for (int p = 0; p < pageTexts.size(); ++p)
            QVERIFY2(pageTexts[p].contains(QStringLiteral("第 %1 页，共 %2 页").arg(p + 1).arg(pages.size())),
                     qPrintable(pageTexts[p]));
    // Every project named whole, every specimen on a row of its own, once.
    for (int i = 1; i <= projects; ++i)
        QVERIFY2(text.contains(QStringLiteral("第%1合同段上面层AC-13C改性沥青混合料").arg(i)), qPrintable(text));
    for (const SpecimenRow &r : rows) {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        // The specimen number has to be a whole token, so S-10 is not found in S-100, and the DS
        // has to stand between blanks: i = 9 needs S-10 and 909 on one line. Zero means a lost or
        // broken row, two a repeated one.
        int found = 0;
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (line.split(blanks, Qt::SkipEmptyParts).contains(r.specimenNumber)
                && line.contains(QStringLiteral(" %1 ").arg(numberText(*r.reportedDs))))
                ++found;
        QVERIFY2(found == 1, qPrintable(QStringLiteral("%1 on %2 lines").arg(r.specimenNumber).arg(found)));
    }
    // Each specimen's validity by its number, once; what was not checked said once, for all or by number.
    const QString flat = QString(text).remove(QRegularExpression(QStringLiteral("\\s+")));
    // The report numbers specimens from 1, lab() from 0: n % 3 == 0 here is i % 3 == 2 there, so
    // number 3 is the first questionable one.
    for (int n = 1; n <= specimens; ++n) {
        // Not part of a longer number; a page may end before it.
        const QRegularExpression judged(QStringLiteral("(?<![0-9])%1%2").arg(n).arg(n % 3 == 0 ? "有疑问（试验温度超出" : "有效"));
        QVERIFY2(flat.count(judged) == 1, qPrintable(QStringLiteral("validity of %1").arg(n)));
    }
    // Each specimen's displacement calibration by its number; once for all when they are the same.
    if (specimens < 5) {
        // lab() gives the first expired calibration to number 5, so with fewer specimens the state
        // is the same for all and one sentence has to cover them.
        QCOMPARE(flat.count(QStringLiteral("位移传感器标定:均在有效期内（证书JZ-1，有效期至2025-09-01）")), 1);
    } else {
        for (int n = 1; n <= specimens; ++n) {
            const QRegularExpression said(QStringLiteral("(?<![0-9])%1%2（证书JZ-1").arg(n).arg(n % 5 == 0 ? "标定已过期" : "在有效期内"));
            QVERIFY2(flat.count(said) == 1, qPrintable(QStringLiteral("calibration of %1").arg(n)));
        }
    }
    // Below five specimens every row carries this reason. From there on number 5 is left out of
    // the list, and the separator after 6 shows that it goes on: with ten specimens 7, 8 and 9
    // follow.
    if (specimens < 5)
        QCOMPARE(flat.count(QStringLiteral("均未核对位移传感器标定范围")), 1);
    else
        QVERIFY2(flat.count(QStringLiteral("未核对位移传感器标定范围:1、2、3、4、6、")) == 1, qPrintable(flat));
    // The figures follow the whole table, on the last page.
    QVERIFY(pageTexts.last().contains(QStringLiteral("评定结果:") + evaluation::verdictText(result)));
    QVERIFY(pageTexts.last().contains(QStringLiteral("评定日期:2025-10-01")));
    // Counted over the whole text, not by page: the header is printed once, however many pages the
    // table takes.
    QCOMPARE(text.count(QStringLiteral("试验人:张三")), withHeader ? 1 : 0);
}

void TestEvaluationReport::curvesChartOnThePage_data()
{
    QTest::addColumn<int>("specimens");
    QTest::addColumn<int>("chartPage"); // 0: the last page
    QTest::newRow("three: below the figures on page 1") << 3 << 1;
    QTest::newRow("forty: a page of its own after the table") << 40 << 0;
}

// Text and picture are checked apart: the wording shows that titles, marks and legend are there,
// the rendered page that the curves are really drawn, and inside the frame.
void TestEvaluationReport::curvesChartOnThePage()
{
    QFETCH(int, specimens);
    QFETCH(int, chartPage);
    std::vector<SpecimenRow> rows = lab(1, specimens);
    for (SpecimenRow &r : rows) // as most evaluations are: every test valid, on one line
        r.validity = QStringLiteral("valid");
    curves::ChartData chart;
    // The points are minutes and depth, steeper with each i: at 60 minutes curve 0 is at 1.8 and
    // curve 1 at 2.7. The curves part after the origin, so one does not hide another's colour.
    for (int i = 0; i < specimens; ++i)
        chart.curves.push_back({rows[size_t(i)].id, QStringLiteral("T-%1 S-%2 通道1").arg(i + 1).arg(i + 1, 2, 10, QLatin1Char('0')),
                                {{0, 0}, {20, 1.0 + 0.6 * i}, {45, 1.6 + 0.8 * i}, {60, 1.8 + 0.9 * i}}, {}});
    // The last specimen stands for one whose file is gone: no points, but a note, which the legend
    // has to print in place of a curve.
    chart.curves.back().points.clear();
    chart.curves.back().note = QStringLiteral("试验文件已不存在");
    chart.t1Minutes = 45;
    chart.t2Minutes = 60;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("summary.pdf"));
    QString error;
    QVERIFY2(printEvaluationSummary(layoutEvaluationSummary(rows, evaluation::evaluate(evaluation::specimensOf(rows)),
                                                            ReportHeader{}, QStringLiteral("2025-10-01"),
                                                            evaluation::RequirementVerdict{}, chart),
                                    pdf, &error),
             qPrintable(error));

    const std::vector<Page> pages = pdfWords(pdf);
    QVERIFY(!pages.empty());
    const int page = chartPage > 0 ? chartPage : int(pages.size());
    const QStringList pageTexts = testui::pdfText(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    // value() gives an empty string if there is no such page, so the next check fails with a
    // message instead of reading past the list. Page numbers count from 1, the list from 0.
    const QString text = pageTexts.value(page - 1);
    QVERIFY2(text.contains(QStringLiteral("各试件车辙深度—试验时间曲线")), qPrintable(text));
    for (const char *expected : {"车辙深度(mm)", "试验时间(min)", "t1=45min", "t2=60min", "T-1 S-01 通道1"})
        QVERIFY2(text.contains(QString::fromUtf8(expected)), qPrintable(QString::fromUtf8(expected) + QLatin1Char('\n') + text));
    // With forty curves the legend may be cut short, but then it has to say so; otherwise it has
    // to reach the last specimen.
    if (specimens == 3)
        QVERIFY2(text.contains(QStringLiteral("T-3 S-03 通道1（无曲线：试验文件已不存在）")), qPrintable(text));
    else
        QVERIFY2(text.contains(QStringLiteral("图例从略")) || text.contains(QStringLiteral("T-40 S-40 通道1")), qPrintable(text));
    // The figures stay before the chart.
    QVERIFY(testui::pdfText(pdf).indexOf(QStringLiteral("评定结果:")) < testui::pdfText(pdf).indexOf(QStringLiteral("各试件车辙深度")));

    // The picture: the page rendered as poppler shows it, each curve's colour inside the chart's frame
    // (between the y axis title and the x axis title), and none of it above the chart.
    QRectF area;
    for (const Word &w : pages[size_t(page - 1)].words) {
        if (w.text == QStringLiteral("车辙深度(mm)"))
            area.setTopLeft(w.box.topLeft());
        if (w.text == QStringLiteral("试验时间(min)"))
            area.setBottomRight(w.box.bottomRight());
    }
    // Holds only when the x axis title ends below and to the right of where the y axis title
    // begins, which the pixel counts below take for granted.
    QVERIFY(area.isValid());
    constexpr double dpi = 150;
    QProcess render;
    // With -singlefile pdftoppm adds no page number to the name, so the picture is page.ppm
    // whichever page was asked for.
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"), QString::number(page),
                                              QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), pdf,
                                              dir.filePath(QStringLiteral("page"))});
    QVERIFY(render.waitForFinished(60000) && render.exitCode() == 0);
    const QImage image(dir.filePath(QStringLiteral("page.ppm")));
    QVERIFY(!image.isNull());
    // Boxes are in points, 72 to the inch, pixels 150 to the inch: a word one inch down the page,
    // at 72, is at pixel 150.
    const double scale = dpi / 72.0;
    const QRect chartPx(QPoint(int(area.left() * scale), int(area.top() * scale)),
                        QPoint(int(area.right() * scale), int(area.bottom() * scale)));
    // Smoothed line edges are blends of the curve's colour and the paper, so each channel may be
    // off by up to 49.
    auto near = [](QRgb p, const QColor &c) {
        return std::abs(qRed(p) - c.red()) < 50 && std::abs(qGreen(p) - c.green()) < 50 && std::abs(qBlue(p) - c.blue()) < 50;
    };
    const int drawn = std::min(specimens - 1, 10); // the last specimen has no curve
    for (int i = 0; i < drawn; ++i) {
        const QColor colour = chart::curveColour(i);
        int inside = 0, above = 0;
        // Matches beside or below the frame count for neither side; only those above its top edge
        // are held against the chart.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (near(image.pixel(x, y), colour)) {
                    if (chartPx.contains(x, y))
                        ++inside;
                    else if (y < chartPx.top())
                        ++above;
                }
        QVERIFY2(inside >= 20, qPrintable(QStringLiteral("curve %1: %2 pixels in the chart").arg(i).arg(inside)));
        QCOMPARE(above, 0);
    }
}

QTEST_MAIN(TestEvaluationReport)
void TestEvaluationReport::reviewStateOnEveryPage_data()
{
    // The states are names that reviewStateNamed() reads, except superseded, which the test builds
    // itself. The lines are expected on the last page, where the figures stand.
    QTest::addColumn<int>("specimens");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("waiting for review, one page") << 3 << QStringLiteral("pending") << QStringList{QStringLiteral("评定状态:待复核")};
    QTest::newRow("reviewed, over pages") << 60 << QStringLiteral("reviewed")
                                          << QStringList{QStringLiteral("评定状态:已复核"), QStringLiteral("复核:li@lab-pc-4")};
    QTest::newRow("returned, over pages") << 60 << QStringLiteral("returned")
                                          << QStringList{QStringLiteral("评定状态:已退回"), QStringLiteral("原因:试件编号有误")};
    QTest::newRow("approved, over pages") << 60 << QStringLiteral("approved")
                                          << QStringList{QStringLiteral("评定状态:已批准"), QStringLiteral("复核:li@lab-pc-4"),
                                                         QStringLiteral("批准:zhao@lab-pc-5")};
    QTest::newRow("approved and superseded") << 3 << QStringLiteral("superseded")
                                             << QStringList{QStringLiteral("评定状态:已批准"),
                                                            QStringLiteral("本评定已被 PJ-2026-0009 取代")};
}

// Who saved, reviewed and approved it and when are printed with the figures; a page of a report that is not
// approved can not be taken for an approved result, wherever it is separated from the others.
void TestEvaluationReport::reviewStateOnEveryPage()
{
    QFETCH(int, specimens);
    QFETCH(QString, state);
    QFETCH(QStringList, lines);
    SavedEvaluation e;
    e.number = QStringLiteral("PJ-2026-0007");
    e.savedAt = QStringLiteral("2026-12-15T02:00:00Z");
    e.host = QStringLiteral("lab-pc-3");
    e.user = QStringLiteral("wang");
    e.specimens = lab(1, specimens);
    e.result = evaluation::evaluate(evaluation::specimensOf(e.specimens));
    // Superseded is not a state of its own: such an evaluation stays approved and gets its
    // successor's number below. The name is dereferenced unchecked, so a new case needs one that
    // reviewStateNamed() knows.
    e.state = state == QLatin1String("superseded") ? ReviewState::Approved : *reviewStateNamed(state);
    // An approved or superseded evaluation has been through review too, so it carries both steps.
    // The fields are time, PC and user in that order, while the report prints user@PC, here
    // li@lab-pc-4.
    if (state != QLatin1String("pending") && state != QLatin1String("returned"))
        e.reviewed = {QStringLiteral("2026-12-16T02:00:00Z"), QStringLiteral("lab-pc-4"), QStringLiteral("li"), {}};
    if (e.state == ReviewState::Approved)
        e.approved = {QStringLiteral("2026-12-17T02:00:00Z"), QStringLiteral("lab-pc-5"), QStringLiteral("zhao"), {}};
    if (e.state == ReviewState::Returned) {
        e.returned = {QStringLiteral("2026-12-16T02:00:00Z"), QStringLiteral("lab-pc-4"), QStringLiteral("li"), {}};
        e.returnedReason = QStringLiteral("试件编号有误");
    }
    if (state == QLatin1String("superseded"))
        e.supersededByNumber = QStringLiteral("PJ-2026-0009");
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("summary.pdf"));
    QString error;
    QVERIFY2(printEvaluationSummary(layoutEvaluationSummary(e.specimens, e.result, e.header, QStringLiteral("2026-12-15"),
                                                            QString(), {}, e.number, reviewMarks(e)),
                                    pdf, &error),
             qPrintable(error));
    const QStringList pages = testui::pdfText(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    // Makes sure that the cases named "over pages" really have more than one page, or the loop
    // below would prove nothing about the later ones.
    QVERIFY(specimens > 30 ? pages.size() > 1 : pages.size() == 1);
    const bool approved = e.state == ReviewState::Approved;
    const bool superseded = !e.supersededByNumber.isEmpty();
    for (int p = 0; p < pages.size(); ++p) {
        // Comparing with != asks for the mark on each page exactly when the evaluation is not
        // approved. A superseded one is approved, so it lacks 未批准 but has to show 已被取代.
        QVERIFY2(pages[p].contains(QStringLiteral("未批准")) != approved, qPrintable(QStringLiteral("page %1: %2").arg(p + 1).arg(pages[p])));
        QVERIFY2(pages[p].contains(QStringLiteral("已被取代")) == superseded, qPrintable(QStringLiteral("page %1: %2").arg(p + 1).arg(pages[p])));
    }
    const QString last = pages.last();
    QVERIFY2(last.contains(QStringLiteral("保存:wang@lab-pc-3")), qPrintable(last));
    for (const QString &line : lines)
        QVERIFY2(last.contains(line), qPrintable(line + QStringLiteral(" not in: ") + last));
    // The time a step was made, as the PC's clock reads it.
    if (e.approved.made())
        QVERIFY(last.contains(QDateTime::fromString(e.approved.at, Qt::ISODate).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
}

#include "tst_evaluation_report.moc"
