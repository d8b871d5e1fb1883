// The test data file: what the program writes reads back bit for bit, files of other programs and older
// writers open, and every broken file is refused with a message before the record is touched.
#include "core/gbk.h"
#include "core/numbers.h"
#include "files/data_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <bit>
#include <cmath>
#include <limits>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QByteArray fixture(const QString &name)
{
    QFile f(QStringLiteral(RUTLAB_FIXTURES "/files/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool sameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// What a float becomes after its trip through the file's text.
float throughText(float v) { return *num::parseFloat(num::text(v)); }

// The record whose file is example_n1.txt: a 60-minute test at 60 °C, rows 0 and 1, both channels.
RutRecord exampleRecord()
{
    RutRecord r;
    r.sampleIndex = 1;
    r.disp1AtT1 = 1.5f;
    r.disp1AtT2 = 2.75f;
    r.dynStability1 = 504;
    r.disp2AtT1 = 1.4f;
    r.disp2AtT2 = 2.6f;
    r.dynStability2 = 525;
    r.testMinutes = 60;
    r.testTemperature = 60;
    r.chartSpanMinutes = 60;
    r.samples[0] = {0, 0, 59.875f, 0, 0, 0};
    r.samples[1] = {2.75f, 2.6f, 60.125f, 0.125f, 1, 3600};
    r.samples[2] = {9, 9, 9, 9, 9, 9}; // beyond the test: never written
    const QStringList texts = {QStringLiteral("试验单位"), QStringLiteral("工程名称"), QStringLiteral("试件编号"),
                               QStringLiteral("混合料类型"), QStringLiteral("试验人"), QStringLiteral("审核人"),
                               QStringLiteral("油石比"), QStringLiteral("备注"), QStringLiteral("某某道路实验室"),
                               QStringLiteral("高速公路, 一标段"), QStringLiteral("A-01"), QStringLiteral("AC-13"),
                               QStringLiteral("张三"), QStringLiteral("李四"), QStringLiteral("4.8%"), QString(),
                               QStringLiteral("300×300×50mm"), QStringLiteral("0.7MPa")};
    for (int i = 0; i < 18; ++i)
        r.header.texts[size_t(i)] = texts[i];
    r.testDate = QStringLiteral("2024-05-06");
    return r;
}

// A record in the state of another test, to see what opening changes and what it leaves.
RutRecord busyRecord()
{
    RutRecord r;
    r.testMinutes = 45;
    r.testTemperature = 70;
    r.testMinutesWhole = 45;
    r.chartSpanMinutes = 60;
    r.sampleIndex = 7;
    r.lastSampleIndex = 7;
    r.dynStability1 = 333;
    r.fileHasDisp2 = 0;
    for (size_t i = 0; i < 30; ++i) {
        r.samples[i] = {float(i), 1, 2, 3, float(i), float(i * 2)};
        r.disp1Series[i] = r.temp1Series[i] = -1;
    }
    for (auto &t : r.header.texts)
        t = QStringLiteral("旧");
    r.testDate = QStringLiteral("old");
    return r;
}

// The fields a file can change, compared exactly.
bool sameOpenableState(const RutRecord &a, const RutRecord &b)
{
    return a.samples == b.samples && a.disp1Series == b.disp1Series && a.disp2Series == b.disp2Series
        && a.temp1Series == b.temp1Series && a.temp2Series == b.temp2Series && a.header == b.header
        && a.testDate == b.testDate && a.fileLoaded == b.fileLoaded && a.fileHasDisp2 == b.fileHasDisp2
        && a.sampleIndex == b.sampleIndex && a.lastSampleIndex == b.lastSampleIndex
        && a.testMinutesWhole == b.testMinutesWhole && a.chartSpanMinutes == b.chartSpanMinutes
        && a.fileTestMinutes == b.fileTestMinutes && a.fileTestTemperature == b.fileTestTemperature
        && a.disp1AtT1 == b.disp1AtT1 && a.disp1AtT2 == b.disp1AtT2 && a.dynStability1 == b.dynStability1
        && a.disp2AtT1 == b.disp2AtT1 && a.disp2AtT2 == b.disp2AtT2 && a.dynStability2 == b.dynStability2;
}

QList<QByteArray> crlfLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The example file with its line `index` (0-based) replaced, or removed when `text` is null.
QByteArray exampleWithLine(int index, const QByteArray &text)
{
    QList<QByteArray> lines = fixture(QStringLiteral("example_n1.txt")).split('\n');
    lines.removeLast();
    if (text.isNull())
        lines.removeAt(index);
    else
        lines[index] = text + '\r';
    return lines.join('\n') + '\n';
}

QByteArray gbkString(const QString &s) { return '"' + gbk::encode(s) + "\"\r\n"; }

} // namespace

class DataFileTest : public QObject {
    Q_OBJECT
private slots:
    void formatMatchesExampleFile();
    void roundTrip_data();
    void roundTrip();
    void savedIndexIsHeldToTheTable_data();
    void savedIndexIsHeldToTheTable();
    void minutesFromResultsLine_data();
    void minutesFromResultsLine();
    void otherWritersFormsAreRead_data();
    void otherWritersFormsAreRead();
    void utf8StringsOpenWithoutCrash();
    void numbersBeyondTheFloatRange_data();
    void numbersBeyondTheFloatRange();
    void roundedLastIndex_data();
    void roundedLastIndex();
    void badFilesAreRefused_data();
    void badFilesAreRefused();
    void quotesAndLineBreaksStillReadBack();
    void failedSaveKeepsExistingFile_data();
    void failedSaveKeepsExistingFile();
    void saveUnderARegularFileFails();
    void savesTheTestsOwnConditions_data();
    void savesTheTestsOwnConditions();
    void storableTextIsWhatTheReaderTakes();
};

void DataFileTest::formatMatchesExampleFile()
{
    // The byte layout other installations rely on: GBK, CR LF, shortest numbers, no blanks, quoted strings,
    // and wheelPressure (the 18th header text) replaced by the test date.
    QCOMPARE(formatDataFile(exampleRecord(), true), fixture(QStringLiteral("example_n1.txt")));
}

void DataFileTest::roundTrip_data()
{
    QTest::addColumn<bool>("disp2Enabled");
    QTest::addColumn<int>("lastRow");
    QTest::newRow("channel 2 on, one row") << true << 0;
    QTest::newRow("channel 2 off, N = 3") << false << 3;
    QTest::newRow("full table, N = 20000") << true << 20000;
}

void DataFileTest::roundTrip()
{
    QFETCH(bool, disp2Enabled);
    QFETCH(int, lastRow);

    RutRecord saved = exampleRecord();
    saved.sampleIndex = float(lastRow);
    saved.disp1AtT1 = 0.0001234567f;
    saved.dynStability1 = 1234567.8f; // more digits than the file keeps
    saved.dynStability2 = 0;          // "not computable" stays 0
    saved.testMinutes = 90.5f;
    saved.testTemperature = -12.75f;
    // Values that need every form of the text: tiny, huge, negative, 7 digits, exponents.
    const float pattern[] = {0.0f, -0.001f, 3.14159274f, 1e-7f, 2.5e12f, -59.875f, 123456.789f, 1.0f / 3.0f, 20000};
    for (int i = 0; i <= lastRow; ++i)
        for (int c = 0; c < 6; ++c)
            saved.samples[size_t(i)][size_t(c)] = pattern[(i * 7 + c) % 9] * float(1 + i % 5);
    saved.header.headerValue(2) = QStringLiteral("  前后有空格, 还有逗号  ");
    saved.header.headerLabel(3) = QString();
    saved.testDate = QStringLiteral("2024/5/6");

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("test.txt"));
    QString error;
    QVERIFY2(saveDataFile(path, saved, disp2Enabled, &error), qPrintable(error));

    const QByteArray bytes = readAll(path);
    const auto lines = crlfLines(bytes);
    QCOMPARE(lines.size(), lastRow + 21);
    for (const QByteArray &line : lines)
        QVERIFY2(line.endsWith('\r'), line.constData());
    QCOMPARE(lines[0], disp2Enabled ? QByteArray("1\r") : QByteArray("0\r"));

    RutRecord opened = busyRecord();
    const SampleRow beyond = opened.samples[size_t(lastRow) + 1 < opened.samples.size() ? size_t(lastRow) + 1 : 0];
    QVERIFY2(loadDataFile(opened, path, &error), qPrintable(error));

    QCOMPARE(opened.fileHasDisp2, uint8_t(disp2Enabled ? 1 : 0));
    QCOMPARE(opened.fileLoaded, RutRecord::kYes);
    QCOMPARE(opened.lastSampleIndex, float(lastRow));
    QCOMPARE(opened.sampleIndex, float(lastRow));
    const std::pair<float, float> results[] = {
        {opened.disp1AtT1, saved.disp1AtT1}, {opened.disp1AtT2, saved.disp1AtT2},
        {opened.dynStability1, saved.dynStability1}, {opened.disp2AtT1, saved.disp2AtT1},
        {opened.disp2AtT2, saved.disp2AtT2}, {opened.dynStability2, saved.dynStability2},
        {opened.fileTestMinutes, saved.testMinutes}, {opened.fileTestTemperature, saved.testTemperature},
        {opened.chartSpanMinutes, saved.chartSpanMinutes}};
    for (const auto &[got, wrote] : results)
        QVERIFY2(sameBits(got, throughText(wrote)), qPrintable(QStringLiteral("%1 vs %2").arg(got).arg(wrote)));
    QCOMPARE(opened.dynStability2, 0.0f);

    for (int i = 0; i <= lastRow; ++i) {
        for (int c = 0; c < 6; ++c)
            QVERIFY2(sameBits(opened.samples[size_t(i)][size_t(c)], throughText(saved.samples[size_t(i)][size_t(c)])),
                     qPrintable(QStringLiteral("row %1 column %2").arg(i).arg(c)));
        QVERIFY(sameBits(opened.disp1Series[size_t(i)], opened.samples[size_t(i)][0]));
        QVERIFY(sameBits(opened.disp2Series[size_t(i)], opened.samples[size_t(i)][1]));
        QVERIFY(sameBits(opened.temp1Series[size_t(i)], opened.samples[size_t(i)][2]));
        QVERIFY(sameBits(opened.temp2Series[size_t(i)], opened.samples[size_t(i)][3]));
    }
    if (lastRow + 1 < RutRecord::kRows)
        QCOMPARE(opened.samples[size_t(lastRow) + 1], beyond); // rows beyond the file keep older contents

    for (int i = 0; i < 17; ++i)
        QCOMPARE(opened.header.texts[size_t(i)], saved.header.texts[size_t(i)]);
    QCOMPARE(opened.testDate, saved.testDate);

    // The working standard, the wheel pressure text and the run that follows are not the file's business.
    QCOMPARE(opened.header.wheelPressure(), QStringLiteral("旧"));
    QCOMPARE(opened.testMinutes, 45.0f);
    QCOMPARE(opened.testTemperature, 70.0f);
    QCOMPARE(opened.testMinutesWhole, int16_t(90)); // 90.5 to the even neighbour
}

void DataFileTest::savedIndexIsHeldToTheTable_data()
{
    QTest::addColumn<float>("sampleIndex");
    QTest::addColumn<int>("lastRow");
    QTest::newRow("more frames than rows") << 25000.0f << 20000;
    QTest::newRow("negative index") << -3.0f << 0;
}

void DataFileTest::savedIndexIsHeldToTheTable()
{
    // An index outside the table must neither read beyond it nor give a file that cannot be opened again.
    QFETCH(float, sampleIndex);
    QFETCH(int, lastRow);
    RutRecord r = exampleRecord();
    r.sampleIndex = sampleIndex;
    const QByteArray bytes = formatDataFile(r, false);
    QCOMPARE(crlfLines(bytes).size(), lastRow + 21);
    QString error;
    const auto t = parseDataFile(bytes, &error);
    QVERIFY2(t, qPrintable(error));
    QCOMPARE(t->lastSampleIndex, float(lastRow));
}

void DataFileTest::minutesFromResultsLine_data()
{
    QTest::addColumn<QByteArray>("minutes");
    QTest::addColumn<float>("fileTestMinutes");
    QTest::addColumn<int>("whole");
    QTest::newRow("90 minutes on a 60-minute span") << QByteArray("90") << 90.0f << 90;
    QTest::newRow("half to even, down") << QByteArray("90.5") << 90.5f << 90;
    QTest::newRow("half to even, up") << QByteArray("91.5") << 91.5f << 92;
    QTest::newRow("below half a minute") << QByteArray(".4") << 0.4f << 0;
}

void DataFileTest::minutesFromResultsLine()
{
    QFETCH(QByteArray, minutes);
    QFETCH(float, fileTestMinutes);
    QFETCH(int, whole);
    const QByteArray bytes = exampleWithLine(1, "1,1.5,2.75,504,1.4,2.6,525," + minutes + ",60,60");
    QString error;
    const auto t = parseDataFile(bytes, &error);
    QVERIFY2(t, qPrintable(error));
    RutRecord r = busyRecord();
    applyLoadedTest(r, *t);
    QCOMPARE(r.fileTestMinutes, fileTestMinutes);
    QCOMPARE(r.testMinutesWhole, int16_t(whole));
    QCOMPARE(r.testMinutes, 45.0f);
    // The file's span stands until the chart relabels its time axis from testMinutesWhole.
    QCOMPARE(r.chartSpanMinutes, 60.0f);
}

// A number too large for a float is refused like any non-number; one too small reads as 0, as in the
// conversion table. 1 and 400 zeros e-1 (1e399) read as 0 before.
void DataFileTest::numbersBeyondTheFloatRange_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("1e39") << QByteArray("1e39") << false;
    QTest::newRow("1 and 400 zeros e-1") << "1" + QByteArray(400, '0') + "e-1" << false;
    QTest::newRow("-1e309") << QByteArray("-1e309") << false;
    QTest::newRow("1e-50") << QByteArray("1e-50") << true;
    QTest::newRow("1e-400") << QByteArray("1e-400") << true;
    QTest::newRow("long fraction e300") << "0." + QByteArray(800, '0') + "1e300" << true;
}

