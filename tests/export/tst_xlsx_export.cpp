// Excel files as a spreadsheet program reads them (the file read back by tests/support/xlsx-read): numbers
// as numbers, test dates as date cells with their serial, Chinese and formula-like texts as written, units in
// the header, the header frozen, and nothing written where the export fails.
#include "export/csv_export.h"
#include "lab/evaluation.h"
#include "export/xlsx_export.h"
#include "archive/archive_files.h"
#include "core/numbers.h"
#include "support/xlsx_read.h"

#include <QTemporaryDir>
#include <QtTest>

// Writes workbooks with the export functions and reads them back cell by cell through xlsxread,
// for the archive list, an evaluation and the samples of a test file. Cells are addressed by fixed
// references, so a column or row added to an export moves the expectations here. The last two
// tests cover refusals: samples whose file no longer has the recorded bytes, and targets or
// sources that cannot be used. All tests share one temporary folder, so a file written by one is
// still there for the next.
class TestXlsxExport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void archiveRows();
    void evaluation();
    void samples_data();
    void samples();
    void entrySamplesOnlyFromTheRecordedBytes_data();
    void entrySamplesOnlyFromTheRecordedBytes();
    void failuresKeepTheOldFile_data();
    void failuresKeepTheOldFile();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

namespace {

// A row with all the columns the exports write. Depths and C2 are widened from float, as values
// read from a test file are, so double(1.234f) is not quite 1.234. An empty ds stands for a DS
// that could not be worked out.
SpecimenRow row(qint64 id, const QString &date, std::optional<double> ds)
{
    SpecimenRow r;
    r.id = id;
    r.testDate = date;
    r.project = QStringLiteral("高速公路, 一标段");
    r.testNumber = QStringLiteral("=1+1"); // a text, never a formula
    r.specimenNumber = QStringLiteral("A-0%1").arg(id);
    r.channel = 2;
    r.temperature = 60;
    r.workingMinutes = 60;
    r.d1 = double(1.234f);
    r.d2 = double(3.134f);
    r.reportedDs = ds;
    r.finalDepth = double(3.384f);
    r.c2 = double(0.8f);
    r.path = QStringLiteral("/lab/试验数据/一个很长的文件夹名称/a.txt");
    return r;
}

} // namespace

// Qt Test runs this before each test and each data row, so a build without the library skips them
// all instead of failing.
void TestXlsxExport::init()
{
    if (!xlsx::isAvailable())
        QSKIP("built without libxlsxwriter");
}

