// Printing through the PDF route that stands in for the default printer: the pages carry the report's
// Chinese texts at their places and sizes, the curves in their colours, and failures reach the operator.
#include "core/paths.h"
#include "report/report_printer.h"

#include <QFile>
#include <QImage>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a 60-minute record whose numbers agree: (60-45)*42/(1.934-1.234) = 630/0.7 = 900 for
// channel 1. Channel 2 has the same 0.7 mm growth but a stored stability of 0, so a page that
// recomputed the figure from the depths instead of using the stored result would be caught.
RutRecord finishedTest()
{
    RutRecord r;
    r.testMinutes = 60;
    r.testTemperature = 60;
    r.chartSpanMinutes = 60;
    r.coefC2 = 0.8f;
    r.disp1AtT1 = 1.234f;
    r.disp1AtT2 = 1.934f;
    r.dynStability1 = 900;
    r.disp2AtT1 = 2.5f;
    r.disp2AtT2 = 3.2f;
    r.dynStability2 = 0; // channel 2 gave no result
    r.lastSampleIndex = 1800;
    // Column 5 is the row's time in seconds. Only the last row gets one here, 3600 s, which
    // matches the 60-minute span.
    r.samples[1800][5] = 3600;
    for (int i = 0; i <= 1800; ++i) {
        r.disp1Series[size_t(i)] = 8.0f * float(i) / 1800.0f;
        r.disp2Series[size_t(i)] = 12.0f * float(i) / 1800.0f;
    }
    // A date that cannot be today's, so a test can tell whether printing replaced it or kept it.
    r.testDate = QStringLiteral("1999/9/9");
    // Order matters: eight captions, then their eight values in the same order, then specimen size
    // and contact pressure. Caption 0 and value 8 together give 工程名称:京沪高速 on the page.
    r.header.texts = {QStringLiteral("工程名称"), QStringLiteral("试验编号"), QStringLiteral("试件编号"), QStringLiteral("主管意见"),
                      QStringLiteral("监理意见"), QStringLiteral("试验员"), QStringLiteral("复核"), QStringLiteral("审核"),
                      QStringLiteral("京沪高速"), QStringLiteral("T-17"), QStringLiteral("A-1"), QStringLiteral("同意"),
                      QStringLiteral("同意。"), QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("王五"),
                      QStringLiteral("300*300*50"), QStringLiteral("0.9MPa")};
    return r;
}