void DataFileTest::numbersBeyondTheFloatRange()
{
    QFETCH(QByteArray, number);
    QFETCH(bool, accepted);
    QString error;
    const auto t = parseDataFile(exampleWithLine(2, "0,0," + number + ",0,0,0"), &error);
    QCOMPARE(t.has_value(), accepted);
    if (accepted)
        QCOMPARE(t->rows[0][2], 0.0f);
    else
        QVERIFY2(error.contains(QStringLiteral("不是数值")), qPrintable(error));
}

void DataFileTest::otherWritersFormsAreRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("firstString");
    const QString first = QStringLiteral("试验单位");
    const QByteArray example = fixture(QStringLiteral("example_n1.txt"));

    QTest::newRow("no leading zero, exponents, signs")
        << exampleWithLine(2, "0,-0,5.9875E+01,0e0,+0,.0") << first;
    QTest::newRow("blanks after commas and between numbers")
        << exampleWithLine(1, "1, 1.5, 2.75 ,504 1.4,2.6,525,60,60,60") << first;
    QByteArray lfOnly = example;
    lfOnly.replace("\r\n", "\n");
    QTest::newRow("LF line ends") << lfOnly << first;
    QTest::newRow("anything after the 18th string") << example + "extra line\r\n\"19th\"\r\n" << first;
    QTest::newRow("blank lines between rows") << exampleWithLine(2, "\r\n0,0,59.875,0,0,0\r\n") << first;
    // Code page 936 writes the euro sign as the single byte 0x80, which GB18030 does not have.
    QTest::newRow("euro sign of code page 936") << exampleWithLine(4, "\"\x80" "5\"") << QStringLiteral("€5");
    // An older writer stored a quote inside a string as it was: the string runs to the quote that ends its
    // line, so a legacy project name is read whole and the other strings still land in their places.
    QTest::newRow("quote inside a string") << exampleWithLine(4, gbk::encode(QStringLiteral("\"试验\"单位\"")))
                                           << QStringLiteral("试验\"单位");
    QTest::newRow("quotes inside, blanks after") << exampleWithLine(4, gbk::encode(QStringLiteral("\"\"试\"验\"单位\"  ")))
                                                 << QStringLiteral("\"试\"验\"单位");
    // Text after a string's closing quote (no quote ends the line) is skipped as before.
    QTest::newRow("text after the closing quote") << exampleWithLine(4, gbk::encode(QStringLiteral("\"试验单位\" 备注")))
                                                  << QStringLiteral("试验单位");
}