// The first row holds ordinary values, the second the awkward ones: a date that cannot be read, no
// DS, control characters, a text that looks like an escape and one too long for a cell. Sheet row
// 2 is rows[0], row 3 is rows[1].
void TestXlsxExport::archiveRows()
{
    std::vector<SpecimenRow> rows = {row(7, QStringLiteral("2024-05-06"), double(265.263f)),
                                     row(8, QStringLiteral("2019年5月"), std::nullopt)};
    // Control characters (from a damaged header) have no place in the file's XML; the cell keeps them escaped.
    rows[1].specimenNumber = QStringLiteral("B\x01\x1b<&>\t2");
    rows[1].testNumber = QStringLiteral("_x0041_"); // the escape of "A" in that XML, unless escaped itself
    rows[1].project = QString(40000, QChar(0x957F)); // beyond what a cell holds: cut, the rest still written
    rows[0].specimenData.mixtureType = QStringLiteral("SMA-13");
    rows[0].specimenData.requiredDs = 3000;
    rows[0].host = QStringLiteral("lab-pc-3");
    rows[1].superseded = true;
    // Below the 15 minutes named in the note, so column S is filled for this row and stays empty
    // for the other, which ran 60.
    rows[1].workingMinutes = 10; // a DS that is not the standard one
    QString error;
    QVERIFY2(exportArchiveXlsx(rows, path("rows.xlsx"), &error), qPrintable(error));
    const std::vector<xlsxread::Sheet> sheets = xlsxread::read(path("rows.xlsx"));
    QCOMPARE(sheets.size(), size_t(1));
    const xlsxread::Sheet &s = sheets.front();
    QCOMPARE(s.name, QStringLiteral("试验记录"));
    QCOMPARE(s.frozenRows, 1);
    QCOMPARE(s.frozenCols, 0);
    QCOMPARE(s.rowCount(), 3);

    // The same columns, names and units as the CSV export.
    const QString csvHeader = QString::fromUtf8(formatArchiveCsv({}).mid(3)).trimmed();
    // mid(3) above takes off the three bytes of the UTF-8 byte order mark, which would otherwise
    // stick to the first title. A to U are 21 columns; the check of V1 shows that there is no
    // further one.
    QStringList header;
    for (char c = 'A'; c <= 'U'; ++c)
        header << s.cell(QStringLiteral("%1%2").arg(QLatin1Char(c)).arg(1)).text();
    QCOMPARE(header.join(QLatin1Char(',')), csvHeader);
    QVERIFY(s.cell(QStringLiteral("V1")).type.isEmpty());
    // The PC, the version and the note on a DS that is not the standard one.
    QCOMPARE(s.cell(QStringLiteral("Q1")).text(), QStringLiteral("计算机"));
    QCOMPARE(s.cell(QStringLiteral("Q2")).text(), QStringLiteral("lab-pc-3"));
    QCOMPARE(s.cell(QStringLiteral("R2")).text(), QStringLiteral("当前版本"));
    QCOMPARE(s.cell(QStringLiteral("R3")).text(), QStringLiteral("旧版本"));
    QVERIFY(s.cell(QStringLiteral("S2")).text().isEmpty());
    QCOMPARE(s.cell(QStringLiteral("S3")).text(), QStringLiteral("非标准动稳定度（工作时间不足15分钟）"));
    QCOMPARE(s.cell(QStringLiteral("O2")).text(), QStringLiteral("SMA-13"));
    QCOMPARE(s.cell(QStringLiteral("P2")).type, QStringLiteral("number"));
    QCOMPARE(s.cell(QStringLiteral("P2")).number(), 3000.0);

    QCOMPARE(s.cell(QStringLiteral("A2")).type, QStringLiteral("number"));
    QCOMPARE(s.cell(QStringLiteral("A2")).number(), 7.0);
    QCOMPARE(s.cell(QStringLiteral("B2")).type, QStringLiteral("date"));
    QCOMPARE(s.cell(QStringLiteral("B2")).number(), xlsxread::serial(QDate(2024, 5, 6)));
    // The plain number checks the helper as well: 2024-01-01 is serial 45292 and 6 May is 126 days
    // later.
    QCOMPARE(s.cell(QStringLiteral("B2")).number(), 45418.0);
    QCOMPARE(s.cell(QStringLiteral("B3")).type, QStringLiteral("text")); // no date this reads: as stored
    QCOMPARE(s.cell(QStringLiteral("B3")).text(), QStringLiteral("2019年5月"));
    QCOMPARE(s.cell(QStringLiteral("C2")).text(), QStringLiteral("高速公路, 一标段"));
    // An Excel cell holds at most 32767 characters, so of the 40000 the first 32767 have to be
    // there, with the other cells of the row still as they should be.
    QCOMPARE(s.cell(QStringLiteral("C3")).text(), QString(32767, QChar(0x957F)));
    QCOMPARE(s.cell(QStringLiteral("D2")).type, QStringLiteral("text"));
    QCOMPARE(s.cell(QStringLiteral("D2")).text(), QStringLiteral("=1+1"));
    // Each number as the window shows it (the float's shortest text), not the float's binary value.
    const QList<QPair<QString, double>> numbers = {{QStringLiteral("F2"), 2}, {QStringLiteral("G2"), 60}, {QStringLiteral("H2"), 60},
                                                   {QStringLiteral("I2"), 1.234}, {QStringLiteral("J2"), 3.134},
                                                   {QStringLiteral("K2"), 265.263}, {QStringLiteral("L2"), 3.384},
                                                   {QStringLiteral("M2"), 0.8}};
    // QCOMPARE allows doubles a relative difference of about 1e-12. 1.234 widened from float is
    // off by about 3e-8, so a cell holding the widened value would fail here.
    for (const auto &[ref, value] : numbers) {
        QCOMPARE(s.cell(ref).type, QStringLiteral("number"));
        QCOMPARE(s.cell(ref).number(), value);
    }
    // Compared with the strings that went in: the escaping inside the file has to come back as the
    // same characters, and _x0041_ must not turn into A.
    QCOMPARE(s.cell(QStringLiteral("E3")).text(), rows[1].specimenNumber);
    QCOMPARE(s.cell(QStringLiteral("D3")).text(), rows[1].testNumber);
    // A missing DS is written as words, so that it is neither an empty cell nor a zero that a
    // formula would take into a mean.
    QCOMPARE(s.cell(QStringLiteral("K3")).type, QStringLiteral("text"));
    QCOMPARE(s.cell(QStringLiteral("K3")).text(), QStringLiteral("无法计算"));
    QCOMPARE(s.cell(QStringLiteral("N2")).text(), QDir::toNativeSeparators(rows[0].path));
    // Wide enough for what they hold: the path's 26 characters, 14 of them Chinese (twice as wide), need 40.
    QVERIFY2(s.width(14) >= 40, qPrintable(QString::number(s.width(14))));
    // width() counts columns from 1: 6 is F, the channel, 3 is C with the cut project name, and 2
    // is B, where a date such as 2024-05-06 takes ten characters.
    QVERIFY(s.width(6) < 12);
    QVERIFY2(s.width(3) <= 70, qPrintable(QString::number(s.width(3)))); // the cut text does not make it endless
    QVERIFY(s.width(2) >= 10);
}

