// The running test's journal as the operator meets it: a test cut off by a crash comes back at the next
// start with every sample made durable, a finished test is never lost to the exit menu, and saving a
// finished test clears its journal.
#include "app/form1.h"
#include "core/instrument.h"
#include "core/paths.h"
#include "files/test_journal.h"
#include "support/form1_fixture.h"

#include <QAction>
#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace fixture;
using testui::clickOption;

namespace {
int16_t dispReading(double mm) { return int16_t(std::lround(mm / 30.0 * 16383.0)); }
int16_t tempReading(double celsius) { return int16_t(std::lround(celsius * 16.38 + 4472)); }

QMessageBox *box(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible() && b->objectName() == QLatin1String(name))
            return b;
    return nullptr;
}

// The origin word of every entry in an archive file, read through a connection of its own.
QStringList storedOrigins(const QString &archive)
{
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("origins"));
        db.setDatabaseName(archive);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (QFile::exists(archive) && db.open()) {
            QSqlQuery q(QStringLiteral("SELECT origin FROM tests"), db);
            while (q.next())
                out << q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("origins"));
    return out;
}

struct Program {
    World &world;
    std::unique_ptr<Form1> w = std::make_unique<Form1>();
    int framesTaken = 0;
    explicit Program(World &wd, float minutes = 2) : world(wd)
    {
        QObject::connect(&w->link(), &SerialLink::blockReceived, w.get(), [this] { ++framesTaken; });
        w->show();
        world.peer.readAtLeast(5);
        w->record().testMinutes = minutes;
    }
    void frame(double depth)
    {
        const int before = framesTaken;
        world.peer.write(encodeFrame({dispReading(depth), dispReading(0), tempReading(60), tempReading(60)}));
        QTRY_VERIFY(framesTaken > before);
    }
    void start()
    {
        frame(3.0);
        clickOption(w->findChild<QRadioButton *>(QStringLiteral("Option7")));
        QTRY_VERIFY_WITH_TIMEOUT(w->record().testRunning, 5000);
    }
    std::vector<SampleRow> rows(int n) const
    {
        return {w->record().samples.begin(), w->record().samples.begin() + n};
    }
    void exit() { w->findChild<QAction *>(QStringLiteral("exit"))->trigger(); }
    bool saveAs(const QString &folder, const QString &name)
    {
        QDir::setCurrent(folder);
        w->findChild<QAction *>(QStringLiteral("save"))->trigger();
        QWidget *form6 = nullptr;
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->objectName() == QLatin1String("Form6") && t->isVisible())
                form6 = t;
        if (!form6)
            return false;
        form6->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(name);
        form6->findChild<QPushButton *>(QStringLiteral("Command1"))->click();
        return !form6->isVisible();
    }
};
} // namespace