void DataFileTest::otherWritersFormsAreRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, firstString);
    QString error;
    const auto t = parseDataFile(bytes, &error);
    QVERIFY2(t, qPrintable(error));
    const RutRecord expected = exampleRecord();
    QCOMPARE(t->fileHasDisp2, uint8_t(1));
    QCOMPARE(t->lastSampleIndex, 1.0f);
    QCOMPARE(t->dynStability2, 525.0f);
    QCOMPARE(t->rows.size(), size_t(2));
    QCOMPARE(t->rows[0], expected.samples[0]);
    QCOMPARE(t->rows[1], expected.samples[1]);
    QCOMPARE(t->strings[0], firstString);
    for (int i = 1; i < 17; ++i)
        QCOMPARE(t->strings[size_t(i)], expected.header.texts[size_t(i)]);
    QCOMPARE(t->strings[17], expected.testDate);
}

void DataFileTest::utf8StringsOpenWithoutCrash()
{
    // UTF-8 bytes that happen to form valid GBK characters cannot be told from GBK text: they open, as
    // mojibake, and leave everything else of the file in its place.
    const QByteArray bytes = exampleWithLine(4, '"' + QStringLiteral("试验").toUtf8() + '"');
    QString error;
    const auto t = parseDataFile(bytes, &error);
    QVERIFY2(t, qPrintable(error));
    QVERIFY(t->strings[0] != QStringLiteral("试验"));
    QVERIFY(!t->strings[0].isEmpty());
    QCOMPARE(t->strings[1], QStringLiteral("工程名称"));
}