// Exports the same three specimens twice, first unsaved with a requirement and a note, then saved
// and approved without the note. Specimens stand in sheet rows 5 to 7, the figures from row 9 on.
void TestXlsxExport::evaluation()
{
    std::vector<SpecimenRow> rows;
    // 7000 lies above the 6000 from which a DS is shown as >6000, which makes the evaluation
    // censored and brings the note expected in B12.
    const double ds[] = {1200, 1000, 7000};
    for (int i = 0; i < 3; ++i) {
        SpecimenRow r = row(i + 1, QStringLiteral("2024-05-06"), ds[i]);
        r.testNumber = QStringLiteral("T-01");
        rows.push_back(r);
    }
    rows[1].testDate = QStringLiteral("2024-05-07");
    rows[2].immersed = true; // recorded for one of them: the others were not checked (the note says so)
    const evaluation::Evaluation e = evaluation::evaluate(evaluation::specimensOf(rows));
    QVERIFY(e.censored);
    QString error;
    // The requirement is judged once and handed to the export, so the sheet can be compared with
    // the same verdict that requirementVerdictText() puts into words.
    const evaluation::RequirementVerdict requirement = evaluation::checkRequirement(e, evaluation::specimensOf(rows), 2800.0);
    QVERIFY(requirement.required);
    QVERIFY2(exportEvaluationXlsx(rows, e, requirement, QStringLiteral("所选试件中有的未记录浸水条件"), QDate(2026, 12, 15),
                                  path("eval.xlsx"), &error),
             qPrintable(error));
    const std::vector<xlsxread::Sheet> sheets = xlsxread::read(path("eval.xlsx"));
    QCOMPARE(sheets.size(), size_t(1));
    const xlsxread::Sheet &s = sheets.front();
    QCOMPARE(s.name, QStringLiteral("平行试件评定"));
    // Date made and conditions in rows 1 and 2, the table's titles in row 4, frozen below them.
    QCOMPARE(s.cell(QStringLiteral("A1")).text(), QStringLiteral("评定日期"));
    QCOMPARE(s.cell(QStringLiteral("B1")).type, QStringLiteral("date"));
    QCOMPARE(s.cell(QStringLiteral("B1")).number(), xlsxread::serial(QDate(2026, 12, 15)));
    QCOMPARE(s.cell(QStringLiteral("C1")).text(), QStringLiteral("试验温度(℃)"));
    QCOMPARE(s.cell(QStringLiteral("D1")).number(), 60.0);
    QCOMPARE(s.cell(QStringLiteral("A2")).text(), QStringLiteral("C2"));
    QCOMPARE(s.cell(QStringLiteral("B2")).number(), 0.8);
    QCOMPARE(s.cell(QStringLiteral("C2")).text(), QStringLiteral("浸水条件"));
    QCOMPARE(s.cell(QStringLiteral("D2")).text(), QStringLiteral("浸水"));
    QCOMPARE(s.frozenRows, 4);
    QCOMPARE(s.cell(QStringLiteral("F4")).text(), QStringLiteral("动稳定度(次/mm)"));
    QCOMPARE(s.cell(QStringLiteral("E6")).type, QStringLiteral("date"));
    QCOMPARE(s.cell(QStringLiteral("E6")).number(), xlsxread::serial(QDate(2024, 5, 7)));
    QCOMPARE(s.cell(QStringLiteral("F5")).type, QStringLiteral("number"));
    QCOMPARE(s.cell(QStringLiteral("F5")).number(), 1200.0);
    QCOMPARE(s.cell(QStringLiteral("F7")).text(), QStringLiteral(">6000")); // as the window shows it
    QCOMPARE(s.cell(QStringLiteral("G7")).number(), 3.384);
    // The figures below, as the window shows them: numbers to one decimal, the notes as texts.
    const QStringList labels = {QStringLiteral("平均值(次/mm)"), QStringLiteral("标准差(次/mm)"), QStringLiteral("变异系数(%)")};
    const QStringList shown = {evaluation::meanText(e), evaluation::sdText(e), evaluation::cvText(e).chopped(1)};
    for (int i = 0; i < 3; ++i) {
        const QString r = QString::number(9 + i);
        QCOMPARE(s.cell(QStringLiteral("A") + r).text(), labels[i]);
        QCOMPARE(s.cell(QStringLiteral("B") + r).type, QStringLiteral("number"));
        QCOMPARE(s.cell(QStringLiteral("B") + r).number(), shown[i].toDouble());
    }
    QVERIFY(s.cell(QStringLiteral("B12")).text().contains(evaluation::censoredNote(e)));
    QCOMPARE(s.cell(QStringLiteral("A13")).text(), QStringLiteral("评定结果"));
    QCOMPARE(s.cell(QStringLiteral("B13")).text(), evaluation::verdictText(e));
    // The requirement and 符合/不符合 as the printed summary has them.
    QCOMPARE(s.cell(QStringLiteral("A14")).text(), QStringLiteral("动稳定度要求(次/mm)"));
    QCOMPARE(s.cell(QStringLiteral("B14")).number(), 2800.0);
    QCOMPARE(s.cell(QStringLiteral("A15")).text(), QStringLiteral("要求判定"));
    QCOMPARE(s.cell(QStringLiteral("B15")).text(), evaluation::requirementVerdictText(requirement));
    QVERIFY(!s.cell(QStringLiteral("B15")).text().isEmpty());
    QCOMPARE(s.cell(QStringLiteral("B16")).text(), QStringLiteral("所选试件中有的未记录浸水条件"));
    // Not saved yet, so not approved either.
    QCOMPARE(s.cell(QStringLiteral("A17")).text(), QStringLiteral("评定状态"));
    QCOMPARE(s.cell(QStringLiteral("B17")).text(), QStringLiteral("未保存（未批准）"));

    // Saved and approved: its number, state and steps as its report prints them.
    SavedEvaluation saved;
    saved.number = QStringLiteral("PJ-2026-0007");
    saved.state = ReviewState::Approved;
    saved.savedAt = QStringLiteral("2026-12-15T02:00:00Z");
    saved.host = QStringLiteral("lab-pc-3");
    saved.user = QStringLiteral("wang");
    saved.reviewed = {QStringLiteral("2026-12-16T02:00:00Z"), QStringLiteral("lab-pc-4"), QStringLiteral("li"), {}};
    saved.approved = {QStringLiteral("2026-12-17T02:00:00Z"), QStringLiteral("lab-pc-5"), QStringLiteral("zhao"), {}};
    // Without a note its row falls away: the block that began at row 17 now begins at row 16, with
    // the evaluation's number ahead of its state and one row for each step made.
    QVERIFY2(exportEvaluationXlsx(rows, e, requirement, QString(), QDate(2026, 12, 15), path("eval-approved.xlsx"), &error,
                                  saved.number, reviewMarks(saved)),
             qPrintable(error));
    const xlsxread::Sheet approved = xlsxread::read(path("eval-approved.xlsx")).front();
    QStringList steps;
    // section() keeps what stands before the first blank, so who made a step is compared and what
    // follows the name is left out.
    for (int r = 16; r <= 20; ++r)
        steps << approved.cell(QStringLiteral("A%1").arg(r)).text() + QLatin1Char('=')
                     + approved.cell(QStringLiteral("B%1").arg(r)).text().section(QLatin1Char(' '), 0, 0);
    QCOMPARE(steps, (QStringList{QStringLiteral("评定编号=PJ-2026-0007"), QStringLiteral("评定状态=已批准"),
                                 QStringLiteral("保存=wang@lab-pc-3"), QStringLiteral("复核=li@lab-pc-4"),
                                 QStringLiteral("批准=zhao@lab-pc-5")}));
}

