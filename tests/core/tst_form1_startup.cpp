/*
 * Starts the main window against a simulated controller and temporary folders, and checks what it
 * does with good, missing and damaged files. The order matters in each test: the World comes
 * first, then the files and port variables, and only then Form1, which reads settings and opens
 * the port while starting. Results are seen in three places: the bytes that reach the peer, the
 * values in record(), and the message boxes on screen. Jobs that start-up leaves to timers are
 * awaited by running the event loop.
 */
#include "app/form1.h"
#include "core/gbk.h"
#include "core/numbers.h"
#include "support/form1_fixture.h"
#include "support/permissions.h"
#include "support/pipe_watchdog.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTimer>

#include <sys/stat.h>

using namespace fixture;

class TestForm1Startup : public QObject {
    Q_OBJECT
private slots:
    void noSettingsFileOpensComTwoAndSendsTheSetPoint()
    {
        World world;
        Form1 w;
        w.show();
        // Taken high byte first, 21 and 79 make 21 * 256 + 79 = 5455, the reading that
        // tst_conversion takes to about 60 degrees, which is the default test temperature checked
        // below.
        QCOMPARE(world.peer.readAtLeast(5), bytes({24, 21, 79, 0, 0}));
        QCOMPARE(w.windowTitle(), QStringLiteral("车辙"));
        QCOMPARE(w.record().coefC2, 0.8f);
        QCOMPARE(w.record().tempZeroCorr, 2.0f);
        QCOMPARE(w.record().tempSlopeCorr, 2.0f);
        QCOMPARE(w.record().testTemperature, 60.0f);
        // isHidden() reports whether the label itself was hidden, independent of its parents, so
        // it tells the switch state even where the window is not showing.
        QVERIFY(w.findChild<QLabel *>(QStringLiteral("Label2"))->isHidden());
        QVERIFY(w.findChild<QLabel *>(QStringLiteral("Label4"))->isHidden());
        QVERIFY(w.findChild<QLabel *>(QStringLiteral("Label7"))->isHidden());
        QVERIFY(!findMessage());
        QVERIFY(!QFile::exists(world.settingsFile())); // reading never creates the file

        w.findChild<QAction *>(QStringLiteral("exit"))->trigger();
        // Exit sends this last command before the window goes away; a maintainer who reorders the
        // shutdown must keep the port open until it has been written.
        QCOMPARE(world.peer.readAtLeast(5), bytes({32, 85, 0, 0, 0}));
        QVERIFY(!w.isVisible());
    }

    void storedSettingsAreApplied()
    {
        World world;
        // The keys stand out of order on purpose of the lookup by name. value5 selects C2, value3
        // and value4 are the zero and slope corrections, value2 is the port, and value and value1
        // are left for the two second-channel switches.
        writeFile(world.settingsFile(), "[Record]\r\nvalue5=1 \r\nvalue3=0.5\r\nvalue4=-1.25\r\nvalue=1\r\nvalue1=1\r\nvalue2=2\r\n");
        Form1 w;
        w.show();
        // The first set-point carries no zero correction: it is read only after the link opened.
        QCOMPARE(world.peer.readAtLeast(5), bytes({24, 21, 79, 0, 0}));
        QCOMPARE(w.record().coefC2, 1.0f);
        QCOMPARE(w.record().tempZeroCorr, 0.5f);
        // Only the first three characters of -1.25 are read, "-1.", which gives -1.0.
        QCOMPARE(w.record().tempSlopeCorr, -1.0f); // room of 3 characters
        QVERIFY(!w.findChild<QLabel *>(QStringLiteral("Label2"))->isHidden());
        QVERIFY(!w.findChild<QLabel *>(QStringLiteral("Label4"))->isHidden());
        QVERIFY(!w.findChild<QLabel *>(QStringLiteral("Label7"))->isHidden());
        QVERIFY(!w.findChild<QLabel *>(QStringLiteral("Label25"))->isHidden());
        QVERIFY(w.switches().temp2Enabled && w.switches().disp2Enabled);
        // Start-up sets the switches without announcing them to the controller.
        QCOMPARE(world.peer.readAll(300), QByteArray());
    }