void DataFileTest::roundedLastIndex_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("rows");
    QTest::newRow("2.5 is row 2 (half to even)") << QByteArray("2.5") << 3;
    QTest::newRow("3.5 is row 4 (half to even)") << QByteArray("3.5") << 5;
    QTest::newRow("1.4 is row 1") << QByteArray("1.4") << 2;
    QTest::newRow("-0.4 is row 0") << QByteArray("-0.4") << 1;
}

void DataFileTest::roundedLastIndex()
{
    QFETCH(QByteArray, field);
    QFETCH(int, rows);
    QByteArray bytes = "0\r\n" + field + ",1,2,3,1,2,3,60,60,60\r\n";
    for (int i = 0; i < rows; ++i)
        bytes += QByteArray::number(i) + ",0,60,60," + QByteArray::number(i) + "," + QByteArray::number(i * 2) + "\r\n";
    for (int i = 0; i < 18; ++i)
        bytes += "\"s\"\r\n";
    QString error;
    const auto t = parseDataFile(bytes, &error);
    QVERIFY2(t, qPrintable(error));
    QCOMPARE(t->rows.size(), size_t(rows));
    QCOMPARE(t->lastSampleIndex, num::parseFloat(std::string_view(field.constData(), size_t(field.size()))).value());
    QCOMPARE(t->rows.back()[0], float(rows - 1));
}