void TestXlsxExport::samples_data()
{
    QTest::addColumn<bool>("channel2");
    QTest::newRow("one channel") << false;
    QTest::newRow("two channels") << true;
}

// Exports one small test file and checks the two parts of the sheet: the header values as pairs of
// label and value, then a table with one row per sample, compared with the same file parsed again.
void TestXlsxExport::samples()
{
    QFETCH(bool, channel2);
    fixture::Specimen written;
    written.rows = 5;
    written.date = QStringLiteral("2024/5/6"); // as a PC's short date format wrote it
    if (channel2)
        written.ds2 = 1500;
    const QString file = fixture::write(path("tests"), QStringLiteral("t.txt"), written);
    QString error;
    QVERIFY2(exportTestFileXlsx(file, path("samples.xlsx"), &error), qPrintable(error));
    const std::vector<xlsxread::Sheet> sheets = xlsxread::read(path("samples.xlsx"));
    QCOMPARE(sheets.size(), size_t(1));
    const xlsxread::Sheet &s = sheets.front();
    QCOMPARE(s.name, QStringLiteral("试验数据"));

    // The header values above, three label and value pairs to a row.
    QHash<QString, xlsxread::Cell> items;
    // The last frozen row holds the table's titles and the one above it is left out too: with 9
    // frozen rows the pairs are read from rows 1 to 7. Values stand one column to the right of
    // their labels, in B, D and F.
    for (int r = 1; r < s.frozenRows - 1; ++r)
        for (const char *c : {"A", "C", "E"}) {
            const QString label = s.cell(QLatin1String(c) + QString::number(r)).text();
            const QString valueRef = QString(QLatin1Char(char(c[0] + 1))) + QString::number(r);
            if (!label.isEmpty())
                items.insert(label, s.cell(valueRef));
        }
    QCOMPARE(items.value(QStringLiteral("工程名称")).text(), QStringLiteral("某高速公路"));
    QCOMPARE(items.value(QStringLiteral("试验人")).text(), QStringLiteral("张三"));
    QCOMPARE(items.value(QStringLiteral("试件尺寸")).text(), QStringLiteral("300×300×50mm"));
    QCOMPARE(items.value(QStringLiteral("试验日期")).type, QStringLiteral("date"));
    QCOMPARE(items.value(QStringLiteral("试验日期")).number(), xlsxread::serial(QDate(2024, 5, 6)));
    QCOMPARE(items.value(QStringLiteral("试验温度(℃)")).number(), 60.0);
    QCOMPARE(items.value(QStringLiteral("动稳定度1(次/mm)")).number(), 900.0);
    QCOMPARE(items.value(QStringLiteral("d2 通道1(mm)")).number(), 2.2);
    // The label itself has to be missing for a test with one channel, not just its value.
    QCOMPARE(items.contains(QStringLiteral("动稳定度2(次/mm)")), channel2);
    if (channel2)
        QCOMPARE(items.value(QStringLiteral("动稳定度2(次/mm)")).number(), 1500.0);

    // The titles right above the frozen split, one row per sample below.
    const int titleRow = s.frozenRows;
    QStringList titles;
    // Two channels fill A to F, so reading on to G shows a column too many.
    for (char c = 'A'; c <= 'G'; ++c) {
        const QString t = s.cell(QString(QLatin1Char(c)) + QString::number(titleRow)).text();
        if (!t.isEmpty())
            titles << t;
    }
    QStringList expected = {QStringLiteral("序号"), QStringLiteral("时间(s)"), QStringLiteral("位移量1(mm)")};
    if (channel2)
        expected << QStringLiteral("位移量2(mm)");
    expected << QStringLiteral("温度1(℃)") << QStringLiteral("温度2(℃)");
    QCOMPARE(titles, expected);
    const std::optional<LoadedTest> test = parseDataFile(fixture::readAll(file), &error);
    QVERIFY(test);
    for (int i = 0; i < written.rows; ++i) {
        const QString r = QString::number(titleRow + 1 + i);
        const SampleRow &sample = test->rows[size_t(i)];
        // The sheet's order differs from the order in SampleRow: number and time are at 4 and 5
        // there, the displacements at 0 and 1, the temperatures at 2 and 3.
        std::vector<float> values = {sample[4], sample[5], sample[0]};
        if (channel2)
            values.push_back(sample[1]);
        values.push_back(sample[2]);
        values.push_back(sample[3]);
        for (int c = 0; c < int(values.size()); ++c) {
            const xlsxread::Cell cell = s.cell(QString(QLatin1Char(char('A' + c))) + r);
            QCOMPARE(cell.type, QStringLiteral("number"));
            QCOMPARE(cell.number(), num::text(values[size_t(c)]).toDouble());
        }
    }
    // The row after the last sample has to be empty, so no sample is written twice and nothing is
    // added below.
    QVERIFY(s.cell(QStringLiteral("A") + QString::number(titleRow + 1 + written.rows)).type.isEmpty());
}

