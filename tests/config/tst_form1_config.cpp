/*
 * Drives the main window and its setup dialogs together against a test peer that stands at the
 * controller's end of the line. The tests open a dialog through its menu action, operate it, and
 * check the bytes that reach the peer, the settings file and the main window's own record,
 * switches and labels. Station builds this pair afresh for each test. Reads from the peer consume
 * one running stream, so start-up output is drained first and later reads must follow the order of
 * the clicks.
 */
#include "app/form1.h"
#include "core/instrument.h"
#include "run/live_chart.h"
#include "support/form1_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace fixture;
using testui::clickOption;

namespace {
// Searches below one window only, since names such as Command1 and Text1 occur in several dialogs.
// Gives null if the name or the type does not match.
template <typename T> T *in(QWidget *w, const char *name) { return w->findChild<T *>(QString::fromLatin1(name)); }

// The member order matters: world exists before Form1 is constructed and outlives it, because
// members are destroyed in reverse order.
struct Station {
    World world;
    Form1 w;
    Station()
    {
        w.show();
        // Takes the start-up bytes off the stream; left there, they would be compared with the
        // first command a test expects.
        world.peer.readAtLeast(5);
        // The correction shifts both the set point sent and the temperature shown, so the byte
        // values expected below hold only from a known 0.
        w.record().tempZeroCorr = 0;
    }
    // Returns null after a warning if no such window appears, which is why callers check the
    // result before use. A disabled action ignores trigger(), so its dialog would not open either.
    QWidget *open(const char *menuItem, const char *dialog)
    {
        w.findChild<QAction *>(QString::fromLatin1(menuItem))->trigger();
        QWidget *d = window(QString::fromLatin1(dialog));
        if (!d)
            qWarning("dialog %s did not open", dialog);
        return d;
    }
};
} // namespace

class TestForm1Config : public QObject {
    Q_OBJECT
private slots:
    void deviceConfigurationBothChannels()
    {
        Station s;
        QWidget *f = s.open("pz", "Form2");
        QVERIFY(f);
        in<QCheckBox>(f, "Check2")->setChecked(true);
        in<QCheckBox>(f, "Check4")->setChecked(true);
        // The boxes are the live switches: a tick counts at once.
        QVERIFY(s.w.switches().temp2Enabled && s.w.switches().disp2Enabled);
        QTest::mouseClick(in<QPushButton>(f, "Command1"), Qt::LeftButton);
        // Command 33 carries a channel mask, 1 for temperature 2 plus 2 for displacement 2, here
        // 3, and is padded with zeros to ten bytes.
        QCOMPARE(s.world.peer.readAtLeast(10), bytes({33, 3, 0, 0, 0, 0, 0, 0, 0, 0}));
        const QByteArray ini = readFile(s.world.settingsFile());
        QVERIFY(ini.contains("value=1") && ini.contains("value1=1"));
        for (const char *name : {"Label2", "Label4", "Label7", "Label25"})
            QVERIFY2(!s.w.findChild<QLabel *>(QString::fromLatin1(name))->isHidden(), name);
        QVERIFY(!f->isVisible());

        // Cancel after unticking puts the box back and sends nothing.
        f = s.open("pz", "Form2");
        in<QCheckBox>(f, "Check4")->setChecked(false);
        QTest::mouseClick(in<QPushButton>(f, "Command2"), Qt::LeftButton);
        // Back to ticked, the state confirmed above, not the state the box had when the window
        // started.
        QVERIFY(in<QCheckBox>(f, "Check4")->isChecked());
        QCOMPARE(s.world.peer.readAll(100), QByteArray());
    }

    void newConversionTableActsOnTheNextFrame()
    {
        Station s;
        // The same frame is sent before and after the change, so a different reading in Text3 can
        // come only from the new table.
        const InstrumentFrame frame{16383, 0, 5455, 0};
        s.world.peer.write(encodeFrame(frame));
        QTRY_COMPARE(s.w.findChild<QLineEdit *>(QStringLiteral("Text3"))->text(), QStringLiteral("30"));
        QWidget *f = s.open("wyb", "Form3");
        QVERIFY(f);
        QCOMPARE(in<QLineEdit>(f, "Text12")->text(), QStringLiteral("5"));
        // Channel 1 calibrated twice as steep: full scale now lies at 22.5 mm.
        for (int r = 0; r <= 10; ++r)
            in<QLineEdit>(f, QStringLiteral("Text%1").arg(12 + r).toLatin1().constData())->setText(QString::number(2 * (5 - r)));
        QTest::mouseClick(in<QPushButton>(f, "Command1"), Qt::LeftButton);
        QTRY_VERIFY(!window(QStringLiteral("Form3")));
        s.world.peer.write(encodeFrame(frame));
        QTRY_COMPARE(s.w.findChild<QLineEdit *>(QStringLiteral("Text3"))->text(), QStringLiteral("22.5"));
        // The record does not hold the typed figures: the first entry was typed as 10 and becomes
        // -5 here, while zhb.txt keeps 10, 8, 6 as typed.
        QCOMPARE(s.w.record().convTable1[0], -5.0f);
        QVERIFY(readFile(s.world.dataFolder() + QStringLiteral("/zhb.txt")).startsWith("10\r\n8\r\n6\r\n"));
    }

