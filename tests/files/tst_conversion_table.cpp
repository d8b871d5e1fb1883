/*
 * Tests the conversion from 22 stored numbers, eleven per channel, to two lookup tables, and the
 * text form those numbers take on disk. The table tests pass arrays straight to the builder, while
 * the reader tests build text in memory and check both status and values. The last tests go
 * through real files in temporary folders.
 */
#include "files/conversion_table.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Builds the 22 numbers in file order: channel 1 in slots 0 to 10, one repeated value in slots 11
// to 21. Pass at most eleven channel 1 values; slots left out stay 0.
TableValues values(std::initializer_list<float> channel1, float channel2Fill)
{
    TableValues v{};
    size_t i = 0;
    for (float x : channel1)
        v[i++] = x;
    for (size_t j = 11; j < 22; ++j)
        v[j] = channel2Fill;
    return v;
}
QByteArray lines(const TableValues &v, const char *sep)
{
    QByteArray out;
    // The separator goes between values only, so a caller that wants a final line end must append
    // it. QByteArray::number keeps six significant digits by default, so inputs need to fit in
    // that to compare equal after parsing.
    for (size_t i = 0; i < v.size(); ++i)
        out += QByteArray::number(double(v[i])) + (i + 1 < v.size() ? sep : "");
    return out;
}
} // namespace

class TestConversionTable : public QObject {
    Q_OBJECT
private slots:
    void fileToTables()
    {
        // 30 mm first: 5 .. -5 gives entries 0 .. 10 after the +5 shift.
        const TableValues v = values({5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5}, 1.0f);
        // The order is reversed as well as shifted: the last value, -5, becomes entry 0 (-5 + 5 =
        // 0), and the first, 5, becomes entry 10.
        const ConversionTables t = buildConversionTables(v);
        QCOMPARE(int(t.dispInverted), 0);
        QCOMPARE(t.table1, (ConversionTable{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QCOMPARE(t.table2[0], 6.0f);
    }

    void negativeThirtyMillimetreValueInvertsBothTables()
    {
        // The first value is negative, so signs flip before the shift: the last value, 4.5, gives
        // entry 0 as -4.5 + 5 = 0.5. Without the flip the table would fall from 9.5 to 0.5.
        const TableValues v = values({-4.5f, -3.6f, -2.7f, -1.8f, -0.9f, 0, 0.9f, 1.8f, 2.7f, 3.6f, 4.5f}, 2.0f);
        const ConversionTables t = buildConversionTables(v);
        QCOMPARE(int(t.dispInverted), -1);
        const ConversionTable expected{0.5f, 1.4f, 2.3f, 3.2f, 4.1f, 5.0f, 5.9f, 6.8f, 7.7f, 8.6f, 9.5f};
        // Compared one by one because QCOMPARE allows a small tolerance for single floats, whereas
        // comparing whole arrays is exact and could trip on rounding.
        for (size_t k = 0; k < 11; ++k)
            QCOMPARE(t.table1[k], expected[k]);
        QCOMPARE(t.table2[4], 3.0f); // channel 2 is inverted although its values are positive
        QVERIFY(risesStrictly(t.table1));
    }

    void zeroAtThirtyMillimetresIsNotInverted()
    {
        const ConversionTables t = buildConversionTables(values({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0));
        QCOMPARE(int(t.dispInverted), 0);
        QCOMPARE(t.table1[3], 5.0f);
        // Eleven equal entries of 5 do not count as rising.
        QVERIFY(!risesStrictly(t.table1));
    }

    void readerSeparators_data()
    {
        QTest::addColumn<QByteArray>("text");
        const TableValues v = values({5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5}, 0.5f);
        QTest::newRow("CR LF lines") << lines(v, "\r\n") + "\r\n";
        QTest::newRow("commas on one line") << lines(v, ",") + "\r\n";
        // Here the text ends right after the last number, with no line end.
        QTest::newRow("blanks and LF") << lines(v, " \n");
        QTest::newRow("rest ignored") << lines(v, "\r\n") + "\r\n99\r\nnot a number\r\n";
    }
    void readerSeparators()
    {
        QFETCH(QByteArray, text);
        const TableRead r = parseTableValues(text);
        QCOMPARE(r.status, TableReadStatus::Ok);
        QCOMPARE(r.values, values({5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5}, 0.5f));
    }

    void readFailures_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<TableReadStatus>("status");
        QByteArray twentyOne;
        for (int i = 0; i < 21; ++i)
            twentyOne += "1\r\n";
        QTest::newRow("21 values") << twentyOne << TableReadStatus::Short;
        QTest::newRow("empty") << QByteArray() << TableReadStatus::Short;
        // The 1 and the twenty-one others make 22 good numbers, so skipping the x would wrongly
        // give a full table.
        QTest::newRow("letter") << QByteArray("1\r\nx\r\n") + twentyOne << TableReadStatus::NotANumber;
        // Too large for a float, however it is written, is no number (it read as 0 before).
        QTest::newRow("1e39") << QByteArray("1e39\r\n") + twentyOne << TableReadStatus::NotANumber;
        QTest::newRow("1 and 400 zeros e-1") << "1" + QByteArray(400, '0') + "e-1\r\n" + twentyOne << TableReadStatus::NotANumber;
    }
    void readFailures()
    {
        QFETCH(QByteArray, text);
        QFETCH(TableReadStatus, status);
        QCOMPARE(parseTableValues(text).status, status);
    }

    // Too small for a float reads as 0, as the test data file reads it.
    void tinyNumbersReadAsZero()
    {
        QByteArray twentyOne;
        for (int i = 0; i < 21; ++i)
            twentyOne += "1\r\n";
        // The third text is 1e-801 times 1e300, or 1e-501: a large positive exponent does not make
        // the number large.
        for (const QByteArray &tiny : {QByteArray("1e-50"), QByteArray("-1e-400"), "0." + QByteArray(800, '0') + "1e300"}) {
            const TableRead read = parseTableValues(tiny + "\r\n" + twentyOne);
            QVERIFY2(read.status == TableReadStatus::Ok, tiny.left(20).constData());
            QCOMPARE(read.values[0], 0.0f);
        }
    }

    void writerRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zhb.txt"));
        TableValues v = values({1.23456789f, 0.5f, -2.25f, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
        QVERIFY(writeTableFile(path, v));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Seven significant digits are kept, so 1.23456789 is written as 1.234568.
        QVERIFY(bytes.startsWith("1.234568\r\n0.5\r\n-2.25\r\n0\r\n"));
        // One line end per value, the last included.
        QCOMPARE(bytes.count("\r\n"), 22);
        const TableRead back = readTableFile(path);
        QCOMPARE(back.status, TableReadStatus::Ok);
        QCOMPARE(back.values[0], 1.234568f);
    }

    void missingFolderIsNeitherCreatedNorHalfWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("qumo/cz/zhb.txt"));
        QCOMPARE(readTableFile(path).status, TableReadStatus::Missing);
        QVERIFY(!writeTableFile(path, TableValues{}));
        // Checks the topmost missing folder, so creating even part of the path would fail the
        // test.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("qumo"))));
    }
};

QTEST_APPLESS_MAIN(TestConversionTable)
#include "tst_conversion_table.moc"