void TestXlsxExport::entrySamplesOnlyFromTheRecordedBytes_data()
{
    QTest::addColumn<int>("changedRow"); // the sample row changed after recording; -1 none, -2 the file removed
    QTest::addColumn<QString>("message"); // empty: exported
    QTest::newRow("as recorded") << -1 << QString();
    // Header, d1, d2 and DS stay as recorded; only the bytes tell this file from the recorded one.
    QTest::newRow("one middle sample changed") << 6 << QStringLiteral("已被改写，不再是这条试验记录的数据，不能导出。");
    QTest::newRow("file gone") << -2 << QStringLiteral("的试验数据不能导出：试验文件已不存在。");
}

// Records a file with its digest, changes or removes it, and then asks for its samples. The export
// may succeed only while the file still has the recorded bytes.
void TestXlsxExport::entrySamplesOnlyFromTheRecordedBytes()
{
    QFETCH(int, changedRow);
    QFETCH(QString, message);
    // samples() writes a file of this name into the shared folder, and so does the first case
    // here; left in place, it would make the check for an existing file meaningless.
    QFile::remove(path("samples.xlsx"));
    const QString file = fixture::write(path("tests"), QStringLiteral("t.txt"), fixture::Specimen{});
    QString error;
    const std::optional<LoadedTest> test = parseDataFile(fixture::readAll(file), &error);
    QVERIFY2(test, qPrintable(error));
    // The digest is taken from the bytes before the change. Path, digest and channel are all that
    // the record gets here.
    const TestEntry entry = testEntryFromFile(file, fixture::readAll(file), *test, 1.0f, EntryOrigin::Import);
    SpecimenRow recorded;
    recorded.path = entry.path;
    recorded.sha256 = entry.sha256;
    recorded.channel = 1;

    if (changedRow == -2) {
        QVERIFY(QFile::remove(file));
    } else if (changedRow >= 0) {
        // Sample rows start on line 3; the row's rut depth 1 becomes another number of the same length.
        QList<QByteArray> lines = fixture::readAll(file).split('\n');
        QByteArray &line = lines[2 + changedRow];
        // Everything before the first comma becomes nines: a depth of 1.234 would turn into 99999.
        // The file keeps its size, so a comparison of sizes would not notice the change.
        const qsizetype comma = line.indexOf(',');
        line = QByteArray(comma, '9') + line.mid(comma);
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.join('\n'));
        f.close();
        // Makes sure the case is what it claims to be: the changed file still parses, d1 and DS
        // are as before, and just the sample differs. Otherwise the export could refuse it for
        // another reason.
        const std::optional<LoadedTest> changed = parseDataFile(fixture::readAll(file), &error);
        QVERIFY2(changed, qPrintable(error));
        QCOMPARE(changed->disp1AtT1, test->disp1AtT1);
        QCOMPARE(changed->dynStability1, test->dynStability1);
        QVERIFY(changed->rows[size_t(changedRow)][0] != test->rows[size_t(changedRow)][0]);
    }

    const bool exported = exportEntrySamplesXlsx(recorded, path("samples.xlsx"), &error);
    QCOMPARE(exported, message.isEmpty());
    // A refused export must not leave a file behind, not even an empty one.
    QCOMPARE(QFileInfo::exists(path("samples.xlsx")), exported);
    if (!exported) // the message names the file
        QVERIFY2(error == QStringLiteral("试验文件“%1”").arg(QDir::toNativeSeparators(file)) + message, qPrintable(error));
}

