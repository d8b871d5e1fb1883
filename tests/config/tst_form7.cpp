// Temperature correction: confirm stores both corrections, resends the set-point and discards the dialog;
// cancel only hides it, keeping what was typed.
#include "config/form7.h"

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
// Delivers pending deleteLater() requests at once, so a test can tell a discarded dialog from a
// hidden one without returning to an event loop.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
} // namespace

// Drives the dialog through its real widgets and compares three outcomes: the bytes in sent, the
// corrections in record and the ini file. Each row gets a new folder, record and dialog from
// init(), so no state carries over.
class TstForm7 : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString iniPath;
    RutRecord record;
    QList<QByteArray> sent;
    // Turns null when the dialog is destroyed. The tests tell discarding from hiding by that, and
    // open() decides by it whether to build a new dialog.
    QPointer<Form7> form;

    QLineEdit *text(const char *name) { return form->findChild<QLineEdit *>(QLatin1String(name)); }
    void click(const char *name) { QTest::mouseClick(form->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton); }
    // The Delete key clears the box even when s is empty; keyClicks() alone would then leave the
    // old text, and the row "slope empty" would test a 0.
    void type(const char *box, const QString &s)
    {
        text(box)->selectAll();
        QTest::keyClick(text(box), Qt::Key_Delete);
        QTest::keyClicks(text(box), s);
    }
    QString stored(const char *key) { return SettingsStore(iniPath).readSetting(QLatin1String(key), 20); }
    void open(const QString &path)
    {
        // path and the current record count only when a dialog is built; a living one is shown
        // again as it is. Tests that need another path or other start values delete form first.
        if (!form)
            form = new Form7(record, SettingsStore(path), [this](const QByteArray &b) { sent << b; });
        form->show();
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        iniPath = dir->filePath(QStringLiteral("system.ini"));
        record = RutRecord{};
        record.testTemperature = 60;
        sent.clear();
        open(iniPath);
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

    void cleanup()
    {
        // Message boxes can outlive the dialog, and one left here would be found by the next test.
        while (QMessageBox *m = findMessage())
            delete m;
        delete form;
    }

    void confirm_data()
    {
        QTest::addColumn<QString>("zero");
        QTest::addColumn<QString>("slope");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<float>("tempZeroCorr");
        QTest::addColumn<float>("tempSlopeCorr");
        QTest::addColumn<QString>("value3");
        QTest::addColumn<QString>("value4");

        // The second and third bytes form a 16-bit code, high byte first: no correction gives 21 *
        // 256 + 79 = 5455, a zero of 0.5 gives 21 * 256 + 71 = 5447. A positive zero correction
        // thus lowers the code.
        QTest::newRow("zero 0.5") << "0.5" << "0" << bytes({24, 21, 71, 0, 0}) << 0.5f << 0.0f << "0.5" << "0";
        QTest::newRow("both 0") << "0" << "0" << bytes({24, 21, 79, 0, 0}) << 0.0f << 0.0f << "0" << "0";
        QTest::newRow("blanks around, negative") << " -1 " << "0.3" << bytes({24, 21, 96, 0, 0}) << -1.0f << 0.3f << "-1" << "0.3";
        // The longest forms that come back whole from the three characters the next start reads.
        QTest::newRow("three characters") << "-12" << "-59" << bytes({24, 22, 20, 0, 0}) << -12.0f << -59.0f << "-12" << "-59";
        // The number is stored, not the typed text: 1e1 becomes "10".
        QTest::newRow("exponent that reads back") << "1e1" << "5e1" << bytes({24, 20, 171, 0, 0}) << 10.0f << 50.0f << "10" << "50";
    }

    void confirm()
    {
        QFETCH(QString, zero);
        QFETCH(QString, slope);
        QFETCH(QByteArray, command);
        QFETCH(float, tempZeroCorr);
        QFETCH(float, tempSlopeCorr);
        QFETCH(QString, value3);
        QFETCH(QString, value4);

        type("Text1", zero);
        type("Text2", slope);
        click("Command1");
        flushDeletes();

        // Comparing the whole list also catches a command sent twice.
        QCOMPARE(sent, QList<QByteArray>{command});
        QCOMPARE(record.tempZeroCorr, tempZeroCorr);
        QCOMPARE(record.tempSlopeCorr, tempSlopeCorr);
        QCOMPARE(stored("value3"), value3);
        QCOMPARE(stored("value4"), value4);
        QVERIFY2(!form, "confirm discards the dialog");
        QVERIFY(!findMessage());

        // The next opening starts from the values now in force.
        open(iniPath);
        QCOMPARE(text("Text1")->text(), value3);
        QCOMPARE(text("Text2")->text(), value4);
    }

    void cancelKeepsTypedText()
    {
        // init() opened a dialog on zero corrections; the new one must pick up the values set
        // here.
        delete form;
        record.tempZeroCorr = 0.1f;
        record.tempSlopeCorr = -2.5f;
        open(iniPath);
        QCOMPARE(text("Text1")->text(), QStringLiteral("0.1"));
        QCOMPARE(text("Text2")->text(), QStringLiteral("-2.5"));

        type("Text1", QStringLiteral("3"));
        click("Command2");
        flushDeletes();
        // Still set after the deferred deletes ran, so cancel queued no deletion.
        QVERIFY(form);
        QVERIFY(form->isHidden());
        QCOMPARE(record.tempZeroCorr, 0.1f);
        QVERIFY(sent.isEmpty());
        QVERIFY(!QFile::exists(iniPath));

        open(iniPath);
        QCOMPARE(text("Text1")->text(), QStringLiteral("3"));
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QString>("zero");
        QTest::addColumn<QString>("slope");
        QTest::addColumn<QString>("messagePart");

        QTest::newRow("zero not a number") << "0,5" << "0" << "零点校正值不是数字";
        QTest::newRow("zero beyond a float") << "1e39" << "0" << "零点校正值不是数字";
        QTest::newRow("slope empty") << "0" << "" << "斜率校正值不是数字";
        QTest::newRow("set-point code negative") << "400" << "0" << "超出控制器的范围";
        // By the steps seen in confirm_data, about 16.4 codes per unit of zero correction, -1700
        // lands near 33300: above 32767, the signed 16-bit limit.
        QTest::newRow("set-point code beyond 16 bits") << "-1700" << "0" << "超出控制器的范围";
        // The next start reads three characters of the stored text: these would come back as other numbers.
        QTest::newRow("zero -1.5 would read as -1") << "-1.5" << "0" << "温度零点校正值 -1.5 保存后，下次启动时会变成 -1。";
        QTest::newRow("zero 0.25 would read as 0.2") << "0.25" << "0" << "会变成 0.2。";
        QTest::newRow("zero -300 would read as -30") << "-300" << "0" << "会变成 -30。";
        QTest::newRow("zero of float precision") << "0.123456789" << "0" << "会变成 0.1。";
        // 0.001 cut to three characters is "0.0", which reads as 0.
        QTest::newRow("slope 1e-3 would read as nothing") << "0" << "1e-3" << "温度斜率校正值 0.001 保存后，下次启动时会变成 0。";
        // Lies between -60 and 60, so only the length rule can refuse it: "59." reads as 59.
        QTest::newRow("slope 59.5 would read as 59") << "0" << "59.5" << "最多只能保留 3 个字符";
        // A slope from 60 on turns the corrected temperature flat or backwards.
        QTest::newRow("slope 60") << "0" << "60" << "斜率校正值应大于 -60 且小于 60";
        QTest::newRow("slope -60") << "0" << "-60" << "斜率校正值应大于 -60 且小于 60";
        QTest::newRow("slope 1e3") << "0" << "1e3" << "斜率校正值应大于 -60 且小于 60";
    }

    void refusesBadInput()
    {
        QFETCH(QString, zero);
        QFETCH(QString, slope);
        QFETCH(QString, messagePart);

        type("Text1", zero);
        type("Text2", slope);
        click("Command1");
        flushDeletes();

        QMessageBox *m = findMessage();
        QVERIFY(m);
        QVERIFY2(m->text().contains(messagePart), qPrintable(m->text()));
        // A refusal must leave no partial effect: no command, no changed correction, no file, and
        // the dialog open for another try.
        QVERIFY(sent.isEmpty());
        QCOMPARE(record.tempZeroCorr, 0.0f);
        QCOMPARE(record.tempSlopeCorr, 0.0f);
        QVERIFY(!QFile::exists(iniPath));
        QVERIFY(form && form->isVisible());
    }

    // The corrections apply even when system.ini cannot be written; the operator is told they will not last.
    void unwritableSettingsAreReported()
    {
        delete form;
        // The folder "missing" is never created, so no file can be written in it.
        open(dir->filePath(QStringLiteral("missing/system.ini")));
        type("Text1", QStringLiteral("0.5"));
        click("Command1");
        flushDeletes();

        // Same bytes as the row "zero 0.5": the failed save must not hold back the command.
        QCOMPARE(sent, QList<QByteArray>{bytes({24, 21, 71, 0, 0})});
        QCOMPARE(record.tempZeroCorr, 0.5f);
        QVERIFY(!form);
        QMessageBox *m = findMessage();
        QVERIFY2(m, "the warning must outlive the discarded dialog");
        QVERIFY2(m->text().contains(QStringLiteral("无法保存")), qPrintable(m->text()));
    }
};

QTEST_MAIN(TstForm7)
#include "tst_form7.moc"
