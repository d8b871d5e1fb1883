// Working standard dialog driven as the operator does: choose the standard, type the values, confirm or cancel,
// and read what went to the controller and into the record.
#include "config/form4.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <memory>
#include "support/ui_actions.h"

using namespace testui;

// The form works on this record directly and reports through hooks, which are logged in the
// members below. A test can therefore change the record after init and see whether the dialog
// reads it when a button is pressed or kept an earlier copy.
class TstForm4 : public QObject {
    Q_OBJECT

    RutRecord record;
    QList<QByteArray> sent;
    int relabels = 0;
    QStringList temperatureLabels;
    std::unique_ptr<Form4> form;

    template <typename T> T *child(const char *name) { return form->findChild<T *>(QLatin1String(name)); }
    QComboBox *combo() { return child<QComboBox>("Combo1"); }
    // 1 gives the temperature box, any other number the time box.
    QLineEdit *text(int n) { return child<QLineEdit>(n == 1 ? "Text1" : "Text2"); }
    QRadioButton *option(int n) { return child<QRadioButton>(n == 1 ? "Option1" : "Option2"); }
    void click(const char *button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }
    // Typing over the selection would replace the text by itself, but an empty string types
    // nothing, so Delete is what empties the box for the "temperature empty" row. The boxes take
    // keys only when enabled, so chooseNonStandard has to come first.
    void type(QLineEdit *box, const QString &s)
    {
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, s);
    }
    void chooseNonStandard()
    {
        // A key press makes the combo box emit activated(), as an operator's choice does;
        // setCurrentIndex() would not. On the second entry already, Down changes nothing.
        QTest::keyClick(combo(), Qt::Key_Down); // the operator's choice of the second entry
        QCOMPARE(combo()->currentText(), QStringLiteral("非行标"));
    }