class TestForm1Journal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("RUTLAB_TIME_SCALE", "25"); } // a 2-minute test in 4.8 s

    // The program ends without a word in the middle of a test (here: its window is simply destroyed, so
    // nothing not yet made durable is written). The next start offers the test; 恢复 opens it with every
    // sample of the journal's last durable second, and it saves like an opened file.
    void crashedTestIsRecovered()
    {
        World world;
        std::vector<SampleRow> inMemory;
        {
            Program p(world);
            p.start();
            for (int k = 0; k < 10; ++k)
                p.frame(3.0 + 0.1 * k);
            QTest::qWait(1300); // the journal's second: these ten rows are on the disk now
            QCOMPARE(readJournal(readFile(paths::journalFilePath()))->rows.size(), size_t(10));
            for (int k = 0; k < 3; ++k)
                p.frame(5.0); // in memory; on the disk only if the journal's second came in between
            QVERIFY(p.w->record().testRunning);
            inMemory = p.rows(13);
        }
        QVERIFY(QFile::exists(paths::journalFilePath()));

        Program again(world);
        QTRY_VERIFY(box("recoveryBox"));
        const QString text = box("recoveryBox")->text();
        QVERIFY2(text.contains(QStringLiteral("未到工作时间")), qPrintable(text));
        box("recoveryBox")->findChild<QPushButton *>(QStringLiteral("recover"))->click();
        RutRecord &r = again.w->record();
        QVERIFY(r.fileLoaded);
        const int n = int(r.lastSampleIndex) + 1;
        QVERIFY2(n >= 10 && n <= 13, qPrintable(QString::number(n)));
        QVERIFY2(text.contains(QStringLiteral("已采集 %1 个样本").arg(n)), qPrintable(text));
        const std::vector<SampleRow> durable(inMemory.begin(), inMemory.begin() + n);
        QCOMPARE(again.rows(n), durable);

        // Not saved yet: the exit menu asks and 取消 keeps the program.
        again.exit();
        QTRY_VERIFY(box("exitQuestion"));
        box("exitQuestion")->findChild<QPushButton *>(QStringLiteral("exitCancel"))->click();
        QVERIFY(again.w->isVisible());

        QTemporaryDir out;
        QVERIFY(again.saveAs(out.path(), QStringLiteral("recovered")));
        const auto saved = readDataFile(out.filePath(QStringLiteral("recovered.txt")), nullptr);
        QVERIFY(saved);
        QCOMPARE(saved->rows, durable);
        QVERIFY(!QFile::exists(paths::journalFilePath())); // saved whole: the journal is done with
        // The archive entry says where the test came from.
        QTRY_COMPARE_WITH_TIMEOUT(storedOrigins(world.settingsDir.filePath(QStringLiteral("archive.sqlite"))),
                                  QStringList{QStringLiteral("recovery")}, 10000);
    }

    // A test that reached its working time: its journal ends with the end mark and recovers to the very
    // results the live test showed. Exit asks; 不保存 ends the program and moves the journal aside.
    void finishedTestIsNeverLostToTheExitMenu()
    {
        World world;
        Program p(world, 1);
        p.start();
        double depth = 3.0;
        while (p.w->record().testRunning) {
            p.frame(depth += 0.01);
            QTest::qWait(20);
        }
        const RutRecord &live = p.w->record();
        const auto journal = readJournal(readFile(paths::journalFilePath()));
        QVERIFY(journal && journal->ended);
        QCOMPARE(journal->rows.size(), size_t(live.lastSampleIndex) + 1);
        const auto recovered = recoveredTest(*journal);
        QVERIFY(recovered);
        QCOMPARE(recovered->disp1AtT1, live.disp1AtT1);
        QCOMPARE(recovered->disp1AtT2, live.disp1AtT2);
        QCOMPARE(recovered->dynStability1, live.dynStability1);
        QCOMPARE(recovered->lastSampleIndex, live.lastSampleIndex);
        QVERIFY(live.dynStability1 > 0);

        p.world.peer.readAll(100);
        p.exit();
        QTRY_VERIFY(box("exitQuestion"));
        QCOMPARE(p.world.peer.readAll(200), QByteArray()); // no shutdown sent while the question is open
        box("exitQuestion")->findChild<QPushButton *>(QStringLiteral("exitDiscard"))->click();
        QTRY_VERIFY(!p.w->isVisible());
        QVERIFY(!QFile::exists(paths::journalFilePath()));
        const QStringList aside = QFileInfo(paths::journalFilePath()).dir().entryList({QStringLiteral("test-journal-*.txt")});
        QCOMPARE(aside.size(), 1);
    }

    // A journal that cannot be written (here its folder is a file; a full disk or a read-only folder
    // goes the same way) is told once; the test goes on and keeps every sample in memory.
    void unwritableJournalIsToldOnce()
    {
        World world;
        const QString notAFolder = world.settingsDir.filePath(QStringLiteral("journal-file"));
        writeFile(notAFolder, "x");
        qputenv("RUTLAB_JOURNAL_DIR", notAFolder.toLocal8Bit());
        Program p(world);
        p.start();
        for (int k = 0; k < 5; ++k)
            p.frame(3.0);
        QTRY_VERIFY_WITH_TIMEOUT(box(""), 3000);
        for (int k = 0; k < 5; ++k)
            p.frame(3.0);
        QTest::qWait(2200); // two more seconds of the journal: no second box
        int boxes = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible()) {
                ++boxes;
                QVERIFY2(b->text().contains(QStringLiteral("试验过程记录无法写入")), qPrintable(b->text()));
            }
        QCOMPARE(boxes, 1);
        QVERIFY(p.w->record().testRunning);
        QCOMPARE(p.w->record().sampleIndex, 10.0f);
        closeMessages();
    }

    // The program killed outright (no handler, no buffers flushed) in the middle of a test, a fresh start:
    // 恢复 and 保存 give every sample of the frames the controller sent up to the second before the kill,
    // each the value of its frame, none missing in between and none invented.
    void killedProgramLosesAtMostTheLastSecond()
    {
        World world;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUTLAB_JOURNAL_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        struct Reap { // never left running, whatever fails below
            QProcess &p;
            ~Reap() { p.kill(); p.waitForFinished(5000); }
        } reap{child};
        QVERIFY(child.waitForStarted(10000));
        world.peer.readAtLeast(5, 10000); // the commands of its start
        auto send = [&world](double depth) {
            return world.peer.write(encodeFrame({dispReading(depth), dispReading(0), tempReading(60), tempReading(60)}));
        };
        // The reading the depth is measured from, until the test samples (its first row in the journal).
        const auto journalRows = [] {
            const auto j = readJournal(readFile(paths::journalFilePath()));
            return j ? int(j->rows.size()) : 0;
        };
        QDeadlineTimer sampling(20000);
        while (journalRows() == 0 && !sampling.hasExpired()) {
            QVERIFY(send(3.0));
            pumpEvents(50);
        }
        QVERIFY2(journalRows() > 0, "the test never started sampling");

        // Frame k is 3 mm + k × 0.02 mm; sent every 50 ms, the kill right after the last.
        constexpr int kFrames = 80;
        constexpr double kStep = 0.02;
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> sentAt(kFrames + 1);
        for (int k = 1; k <= kFrames; ++k) {
            QVERIFY(send(3.0 + kStep * k));
            sentAt[size_t(k)] = clock.elapsed();
            pumpEvents(50);
        }
        const qint64 killedAt = clock.elapsed();
        child.kill();
        QVERIFY(child.waitForFinished(5000));
        QVERIFY(QFile::exists(paths::journalFilePath()));

        Program again(world);
        QTRY_VERIFY(box("recoveryBox"));
        box("recoveryBox")->findChild<QPushButton *>(QStringLiteral("recover"))->click();
        QTemporaryDir out;
        QVERIFY(again.saveAs(out.path(), QStringLiteral("killed")));
        const auto saved = readDataFile(out.filePath(QStringLiteral("killed.txt")), nullptr);
        QVERIFY(saved);

        // Rows of the reading before the frames, then frames 1, 2, … in order: each frame's value.
        const double perCount = 30.0 / 16383.0;
        int k = 0;
        float lastTime = -1;
        for (const SampleRow &row : saved->rows) {
            const int frame = int(std::lround(row[0] / kStep));
            QVERIFY2(frame == k || frame == k + 1, qPrintable(QStringLiteral("frame %1 after %2").arg(frame).arg(k)));
            const double expected = (dispReading(3.0 + kStep * frame) - dispReading(3.0)) * perCount;
            QVERIFY2(std::abs(row[0] - expected) < 0.002, qPrintable(QString::number(row[0])));
            QVERIFY(row[5] >= lastTime); // test time never runs backwards
            lastTime = row[5];
            k = frame;
        }
        // Everything sent more than the journal's second (and a margin for the line) before the kill is there.
        int mustHave = 0;
        for (int f = 1; f <= kFrames; ++f)
            if (killedAt - sentAt[size_t(f)] > 1500)
                mustHave = f;
        QVERIFY2(k >= mustHave, qPrintable(QStringLiteral("last frame recovered %1, sent before the last second %2").arg(k).arg(mustHave)));
        QVERIFY(mustHave > kFrames / 2);
        qInfo("recovered up to frame %d of %d; frames up to %d were sent more than 1.5 s before the kill", k, kFrames, mustHave);
    }

    // Saved after its natural end: the journal goes, and the exit menu asks nothing.
    void savedTestLeavesNoJournal()
    {
        World world;
        Program p(world, 1);
        p.start();
        while (p.w->record().testRunning) {
            p.frame(3.0);
            QTest::qWait(20);
        }
        QVERIFY(QFile::exists(paths::journalFilePath()));
        QTemporaryDir out;
        QVERIFY(p.saveAs(out.path(), QStringLiteral("done")));
        QVERIFY(!QFile::exists(paths::journalFilePath()));
        p.exit();
        QVERIFY(!box("exitQuestion"));
        QTRY_VERIFY(!p.w->isVisible());
    }
};

// The program as a process of its own, for the kill: the main window against the test's controller end
// (the environment the parent set), the test started at the first frame, run until killed.
static int runChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    Form1 w;
    w.show();
    w.record().testMinutes = 60;
    bool started = false;
    QObject::connect(&w.link(), &SerialLink::blockReceived, &w, [&] {
        if (started)
            return;
        started = true;
        QTimer::singleShot(0, &w, [&w] { clickOption(w.findChild<QRadioButton *>(QStringLiteral("Option7"))); });
    });
    return app.exec();
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("RUTLAB_JOURNAL_CHILD"))
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestForm1Journal test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_form1_journal.moc"
