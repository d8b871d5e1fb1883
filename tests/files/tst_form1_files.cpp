/*
 * Drives the main window through its menu actions and dialogs and checks what reaches the saved
 * files, the record, the chart and the report. The helpers in the unnamed namespace fill a record,
 * operate one dialog each, or pick the conditions out of a file or a report page; the tests chain
 * them into save, open and save-again round trips. Each test declares a World before its Form1, so
 * the World outlives the window. The tests share one temporary folder, which is made the current
 * folder before the first of them runs.
 */
#include "app/display_pacer.h"
#include "app/form1.h"
#include "core/numbers.h"
#include "report/report_layout.h"
#include "run/live_chart.h"
#include "support/form1_fixture.h"
#include "support/pdf_text.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include "files/data_file.h"

using namespace fixture;

namespace {
// Looks up a child by object name inside one window, so names reused across dialogs, such as Text1
// and Command1, do not collide. The result is null when no child has that name and type, and the
// callers use it without a check.
template <typename T> T *in(QWidget *w, const char *name) { return w->findChild<T *>(QString::fromLatin1(name)); }

// Counts exact matches, alpha included: 0xFFFF0000 finds opaque pure red, not a blended shade of
// it.
int colouredPixels(const QImage &img, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

// A finished 60-minute test as the acquisition would leave it: N rows, results, header texts.
void fillFinishedTest(RutRecord &r, int n)
{
    // The bound is inclusive, so n + 1 rows are written, 0 to n, and the arrays need room for
    // index n. n must be above zero, because the time divides by it.
    for (int i = 0; i <= n; ++i) {
        const float t = 3600.0f * float(i) / float(n);
        // Columns are the two displacements, two temperatures, the row index and the time in
        // seconds. With n = 1800, row 900 holds 0.9, 1.8, 60.123, 59.5, 900 and 1800 s. Rounding
        // to three places gives values that can be compared after a trip through a text file.
        r.samples[size_t(i)] = {num::roundTo(0.001f * float(i), 3), num::roundTo(0.002f * float(i), 3), 60.123f, 59.5f, float(i), t};
        // The series repeat columns 0 to 2 of the row, so the record has to be filled in both
        // places to be consistent.
        r.disp1Series[size_t(i)] = r.samples[size_t(i)][0];
        r.disp2Series[size_t(i)] = r.samples[size_t(i)][1];
        r.temp1Series[size_t(i)] = r.samples[size_t(i)][2];
    }
    // This is the index of the last row, not the number of rows.
    r.sampleIndex = r.lastSampleIndex = float(n);
    // The results fit the report's formula (t2-t1)*42/(d2-d1) for a 15-minute interval: 15*42/0.25
    // = 2520 here, and 15*42/0.5 = 1260 for channel 2.
    r.disp1AtT1 = 0.75f;
    r.disp1AtT2 = 1.0f;
    r.dynStability1 = 2520;
    r.disp2AtT1 = 1.5f;
    r.disp2AtT2 = 2.0f;
    r.dynStability2 = 1260;
    r.header.headerLabel(1) = QStringLiteral("工程名称");
    r.header.headerValue(1) = QStringLiteral("京港澳高速, 第3标段");
    r.header.specimenSize() = QStringLiteral("300*300*50");
    r.testDate = QStringLiteral("2026/12/01");
}

// The working standard as the operator sets it: non-standard, temperature and working time, OK.
void setWorkingStandard(Form1 &w, const QString &temperature, const QString &minutes)
{
    w.findChild<QAction *>(QStringLiteral("gzbz"))->trigger();
    QWidget *f = window(QStringLiteral("Form4"));
    // A failed QVERIFY in a helper returns from the helper only; the calling test goes on with the
    // failure recorded.
    QVERIFY(f);
    auto *combo = in<QComboBox>(f, "Combo1");
    combo->setCurrentIndex(combo->findText(QStringLiteral("非行标")));
    in<QLineEdit>(f, "Text1")->setText(temperature);
    in<QLineEdit>(f, "Text2")->setText(minutes);
    QTest::mouseClick(in<QPushButton>(f, "Command1"), Qt::LeftButton);
    // Confirms that OK carried the value into the record. The minutes have to be a plain number,
    // since toFloat gives 0 for text it cannot parse.
    QCOMPARE(w.record().testMinutes, minutes.toFloat());
}

// Sets the channel 2 switch through the settings dialog, then checks that the window took it over.
// Changing it this way leaves an already finished record in place, which the live test relies on.
void setSecondChannel(Form1 &w, bool on)
{
    w.findChild<QAction *>(QStringLiteral("pz"))->trigger();
    QWidget *f = window(QStringLiteral("Form2"));
    QVERIFY(f);
    in<QCheckBox>(f, "Check4")->setChecked(on);
    QTest::mouseClick(in<QPushButton>(f, "Command1"), Qt::LeftButton);
    QCOMPARE(w.switches().disp2Enabled, on);
}

// The name is given without its extension: "again" ends up as again.txt.
void saveThroughTheDialog(Form1 &w, const QString &name)
{
    w.findChild<QAction *>(QStringLiteral("save"))->trigger();
    QWidget *d = window(QStringLiteral("Form6"));
    QVERIFY(d);
    in<QLineEdit>(d, "Text1")->setText(name);
    QTest::mouseClick(in<QPushButton>(d, "Command1"), Qt::LeftButton);
    // Waits for the dialog to go, so the file can be read as soon as the helper returns.
    QTRY_VERIFY(!window(QStringLiteral("Form6")));
}

// Line 1 and fields 8 and 9 of the results line of a saved file.
QList<QByteArray> conditionsInFile(const QByteArray &file)
{
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes.
    const QList<QByteArray> lines = file.split('\n');
    const QList<QByteArray> results = lines.value(1).trimmed().split(',');
    // Indexes count from 0, so 7 and 8 are the eighth and ninth fields: minutes, then temperature.
    // From "2,0,0.5,1260,0,0.25,2520,90,60,60" they are 90 and 60. value() gives an empty array
    // for a missing field, so a short file fails the comparison instead of reading out of range.
    return {lines.value(0).trimmed(), results.value(7), results.value(8)};
}

// The report's texts of channel 1 that carry the conditions.
QStringList reportConditions(const RutRecord &r)
{
    // Texts are collected in layout order, and the tests compare the list as a whole, so a
    // missing, repeated or reordered line fails.
    QStringList found;
    for (const ReportOp &op : layoutReportPage(r, 1))
        if (op.text.startsWith(QStringLiteral("试验温度:")) || op.text.startsWith(QStringLiteral("t2=")))
            found << op.text;
    return found;
}

// Returns right after the click without waiting for the dialog to close, because it stays open
// when the file is rejected. Callers that expect success wait for form5 to go.
void openThroughTheDialog(Form1 &w, const QString &fileName)
{
    w.findChild<QAction *>(QStringLiteral("open"))->trigger();
    QWidget *d = window(QStringLiteral("form5"));
    QVERIFY(d);
    auto *list = in<QListWidget>(d, "File1");
    const auto items = list->findItems(fileName, Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    list->setCurrentItem(items.first());
    QTest::mouseClick(in<QPushButton>(d, "Command1"), Qt::LeftButton);
}
} // namespace

// The folder lives as long as the test object, so files stay there from one test to the next.
// Distinct file names keep the tests from picking up each other's data.
class TestForm1Files : public QObject {
    Q_OBJECT
    QTemporaryDir m_folder;

private slots:
    void initTestCase() { QDir::setCurrent(m_folder.path()); } // the dialogs start in the current folder

    // Saves from one window, destroys it, and opens the file in a second one, so the values
    // checked can only have come from the file.
    void saveRestartOpen()
    {
        World world;
        {
            Form1 w;
            w.show();
            fillFinishedTest(w.record(), 1800);
            w.findChild<QAction *>(QStringLiteral("save"))->trigger();
            QWidget *d = window(QStringLiteral("Form6"));
            QVERIFY(d);
            in<QLineEdit>(d, "Text1")->setText(QStringLiteral("abc.txt"));
            QTest::mouseClick(in<QPushButton>(d, "Command1"), Qt::LeftButton);
            QTRY_VERIFY(!window(QStringLiteral("Form6")));
            w.exitProgram();
        }
        // The extension is added even to a name that already ends in it.
        const QString path = m_folder.filePath(QStringLiteral("abc.txt.txt"));
        QVERIFY(QFile::exists(path));
        // One flag line, one results line, 1801 rows (0 to 1800) and 18 quoted text lines make
        // 1821 line ends.
        QCOMPARE(readFile(path).count("\r\n"), 1800 + 21);

        Form1 w; // a restart: the record is fresh
        w.show();
        QCOMPARE(w.record().lastSampleIndex, 0.0f);
        // A marker text: it would be lost if opening a one-channel file wrote to or cleared the
        // channel 2 box.
        w.findChild<QLineEdit *>(QStringLiteral("Text10"))->setText(QStringLiteral("kept"));
        openThroughTheDialog(w, QStringLiteral("abc.txt.txt"));
        QTRY_VERIFY(!window(QStringLiteral("form5")));
        const RutRecord &r = w.record();
        QCOMPARE(r.lastSampleIndex, 1800.0f);
        QCOMPARE(r.sampleIndex, 1800.0f);
        QCOMPARE(r.samples[900][0], 0.9f);
        QCOMPARE(r.samples[1800][5], 3600.0f);
        QCOMPARE(r.disp1Series[1800], 1.8f);
        QCOMPARE(r.header.headerValue(1), QStringLiteral("京港澳高速, 第3标段"));
        QCOMPARE(r.testDate, QStringLiteral("2026/12/01"));
        QVERIFY(r.fileLoaded);
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text8"))->text(), QStringLiteral("2520"));
        // Saved with the second channel off: its captions hidden, Text10 untouched.
        QCOMPARE(int(r.fileHasDisp2), 0);
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text10"))->text(), QStringLiteral("kept"));
        QVERIFY(w.chart()->label(QStringLiteral("Label25"))->isHidden());
        QVERIFY(w.chart()->label(QStringLiteral("Label29"))->isHidden());
        // The replay drew the red curves.
        QVERIFY(colouredPixels(w.chart()->surface(), 0xFFFF0000u) > 100);
    }

    // A 90-minute file needs a wider axis than 60 minutes, and the chart goes to 120. This is also
    // the two-channel counterpart of the previous test: captions shown and Text10 filled.
    void longWorkingTimeWidensTheAxis()
    {
        World world;
        Form1 w;
        w.show();
        // The leading 1 marks two channels. The results line starts with the last row index, 2,
        // then gives two displacements and the stability for each channel: 630/0.5 = 1260 and
        // 630/0.25 = 2520.
        QByteArray file = "1\r\n2,0,0.5,1260,0,0.25,2520,90,60,60\r\n";
        // Three rows at 0, 2700 and 5400 s, so the last one falls at the 90 minutes stated in the
        // results line.
        for (int i = 0; i <= 2; ++i)
            file += QByteArray("0,") + QByteArray::number(i * 0.25) + ",60,60," + QByteArray::number(i) + "," + QByteArray::number(i * 2700) + "\r\n";
        // Completes the file with the 18 text lines that follow the rows.
        for (int i = 0; i < 18; ++i)
            file += "\"s\"\r\n";
        writeFile(m_folder.filePath(QStringLiteral("long.txt")), file);
        openThroughTheDialog(w, QStringLiteral("long.txt"));
        QTRY_VERIFY(!window(QStringLiteral("form5")));
        QCOMPARE(w.record().chartSpanMinutes, 120.0f);
        QCOMPARE(w.record().fileTestMinutes, 90.0f);
        QCOMPARE(w.record().testMinutes, 60.0f); // the working standard is left alone
        QCOMPARE(w.chart()->label(QStringLiteral("Label27"))->text(), QStringLiteral("120"));
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text10"))->text(), QStringLiteral("2520"));
        QVERIFY(!w.chart()->label(QStringLiteral("Label25"))->isHidden());
        QVERIFY(!w.chart()->label(QStringLiteral("Label29"))->isHidden());
    }

    // Puts a record, a result text and a red line in place first, so that a load which cleared
    // anything before rejecting the file would show.
    void badFileChangesNothing()
    {
        World world;
        Form1 w;
        w.show();
        fillFinishedTest(w.record(), 50);
        w.findChild<QLineEdit *>(QStringLiteral("Text8"))->setText(QStringLiteral("2520"));
        // Gives the chart red pixels to lose; otherwise the count could be 0 before and after, and
        // the comparison would prove nothing.
        w.chart()->draw(ChartLine{800, 9000, 2000, 8000, chart::kRed});
        const int redBefore = colouredPixels(w.chart()->surface(), 0xFFFF0000u);
        writeFile(m_folder.filePath(QStringLiteral("notes.txt")), "shopping list\r\nmilk\r\n");
        openThroughTheDialog(w, QStringLiteral("notes.txt"));
        QMessageBox *box = findMessage();
        QVERIFY(box);
        QVERIFY2(box->text().contains(QStringLiteral("notes.txt")), qPrintable(box->text()));
        QVERIFY(window(QStringLiteral("form5"))); // another file can be chosen
        QCOMPARE(w.record().lastSampleIndex, 50.0f);
        QCOMPARE(int(w.record().fileLoaded), 0);
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text8"))->text(), QStringLiteral("2520"));
        QCOMPARE(colouredPixels(w.chart()->surface(), 0xFFFF0000u), redBefore);
    }

    // A dialog shown before the start stays usable; what it would do must not touch the test under way.
    void openAndSaveRefusedWhileATestIsUnderWay_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("settling") << QStringLiteral("settling");
        QTest::newRow("sampling") << QStringLiteral("sampling");
        QTest::newRow("paused") << QStringLiteral("paused");
    }

    void openAndSaveRefusedWhileATestIsUnderWay()
    {
        QFETCH(QString, phase);
        World world;
        {
            // Makes a valid file in a separate window, so the later refusal cannot be put down to
            // bad contents.
            Form1 other;
            other.show();
            fillFinishedTest(other.record(), 100);
            QString error;
            QVERIFY2(other.saveDataFile(m_folder.filePath(QStringLiteral("older.txt")), &error), qPrintable(error));
            other.exitProgram();
        }
        closeMessages();
        // Set before the window is built. The settling case keeps scale 1, because its checks have
        // to run before sampling begins; the other phases use 100 and wait for sampling to start.
        qputenv("RUTLAB_TIME_SCALE", phase == QLatin1String("settling") ? "1" : "100");
        Form1 w;
        w.show();
        // Both dialogs are opened before the start and stay open while Option7 starts the test.
        w.findChild<QAction *>(QStringLiteral("open"))->trigger();
        w.findChild<QAction *>(QStringLiteral("save"))->trigger();
        testui::clickOption(w.findChild<QRadioButton *>(QStringLiteral("Option7")));
        if (phase != QLatin1String("settling")) {
            QTRY_VERIFY(w.record().testRunning);
            for (int i = 0; i < 3; ++i) {
                world.peer.write(bytes({27, 0, 100, 0, 50, 21, 0, 21, 0}));
                // Each frame is waited for before the next is sent, so the index steps through 1,
                // 2 and 3 and the state is settled when the snapshots are taken.
                QTRY_COMPARE(w.record().sampleIndex, float(i + 1));
            }
            if (phase == QLatin1String("paused")) {
                QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("Check1")), Qt::LeftButton);
                // The changed caption shows that the pause has taken effect.
                QTRY_COMPARE(w.findChild<QPushButton *>(QStringLiteral("Check1"))->text(), QStringLiteral("重启"));
            }
        }
        const float index = w.record().sampleIndex;
        const SampleRow row1 = w.record().samples[1];
        // QImage copies on write, so later painting on the chart does not alter this snapshot.
        const QImage chart = w.chart()->surface();
        w.findChild<DisplayPacer *>()->paintNow(); // the read-outs show the last frame, not a tick later
        const QString text3 = w.findChild<QLineEdit *>(QStringLiteral("Text3"))->text();