    void portSettings_data()
    {
        QTest::addColumn<QByteArray>("value2");
        QTest::addColumn<QByteArray>("value5");
        QTest::addColumn<float>("c2");
        QTest::addColumn<QString>("message"); // part of the one start-up warning, empty for none
        // value2 and value5 are read with room for two characters, which is why 123 below is
        // reported as 12 and 0.8 as "0.".
        QTest::newRow("port 12") << QByteArray("12") << QByteArray("1 ") << 1.0f << QStringLiteral("串口设置“12”无效，已改用默认串口 COM2");
        QTest::newRow("123 is read as 12") << QByteArray("123") << QByteArray("2 ") << 0.8f << QStringLiteral("串口设置“12”无效");
        QTest::newRow("port 7") << QByteArray("7") << QByteArray("2") << 0.8f << QStringLiteral("串口设置“7”无效");
        QTest::newRow("letter") << QByteArray("x") << QByteArray("1") << 1.0f << QStringLiteral("串口设置“x”无效");
        // value5 is a choice and not the coefficient itself: 1 stands for 1.0 and 2 for 0.8.
        // Anything else is reported and falls back to 0.8.
        QTest::newRow("good port") << QByteArray("2") << QByteArray("1 ") << 1.0f << QString();
        // C2 left at 0 would print DS = 0 for every test.
        QTest::newRow("C2 of 3") << QByteArray("2") << QByteArray("3 ") << 0.8f << QStringLiteral("试件系数 C2 的设置“3”无效，已改用默认值 0.8");
        QTest::newRow("C2 of 0.8 written by hand") << QByteArray("2") << QByteArray("0.8") << 0.8f << QStringLiteral("试件系数 C2 的设置“0.”无效");
        // The column holds only the port part of the text; the part about C2 is checked separately
        // in the test for the row whose value5 is x.
        QTest::newRow("both, said in one box") << QByteArray("9") << QByteArray("x") << 0.8f << QStringLiteral("串口设置“9”无效");
    }
    void portSettings()
    {
        QFETCH(QByteArray, value2);
        QFETCH(QByteArray, value5);
        QFETCH(float, c2);
        QFETCH(QString, message);
        World world;
        // A second peer listens on COM1, so a fallback to that port would show up as received
        // bytes.
        PtyPeer com1;
        qputenv("RUTLAB_COM1", com1.slavePath().toLocal8Bit());
        writeFile(world.settingsFile(), "[Record]\r\nvalue2=" + value2 + "\r\nvalue5=" + value5 + "\r\n");
        Form1 w;
        w.show();
        // A value that is no port 1..6 is taken as missing: the default COM2, never COM1 unasked.
        QCOMPARE(world.peer.readAtLeast(5), bytes({24, 21, 79, 0, 0}));
        QCOMPARE(w.link().portNumber(), 2);
        QCOMPARE(com1.readAll(100), QByteArray());
        QCOMPARE(w.record().coefC2, c2);
        int boxes = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible()) {
                ++boxes;
                QVERIFY2(!message.isEmpty() && box->text().contains(message), qPrintable(box->text()));
                if (value5 == "x")
                    QVERIFY(box->text().contains(QStringLiteral("试件系数 C2 的设置“x”无效")));
            }
        // Bad settings are gathered into a single box, and a start without any must show none.
        QCOMPARE(boxes, message.isEmpty() ? 0 : 1);
        closeMessages();
    }

    void unreachablePortAtStartUp()
    {
        World world;
        qputenv("RUTLAB_COM2", QByteArray("/nonexistent/tty"));
        Form1 w;
        w.show();
        QVERIFY(findMessage(QStringLiteral("请选择正确的串口 ")));
        QVERIFY(!w.link().isOpen());
        // Start-up went on: the chart axes and the menus are there, and exit still ends the program.
        QTRY_VERIFY(!w.findChild<QTimer *>(QStringLiteral("Timer3"))->isActive());
        w.findChild<QAction *>(QStringLiteral("exit"))->trigger();
        QVERIFY(!w.isVisible());
    }

    void selectPortMovesTheLink()
    {
        World world;
        PtyPeer com3;
        qputenv("RUTLAB_COM3", com3.slavePath().toLocal8Bit());
        Form1 w;
        w.show();
        // Takes the start-up set-point off the old port, so the later check that COM2 stays silent
        // sees only what the change of port sends.
        world.peer.readAtLeast(5);
        w.record().testTemperature = 85.0f;
        // Set-points sent after start-up carry the zero correction, so it is set to 0 to keep the
        // expected bytes plain: 22 * 256 + 233 = 5865, and (5865 - 4472) / 16.38 is about 85
        // degrees.
        w.record().tempZeroCorr = 0.0f;
        w.findChild<QAction *>(QStringLiteral("seri3"))->trigger();
        QCOMPARE(com3.readAtLeast(5), bytes({24, 22, 233, 0, 0}));
        QVERIFY(readFile(world.settingsFile()).contains("value2=3"));
        QCOMPARE(world.peer.readAll(100), QByteArray());

        // Choosing the open port again reopens it and sends the set-point again.
        w.findChild<QAction *>(QStringLiteral("seri3"))->trigger();
        QCOMPARE(com3.readAtLeast(5), bytes({24, 22, 233, 0, 0}));
    }

    // A program folder where users may change system.ini but not add files: the chosen port is kept.
    void portChoiceKeptInAFolderWithoutNewFiles_data()
    {
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("system.ini writable") << true;
        QTest::newRow("no system.ini to change") << false;
    }

    void portChoiceKeptInAFolderWithoutNewFiles()
    {
        QFETCH(bool, fileExists);
        World world;
        if (fileExists)
            writeFile(world.settingsFile(), "[Record]\r\nvalue2=2\r\n");
        PtyPeer com3;
        qputenv("RUTLAB_COM3", com3.slavePath().toLocal8Bit());
        Form1 w;
        w.show();
        world.peer.readAtLeast(5);
        // Without write permission on the folder no file can be created or renamed in it, while an
        // existing system.ini can still be rewritten in place.
        QVERIFY(QFile::setPermissions(world.settingsDir.path(), QFile::ReadOwner | QFile::ExeOwner));
        {
            // The guard covers just this block, so it is gone before the folder's permissions are
            // restored. Where the mode has no effect on the process, the case would prove nothing
            // and is skipped.
            ModeChecksApply modes;
            if (!ModeChecksApply::inForce(world.settingsDir.path()))
                QSKIP("folder permissions do not bind here");
            w.findChild<QAction *>(QStringLiteral("seri3"))->trigger();
        }
        QVERIFY(QFile::setPermissions(world.settingsDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The link moves to the new port in both rows: failing to store the choice does not undo
        // it for the running program.
        QCOMPARE(com3.readAtLeast(5).size(), 5);
        if (fileExists) {
            // The comparison is of the whole file, so rewriting in place must leave no remains of
            // the old content and add nothing.
            QCOMPARE(readFile(world.settingsFile()), QByteArray("[Record]\r\nvalue2=3\r\n"));
            QVERIFY(!findMessage());
        } else {
            // Only when neither a new file nor the old one can be written is the operator told.
            QVERIFY(!QFile::exists(world.settingsFile()));
            QVERIFY(findMessage());
            QVERIFY(findMessage()->text().startsWith(QStringLiteral("串口设置无法保存到设置文件")));
        }
    }

    // Hostile settings and calibration files: the start goes on with defaults, and the operator hears of it
    // once where it matters; a missing system.ini stays silent.
    void hostileFilesAtStartUp_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("iniAsFolder");
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<float>("zeroCorr");
        QTest::addColumn<QString>("message"); // part of the start-up warning, empty for none
        QTest::addColumn<bool>("editorOpens");
        const QByteArray table = linearTable();
        // 2 << 20 is 2097152 bytes, used to push a file well past its limit.
        const QByteArray huge(2 << 20, '1');
        QTest::newRow("no system.ini") << QByteArray() << false << table << QByteArray() << 2.0f << QString() << false;
        // 9e9 is a valid number but no sensible correction, so the range is checked besides the
        // syntax, and the default 2.0 stays.
        QTest::newRow("zero correction out of range") << QByteArray("[Record]\r\nvalue3=9e9\r\nvalue4=0\r\n") << false << table
                                                     << QByteArray() << 2.0f << QStringLiteral("温度零点校正值“9e9”无效") << false;
        QTest::newRow("corrections not numbers") << QByteArray("[Record]\r\nvalue3=abc\r\nvalue4=x\r\n") << false << table
                                                << QByteArray() << 2.0f << QStringLiteral("温度斜率校正值“x”无效") << false;
        QTest::newRow("good corrections") << QByteArray("[Record]\r\nvalue3=1.5\r\nvalue4=0\r\n") << false << table
                                         << QByteArray() << 1.5f << QString() << false;
        QTest::newRow("system.ini is a folder") << QByteArray() << true << table << QByteArray() << 2.0f
                                               << QStringLiteral("system.ini 无法读取") << false;
        QTest::newRow("system.ini with CR alone") << QByteArray("[Record]\rvalue3=1.5\rvalue4=0\r") << false << table
                                                 << QByteArray() << 1.5f << QString() << false;
        // The explicit length is needed because the text holds null bytes, at which a plain
        // construction from a C string would stop.
        QTest::newRow("system.ini in UTF-16") << QByteArray("\xFF\xFE[\0R\0e\0c\0o\0r\0d\0]\0\r\0\n\0", 20) << false << table
                                             << QByteArray() << 2.0f << QStringLiteral("UTF-16") << false;
        // The file begins with a readable zero correction of 0, yet 2.0 is expected: a file that
        // is too large is refused as a whole, not read up to the limit.
        QTest::newRow("system.ini of 2 MB") << "[Record]\r\nvalue3=0\r\n" + huge << false << table << QByteArray() << 2.0f
                                           << QStringLiteral("system.ini 无法读取") << false;
        // A hand-written slope whose first three characters read as another number is no correction.
        QTest::newRow("slope 1e399 would read as 1000") << QByteArray("[Record]\r\nvalue3=0\r\nvalue4=1e399\r\n") << false
                                                       << table << QByteArray() << 0.0f << QStringLiteral("温度斜率校正值“1e3”无效") << false;
        // Files far past their limits are not read; the operator learns which and why, not just an editor
        // that opens or a header that stays blank.
        QTest::newRow("table padded to 2 MB") << QByteArray() << false << table + QByteArray(2 << 20, '\n') << QByteArray() << 2.0f
                                             << QStringLiteral("位移转换表文件") << true;
        QByteArray longHeader;
        // Each line is 70000 characters plus two quotes and a line end, 70004 bytes, and 18 of
        // them make 1260072.
        for (int i = 0; i < 18; ++i)
            longHeader += '"' + QByteArray(70000, 'x') + "\"\r\n";
        QTest::newRow("header of 1.2 MB") << QByteArray() << false << table << longHeader << 2.0f
                                          << QStringLiteral("报表头文件") << false;
    }

    void hostileFilesAtStartUp()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, iniAsFolder);
        QFETCH(QByteArray, table);
        QFETCH(QByteArray, header);
        QFETCH(float, zeroCorr);
        QFETCH(QString, message);
        QFETCH(bool, editorOpens);
        // Passing false leaves the conversion table out of the data folder, so the test decides
        // what stands there.
        World world(false);
        writeFile(world.dataFolder() + QStringLiteral("/zhb.txt"), table);
        if (!header.isEmpty())
            writeFile(world.dataFolder() + QStringLiteral("/dysz.txt"), header);
        if (iniAsFolder)
            QVERIFY(QDir().mkpath(world.settingsFile()));
        else if (!ini.isEmpty())
            writeFile(world.settingsFile(), ini);
        Form1 w;
        w.show();
        QCOMPARE(w.record().tempZeroCorr, zeroCorr);
        QTest::qWait(400); // the one-shot timers of the table editor and the header
        QCOMPARE(bool(window(QStringLiteral("Form3"))), editorOpens);
        // A header line from the oversized file would have 70000 characters, so short texts show
        // that none of it got through.
        for (const QString &text : w.record().header.texts)
            QVERIFY(text.size() < 100);
        int boxes = 0;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible()) {
                ++boxes;
                QVERIFY2(!message.isEmpty() && box->text().contains(message), qPrintable(box->text()));
            }
        QCOMPARE(boxes, message.isEmpty() ? 0 : 1);
        closeMessages();
        if (window(QStringLiteral("Form3")))
            window(QStringLiteral("Form3"))->close();
    }

    // Pipes named system.ini, zhb.txt and dysz.txt: the start neither waits on them nor stays silent.
    void pipesInPlaceOfTheFilesAtStartUp()
    {
        World world(false);
        const QStringList pipes{world.settingsFile(), world.dataFolder() + QStringLiteral("/zhb.txt"),
                                world.dataFolder() + QStringLiteral("/dysz.txt")};
        for (const QString &pipe : pipes)
            QCOMPARE(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // The watchdog has to be in place before the window is built, since a start that blocks on
        // a pipe would never reach a later line.
        PipeWatchdog watchdog(pipes);
        {
            Form1 w;
            w.show();
            QTRY_VERIFY(window(QStringLiteral("Form3"))); // the editor of a missing table, with the reason
            auto shown = [] {
                QStringList texts;
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible())
                        texts << box->text();
                return texts;
            };
            QStringList texts;
            // The assignment inside the comparison runs again at each poll, so texts holds the
            // boxes of the last look when the checks below use it.
            QTRY_COMPARE((texts = shown()).size(), 3);
            // Each file must be named in exactly one of the three boxes, so one failure cannot
            // hide or repeat another.
            QVERIFY2(texts.filter(QStringLiteral("system.ini 无法读取")).size() == 1, qPrintable(texts.join('\n')));
            QVERIFY2(texts.filter(QStringLiteral("位移转换表文件")).size() == 1, qPrintable(texts.join('\n')));
            QVERIFY2(texts.filter(QStringLiteral("报表头文件")).size() == 1, qPrintable(texts.join('\n')));
            QVERIFY(texts.join('\n').contains(QStringLiteral("不是普通文件")));
            QCOMPARE(w.record().tempZeroCorr, 2.0f);
            closeMessages();
            window(QStringLiteral("Form3"))->close();
        }
        QVERIFY2(!watchdog.released(), "the start waited on a pipe");
    }

    void missingDeviceKeepsTheStoredPort()
    {
        World world;
        writeFile(world.settingsFile(), "[Record]\r\nvalue2=2\r\n");
        qputenv("RUTLAB_COM4", QByteArray("/nonexistent/tty"));
        Form1 w;
        w.show();
        world.peer.readAtLeast(5);
        w.findChild<QAction *>(QStringLiteral("seri4"))->trigger();
        QVERIFY(findMessage(QStringLiteral("没发现此串口或此串口被占用 ")));
        QVERIFY(!w.link().isOpen());
        // The new port is stored only once it has opened; otherwise the next start would again try
        // a device that is not there.
        QVERIFY(readFile(world.settingsFile()).contains("value2=2"));
        // Commands while the link is closed are dropped without harm.
        QVERIFY(!w.sendCommand(bytes({27, 170, 0, 0, 0})));
        w.findChild<QAction *>(QStringLiteral("exit"))->trigger();
        QVERIFY(!w.isVisible());
    }

    void conversionTableAtStartUp_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("editorOpens");
        QTest::addColumn<float>("entry3");
        // The built-in table also has 3.0 at entry 3, so here it is the closed editor that tells a
        // good file from the fallback.
        QTest::newRow("complete") << linearTable() << false << 3.0f;
        QByteArray shortTable = linearTable();
        shortTable.chop(3); // 21 values
        QTest::newRow("21 values") << shortTable << true << 3.0f;
        // A complete table follows the bad line, but it is not searched for: one entry that is no
        // number rejects the file.
        QTest::newRow("not a number") << QByteArray("5\r\nx\r\n") + linearTable() << true << 3.0f;
        // The count of 22 is right, but a table that does not rise cannot be converted with, so it
        // is treated like a missing one.
        QTest::newRow("all zero does not rise") << QByteArray("0\r\n").repeated(22) << true << 3.0f;
        QTest::newRow("missing") << QByteArray() << true << 3.0f;
        QByteArray shifted;
        for (int ch = 0; ch < 2; ++ch)
            for (int v = 6; v >= -4; --v)
                shifted += QByteArray::number(v) + "\r\n";
        // Two channels of 11 values each, from 6 down to -4. Entry 3 is 4.0 and not the fallback's
        // 3.0, so this row proves that the file's own values were loaded.
        QTest::newRow("own table") << shifted << false << 4.0f;
    }
    void conversionTableAtStartUp()
    {
        QFETCH(QByteArray, table);
        QFETCH(bool, editorOpens);
        QFETCH(float, entry3);
        World world(false);
        if (!table.isEmpty())
            writeFile(world.dataFolder() + QStringLiteral("/zhb.txt"), table);
        Form1 w;
        w.show();
        // Both channels are checked because a failed load must leave a usable table in each, not
        // one from the file and one default.
        QCOMPARE(w.record().convTable1[3], entry3);
        QCOMPARE(w.record().convTable2[3], entry3);
        // The editor is opened by a timer after start-up, so events must run before its presence
        // or absence means anything.
        pumpEvents(150);
        QWidget *editor = nullptr;
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->objectName() == QLatin1String("Form3") && t->isVisible())
                editor = t;
        QCOMPARE(editor != nullptr, editorOpens);
        if (editor) // opened over the main window with blank value boxes, the file untouched
            QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("Text12"))->text().trimmed(), QString());
        // Opening the editor must not write the defaults over a damaged file, from which the
        // operator may still want to recover values.
        QCOMPARE(readFile(world.dataFolder() + QStringLiteral("/zhb.txt")), table);
    }

    void menusAndControlsExist()
    {
        World world;
        Form1 w;
        w.show();
        for (const char *name : {"open", "save", "print", "exit", "pz", "xz", "xtcs", "wyb", "dysz", "seri1", "seri6", "gzbz", "sltz", "sjxs"})
            QVERIFY2(w.findChild<QAction *>(QString::fromLatin1(name)), name);
        for (const char *name : {"file", "sysset", "comset"})
            QVERIFY2(w.findChild<QMenu *>(QString::fromLatin1(name)), name);
        for (const char *name : {"Text1", "Text2", "Text3", "Text4", "Text6", "Text8", "Text10"})
            QVERIFY2(w.findChild<QLineEdit *>(QString::fromLatin1(name))->isReadOnly(), name);
        QCOMPARE(w.findChild<QAction *>(QStringLiteral("seri3"))->text(), QStringLiteral("串口3(COM3)"));
        QVERIFY(w.findChild<QWidget *>(QStringLiteral("Picture1")));
        QVERIFY(!w.findChild<QWidget *>(QStringLiteral("Check1"))->isEnabled());
        // The window cannot be closed except through the exit menu.
        w.close();
        QVERIFY(w.isVisible());
        // The empty menu item does nothing: no window opens and nothing goes to the controller.
        world.peer.readAll(50);
        auto visibleWindows = [] {
            int n = 0;
            for (QWidget *t : QApplication::topLevelWidgets())
                n += t->isVisible();
            return n;
        };
        // Windows are counted before and after instead of being looked up by name, so a window of
        // any kind that opens would be noticed.
        const int before = visibleWindows();
        w.findChild<QAction *>(QStringLiteral("xtcs"))->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(visibleWindows(), before);
        QCOMPARE(world.peer.readAll(50), QByteArray());
    }

    void longValuesStayWhollyVisible_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("value");
        QTest::newRow("dynamic stability") << "Text8" << "1974.922";
        QTest::newRow("large dynamic stability") << "Text10" << "31500";
        QTest::newRow("seven digits") << "Text8" << "1234.567";
        QTest::newRow("negative temperature") << "Text1" << "-12.5";
        QTest::newRow("test clock") << "Text6" << "10:59:59";
    }
    void longValuesStayWhollyVisible()
    {
        QFETCH(QString, box);
        QFETCH(QString, value);
        World world;
        Form1 w;
        w.show();
        auto *t = w.findChild<QLineEdit *>(box);
        // Setting the text is what makes the box choose its font size, so the font is read only
        // after this call.
        t->setText(value);
        // The whole text fits inside the frame, so no leading digit is scrolled out of sight.
        const int frame = t->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        // The room needed is the text's width plus the frame on both sides and 4 pixels of margin.
        QVERIFY2(QFontMetrics(t->font()).horizontalAdvance(value) + 2 * frame + 4 <= t->width(),
                 qPrintable(QStringLiteral("%1 at %2 pt").arg(value).arg(t->font().pointSizeF())));
        // A short value afterwards gets the box's own size back.
        const double small = t->font().pointSizeF();
        t->setText(QStringLiteral("1"));
        // Equality is allowed because a value that already fitted at the box's normal size never
        // caused the font to shrink.
        QVERIFY(t->font().pointSizeF() >= small);
    }

    void deferredStartUpJobsRunOnce()
    {
        World world;
        // The header file holds one quoted text per line in GBK, so it is encoded here and not
        // written as UTF-8.
        writeFile(world.dataFolder() + QStringLiteral("/dysz.txt"), gbk::encode(QStringLiteral("\"工程名称\"\r\n\"B\"\r\n")));
        Form1 w;
        w.show();
        // Checked straight after show(), before events run: the timers must be waiting, which
        // shows that these jobs are put off and not done during construction.
        QVERIFY(w.findChild<QTimer *>(QStringLiteral("Timer3"))->isActive());
        QVERIFY(w.findChild<QTimer *>(QStringLiteral("Timer6"))->isActive());
        QVERIFY(!w.findChild<QTimer *>(QStringLiteral("Timer1"))->isActive());
        // The labels count from 1. They are polled for because the header is read when its timer
        // fires.
        QTRY_COMPARE(w.record().header.headerLabel(1), QStringLiteral("工程名称"));
        QCOMPARE(w.record().header.headerLabel(2), QStringLiteral("B"));
        // The timer must stop after its one run; if it repeated, the header would be read again
        // and could overwrite what the operator has entered since.
        QVERIFY(!w.findChild<QTimer *>(QStringLiteral("Timer6"))->isActive());
    }
};

QTEST_MAIN(TestForm1Startup)
#include "tst_form1_startup.moc"
