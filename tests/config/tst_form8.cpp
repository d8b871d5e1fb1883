// Test wheel dialog: each selection sends its command at once; homing ends with the wheel off.
#include "config/form8.h"

#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include "support/ui_actions.h"

using namespace testui;

// Clicks the radio buttons with the mouse and checks three things that must stay in step: the
// commands in sent, the checked option and whether homing (option 3) can be chosen. init() gives
// each row a new dialog and an empty sent.
class TstForm8 : public QObject {
    Q_OBJECT

    QList<QByteArray> sent;
    QPointer<Form8> form;

    QRadioButton *option(int n) { return form->findChild<QRadioButton *>(QStringLiteral("Option%1").arg(n)); }
    // Clicks near the left edge, at the indicator: a radio button reacts only over its indicator
    // and text, and the middle of a wide one can lie outside both.
    void select(int n) { QTest::mouseClick(option(n), Qt::LeftButton, {}, QPoint(8, option(n)->height() / 2)); }
    // Lists all checked numbers, so a second checked option shows up as, say, "1,2" instead of
    // passing unseen.
    QString checkedOptions()
    {
        QStringList on;
        for (int n = 1; n <= 4; ++n)
            if (option(n)->isChecked())
                on << QString::number(n);
        return on.join(QLatin1Char(','));
    }
    void open()
    {
        if (!form)
            form = new Form8([this](const QByteArray &b) { sent << b; });
        form->show();
        // On failure QVERIFY leaves only open(); the calling test runs on.
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }

private slots:
    void init()
    {
        sent.clear();
        open();
    }
    void cleanup() { delete form; }

    void initialState()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("试轮位置调整"));
        QCOMPARE(option(1)->parent()->objectName(), QStringLiteral("Frame1"));
        QCOMPARE(option(3)->parent()->objectName(), QStringLiteral("Frame2"));
        QCOMPARE(checkedOptions(), QStringLiteral("2"));
        QVERIFY(!option(3)->isEnabled());
        QVERIFY(!option(4)->isEnabled());
        auto *back = form->findChild<QPushButton *>(QStringLiteral("Command1"));
        QCOMPARE(back->text(), QStringLiteral("返回"));
        QCOMPARE(back->font().pointSizeF(), 12.0);
        // Checking option 2 at the start must not count as a selection and send the off command.
        QVERIFY(sent.isEmpty());
    }

    void selections_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QList<QByteArray>>("commands");
        QTest::addColumn<QString>("checked");
        QTest::addColumn<bool>("homingEnabled");

        const QByteArray on = bytes({26, 170, 0, 0, 0});
        const QByteArray off = bytes({26, 85, 0, 0, 0});
        const QByteArray home = bytes({28, 85, 0, 0, 0});
        QTest::newRow("on") << QList<int>{1} << QList<QByteArray>{on} << "1" << true;
        QTest::newRow("on, off") << QList<int>{1, 2} << QList<QByteArray>{on, off} << "2" << false;
        QTest::newRow("on twice sends once") << QList<int>{1, 1} << QList<QByteArray>{on} << "1" << true;
        // Options 3 and 4 are disabled while 2 is checked, so the clicks do nothing.
        QTest::newRow("homing while off is not possible") << QList<int>{3, 4} << QList<QByteArray>{} << "2" << false;
        // Two clicks, three commands: homing sends its own command and then off, and the selection
        // falls back to 2, which disables homing again.
        QTest::newRow("on, homing") << QList<int>{1, 3} << QList<QByteArray>{on, home, off} << "2" << false;
        QTest::newRow("homing, then on again") << QList<int>{1, 3, 1} << QList<QByteArray>{on, home, off, on} << "1" << true;
    }

    void selections()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QList<QByteArray>, commands);
        QFETCH(QString, checked);
        QFETCH(bool, homingEnabled);

        for (int n : clicks)
            select(n);
        QCOMPARE(sent, commands);
        QCOMPARE(checkedOptions(), checked);
        QCOMPARE(option(3)->isEnabled(), homingEnabled);
        QVERIFY(!option(4)->isEnabled());
    }

    void backKeepsSelection()
    {
        select(1);
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        // Without this a queued deletion would go unnoticed and form would look kept.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(form);
        QVERIFY(form->isHidden());
        open();
        QCOMPARE(checkedOptions(), QStringLiteral("1"));
        QVERIFY(option(3)->isEnabled());
    }

    void closeBoxDiscards()
    {
        select(1);
        form->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!form);

        open();
        QCOMPARE(checkedOptions(), QStringLiteral("2"));
        QVERIFY(!option(3)->isEnabled());
        select(1);
        // sent still holds the first dialog's command; closing added none, and the second comes
        // from the new dialog. The outer parentheses keep the macro from splitting the list at its
        // comma.
        QCOMPARE(sent, (QList<QByteArray>{bytes({26, 170, 0, 0, 0}), bytes({26, 170, 0, 0, 0})}));
    }
};

QTEST_MAIN(TstForm8)
#include "tst_form8.moc"