void DataFileTest::badFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("says");

    QByteArray strings;
    for (int i = 0; i < 18; ++i)
        strings += gbkString(QStringLiteral("文字%1").arg(i));
    const QByteArray head = "0\r\n3,1,2,3,1,2,3,60,60,60\r\n";
    const QByteArray row = "1,2,3,4,5,6\r\n";

    QTest::newRow("empty") << QByteArray() << QStringLiteral("空");
    QTest::newRow("blank lines only") << QByteArray("\r\n \r\n") << QStringLiteral("空");
    QTest::newRow("plain text") << QByteArray("Hello, this is a note.\r\nSecond line\r\n") << QStringLiteral("通道 2 标志");
    QTest::newRow("report header file") << strings << QStringLiteral("通道 2 标志");
    QTest::newRow("flag not whole") << QByteArray("0.5\r\n") + head.mid(3) + row.repeated(4) + strings << QStringLiteral("通道 2 标志");
    QTest::newRow("conversion table file")
        << QByteArray("0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n0\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n")
        << QStringLiteral("不完整");
    QTest::newRow("results line short") << QByteArray("1\r\n1,2,3\r\n") << QStringLiteral("结果行只有 3 个数值");
    QTest::newRow("N = 20001") << QByteArray("0\r\n20001,1,2,3,1,2,3,60,60,60\r\n") + row + strings << QStringLiteral("20000");
    QTest::newRow("N negative") << QByteArray("0\r\n-1,1,2,3,1,2,3,60,60,60\r\n") + row + strings << QStringLiteral("20000");
    // 3.5 rounds to 4 (ties to even): five rows are promised, three are there.
    QTest::newRow("N 3.5 rounds to 4") << QByteArray("0\r\n3.5,1,2,3,1,2,3,60,60,60\r\n") + row.repeated(3) + strings << QStringLiteral("少于");
    QTest::newRow("fewer rows than promised") << head + row.repeated(3) + strings << QStringLiteral("少于");
    QTest::newRow("cut inside a row") << head + row.repeated(3) + "1,2,3" << QStringLiteral("样本行 3");
    QTest::newRow("more rows than promised") << head + row.repeated(5) + strings << QStringLiteral("第 1 个字符串");
    QTest::newRow("no strings") << head + row.repeated(4) << QStringLiteral("只有 0 个字符串");
    QTest::newRow("17 strings") << head + row.repeated(4) + strings.left(strings.lastIndexOf('"', strings.size() - 4))
                                << QStringLiteral("只有 17 个字符串");
    QTest::newRow("last string unterminated") << head + row.repeated(4) + strings.left(strings.size() - 3) << QStringLiteral("双引号");
    QTest::newRow("word in the results") << QByteArray("0\r\n3,1,2,abc,1,2,3,60,60,60\r\n") + row.repeated(4) + strings << QStringLiteral("“abc”不是数值");
    QTest::newRow("unit after a sample") << head + row + "1,2,3,4,5mm,6\r\n" + row.repeated(2) + strings << QStringLiteral("样本行 1 的第 5 个数值");
    QTest::newRow("empty field") << head + row + "1,,3,4,5,6\r\n" + row.repeated(2) + strings << QStringLiteral("不是数值");
    QTest::newRow("nan") << head + row + "1,nan,3,4,5,6\r\n" + row.repeated(2) + strings << QStringLiteral("不是数值");
    QTest::newRow("beyond float range") << head + row + "1,1e39,3,4,5,6\r\n" + row.repeated(2) + strings << QStringLiteral("不是数值");
    QTest::newRow("decimal comma") << QByteArray("0\r\n0,1,2,3,1,2,3,60,60,60\r\n1;5,2,3,4,5,6\r\n") + strings << QStringLiteral("不是数值");
    // A UTF-8 character cut by the closing quote leaves a GBK lead byte without its partner.
    QTest::newRow("UTF-8 string, not GBK") << head + row.repeated(4) + '"' + QStringLiteral("试").toUtf8() + "\"\r\n" + strings
                                           << QStringLiteral("GBK");
    QTest::newRow("byte 0xFF in a string") << head + row.repeated(4) + "\"a\xff" "b\"\r\n" + strings << QStringLiteral("GBK");
    // GB18030 codes outside code page 936 would come back as '?' from the next save.
    QTest::newRow("GB18030 four-byte character") << head + row.repeated(4) + "\"a\x81\x30\x81\x30" "b\"\r\n" + strings
                                                 << QStringLiteral("GBK");
    QTest::newRow("GB18030 supplementary character") << head + row.repeated(4) + "\"\x95\x32\x82\x36\"\r\n" + strings
                                                     << QStringLiteral("GBK");
    QTest::newRow("two-byte code outside code page 936") << head + row.repeated(4) + "\"\xa8\xbf\"\r\n" + strings
                                                         << QStringLiteral("GBK");
}

