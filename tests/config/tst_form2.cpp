// Device configuration: the check boxes are the live channel switches; OK stores, shows and announces them.
#include "config/form2.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include "support/ui_actions.h"

using namespace testui;

namespace {
// Builds the expected command: 33, the mask and eight zero bytes. For mask 3 the hex text in the
// event list starts with 2103.
QByteArray channelCommand(int mask)
{
    QByteArray b(10, '\0');
    b[0] = char(33);
    b[1] = char(mask);
    return b;
}
} // namespace

// Form2 runs here without a main window. Its hooks write to one shared event list, so the tests
// can check the order of showing and sending as well as the content.
class TstForm2 : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString iniPath;
    QStringList events; // what the main window and the controller saw, in order
    // These two flags play the main window's labels: the showChannels hook writes them, and the
    // dialog asks for them through temp2Shown and disp2Shown.
    bool label2Shown = false;
    bool label4Shown = false;
    std::unique_ptr<Form2> form;

    QCheckBox *box(const char *name) { return form->findChild<QCheckBox *>(QLatin1String(name)); }
    // A real mouse click instead of setChecked(), because a disabled box ignores it; fixedChannels
    // depends on that. The point near the left edge hits the box itself.
    void tick(const char *name)
    {
        QCheckBox *b = box(name);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
    }
    void click(const char *name) { QTest::mouseClick(form->findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton); }
    // Reads through a new SettingsStore, so the answer comes from the file and not from anything
    // the dialog keeps.
    QString stored(const char *key) { return SettingsStore(iniPath).readSetting(QLatin1String(key), 10); }

    void makeForm(const QString &path)
    {
        Form2::Hooks hooks;
        hooks.showChannels = [this](bool t2, bool d2) {
            label2Shown = t2;
            label4Shown = d2;
            events << QStringLiteral("show %1 %2").arg(t2).arg(d2);
        };
        hooks.temp2Shown = [this] { return label2Shown; };
        hooks.disp2Shown = [this] { return label4Shown; };
        // Adds " (visible)" if the dialog is still on screen at that moment. The expected text in
        // confirm lacks it, so Form2 must hide before it sends.
        hooks.send = [this](const QByteArray &b) {
            events << QStringLiteral("send %1%2").arg(QString::fromLatin1(b.toHex()), form->isVisible() ? " (visible)" : "");
        };
        // Replaces an earlier form, whose destruction comes after the new one is built. The send
        // hook reads this member, so it shows the right window only once the assignment is done.
        form = std::make_unique<Form2>(SettingsStore(path), hooks);
    }