private slots:
    void init()
    {
        record = RutRecord{};
        // The held values match what the dialog shows at first, so refusesBadInput can tell an
        // untouched record from a changed one.
        record.testTemperature = 60;
        record.testMinutes = 60;
        record.testMinutesWhole = 60;
        sent.clear();
        relabels = 0;
        temperatureLabels.clear();
        Form4::Hooks hooks;
        hooks.send = [this](const QByteArray &b) { sent << b; };
        hooks.relabelTimeAxis = [this] { ++relabels; };
        hooks.setTemperatureLabel = [this](const QString &t) { temperatureLabels << t; };
        form = std::make_unique<Form4>(record, hooks);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup()
    {
        while (QMessageBox *box = findMessage())
            delete box;
        form.reset();
    }

    void initialState()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("工作标准设置"));
        QVERIFY(!(form->windowFlags() & Qt::WindowCloseButtonHint)); // closes only through its buttons
        QVERIFY(!combo()->isEditable());
        QCOMPARE(combo()->count(), 2);
        QCOMPARE(combo()->itemText(0), QStringLiteral("行标"));
        QCOMPARE(combo()->itemText(1), QStringLiteral("非行标"));
        QCOMPARE(combo()->currentText(), QStringLiteral("行标"));
        QCOMPARE(text(1)->text(), QStringLiteral("60"));
        QCOMPARE(text(2)->text(), QStringLiteral("60"));
        QVERIFY(option(2)->isChecked());
        // The casts give the list one common element type; the two line edits and two radio
        // buttons have no closer shared type that the braces could deduce.
        for (QWidget *w : {static_cast<QWidget *>(text(1)), static_cast<QWidget *>(text(2)),
                           static_cast<QWidget *>(option(1)), static_cast<QWidget *>(option(2))})
            QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        QVERIFY2(sent.isEmpty(), "the design's initial selection is not a command");
    }

    void confirm_data()
    {
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QString>("time");
        QTest::addColumn<float>("zeroCorr");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("shownTemperature");
        QTest::addColumn<float>("testTemperature");
        QTest::addColumn<float>("testMinutes");
        QTest::addColumn<int>("testMinutesWhole");

        // The set point is sent high byte first after the 24: 21 * 256 + 79 = 5455 for 60 degrees.
        // The 85 degree rows give 5865, so a degree is worth about 410 / 25 = 16.4 counts.
        QTest::newRow("60 C") << "60" << "60" << 0.0f << bytes({24, 21, 79, 0, 0}) << "60" << 60.0f << 60.0f << 60;
        // 21 * 256 + 46 = 5422, 33 counts less than without correction, which is 2 degrees at
        // 16.4. Only the command is shifted; box, label and record keep 60.
        QTest::newRow("60 C, zero correction 2") << "60" << "60" << 2.0f << bytes({24, 21, 46, 0, 0}) << "60" << 60.0f << 60.0f << 60;
        // The cap reaches everything: the command, the box, the label and the record all get 85.
        QTest::newRow("90 capped") << "90" << "60" << 0.0f << bytes({24, 22, 233, 0, 0}) << "85" << 85.0f << 60.0f << 60;
        // Rounding only decides whether the cap applies. 85.4 rounds to 85 and passes, and the
        // fraction is then kept in the record and in the command: 22 * 256 + 239 = 5871, six
        // counts above 85.
        QTest::newRow("85.4 rounds to 85, kept") << "85.4" << "60" << 0.0f << bytes({24, 22, 239, 0, 0}) << "85.4" << 85.4f << 60.0f << 60;
        QTest::newRow("85.6 rounds to 86, capped") << "85.6" << "60" << 0.0f << bytes({24, 22, 233, 0, 0}) << "85" << 85.0f << 60.0f << 60;
        // 255.4 rounds to 255, the highest value the range check lets through, and is then capped.
        // 255.6 rounds to 256 and is refused below.
        QTest::newRow("255.4 still a byte, capped") << "255.4" << "60" << 0.0f << bytes({24, 22, 233, 0, 0}) << "85" << 85.0f << 60.0f << 60;
        // testMinutes keeps the fraction; only testMinutesWhole is rounded, and a tie goes to the
        // even number, so 45.5 gives 46 but 44.5 gives 44.
        QTest::newRow("45.5 min, half to even 46") << "60" << "45.5" << 0.0f << bytes({24, 21, 79, 0, 0}) << "60" << 60.0f << 45.5f << 46;
        QTest::newRow("44.5 min, half to even 44") << "60" << "44.5" << 0.0f << bytes({24, 21, 79, 0, 0}) << "60" << 60.0f << 44.5f << 44;
        QTest::newRow("0 min accepted here") << "60" << "0" << 0.0f << bytes({24, 21, 79, 0, 0}) << "60" << 60.0f << 0.0f << 0;
        // Only the start of a test refuses a time below one minute.
        QTest::newRow("-5 min accepted here") << "60" << "-5" << 0.0f << bytes({24, 21, 79, 0, 0}) << "60" << 60.0f << -5.0f << -5;
        QTest::newRow("-32768 min fits 16 bits") << "60" << "-32768" << 0.0f << bytes({24, 21, 79, 0, 0}) << "60" << 60.0f << -32768.0f << -32768;
    }

    void confirm()
    {
        QFETCH(QString, temperature);
        QFETCH(QString, time);
        QFETCH(float, zeroCorr);
        QFETCH(QByteArray, command);
        QFETCH(QString, shownTemperature);
        QFETCH(float, testTemperature);
        QFETCH(float, testMinutes);
        QFETCH(int, testMinutesWhole);

        // Set after init has built the form, so the dialog must read the correction from the
        // record at confirm time.
        record.tempZeroCorr = zeroCorr;
        chooseNonStandard();
        type(text(1), temperature);
        type(text(2), time);
        click("Command1");

        // A list of one entry, so a second command would fail the test as surely as a wrong one.
        QCOMPARE(sent, QList<QByteArray>{command});
        QCOMPARE(text(1)->text(), shownTemperature);
        QCOMPARE(record.testTemperature, testTemperature);
        QCOMPARE(record.testMinutes, testMinutes);
        QCOMPARE(int(record.testMinutesWhole), testMinutesWhole);
        QVERIFY(form->isHidden());
        QCOMPARE(relabels, 1);
        QCOMPARE(temperatureLabels, QStringList{shownTemperature});
        QVERIFY(!findMessage());
    }

    void confirmDefaults()
    {
        // The boxes are disabled under this entry, but their 60 and 60 are still sent and stored.
        click("Command1"); // "行标" as the dialog first opens
        QCOMPARE(sent, QList<QByteArray>{bytes({24, 21, 79, 0, 0})});
        QCOMPARE(record.testMinutesWhole, int16_t(60));
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QString>("time");
        QTest::addColumn<float>("zeroCorr");
        QTest::addColumn<QString>("messagePart");

        QTest::newRow("temperature not a number") << "6o" << "60" << 0.0f << "工作温度不是数字";
        // Empty text counts as not a number rather than as 0.
        QTest::newRow("temperature empty") << "" << "60" << 0.0f << "工作温度不是数字";
        // Limits are checked on the rounded value: -0.6 becomes -1 and fails. In the same way
        // -32768.6 becomes -32769 and 32767.6 becomes 32768, each one step outside 16 bits.
        QTest::newRow("temperature below 0") << "-0.6" << "60" << 0.0f << "工作温度超出范围";
        QTest::newRow("temperature above a byte") << "255.6" << "60" << 0.0f << "工作温度超出范围";
        QTest::newRow("time not a number") << "60" << "1h" << 0.0f << "工作时间不是数字";
        QTest::newRow("time below 16 bits") << "60" << "-32768.6" << 0.0f << "工作时间超出范围";
        QTest::newRow("time beyond 16 bits") << "60" << "32767.6" << 0.0f << "工作时间超出范围";
        // At about 16.4 counts a degree, a correction of 400 takes some 6560 counts off 5455 and
        // leaves a negative code.
        QTest::newRow("set-point code negative") << "60" << "60" << 400.0f << "温度设定值超出";
        // A negative correction raises the code: 1700 degrees add about 27900 counts to 5455,
        // which passes 32767.
        QTest::newRow("set-point code beyond 16 bits") << "60" << "60" << -1700.0f << "温度设定值超出";
    }

    // Bad input used to be taken as 0 or a saturated number and sent to the controller; now nothing changes.
    void refusesBadInput()
    {
        QFETCH(QString, temperature);
        QFETCH(QString, time);
        QFETCH(float, zeroCorr);
        QFETCH(QString, messagePart);

        record.tempZeroCorr = zeroCorr;
        chooseNonStandard();
        type(text(1), temperature);
        type(text(2), time);
        click("Command1");

        // The click has returned while the message is still open, so the dialog must not show it
        // with a blocking exec(); this test would hang there.
        QMessageBox *box = findMessage();
        QVERIFY(box);
        QVERIFY2(box->text().contains(messagePart), qPrintable(box->text()));
        QVERIFY(sent.isEmpty());
        QCOMPARE(record.testTemperature, 60.0f);
        QCOMPARE(record.testMinutes, 60.0f);
        QCOMPARE(record.testMinutesWhole, int16_t(60));
        QCOMPARE(text(1)->text(), temperature); // nothing capped or rewritten either
        // The dialog stays open with the text as typed, so the operator can correct it.
        QVERIFY(form->isVisible());
        QCOMPARE(relabels, 0);
        QVERIFY(temperatureLabels.isEmpty());
    }

    void industryStandardPutsDefaultsBack()
    {
        chooseNonStandard();
        QVERIFY(text(1)->isEnabled() && option(1)->isEnabled());
        type(text(1), QStringLiteral("50"));
        type(text(2), QStringLiteral("30"));
        // The immersion choice is sent on the click itself, before OK, unlike temperature and
        // time.
        clickOption(option(1));
        QCOMPARE(sent, QList<QByteArray>{bytes({25, 85, 0, 0, 0})});

        // Going back to the first entry resets option 2 along with the boxes, and because that
        // changes the selection, its command 25, 170 follows.
        QTest::keyClick(combo(), Qt::Key_Up);
        QCOMPARE(combo()->currentText(), QStringLiteral("行标"));
        QCOMPARE(text(1)->text(), QStringLiteral("60"));
        QCOMPARE(text(2)->text(), QStringLiteral("60"));
        QVERIFY(option(2)->isChecked());
        QVERIFY(!text(1)->isEnabled() && !text(2)->isEnabled() && !option(1)->isEnabled() && !option(2)->isEnabled());
        QCOMPARE(sent, (QList<QByteArray>{bytes({25, 85, 0, 0, 0}), bytes({25, 170, 0, 0, 0})}));
        QCOMPARE(record.testMinutes, 60.0f); // nothing applied before OK

        // Dry already selected: going back to "行标" again sends nothing.
        sent.clear();
        // Option 2 is still ticked from the reset above, so neither change of entry alters the
        // selection and no command is due.
        chooseNonStandard();
        QTest::keyClick(combo(), Qt::Key_Up);
        QVERIFY(sent.isEmpty());
    }

    void cancelShowsHeldValues()
    {
        // Changed after the dialog opened, so Cancel has to fetch the values from the record;
        // restoring the texts from opening time would show 60.
        record.testTemperature = 70;
        record.testMinutes = 45.5f;
        chooseNonStandard();
        type(text(1), QStringLiteral("50"));
        type(text(2), QStringLiteral("30"));
        clickOption(option(1));
        click("Command2");

        QVERIFY(form->isHidden());
        QCOMPARE(text(1)->text(), QStringLiteral("70"));
        // The time comes from testMinutes with its fraction, not from the whole minutes.
        QCOMPARE(text(2)->text(), QStringLiteral("45.5"));
        // Cancel puts back only the two texts. The chosen standard and the ticked option stay, in
        // keeping with the command already sent.
        QCOMPARE(combo()->currentText(), QStringLiteral("非行标"));
        QVERIFY(option(1)->isChecked());
        QCOMPARE(sent, QList<QByteArray>{bytes({25, 85, 0, 0, 0})}); // the immersion command is not taken back
        QCOMPARE(record.testTemperature, 70.0f);
        QCOMPARE(relabels, 0);
    }

    // After a cancel under "行标" the boxes show held non-standard values; choosing "行标" from the list
    // again (the entry already shown) must still put 60 and 60 back.
    void choosingShownEntryAgainResets()
    {
        record.testTemperature = 70;
        record.testMinutes = 30;
        click("Command2");
        QCOMPARE(text(1)->text(), QStringLiteral("70"));
        // The index stays 0, so setCurrentIndex(0) would emit nothing. Only a reset tied to
        // activated() notices this choice.
        emit combo()->activated(0); // what the drop-down list reports when the operator picks "行标"
        QCOMPARE(text(1)->text(), QStringLiteral("60"));
        QCOMPARE(text(2)->text(), QStringLiteral("60"));
        QVERIFY(sent.isEmpty());
    }

    void lock_data()
    {
        QTest::addColumn<bool>("nonStandard");
        QTest::addColumn<bool>("temperatureControlOn");
        QTest::addColumn<bool>("comboEnabled");
        QTest::addColumn<bool>("valuesEnabled");

        // The combo box depends on temperature control alone; the value fields also need the
        // non-standard entry, so they are enabled in just one of the four rows.
        QTest::newRow("行标, control on") << false << true << false << false;
        QTest::newRow("行标, control off") << false << false << true << false;
        QTest::newRow("非行标, control on") << true << true << false << false;
        QTest::newRow("非行标, control off") << true << false << true << true;
    }

    void lock()
    {
        QFETCH(bool, nonStandard);
        QFETCH(bool, temperatureControlOn);
        QFETCH(bool, comboEnabled);
        QFETCH(bool, valuesEnabled);

        if (nonStandard)
            chooseNonStandard();
        // Locking first makes the "control off" rows test a real unlock, which must bring back the
        // state that suits the chosen entry rather than enable everything.
        form->setLocked(true);
        form->setLocked(temperatureControlOn);
        QCOMPARE(combo()->isEnabled(), comboEnabled);
        for (QWidget *w : {static_cast<QWidget *>(text(1)), static_cast<QWidget *>(text(2)),
                           static_cast<QWidget *>(option(1)), static_cast<QWidget *>(option(2))})
            QVERIFY2(w->isEnabled() == valuesEnabled, qPrintable(w->objectName()));
        // Locking and unlocking must not look like a new selection, which would send a command.
        QVERIFY(sent.isEmpty());
    }
};

QTEST_MAIN(TstForm4)
#include "tst_form4.moc"