    void workingStandardRelabelsTheChart()
    {
        Station s;
        QWidget *f = s.open("gzbz", "Form4");
        QVERIFY(f);
        auto *combo = in<QComboBox>(f, "Combo1");
        combo->setCurrentIndex(combo->findText(QStringLiteral("非行标")));
        QVERIFY(in<QLineEdit>(f, "Text1")->isEnabled());
        in<QLineEdit>(f, "Text1")->setText(QStringLiteral("90"));
        in<QLineEdit>(f, "Text2")->setText(QStringLiteral("90"));
        QTest::mouseClick(in<QPushButton>(f, "Command1"), Qt::LeftButton);
        // 90 is capped at 85 before it is sent. The set point travels high byte first: 22 * 256 +
        // 233 = 5865.
        QCOMPARE(s.world.peer.readAtLeast(5), bytes({24, 22, 233, 0, 0}));
        QCOMPARE(s.w.record().testTemperature, 85.0f);
        QCOMPARE(s.w.chart()->label(QStringLiteral("Label23"))->text(), QStringLiteral("85"));
        QCOMPARE(s.w.chart()->label(QStringLiteral("Label18"))->text(), QStringLiteral("20"));
        QCOMPARE(s.w.chart()->label(QStringLiteral("Label27"))->text(), QStringLiteral("120"));
        // A 90 minute test gets a chart of 120 minutes, so the span is not simply the test time.
        QCOMPARE(s.w.record().chartSpanMinutes, 120.0f);

        // Temperature control on locks the working standard.
        clickOption(s.w.findChild<QRadioButton *>(QStringLiteral("Option1")));
        QCOMPARE(s.world.peer.readAtLeast(5), bytes({27, 170, 0, 0, 0}));
        // The dialog was confirmed above but is still used through f, so Form4 has to outlive its
        // OK button, unlike Form3.
        QVERIFY(!in<QComboBox>(f, "Combo1")->isEnabled());
        QVERIFY(!in<QLineEdit>(f, "Text1")->isEnabled());
        clickOption(s.w.findChild<QRadioButton *>(QStringLiteral("Option2")));
        QVERIFY(in<QComboBox>(f, "Combo1")->isEnabled());
        QVERIFY(in<QLineEdit>(f, "Text1")->isEnabled());
    }

    void temperatureCorrectionResendsTheSetPoint()
    {
        Station s;
        QWidget *f = s.open("xz", "Form7");
        QVERIFY(f);
        in<QLineEdit>(f, "Text1")->setText(QStringLiteral("0.5"));
        in<QLineEdit>(f, "Text2")->setText(QStringLiteral("0"));
        QTest::mouseClick(in<QPushButton>(f, "Command1"), Qt::LeftButton);
        // 21 * 256 + 71 = 5447, 8 counts below the 5455 that stands for 60 degrees uncorrected:
        // the correction is taken off the set point.
        QCOMPARE(s.world.peer.readAtLeast(5), bytes({24, 21, 71, 0, 0}));
        QCOMPARE(s.w.record().tempZeroCorr, 0.5f);
        QVERIFY(readFile(s.world.settingsFile()).contains("value3=0.5"));
        // The next idle frame is corrected at once.
        s.world.peer.write(encodeFrame({0, 0, int16_t(4472 + 983), 0}));
        // The frame carries 5455, which reads as 60; the correction of 0.5 is added to readings,
        // the opposite direction to the set point.
        QTRY_COMPARE(s.w.findChild<QLineEdit *>(QStringLiteral("Text1"))->text(), QStringLiteral("60.5"));
    }

    void wheelAndCoefficientDialogs()
    {
        Station s;
        QWidget *wheel = s.open("sltz", "Form8");
        QVERIFY(wheel);
        clickOption(in<QRadioButton>(wheel, "Option1"));
        clickOption(in<QRadioButton>(wheel, "Option3"));
        // Two clicks give three five-byte commands; one read compares all of them, and thereby
        // their order.
        QCOMPARE(s.world.peer.readAtLeast(15), bytes({26, 170, 0, 0, 0, 28, 85, 0, 0, 0, 26, 85, 0, 0, 0}));

        QWidget *coef = s.open("sjxs", "Form10");
        QVERIFY(coef);
        QVERIFY(in<QRadioButton>(coef, "Option2")->isChecked()); // no system.ini: C2 = 0.8
        clickOption(in<QRadioButton>(coef, "Option1"));
        QTest::mouseClick(in<QPushButton>(coef, "Command1"), Qt::LeftButton);
        QCOMPARE(s.w.record().coefC2, 1.0f);
        QVERIFY(readFile(s.world.settingsFile()).contains("value5=1 \r\n"));
        // The coefficient concerns only the record and the file; the peer must receive nothing for
        // it.
        QCOMPARE(s.world.peer.readAll(100), QByteArray());
    }

    void menusAreOffDuringATest()
    {
        Station s;
        clickOption(s.w.findChild<QRadioButton *>(QStringLiteral("Option7")));
        for (const char *name : {"gzbz", "sltz", "sjxs"})
            QVERIFY2(!s.w.findChild<QAction *>(QString::fromLatin1(name))->isEnabled(), name);
    }
};

QTEST_MAIN(TestForm1Config)
#include "tst_form1_config.moc"