private slots:
    void init()
    {
        // A new directory for every run means no system.ini exists at first, which
        // cancelPutsBoxesBack needs for its final check.
        dir = std::make_unique<QTemporaryDir>();
        iniPath = dir->filePath(QStringLiteral("system.ini"));
        events.clear();
        label2Shown = label4Shown = false;
        makeForm(iniPath);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup()
    {
        // Deletes every message box still open, since one left behind would make the next test's
        // !findMessage() fail.
        while (QMessageBox *m = findMessage())
            delete m;
        form.reset();
    }

    void fixedChannels()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("设备配置设置"));
        for (const char *name : {"Check1", "Check3"}) {
            QVERIFY2(box(name)->isChecked() && !box(name)->isEnabled(), name);
            // The box is disabled, so the click must leave it ticked.
            tick(name);
            QVERIFY2(box(name)->isChecked(), name);
        }
        form->setSwitches(true, false);
        QVERIFY(form->temp2Enabled());
        QVERIFY(!form->disp2Enabled());
        QVERIFY2(events.isEmpty(), "start-up tells the controller nothing");
    }

    void confirm_data()
    {
        QTest::addColumn<bool>("startTemp2");
        QTest::addColumn<bool>("startDisp2");
        QTest::addColumn<QStringList>("ticks");
        QTest::addColumn<bool>("temp2");
        QTest::addColumn<bool>("disp2");

        QTest::newRow("both on") << false << false << QStringList{"Check2", "Check4"} << true << true;
        // The ticks are toggles from the starting state: true/false with both boxes clicked
        // becomes false/true.
        QTest::newRow("displacement 2 only") << true << false << QStringList{"Check2", "Check4"} << false << true;
        QTest::newRow("temperature 2 only") << false << false << QStringList{"Check2"} << true << false;
        QTest::newRow("both off") << true << true << QStringList{"Check2", "Check4"} << false << false;
        QTest::newRow("no change still stored and sent") << true << false << QStringList{} << true << false;
    }

    void confirm()
    {
        QFETCH(bool, startTemp2);
        QFETCH(bool, startDisp2);
        QFETCH(QStringList, ticks);
        QFETCH(bool, temp2);
        QFETCH(bool, disp2);

        // A stale file proves that both keys are written even when nothing changed.
        QFile ini(iniPath);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // value and value1 start at 2, which the dialog never writes, so 0 or 1 afterwards proves
        // a write. value2 belongs to another setting and must survive as 3.
        ini.write("[Record]\r\nvalue=2\r\nvalue1=2\r\nvalue2=3\r\n");
        ini.close();
        form->setSwitches(startTemp2, startDisp2);
        for (const QString &name : ticks)
            tick(qPrintable(name));
        QCOMPARE(form->temp2Enabled(), temp2); // a tick counts at once, before OK
        QCOMPARE(form->disp2Enabled(), disp2);
        click("Command1");

        // Temperature 2 counts 1 and displacement 2 counts 2, so displacement alone gives 2 and
        // both give 3.
        const int mask = (temp2 ? 1 : 0) + (disp2 ? 2 : 0);
        // Comparing the whole list also rules out extra calls: exactly one show, then one send,
        // even if no box was changed.
        QCOMPARE(events, (QStringList{QStringLiteral("show %1 %2").arg(temp2).arg(disp2),
                                      QStringLiteral("send ") + QString::fromLatin1(channelCommand(mask).toHex())}));
        QCOMPARE(stored("value"), temp2 ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(stored("value1"), disp2 ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(stored("value2"), QStringLiteral("3"));
        QVERIFY(form->isHidden());
        QCOMPARE(form->temp2Enabled(), temp2);
        QCOMPARE(form->disp2Enabled(), disp2);
        QVERIFY(!findMessage());
    }

    void cancelPutsBoxesBack()
    {
        form->setSwitches(false, true);
        // setSwitches calls no hook, so the label flag has to be brought in line with the switch
        // by hand.
        label4Shown = true; // the main window as start-up left it
        tick("Check2");
        tick("Check4");
        QVERIFY(form->temp2Enabled());
        QVERIFY(!form->disp2Enabled());
        click("Command2");

        QVERIFY(form->isHidden());
        QVERIFY(!form->temp2Enabled());
        QVERIFY(form->disp2Enabled());
        // Both boxes were clicked and put back, yet neither the main window nor the controller may
        // hear of it.
        QVERIFY(events.isEmpty());
        QVERIFY(!QFile::exists(iniPath));
    }

    // The switches still apply when system.ini cannot be written, but the operator learns they will not last.
    void unwritableSettingsAreReported()
    {
        // The subdirectory "missing" is never created, so the file cannot be opened for writing.
        makeForm(dir->filePath(QStringLiteral("missing/system.ini")));
        form->show();
        tick("Check4");
        click("Command1");

        // The failed write must not stop the rest: show and send both still happen, with mask 2
        // for displacement alone.
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.last(), QStringLiteral("send ") + QString::fromLatin1(channelCommand(2).toHex()));
        QVERIFY(form->disp2Enabled());
        QMessageBox *m = findMessage();
        QVERIFY(m);
        QVERIFY2(m->text().contains(QStringLiteral("无法保存")), qPrintable(m->text()));
    }
};

QTEST_MAIN(TstForm2)
#include "tst_form2.moc"
