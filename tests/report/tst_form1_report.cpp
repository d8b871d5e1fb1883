/*
 * Drives the main window's print and header menu actions through their QAction objects and checks
 * what reaches the disk, the record or the screen. Each test builds its own World and then a
 * Form1, triggers actions by object name, and looks up the resulting windows and message boxes
 * among those open. Triggering runs directly connected slots before it returns, so the checks
 * follow without waiting.
 */
#include "app/form1.h"
#include "core/paths.h"
#include "support/form1_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStandardPaths>

using namespace fixture;

class TestForm1Report : public QObject {
    Q_OBJECT
private slots:
    void printsOnePagePerChannel()
    {
        // Declared before the window, so it is destroyed after it and outlives whatever the window
        // does while closing.
        World world;
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("report.pdf"));
        qputenv("RUTLAB_PRINT_PDF", pdf.toLocal8Bit());
        Form1 w;
        w.show();
        // A stale date planted here lets the later comparison prove that printing replaced it.
        w.record().testDate = QStringLiteral("an old day");
        w.findChild<QAction *>(QStringLiteral("print"))->trigger();
        QVERIFY(QFile::exists(pdf));
        QVERIFY(!QFile::exists(out.filePath(QStringLiteral("report-2.pdf"))));
        QCOMPARE(w.record().testDate, paths::today()); // a live test is dated on the day it is printed
        QVERIFY(!findMessage());

        // With the second displacement channel switched on a second page follows.
        w.findChild<QAction *>(QStringLiteral("pz"))->trigger();
        // No confirming click follows: the tick alone must reach the next print.
        window(QStringLiteral("Form2"))->findChild<QCheckBox *>(QStringLiteral("Check4"))->setChecked(true);
        w.findChild<QAction *>(QStringLiteral("print"))->trigger();
        QVERIFY(QFile::exists(out.filePath(QStringLiteral("report-2.pdf"))));
        qunsetenv("RUTLAB_PRINT_PDF");
    }

    void missingPrinterIsReported()
    {
        if (!QPrinterInfo::defaultPrinter().isNull())
            QSKIP("this machine has a default printer");
        World world;
        Form1 w;
        w.show();
        w.findChild<QAction *>(QStringLiteral("print"))->trigger();
        // Found only if the box opens without blocking; a nested exec() would keep trigger() from
        // returning.
        QMessageBox *box = findMessage();
        QVERIFY(box);
        QVERIFY(box->text().contains(QStringLiteral("打印")));
        QVERIFY(w.isVisible()); // the program goes on
    }

    void headerDialogFromTheMenu()
    {
        World world;
        Form1 w;
        w.show();
        w.findChild<QAction *>(QStringLiteral("dysz"))->trigger();
        QWidget *d = window(QStringLiteral("Form9"));
        QVERIFY(d);
        // No header file: every box empty.
        QCOMPARE(d->findChild<QLineEdit *>(QStringLiteral("Text1"))->text(), QString());
        d->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(QStringLiteral("工程名称"));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
        QCOMPARE(w.record().header.headerLabel(1), QStringLiteral("工程名称"));
        // Four characters become eight code page 936 bytes, quoted and ended by CR LF; only the
        // first line is compared.
        QVERIFY(readFile(world.dataFolder() + QStringLiteral("/dysz.txt")).startsWith("\"\xb9\xa4\xb3\xcc\xc3\xfb\xb3\xc6\"\r\n"));
    }
};

QTEST_MAIN(TestForm1Report)
#include "tst_form1_report.moc"