void DataFileTest::badFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, says);

    QString error;
    QVERIFY(!parseDataFile(bytes, &error));
    QVERIFY2(error.contains(says), qPrintable(error));

    // Opening it through the file leaves the record exactly as it was and names the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.txt"));
    QVERIFY(writeAll(path, bytes));
    RutRecord record = busyRecord();
    const RutRecord before = record;
    error.clear();
    QVERIFY(!loadDataFile(record, path, &error));
    QVERIFY2(error.contains(QStringLiteral("bad.txt")) && error.contains(says), qPrintable(error));
    QVERIFY(sameOpenableState(record, before));
}

void DataFileTest::quotesAndLineBreaksStillReadBack()
{
    RutRecord r = exampleRecord();
    r.header.headerValue(1) = QStringLiteral("他说\"好\"");
    r.header.specimenSize() = QStringLiteral("第一行\r\n第二行\n第三行");
    r.testDate = QStringLiteral("\"2024\"");
    const QByteArray bytes = formatDataFile(r, true);
    QCOMPARE(crlfLines(bytes).size(), 1 + 21);

    QString error;
    const auto t = parseDataFile(bytes, &error);
    QVERIFY2(t, qPrintable(error));
    QCOMPARE(t->strings[8], QStringLiteral("他说”好”"));
    QCOMPARE(t->strings[16], QStringLiteral("第一行 第二行 第三行"));
    QCOMPARE(t->strings[17], QStringLiteral("”2024”"));
    QCOMPARE(t->strings[9], r.header.headerValue(2));
}

