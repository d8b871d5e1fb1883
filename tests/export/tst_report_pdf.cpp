// The report's pages as PDF files: the same pages as 打印, page 2 beside page 1, and a clear message when
// the chosen place cannot be written.
#include "support/pdf_text.h"
#include "export/report_pdf.h"
#include "archive/archive_files.h"
#include "core/paths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Exports a record as report PDFs and reads their text back. pages() takes an opened file and live
// tests with channel 2 on or off, and checks the list of written files, their names and the
// printed results. unwritablePlace() checks that a failed export reports its reason and lists no
// file.
class TestReportPdf : public QObject {
    Q_OBJECT
private slots:
    void pages_data();
    void pages();
    void unwritablePlace();
};

namespace {

} // namespace

void TestReportPdf::pages_data()
{
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("disp2");
    QTest::addColumn<int>("files");
    QTest::newRow("opened file with channel 2") << true << true << 2;
    QTest::newRow("live test, channel 2 off") << false << false << 1;
    QTest::newRow("live test, channel 2 on") << false << true << 2;
}

void TestReportPdf::pages()
{
    QFETCH(bool, opened);
    QFETCH(bool, disp2);
    QFETCH(int, files);
    fixture::Specimen s;
    s.ds2 = 525;
    RutRecord record = fixture::record(s);
    // C2 scales the printed DS: 525 for channel 2 becomes 420 on page 2, and the 720 on page 1 is
    // 900 * 0.8.
    record.coefC2 = 0.8f;
    // These fields make the record count as read from a file; without them it is a live test,
    // whose report takes today's date.
    if (opened) {
        record.fileLoaded = RutRecord::kYes;
        record.fileHasDisp2 = 1;
        record.fileTestMinutes = 60;
        record.fileTestTemperature = 60;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    QStringList written;
    QString error;
    QVERIFY2(exportReportPdf(record, disp2, path, &written, &error), qPrintable(error));
    QCOMPARE(written.size(), files);
    // The chosen path is page 1; page 2 gets the same name with -2 before the extension, in the
    // same folder.
    QCOMPARE(written.front(), path);
    const QString page1 = testui::pdfText(path);
    QVERIFY2(page1.contains(QStringLiteral("沥青混合料车辙试验报告")), qPrintable(page1));
    QVERIFY(page1.contains(QStringLiteral("DS=(t2-t1)*42/(d2-d1)*C1*C2= 720")));
    QVERIFY(page1.contains(QStringLiteral("工程名称:某高速公路")));
    // A live test is dated as when it is printed; an opened one keeps its file's date.
    QVERIFY(page1.contains(QStringLiteral("试验日期:") + (opened ? s.date : paths::today())));
    if (files == 2) {
        QCOMPARE(written[1], dir.filePath(QStringLiteral("report-2.pdf")));
        QVERIFY(testui::pdfText(written[1]).contains(QStringLiteral("DS=(t2-t1)*42/(d2-d1)*C1*C2= 420")));
    } else {
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("report-2.pdf"))));
    }
}

void TestReportPdf::unwritablePlace()
{
    RutRecord record = fixture::record(fixture::Specimen{});
    QTemporaryDir dir;
    QStringList written;
    QString error;
    // The folders no/such do not exist and the export is not to create them, so opening the target
    // fails.
    QVERIFY(!exportReportPdf(record, false, dir.filePath(QStringLiteral("no/such/r.pdf")), &written, &error));
    QVERIFY2(error.contains(QStringLiteral("无法写入PDF文件")), qPrintable(error));
    QVERIFY(written.isEmpty());
}

QTEST_MAIN(TestReportPdf)
#include "tst_report_pdf.moc"