        QWidget *open = window(QStringLiteral("form5"));
        QVERIFY(open);
        auto *list = in<QListWidget>(open, "File1");
        const auto older = list->findItems(QStringLiteral("older.txt"), Qt::MatchExactly);
        QCOMPARE(older.size(), 1);
        list->setCurrentItem(older.first());
        QTest::mouseClick(in<QPushButton>(open, "Command1"), Qt::LeftButton);
        QVERIFY(findMessage(QStringLiteral("试验进行中，不能打开试验文件。")));
        // Clears the refusal to open, so the next message found is the one from saving.
        closeMessages();
        QWidget *save = window(QStringLiteral("Form6"));
        QVERIFY(save);
        in<QLineEdit>(save, "Text1")->setText(QStringLiteral("half"));
        QTest::mouseClick(in<QPushButton>(save, "Command1"), Qt::LeftButton);
        QVERIFY(findMessage());
        QVERIFY(findMessage()->text().startsWith(QStringLiteral("试验进行中，不能保存试验文件。")));
        // Besides the message, no file may appear, not even a partial one.
        QVERIFY(!QFile::exists(m_folder.filePath(QStringLiteral("half.txt"))));

        QCOMPARE(int(w.record().fileLoaded), 0);
        QCOMPARE(w.record().sampleIndex, index);
        QCOMPARE(w.record().samples[1], row1);
        QVERIFY(w.chart()->surface() == chart);
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text3"))->text(), text3);
        QVERIFY(w.testInProgress());
        closeMessages();
        // The variable belongs to the whole process and would carry over to windows built by later
        // tests.
        qunsetenv("RUTLAB_TIME_SCALE");
    }

    // Files hold 0 after a flat test: no result. The boxes say so as after a live flat test (empty), the
    // report as always ("无法计算"); one rule, not a 0 on screen and "无法计算" on paper.
    void storedZeroDynamicStabilityIsNoResult()
    {
        World world;
        Form1 w;
        w.show();
        fillFinishedTest(w.record(), 100);
        w.record().dynStability1 = 0;
        w.record().dynStability2 = 0;
        QString error;
        const QString path = m_folder.filePath(QStringLiteral("flat.txt"));
        // The free function takes the two-channel flag as an argument, so the file holds both
        // channels whatever the window's switch says.
        QVERIFY(::saveDataFile(path, w.record(), true, &error));
        // A leftover result that opening the file has to clear.
        w.findChild<QLineEdit *>(QStringLiteral("Text8"))->setText(QStringLiteral("2520"));
        QVERIFY(w.openTestDataFile(path));
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text8"))->text(), QString());
        QCOMPARE(w.findChild<QLineEdit *>(QStringLiteral("Text10"))->text(), QString());
        for (int channel : {1, 2}) {
            QStringList ds;
            for (const ReportOp &op : layoutReportPage(w.record(), channel))
                if (op.text.startsWith(QStringLiteral("DS=")))
                    ds << op.text;
            // Comparing whole lists also requires exactly one DS line on each channel's page.
            QCOMPARE(ds, QStringList{QStringLiteral("DS=(t2-t1)*42/(d2-d1)*C1*C2= 无法计算")});
        }
    }

    // A two-channel test of 60 minutes at 60 °C opened while the working standard says 45 minutes at 50 °C
    // and channel 2 is off: saved again, it keeps its own conditions, and its report prints them.
    void savingAnOpenedTestKeepsItsConditions()
    {
        World world;
        QTemporaryDir out;
        Form1 w;
        w.show();
        {
            RutRecord made;
            fillFinishedTest(made, 200);
            made.testMinutes = 60;
            made.testTemperature = 60;
            made.chartSpanMinutes = 60;
            QString error;
            QVERIFY2(::saveDataFile(m_folder.filePath(QStringLiteral("two.txt")), made, true, &error), qPrintable(error));
        }
        // Both values differ from the file's 60 and 60, so a mix-up shows: taking the window's
        // settings would give "0", "45", "50" in the saved file.
        setWorkingStandard(w, QStringLiteral("50"), QStringLiteral("45"));
        // The next checks mean something only while the switch is off, since the channel 2 data
        // must then come from the opened file.
        QVERIFY(!w.switches().disp2Enabled);
        openThroughTheDialog(w, QStringLiteral("two.txt"));
        QTRY_VERIFY(!window(QStringLiteral("form5")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the dialog goes, as when the operator pauses
        saveThroughTheDialog(w, QStringLiteral("again"));
        const QByteArray again = readFile(m_folder.filePath(QStringLiteral("again.txt")));
        QCOMPARE(conditionsInFile(again), (QList<QByteArray>{"1", "60", "60"}));

        // The re-saved file, opened and printed: 60 minutes at 60 °C, and the page of channel 2.
        openThroughTheDialog(w, QStringLiteral("again.txt"));
        QTRY_VERIFY(!window(QStringLiteral("form5")));
        QCOMPARE(reportConditions(w.record()), (QStringList{QStringLiteral("试验温度: 60 ℃ "), QStringLiteral("t2= 60 min")}));
        const QString pdf = out.filePath(QStringLiteral("report.pdf"));
        // Sends the print action to a PDF file. The second page is expected beside it under the
        // same name with "-2" added.
        qputenv("RUTLAB_PRINT_PDF", pdf.toLocal8Bit());
        w.findChild<QAction *>(QStringLiteral("print"))->trigger();
        qunsetenv("RUTLAB_PRINT_PDF");
        QVERIFY(!findMessage());
        QVERIFY(QFile::exists(out.filePath(QStringLiteral("report-2.pdf"))));
        QVERIFY2(testui::pdfText(pdf).contains(QStringLiteral("t2= 60 min")), qPrintable(testui::pdfText(pdf)));
    }

    // A live test keeps the conditions it ran with: a working standard and channel switch changed after it
    // reach neither its file nor its report.
    void savingALiveTestKeepsTheConditionsItRanWith()
    {
        World world;
        qputenv("RUTLAB_TIME_SCALE", "100");
        Form1 w;
        w.show();
        // The conditions are set before the start, as these are the ones the test has to keep.
        setWorkingStandard(w, QStringLiteral("50"), QStringLiteral("45"));
        setSecondChannel(w, true);
        testui::clickOption(w.findChild<QRadioButton *>(QStringLiteral("Option7")));
        QTRY_VERIFY(w.record().testRunning);
        for (int i = 0; i < 3; ++i) {
            world.peer.write(bytes({27, 0, 100, 0, 50, 21, 0, 21, 0}));
            QTRY_COMPARE(w.record().sampleIndex, float(i + 1));
        }
        testui::clickOption(w.findChild<QRadioButton *>(QStringLiteral("Option8")));
        // Stopping asks for confirmation, and the test goes on until OK is clicked.
        QMessageBox *question = findMessage(QStringLiteral("确实要停止试验吗?"));
        QVERIFY(question);
        question->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!w.testInProgress());
        qunsetenv("RUTLAB_TIME_SCALE");

        // Everything is changed after the end and before saving, so a save that read the current
        // settings would write "0", "60", "60".
        setWorkingStandard(w, QStringLiteral("60"), QStringLiteral("60"));
        setSecondChannel(w, false);
        saveThroughTheDialog(w, QStringLiteral("live"));
        // The file gives minutes before temperature, the reverse of the helper's arguments: 45,
        // then 50.
        QCOMPARE(conditionsInFile(readFile(m_folder.filePath(QStringLiteral("live.txt")))), (QList<QByteArray>{"1", "45", "50"}));
        QCOMPARE(reportConditions(w.record()), (QStringList{QStringLiteral("试验温度: 50 ℃ "), QStringLiteral("t2= 45 min")}));
        // The switch passed in is off by now, so page 2 has to follow from the record itself.
        QVERIFY(reportHasPage2(w.record(), w.switches().disp2Enabled));
    }

    // Code page 936 writes the euro sign as the one byte 0x80 (GB18030 would write A2 E3).
    void euroSignIsOneByte()
    {
        World world;
        Form1 w;
        w.show();
        fillFinishedTest(w.record(), 20);
        w.record().header.headerValue(2) = QStringLiteral("€5");
        QString error;
        const QString path = m_folder.filePath(QStringLiteral("euro.txt"));
        QVERIFY(w.saveDataFile(path, &error));
        const QByteArray bytes = readFile(path);
        // The literal is split because a hex escape takes in every hex digit that follows;
        // unsplit, the 5 would become part of the escape.
        QVERIFY(bytes.contains("\"\x80" "5\""));
        QVERIFY(!bytes.contains("\xA2\xE3"));
        // Reading back checks the decoder too, which has to turn the single byte into the euro
        // sign again.
        QVERIFY(w.openTestDataFile(path));
        QCOMPARE(w.record().header.headerValue(2), QStringLiteral("€5"));
    }

    // The path names folders that do not exist, so the write fails. The operator gets a message
    // and keeps the dialog, and can enter another name.
    void failedSaveKeepsTheDialogOpen()
    {
        World world;
        Form1 w;
        w.show();
        w.findChild<QAction *>(QStringLiteral("save"))->trigger();
        QWidget *d = window(QStringLiteral("Form6"));
        in<QLineEdit>(d, "Text1")->setText(QStringLiteral("no/such/folder/x"));
        QTest::mouseClick(in<QPushButton>(d, "Command1"), Qt::LeftButton);
        QVERIFY(findMessage());
        QVERIFY(window(QStringLiteral("Form6")));
    }
};

// Supplies main() with the application object that widgets need. The moc include below is required
// because a class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(TestForm1Files)
#include "tst_form1_files.moc"
