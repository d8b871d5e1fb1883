// The exit menu ends the program whatever is on screen: the event loop returns even when a dialog's warning,
// the stop question or an open dialog is still showing.
#include "core/form1.h"
#include "support/form1_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using namespace fixture;

namespace {
// Looks a child up by type and object name. The result is null when nothing matches, and callers
// use it without a check, so the names must match those set in the dialogs.
template <typename T> T *in(QWidget *w, const char *name) { return w->findChild<T *>(QString::fromLatin1(name)); }

void trigger(Form1 &w, const char *action) { w.findChild<QAction *>(QString::fromLatin1(action))->trigger(); }
} // namespace

class TestForm1Exit : public QObject {
    Q_OBJECT
private slots:
    // The scene text does double duty: for the dialogs it is also the object name handed to
    // window(), so renaming a row's value breaks the lookup.
    void exitEndsTheEventLoop_data()
    {
        QTest::addColumn<QString>("scene");
        // The settings folder is missing, so each dialog's OK leaves a warning on screen.
        QTest::newRow("device configuration warning") << QStringLiteral("Form2");
        QTest::newRow("correction warning") << QStringLiteral("Form7");
        QTest::newRow("specimen coefficient warning") << QStringLiteral("Form10");
        QTest::newRow("stop question") << QStringLiteral("stop");
        QTest::newRow("open dialog") << QStringLiteral("form5");
    }

    void exitEndsTheEventLoop()
    {
        QFETCH(QString, scene);
        World world;
        // The variable is set before Form1 is constructed, so the window works with the missing
        // folder from its start.
        qputenv("RUTLAB_SETTINGS_DIR", world.settingsDir.filePath(QStringLiteral("missing")).toLocal8Bit());
        qputenv("RUTLAB_TIME_SCALE", "100");
        Form1 w;
        w.show();
        // Clears whatever the start-up put on screen, so that a message found later comes from the
        // scene itself.
        closeMessages();

        if (scene == QLatin1String("Form2")) {
            trigger(w, "pz");
            QWidget *d = window(scene);
            QVERIFY(d);
            in<QCheckBox>(d, "Check2")->setChecked(true);
            QTest::mouseClick(in<QPushButton>(d, "Command1"), Qt::LeftButton);
        } else if (scene == QLatin1String("Form7")) {
            trigger(w, "xz");
            QWidget *d = window(scene);
            QVERIFY(d);
            QTest::mouseClick(in<QPushButton>(d, "Command1"), Qt::LeftButton);
        } else if (scene == QLatin1String("Form10")) {
            trigger(w, "sjxs");
            QWidget *d = window(scene);
            QVERIFY(d);
            QTest::mouseClick(in<QPushButton>(d, "Command1"), Qt::LeftButton);
        } else if (scene == QLatin1String("stop")) {
            testui::clickOption(w.findChild<QRadioButton *>(QStringLiteral("Option7")));
            // The stop click below makes sense only in a running test, so the flag is awaited
            // while events are processed.
            QTRY_VERIFY(w.record().testRunning);
            world.peer.write(bytes({27, 0, 0, 0, 0, 21, 0, 21, 0}));
            testui::clickOption(w.findChild<QRadioButton *>(QStringLiteral("Option8")));
        } else {
            trigger(w, "open");
        }
        // Makes sure the scene really is on screen before exit is triggered; otherwise the test
        // would pass without proving anything.
        if (scene != QLatin1String("form5"))
            QVERIFY(findMessage());
        else
            QVERIFY(window(scene));

        // Leaving an event loop has no effect before it runs, so the exit is queued and fires once
        // exec() has started.
        QTimer::singleShot(0, &w, [&w] { trigger(w, "exit"); });
        // A loop that does not end is stopped from outside with a code the test sees.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
        watchdog.start(10000);
        // The exit menu must end the loop with code 0; code 7 means that the watchdog had to do
        // it.
        QCOMPARE(QApplication::exec(), 0);
        // The main window still exists here as a local object, so the check is that it and the
        // other windows are hidden, not that they are destroyed.
        for (QWidget *top : QApplication::topLevelWidgets())
            QVERIFY2(!top->isVisible(), qPrintable(top->objectName() + QStringLiteral(" still on screen")));
        qunsetenv("RUTLAB_TIME_SCALE");
    }
};

QTEST_MAIN(TestForm1Exit)
#include "tst_form1_exit.moc"
