// Conversion table editor: load the file into the boxes, refuse tables the conversion cannot use, write the
// file and rebuild the record's tables on OK.
#include "files/form3.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include "support/ui_actions.h"

using namespace testui;

namespace {
// 11 values from 30 mm down to 0 mm, as the file and the editor's columns list them.
QStringList column(std::initializer_list<double> values)
{
    QStringList out;
    for (double v : values)
        out << QString::number(v);
    return out;
}
// Rising is meant with displacement: the list starts with 10 at 30 mm and ends with 0 at 0 mm, so
// the texts themselves run downwards.
const QStringList kRising = column({10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
const QStringList kZeros = column({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

// Entries 0 to 10 are channel 1, 11 to 21 channel 2. The list needs 22 texts, and one that is no
// number would silently become 0.
TableValues tableValues(const QStringList &texts)
{
    TableValues v{};
    for (int i = 0; i < 22; ++i)
        v[size_t(i)] = texts[i].toFloat();
    return v;
}

// Entries are in the record's order, the reverse of the boxes: entry 0 belongs to 0 mm and entry
// 10 to 30 mm. std::copy does not check the target, so the list must not be longer than the table.
ConversionTable table(std::initializer_list<float> values)
{
    ConversionTable t{};
    std::copy(values.begin(), values.end(), t.begin());
    return t;
}
} // namespace

// The editor works on a file in a temporary folder and on the test's record. init() sets up both
// afresh with the record's tables marked; a test then types or loads values, clicks, and compares
// boxes, file and record. Showing the window reads nothing, so tests that need the file's values
// call loadFromFile() themselves.
class TstForm3 : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString tablePath;
    RutRecord record;
    // Becomes null when the window is deleted, so a test can tell an editor that OK has discarded
    // from one that cancel has merely hidden.
    QPointer<Form3> form;

    // Text1 to Text11 and Text23 to Text33 hold the nominal millimetres; Text12 to Text22 and
    // Text34 to Text44 hold the values of channels 1 and 2.
    QLineEdit *box(int n) { return form->findChild<QLineEdit *>(QStringLiteral("Text%1").arg(n)); }
    // Value box i (0..21) in file order.
    QLineEdit *valueBox(int i) { return box(i < 11 ? 12 + i : 34 + i - 11); }
    void click(const char *name) { QTest::mouseClick(form->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton); }
    void typeValues(const QStringList &values)
    {
        for (int i = 0; i < 22; ++i) {
            valueBox(i)->clear();
            QTest::keyClicks(valueBox(i), values[i]);
        }
    }
    QStringList shownValues()
    {
        QStringList out;
        for (int i = 0; i < 22; ++i)
            out << valueBox(i)->text();
        return out;
    }
    // A failed QVERIFY leaves just this helper: the calling test runs on, though it is counted as
    // failed.
    void writeFile(const QByteArray &text)
    {
        QFile f(tablePath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QByteArray fileText()
    {
        QFile f(tablePath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void open(const QString &path)
    {
        // A window that still exists is shown again and path is ignored, as reopening after a
        // cancel needs. To use another path, delete the window first.
        if (!form)
            form = new Form3(record, path);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    // Tables that no editor action may produce, so any change shows.
    void markTables()
    {
        record.convTable1 = table({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
        record.convTable2 = table({0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20});
        record.dispInverted = RutRecord::kYes;
    }
    void verifyTablesUnchanged()
    {
        QCOMPARE(record.convTable1, table({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QCOMPARE(record.convTable2, table({0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}));
        QCOMPARE(record.dispInverted, RutRecord::kYes);
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        tablePath = dir->filePath(QStringLiteral("zhb.txt"));
        record = RutRecord{};
        markTables();
        open(tablePath);
    }

    void cleanup()
    {
        while (QMessageBox *m = findMessage())
            delete m;
        delete form;
    }

    void validateTableValues_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("refusedChannel"); // 0: accepted

        // A negative value at 30 mm marks the table as inverted. The values must then fall as
        // displacement grows, here from 4.5 at 0 mm to -4.5 at 30 mm.
        const QStringList inverted = column({-4.5, -3.6, -2.7, -1.8, -0.9, 0, 0.9, 1.8, 2.7, 3.6, 4.5});
        QTest::newRow("both rising") << kRising + kRising << 0;
        // Eleven equal values mean channel 2 is unused, and they pass whatever the value is.
        // Channel 1 has no such exception, as the all zeros row shows.
        QTest::newRow("channel 2 unused, all zero") << kRising + kZeros << 0;
        QTest::newRow("channel 2 unused, all equal") << kRising + column({3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}) << 0;
        QTest::newRow("inverted channel 1 example") << inverted + kZeros << 0;
        QTest::newRow("inverted, channel 2 falling too") << inverted + inverted << 0;
        QTest::newRow("0 at 30 mm is not inverted") << column({0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10}) + kRising << 0;
        QTest::newRow("all zeros") << kZeros + kZeros << 1;
        QTest::newRow("channel 1 equal neighbours") << column({10, 9, 8, 7, 6, 6, 4, 3, 2, 1, 0}) + kRising << 1;
        QTest::newRow("channel 1 falls, not inverted") << column({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) + kRising << 1;
        QTest::newRow("channel 2 one step back") << kRising + column({10, 9, 8, 7, 6, 5, 4, 3, 1, 2, 0}) << 2;
        // Channel 1's value at 30 mm sets the direction for both channels, so a channel 2 that
        // would pass beside a rising channel 1 is refused here.
        QTest::newRow("channel 2 rises against the inversion") << inverted + kRising << 2;
        QTest::newRow("channel 2 equal except one") << kRising + column({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}) << 2;
    }

    void validateTableValues()
    {
        QFETCH(QStringList, values);
        QFETCH(int, refusedChannel);
        // The leading :: reaches the function under test; without it the name would mean this
        // slot.
        const QString message = ::validateTableValues(tableValues(values));
        if (refusedChannel == 0)
            QVERIFY2(message.isEmpty(), qPrintable(message));
        else
            QVERIFY2(message.contains(QStringLiteral("位移%1").arg(refusedChannel)), qPrintable(message));
    }

    void startUpShowsBlankValues()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("位移转换表"));
        const QStringList nominal = column({30, 27, 24, 21, 18, 15, 12, 9, 6, 3, 0});
        for (int r = 0; r < 11; ++r) {
            QCOMPARE(box(1 + r)->text(), nominal[r]);
            QCOMPARE(box(23 + r)->text(), nominal[r]);
        }
        QCOMPARE(shownValues(), QStringList(22, QString()));
        // Every box lies wholly inside the window, the last column included.
        for (int n = 1; n <= 44; ++n)
            QVERIFY2(form->rect().contains(box(n)->geometry()), qPrintable(box(n)->objectName()));
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("shown");

        QByteArray lines;
        QStringList expected;
        for (int i = 0; i < 22; ++i) {
            lines += QByteArray::number(i * 0.5 - 2.25) + "\r\n";
            expected << QString::number(i * 0.5 - 2.25);
        }
        QTest::newRow("one per line") << lines << expected;
        // replace() changes lines in place, but the row above already holds its own copy. Line
        // breaks turn into commas, then a break returns before 1.25 and before 1.75, which gives
        // three lines of 7, 1 and 14 values.
        QTest::newRow("commas and fewer lines") << lines.replace("\r\n", ",").replace(",1.", "\r\n1.") << expected;
        QTest::newRow("too short: the values read so far") << QByteArray("1.5\r\n-2\r\n7\r\n")
                                                           << QStringList{"1.5", "-2", "7"} + QStringList(19, "keep");
        QTest::newRow("not a number stops the read") << QByteArray("1\r\nx\r\n3\r\n") << QStringList{"1"} + QStringList(21, "keep");
    }

    void load()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, shown);
        writeFile(file);
        for (int i = 0; i < 22; ++i)
            valueBox(i)->setText(QStringLiteral("keep"));
        form->loadFromFile();
        QCOMPARE(shownValues(), shown);
        QCOMPARE(fileText(), file);
        verifyTablesUnchanged();
    }

    // No file: the editor creates 22 zeros, and OK on them is refused, since a flat table cannot convert.
    void missingFileThenOkRefused()
    {
        form->loadFromFile();
        const QByteArray zeros = QByteArray("0\r\n").repeated(22);
        QCOMPARE(fileText(), zeros);
        QCOMPARE(shownValues(), QStringList(22, QStringLiteral("0")));

        click("Command1");
        // The click has returned while the message is still open, so the message does not block
        // the test and can be examined here.
        QMessageBox *m = findMessage();
        QVERIFY(m);
        QVERIFY2(m->text().contains(QStringLiteral("位移1")), qPrintable(m->text()));
        QCOMPARE(fileText(), zeros);
        verifyTablesUnchanged();
        QVERIFY(form && form->isVisible());
    }

    void missingFolderLeavesBoxes()
    {
        delete form;
        open(dir->filePath(QStringLiteral("cz/zhb.txt")));
        form->loadFromFile();
        QCOMPARE(shownValues(), QStringList(22, QString()));
        QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("cz"))));
    }

    // A table file too large to be one, opened from the menu: the boxes keep what they show and the operator
    // is told why, instead of an editor that silently shows nothing.
    void unreadableFileIsNamed()
    {
        writeFile(QByteArray(kMaxTableFileSize + 1, '1'));
        for (int i = 0; i < 22; ++i)
            valueBox(i)->setText(QStringLiteral("keep"));
        form->loadFromFile();
        QCOMPARE(shownValues(), QStringList(22, QStringLiteral("keep")));
        QMessageBox *m = findMessage();
        QVERIFY(m);
        QVERIFY2(m->text().contains(QStringLiteral("位移转换表文件")) && m->text().contains(QStringLiteral("文件过大")),
                 qPrintable(m->text()));
        QCOMPARE(fileText().size(), kMaxTableFileSize + 1);
        verifyTablesUnchanged();
    }

    void nonNumberRefused_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("named");
        // The index counts value boxes from 0: 2 is Text14, the third row of channel 1, and 11 is
        // Text34, the first row of channel 2.
        QTest::newRow("Text14 letters") << 2 << "abc" << "位移1 第3行";
        QTest::newRow("Text12 empty") << 0 << "" << "位移1 第1行";
        QTest::newRow("Text34 decimal comma") << 11 << "1,5" << "位移2 第1行";
        // 1e40 is a valid double but lies above the largest float, about 3.4e38, and the table
        // stores floats.
        QTest::newRow("Text44 beyond a float") << 21 << "1e40" << "位移2 第11行";
    }

    void nonNumberRefused()
    {
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QString, named);
        // Known content that must survive a refused OK, which means the boxes have to be checked
        // before the file is opened for writing.
        writeFile("previous");
        QStringList values = kRising + kRising;
        values[index] = text;
        typeValues(values);
        click("Command1");

        QMessageBox *m = findMessage();
        QVERIFY(m);
        QVERIFY2(m->text().contains(named), qPrintable(m->text()));
        QCOMPARE(fileText(), QByteArray("previous"));
        verifyTablesUnchanged();
        QVERIFY(form && form->isVisible());
    }

    void okAppliesTables_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<ConversionTable>("table1");
        QTest::addColumn<ConversionTable>("table2");
        QTest::addColumn<int>("dispInverted");

        // Inverted tables hold 5 - v, stored from 0 mm upwards: the last box, 4.5 at 0 mm, gives
        // entry 0 = 0.5, and the first, -4.5 at 30 mm, gives entry 10 = 9.5. The unused channel
        // becomes 5 throughout.
        QTest::newRow("inverted example, channel 2 unused")
            << column({-4.5, -3.6, -2.7, -1.8, -0.9, 0, 0.9, 1.8, 2.7, 3.6, 4.5}) + kZeros
            << table({0.5f, 1.4f, 2.3f, 3.2f, 4.1f, 5, 5.9f, 6.8f, 7.7f, 8.6f, 9.5f})
            << table({5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}) << -1;
        QTest::newRow("0 at 30 mm: 5 + v")
            << column({0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10}) + kRising
            << table({-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5})
            << table({5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) << 0;
        // Channel 2 is inverted along with channel 1 although its own value at 30 mm is positive:
        // 5 - 1.1 = 3.9 at 0 mm and 5 - 0.1 = 4.9 at 30 mm.
        QTest::newRow("-0.5 at 30 mm inverts channel 2 as well")
            << column({-0.5, 0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5}) + column({0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1.1})
            << table({0.5f, 1, 1.5f, 2, 2.5f, 3, 3.5f, 4, 4.5f, 5, 5.5f})
            << table({3.9f, 4, 4.1f, 4.2f, 4.3f, 4.4f, 4.5f, 4.6f, 4.7f, 4.8f, 4.9f}) << -1;
    }

    void okAppliesTables()
    {
        QFETCH(QStringList, values);
        QFETCH(ConversionTable, table1);
        QFETCH(ConversionTable, table2);
        QFETCH(int, dispInverted);

        typeValues(values);
        // The nominal columns are the operator's guide only: junk there changes nothing.
        box(1)->setText(QStringLiteral("junk"));
        box(33)->setText(QString());
        click("Command1");
        // A deleteLater() waits for the event loop, which a test function does not return to in
        // time, so pending deletions are carried out here before form is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(!findMessage());
        QVERIFY2(!form, "OK unloads the editor");
        // qFuzzyCompare() is relative, so against 0 it passes just on exact equality. The one
        // expected 0 comes from 5 + -5, which is exact in float.
        for (size_t k = 0; k < 11; ++k) {
            QVERIFY2(qFuzzyCompare(record.convTable1[k], table1[k]), qPrintable(QStringLiteral("table 1 entry %1: %2").arg(k).arg(record.convTable1[k])));
            QVERIFY2(qFuzzyCompare(record.convTable2[k], table2[k]), qPrintable(QStringLiteral("table 2 entry %1: %2").arg(k).arg(record.convTable2[k])));
        }
        QCOMPARE(int(record.dispInverted), dispInverted);
        QCOMPARE(fileText(), (values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
    }

    void writesFloatPrecision()
    {
        QStringList values = kRising + kZeros;
        // Seven significant digits reach the file: 12.3456789 is written as 12.34568 and
        // 1.23456789 as 1.234568.
        values[0] = QStringLiteral("1.23456789e1");
        values[9] = QStringLiteral("1.23456789");
        typeValues(values);
        click("Command1");

        const QList<QByteArray> lines = fileText().split('\n');
        QCOMPARE(lines[0], QByteArray("12.34568\r"));
        QCOMPARE(lines[9], QByteArray("1.234568\r"));
        // Value box 9 is the 3 mm row and therefore table entry 1. The value at 30 mm is positive,
        // so the entry is 5 + v, added in double and then rounded to float.
        QCOMPARE(record.convTable1[1], float(double(1.23456789f) + 5.0));
    }

    void writeFailureKeepsTables()
    {
        delete form;
        open(dir->filePath(QStringLiteral("cz/zhb.txt")));
        typeValues(kRising + kRising);
        // These values are valid, so the click gets as far as the write, which fails for want of
        // the folder. The record must not change then, or file and tables would disagree.
        click("Command1");

        QMessageBox *m = findMessage();
        QVERIFY(m);
        QVERIFY2(m->text().contains(QStringLiteral("无法保存")), qPrintable(m->text()));
        verifyTablesUnchanged();
        QVERIFY(form && form->isVisible());
    }

    void cancelThenReopenShowsFile()
    {
        const QStringList fileValues = kRising + column({1.5, 1.25, 1, 0.75, 0.5, 0.25, 0, -0.25, -0.5, -0.75, -1});
        writeFile((fileValues.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
        const QByteArray before = fileText();
        form->loadFromFile();
        QCOMPARE(shownValues(), fileValues);

        valueBox(0)->setText(QStringLiteral("99"));
        click("Command2");
        // Cancel hides the window and keeps it, so the open() below shows the same one and
        // loadFromFile() has to replace the abandoned 99.
        QVERIFY(form && form->isHidden());
        QCOMPARE(fileText(), before);
        verifyTablesUnchanged();

        open(tablePath);
        form->loadFromFile();
        QCOMPARE(shownValues(), fileValues);
    }
};

QTEST_MAIN(TstForm3)
#include "tst_form3.moc"