void DataFileTest::failedSaveKeepsExistingFile_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("a sample that is not a number") << false;
    QTest::newRow("read-only folder") << true;
}

void DataFileTest::failedSaveKeepsExistingFile()
{
    QFETCH(bool, readOnlyFolder);
#ifdef Q_OS_UNIX
    if (readOnlyFolder && geteuid() == 0)
        QSKIP("root writes into read-only folders");
#else
    if (readOnlyFolder)
        QSKIP("a folder's permission bits do not keep new files out on Windows");
#endif

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.txt"));
    const QByteArray oldBytes = fixture(QStringLiteral("example_n1.txt"));
    QVERIFY(writeAll(path, oldBytes));

    RutRecord r = exampleRecord();
    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    else
        r.samples[1][3] = std::numeric_limits<float>::quiet_NaN();

    QString error;
    const bool saved = saveDataFile(path, r, true, &error);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(!saved);
    QVERIFY2(error.contains(QStringLiteral("old.txt")), qPrintable(error));
    QCOMPARE(readAll(path), oldBytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.txt")});
}

void DataFileTest::saveUnderARegularFileFails()
{
    // Fails for root too: the folder part of the path is a file.
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("plain"));
    QVERIFY(writeAll(notAFolder, "x"));
    QString error;
    QVERIFY(!saveDataFile(notAFolder + QStringLiteral("/abc.txt"), exampleRecord(), false, &error));
    QVERIFY2(error.contains(QStringLiteral("abc.txt")), qPrintable(error));
    QCOMPARE(readAll(notAFolder), QByteArray("x"));
}