// The first two cases fail at the target with a good test file, the last two at the test file with
// a writable target.
void TestXlsxExport::failuresKeepTheOldFile_data()
{
    QTest::addColumn<QString>("testFile");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("no folder") << QStringLiteral("good.txt") << QStringLiteral("no/such/folder/x.xlsx") << QStringLiteral("无法写入文件");
    QTest::newRow("target is a folder") << QStringLiteral("good.txt") << QStringLiteral("folder.xlsx") << QStringLiteral("无法写入文件");
    QTest::newRow("test file missing") << QStringLiteral("gone.txt") << QStringLiteral("old.xlsx") << QStringLiteral("无法打开文件");
    QTest::newRow("not a test file") << QStringLiteral("cut.txt") << QStringLiteral("old.xlsx") << QStringLiteral("不是有效的试验数据文件");
}

void TestXlsxExport::failuresKeepTheOldFile()
{
    QFETCH(QString, testFile);
    QFETCH(QString, target);
    QFETCH(QString, message);
    fixture::write(path("in"), QStringLiteral("good.txt"), fixture::Specimen{});
    QFile cut(path("in/cut.txt"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // Without its last 40 bytes the file ends too early to be parsed as a test.
    cut.write(fixture::bytes(fixture::Specimen{}).chopped(40));
    cut.close();
    QDir().mkpath(path("folder.xlsx"));
    QFile old(path("old.xlsx"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();

    QString error;
    QVERIFY(!exportTestFileXlsx(path(QStringLiteral("in/") + testFile), path(target), &error));
    QVERIFY2(error.contains(message), qPrintable(error));
    // Checked in each case, also where the target is another path: the existing workbook keeps its
    // content whatever goes wrong.
    QCOMPARE(fixture::readAll(path("old.xlsx")), QByteArray("old content"));
    QVERIFY(QFileInfo(path("folder.xlsx")).isDir());
}

// Runs with a QCoreApplication and no GUI, so the export code reached from here must do without
// fonts, for example when it works out column widths.
QTEST_GUILESS_MAIN(TestXlsxExport)
#include "tst_xlsx_export.moc"