// Searches the PATH and returns an empty string when the program is absent; the tests that need
// poppler skip on that.
QString tool(const char *name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

QByteArray run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // A program that fails to start, takes over 60 s or exits non-zero yields empty output, so the
    // caller's text checks fail instead of hanging.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// pdftotext may put spaces, line breaks and form feeds between pieces of one text, so pages are
// compared without them. Expected strings must be free of blanks too.
QString withoutBlanks(QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s"))); }

// Edges in points, with y growing downwards from the top of the page.
struct Word { double xMin, yMin, xMax, yMax; };

// Word boxes (points) of page 1 as pdftotext -bbox reports them, by text.
QMultiHash<QString, Word> words(const QString &pdf)
{
    // A multi-hash, because one text can occur several times on a page; value() then returns the
    // box inserted last.
    QMultiHash<QString, Word> out;
    const QString html = QString::fromUtf8(run(tool("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
    static const QRegularExpression re(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.insert(m.captured(5), {m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(), m.captured(4).toDouble()});
    }
    return out;
}

// Pixels of the rendered page where the given primary (red or green) clearly dominates; thin lines are
// antialiased into lighter shades, so dominance rather than the exact colour.
int colouredPixels(const QString &pdf, const QString &pngStem, int channel)
{
    // -singlefile makes the output exactly pngStem.png, without a page number, so the name can be
    // built below and a later call with the same stem overwrites it.
    run(tool("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, pngStem});
    const QImage image(pngStem + QStringLiteral(".png"));
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int main = channel == 0 ? qRed(p) : qGreen(p);
            const int other = std::max(channel == 0 ? qGreen(p) : qRed(p), qBlue(p));
            // Pure red scores 255 and red blended half with white (255,128,128) still 127, while
            // black, grey and white score 0.
            if (main - other > 60)
                ++count;
        }
    return count;
}

} // namespace

class TestReportPrinter : public QObject {
    Q_OBJECT
private slots:
    void init();
    void pagesCarryTheReportTexts();
    void textsSitAtTheirTwips();
    void curvesInChannelColours();
    void openedTestWithoutChannelTwoPrintsOnePage();
    void noPrinterIsReported();
    void unwritableOutputIsReported();
    void secondPagePath_data();
    void secondPagePath();

private:
    // One directory serves all test functions, so files left by one are visible to the next unless
    // init() removes them.
    QTemporaryDir m_dir;
    QString pdf() const { return m_dir.filePath(QStringLiteral("report.pdf")); }
    QString pdf2() const { return m_dir.filePath(QStringLiteral("report-2.pdf")); }
    // The variable has to be set before printReport, which takes its output path from it. A
    // failing QVERIFY in here returns from this helper only: the test is marked failed, but its
    // caller runs on.
    void printBothPages(RutRecord &r)
    {
        qputenv("RUTLAB_PRINT_PDF", pdf().toLocal8Bit());
        QString error;
        QVERIFY2(printReport(r, true, &error), qPrintable(error));
        QVERIFY(QFile::exists(pdf()));
        QVERIFY(QFile::exists(pdf2()));
    }
};

// Runs before every test function and data row. A leftover second page would break the one-page
// test, and a leftover variable would keep noPrinterIsReported from reaching the printer lookup.
void TestReportPrinter::init()
{
    QFile::remove(pdf());
    QFile::remove(pdf2());
    qunsetenv("RUTLAB_PRINT_PDF");
}

void TestReportPrinter::pagesCarryTheReportTexts()
{
    if (tool("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    RutRecord r = finishedTest();
    printBothPages(r);
    QCOMPARE(r.testDate, paths::today()); // a live test is dated by its print

    const QString one = withoutBlanks(QString::fromUtf8(run(tool("pdftotext"), {pdf(), QStringLiteral("-")})));
    const QString two = withoutBlanks(QString::fromUtf8(run(tool("pdftotext"), {pdf2(), QStringLiteral("-")})));
    // Texts both pages share. t1 is 15 minutes before the 60-minute end, and the coefficient 0.8
    // is expected without its leading zero.
    const QStringList common = {QStringLiteral("沥青混合料车辙试验报告"), QStringLiteral("工程名称:京沪高速"),
                                QStringLiteral("试验温度:60℃"), QStringLiteral("试件尺寸:300*300*50"),
                                QStringLiteral("试轮行走距离:230±10mm"), QStringLiteral("试轮行走速度:42±1次/min"),
                                QStringLiteral("试验日期:") + withoutBlanks(paths::today()), QStringLiteral("车辙试验变形曲线"),
                                QStringLiteral("60min"), QStringLiteral("25mm"), QStringLiteral("t1=45min"),
                                QStringLiteral("C2=.8"), QStringLiteral("沥青混合料试件的动稳定度为:"), QStringLiteral("审核:王五")};
    for (const QString &t : common) {
        QVERIFY2(one.contains(t), qPrintable("page 1 lacks " + t));
        QVERIFY2(two.contains(t), qPrintable("page 2 lacks " + t));
    }
    // The printed result is the stored stability times the coefficient: 900 * 0.8 = 720.
    for (const QString &t : {QStringLiteral("试轮接触压强:0.9MPa"), QStringLiteral("d1=1.234mm"), QStringLiteral("DS=(t2-t1)*42/(d2-d1)*C1*C2=720")})
        QVERIFY2(one.contains(t), qPrintable("page 1 lacks " + t));
    // The header's 0.9MPa is expected on page 1 only; page 2 must show 0.7MPa. A stored stability
    // of 0 prints as 无法计算, not as a number.
    for (const QString &t : {QStringLiteral("试轮接触压强:0.7MPa"), QStringLiteral("d1=2.5mm"), QStringLiteral("DS=(t2-t1)*42/(d2-d1)*C1*C2=无法计算")})
        QVERIFY2(two.contains(t), qPrintable("page 2 lacks " + t));
}

void TestReportPrinter::textsSitAtTheirTwips()
{
    if (tool("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    RutRecord r = finishedTest();
    printBothPages(r);
    const auto w = words(pdf());
    // value() returns an all-zero box for a missing word, which would show up below as a
    // misleading placement error, so presence is checked first.
    QVERIFY2(w.contains(QStringLiteral("车辙试验变形曲线")) && w.contains(QStringLiteral("d1=")) && w.contains(QStringLiteral("d2"))
                 && w.contains(QStringLiteral("沥青混合料车辙试验报告")),
             "words missing");
    const Word curveTitle = w.value(QStringLiteral("车辙试验变形曲线"));
    const Word d1 = w.value(QStringLiteral("d1="));
    const Word d2 = w.value(QStringLiteral("d2"));
    const Word title = w.value(QStringLiteral("沥青混合料车辙试验报告"));
    // 20 twips per point: offsets between texts as in the layout, whatever the printable area's margins.
    QVERIFY2(std::abs((d1.yMin - curveTitle.yMin) - (11500 - 4800) / 20.0) < 3, "vertical placement");
    // 5000 twips are 250 pt here, and the 2500 of the next check are 125 pt. Differences between
    // two words cancel the page margins.
    QVERIFY2(std::abs((d2.xMin - d1.xMin) - (7000 - 2000) / 20.0) < 3, "horizontal placement");
    QVERIFY2(std::abs((curveTitle.xMin - d1.xMin) - (4500 - 2000) / 20.0) < 3, "horizontal placement");
    // Eleven characters of 20 pt are 220 pt wide; a font scaled by 1200/1440 would be about 183 pt.
    QVERIFY2(std::abs((title.xMax - title.xMin) - 220) < 8, qPrintable(QString::number(title.xMax - title.xMin)));
    // Scaled by 1200/1440 this text would be about 73 pt wide, well outside the tolerance of 5.
    const double bodyWidth = curveTitle.xMax - curveTitle.xMin; // eight characters of 11 pt
    QVERIFY2(std::abs(bodyWidth - 88) < 5, qPrintable(QString::number(bodyWidth)));
}

void TestReportPrinter::curvesInChannelColours()
{
    if (tool("pdftoppm").isEmpty())
        QSKIP("pdftoppm (poppler-utils) is not installed");
    RutRecord r = finishedTest();
    printBothPages(r);
    const QString png = m_dir.filePath(QStringLiteral("page"));
    // The values double as the channel argument of colouredPixels: 0 picks red, anything else
    // green.
    enum { Red, Green };
    // A page that could not be rendered counts 0 pixels of either colour, so the check for the
    // curve's own colour comes first; the zero check alone would pass on an empty image.
    QVERIFY(colouredPixels(pdf(), png, Red) > 100);
    QCOMPARE(colouredPixels(pdf(), png, Green), 0);
    QVERIFY(colouredPixels(pdf2(), png, Green) > 100);
    QCOMPARE(colouredPixels(pdf2(), png, Red), 0);
}

void TestReportPrinter::openedTestWithoutChannelTwoPrintsOnePage()
{
    RutRecord r = finishedTest();
    r.fileLoaded = RutRecord::kYes;
    // The call below passes the same true as printBothPages, so it is the file's lack of a second
    // displacement that must suppress page 2.
    r.fileHasDisp2 = 0;
    qputenv("RUTLAB_PRINT_PDF", pdf().toLocal8Bit());
    QString error;
    QVERIFY2(printReport(r, true, &error), qPrintable(error));
    QVERIFY(QFile::exists(pdf()));
    QVERIFY(!QFile::exists(pdf2()));
    QCOMPARE(r.testDate, QStringLiteral("1999/9/9")); // an opened test keeps its own date
}

void TestReportPrinter::noPrinterIsReported()
{
    // Without the PDF variable, printReport would send a real job to a default printer, so the
    // test runs only where there is none.
    if (!QPrinterInfo::defaultPrinter().isNull())
        QSKIP("this machine has a default printer");
    RutRecord r = finishedTest();
    // A copy to compare with: a failed print must leave results, curve and header as they were.
    const RutRecord before = r;
    QString error;
    QVERIFY(!printReport(r, true, &error));
    QCOMPARE(error, QStringLiteral("没有可用的打印机，报告未打印。"));
    QCOMPARE(r.dynStability1, before.dynStability1);
    QCOMPARE(r.disp1Series, before.disp1Series);
    QCOMPARE(r.header, before.header);
}

void TestReportPrinter::unwritableOutputIsReported()
{
    // The folder "missing" is never created, so the output file cannot be opened.
    qputenv("RUTLAB_PRINT_PDF", m_dir.filePath(QStringLiteral("missing/report.pdf")).toLocal8Bit());
    RutRecord r = finishedTest();
    QString error;
    QVERIFY(!printReport(r, false, &error));
    QVERIFY2(error.contains(QStringLiteral("报告未打印")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("找不到文件或文件夹")), qPrintable(error)); // the reason, in Chinese
}

// Only a final .pdf is cut off, in either case, before -2.pdf is appended; other dots stay part of
// the name. The paths are plain strings, and no file is needed.
void TestReportPrinter::secondPagePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("second");
    QTest::newRow("pdf") << QStringLiteral("/tmp/out/report.pdf") << QStringLiteral("/tmp/out/report-2.pdf");
    QTest::newRow("upper case") << QStringLiteral("/tmp/R.PDF") << QStringLiteral("/tmp/R-2.pdf");
    QTest::newRow("no suffix") << QStringLiteral("/tmp/report") << QStringLiteral("/tmp/report-2.pdf");
    QTest::newRow("dots in name") << QStringLiteral("/tmp/a.b.pdf") << QStringLiteral("/tmp/a.b-2.pdf");
}

void TestReportPrinter::secondPagePath()
{
    QFETCH(QString, path);
    QFETCH(QString, second);
    QCOMPARE(secondPagePdfPath(path), second);
}

QTEST_MAIN(TestReportPrinter)
#include "tst_report_printer.moc"