QTEST_GUILESS_MAIN(DataFileTest)
#include "tst_data_file.moc"

// Line 1 and fields 8-9 belong to the test the record holds, not to the working standard or the channel
// switch in force when it is saved (every start resets the standard to 60 minutes at 60 °C).
void DataFileTest::savesTheTestsOwnConditions_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<float>("minutes");
    QTest::addColumn<float>("temperature");
    QTest::newRow("opened two-channel file, 60 min at 60 °C") << "opened" << QByteArray("1") << 60.0f << 60.0f;
    QTest::newRow("live test that ran 45 min at 50 °C on both channels") << "live" << QByteArray("1") << 45.0f << 50.0f;
    QTest::newRow("no test yet: the standard and the switch") << "none" << QByteArray("0") << 30.0f << 70.0f;
}

void DataFileTest::savesTheTestsOwnConditions()
{
    QFETCH(QString, held);
    QFETCH(QByteArray, flag);
    QFETCH(float, minutes);
    QFETCH(float, temperature);
    RutRecord r = exampleRecord();
    // The standard and the switch as they are at the save.
    r.testMinutes = 30;
    r.testTemperature = 70;
    const bool disp2Enabled = false;
    if (held == QLatin1String("opened")) {
        r.fileLoaded = RutRecord::kYes;
        r.fileHasDisp2 = 1;
        r.fileTestMinutes = 60;
        r.fileTestTemperature = 60;
        r.runConditionsTaken = true; // an earlier live test does not count for the opened file
        r.runConditions = {45, 50, false};
    } else if (held == QLatin1String("live")) {
        r.runConditionsTaken = true;
        r.runConditions = {45, 50, true};
    }
    const QByteArray bytes = formatDataFile(r, disp2Enabled);
    QCOMPARE(bytes.left(bytes.indexOf("\r\n")), flag);
    QString error;
    const auto back = parseDataFile(bytes, &error);
    QVERIFY2(back, qPrintable(error));
    QCOMPARE(int(back->fileHasDisp2), flag.toInt());
    QCOMPARE(back->fileTestMinutes, minutes);
    QCOMPARE(back->fileTestTemperature, temperature);
}

// The header texts reach the file from the header dialog, which accepts what gbk::storable accepts: every
// such text must open again, and what the reader refuses must be refused before it is saved.
void DataFileTest::storableTextIsWhatTheReaderTakes()
{
    RutRecord r;
    r.sampleIndex = 0;
    int accepted = 0;
    int refusedBeforeSaving = 0;
    for (char32_t c = 0x20; c <= 0xFFFF; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c == U'"')
            continue;
        const QString text = QStringLiteral("a") + QChar(char16_t(c));
        r.header.headerValue(1) = text;
        if (!gbk::storable(text)) {
            // Code page 936 has a code for it, the reader would refuse it: the save must refuse it first.
            if (gbk::canEncode(text)) {
                QVERIFY2(!unsavableReason(r).isEmpty(), qPrintable(QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0'))));
                ++refusedBeforeSaving;
            }
            continue;
        }
        ++accepted;
        QString error;
        const auto back = parseDataFile(formatDataFile(r, false), &error);
        QVERIFY2(back && back->strings[8] == text,
                 qPrintable(QStringLiteral("U+%1: %2").arg(uint(c), 4, 16, QLatin1Char('0')).arg(error)));
    }
    QVERIFY(accepted > 20000); // the whole of GBK, not an empty rule
    QVERIFY(refusedBeforeSaving > 0); // U+F8F5 and the private-use codes GB18030 gives other characters
}
