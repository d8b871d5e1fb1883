// CSV for spreadsheet programs: byte-order mark, names with units, one line per row, fields that survive
// commas, quotes and formula-looking texts, and a clear message where the file cannot be written.
#include "export/csv_export.h"
#include "archive/archive_files.h"

#include <QTemporaryDir>
#include <QtTest>

class TestCsvExport : public QObject {
    Q_OBJECT
private slots:
    void textFields_data();
    void textFields();
    void archiveRows();
    void testSamples();
    void unwritablePlaceGivesMessage();
    void archiveFileIsWrittenAsFormatted();
};

void TestCsvExport::textFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << QStringLiteral("某高速公路") << QStringLiteral("某高速公路");
    QTest::newRow("comma") << QStringLiteral("高速公路, 一标段") << QStringLiteral("\"高速公路, 一标段\"");
    QTest::newRow("quote") << QStringLiteral("12\" 试件") << QStringLiteral("\"12\"\" 试件\"");
    QTest::newRow("line break") << QStringLiteral("a\nb") << QStringLiteral("\"a\nb\"");
    QTest::newRow("formula") << QStringLiteral("=HYPERLINK(\"x\")") << QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\"");
    QTest::newRow("plus") << QStringLiteral("+1") << QStringLiteral("'+1");
    QTest::newRow("at") << QStringLiteral("@SUM") << QStringLiteral("'@SUM");
    QTest::newRow("empty") << QString() << QString();
}

void TestCsvExport::textFields()
{
    QFETCH(QString, text);
    QTEST(csv::textField(text), "field");
}

void TestCsvExport::archiveRows()
{
    SpecimenRow r;
    r.id = 7;
    r.testDate = QStringLiteral("2024-05-06");
    r.project = QStringLiteral("高速公路, 一标段");
    r.testNumber = QStringLiteral("T-1");
    r.specimenNumber = QStringLiteral("A-01");
    r.channel = 2;
    r.temperature = 60;
    r.workingMinutes = 60;
    r.d1 = double(1.234f);
    r.d2 = double(3.134f);
    r.reportedDs = double(265.263f);
    r.finalDepth = double(3.384f);
    r.c2 = double(0.8f);
    r.path = QStringLiteral("/lab/a.txt");
    r.specimenData.mixtureType = QStringLiteral("SMA-13");
    r.specimenData.requiredDs = 3000;
    r.host = QStringLiteral("lab-pc-3");
    SpecimenRow flat = r;
    flat.specimenData = {}; // nothing known: empty cells
    flat.id = 8;
    flat.reportedDs.reset();
    // An older version of an overwritten file, of a test under 15 minutes: both said in their own columns.
    flat.superseded = true;
    flat.workingMinutes = 10;
    const QByteArray bytes = formatArchiveCsv({r, flat});
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 4); // header, two rows, nothing after the last line end
    QCOMPARE(lines[0], QStringLiteral("编号,试验日期,项目,试验编号,试件编号,位移通道,试验温度(℃),试验时间(min),d1(mm),d2(mm),"
                                      "动稳定度(次/mm),终点车辙深度(mm),C2,试验文件,混合料类型,动稳定度要求(次/mm),计算机,版本,备注,有效性,有效性说明"));
    const QString file = QDir::toNativeSeparators(r.path); // the file column as the system writes paths
    QCOMPARE(lines[1], QStringLiteral("7,2024-05-06,\"高速公路, 一标段\",T-1,A-01,2,60,60,1.234,3.134,265.263,3.384,0.8,%1,SMA-13,3000,lab-pc-3,当前版本,,未核对,").arg(file));
    QCOMPARE(lines[2], QStringLiteral("8,2024-05-06,\"高速公路, 一标段\",T-1,A-01,2,60,10,1.234,3.134,无法计算,3.384,0.8,%1,,,lab-pc-3,"
                                      "旧版本,非标准动稳定度（工作时间不足15分钟）,未核对,").arg(file));
    QCOMPARE(lines[3], QString());
}

void TestCsvExport::testSamples()
{
    fixture::Specimen s;
    s.rows = 4;
    RutRecord record = fixture::record(s);
    record.samples[4] = {9, 9, 9, 9, 9, 9}; // beyond the test: not written
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("test.csv"));
    QString error;
    QVERIFY2(exportTestCsv(record, file, &error), qPrintable(error));
    const QByteArray bytes = fixture::readAll(file);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("序号,时间(s),位移量1(mm),位移量2(mm),温度1(℃),温度2(℃)"));
    QCOMPARE(lines[1], QStringLiteral("0,0,0,0,60,59.5"));
    QCOMPARE(lines[4], QStringLiteral("3,3600,2.45,2.55,60,59.5")); // the fixture spreads its rows over the 60 minutes
}

void TestCsvExport::unwritablePlaceGivesMessage()
{
    QTemporaryDir dir;
    QString error;
    QVERIFY(!exportTestCsv(fixture::record(fixture::Specimen{}), dir.filePath(QStringLiteral("no/such/folder/x.csv")), &error));
    QVERIFY2(error.contains(QStringLiteral("无法写入文件")), qPrintable(error));
}

// The archive's export goes to its file line by line, over several of the writer's chunks: the file holds
// exactly the formatted bytes, it replaces an older file whole, and nothing of the writing is left beside it.
void TestCsvExport::archiveFileIsWrittenAsFormatted()
{
    std::vector<SpecimenRow> rows(30000);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].id = qint64(i + 1);
        rows[i].project = QStringLiteral("第%1合同段，上面层").arg(i % 7);
        rows[i].specimenNumber = QStringLiteral("A-%1").arg(i);
        rows[i].reportedDs = 900.0 + double(i);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write(QByteArray(5 << 20, 'x')) == 5 << 20);
    old.close();
    QString error;
    QVERIFY2(exportArchiveCsv(rows, path, &error), qPrintable(error));
    const QByteArray expected = formatArchiveCsv(rows);
    QVERIFY(expected.size() > 2 << 20); // more than one of the writer's chunks
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll() == expected);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("archive.csv")});
}

QTEST_APPLESS_MAIN(TestCsvExport)
#include "tst_csv_export.moc"
