// A test runs against the simulator while another program holds the results archive locked: the save
// before it, the archive window opened and read again during it, and every frame of the test stored as a
// row. Afterwards the lock is gone and both saved tests reach the archive.
#include "app/form1.h"
#include "archive/archive_files.h"
#include "labui/archive_model.h"
#include "archive/archive_recorder.h"
#include "archive/archive_store.h"
#include "labui/archive_window.h"
#include "e2e/sim_world.h"
#include "support/ui_actions.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>

using namespace e2e;

namespace {

void saveAs(Form1 &w, const QString &name)
{
    w.findChild<QAction *>(QStringLiteral("save"))->trigger();
    QWidget *save = testui::window(QStringLiteral("Form6"));
    QVERIFY(save);
    save->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(name);
    QTest::mouseClick(save->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    QTRY_VERIFY(!testui::window(QStringLiteral("Form6")));
}

int entriesIn(const QString &archive)
{
    ArchiveStore store;
    QString error;
    return store.open(archive, &error) ? store.entryCount(&error) : -1;
}

} // namespace

class TestArchiveDuringTest : public QObject {
    Q_OBJECT
private slots:
    void lockedArchiveLosesNoFrame();
};

void TestArchiveDuringTest::lockedArchiveLosesNoFrame()
{
    Simulator sim(kRate);
    QVERIFY2(!sim.pty().isEmpty(), "the simulator did not report its pseudo-terminal");
    DemoWorld world(sim.pty());
    QVERIFY(world.isValid());
    const QString archive = qEnvironmentVariable("RUTLAB_ARCHIVE");
    QCOMPARE(entriesIn(archive), 0);

    // Another program holds the archive: no one else reads or writes it meanwhile.
    QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    holder.setDatabaseName(archive);
    QVERIFY(holder.open());
    QSqlQuery lock(holder);
    QVERIFY(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")));

    {
        Form1 w;
        w.show();
        RutRecord &r = w.record();
        QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QLineEdit *>(QStringLiteral("Text3"))->text().isEmpty(), 10000);

        // The test before, saved just before the start: its entry waits for the archive.
        const float c2 = r.coefC2;
        r = fixture::record(fixture::Specimen{});
        r.coefC2 = c2;
        saveAs(w, QStringLiteral("before"));

        // Every frame the link hands on from the first row to the end of the test.
        int frames = 0;
        bool wasRunning = false;
        connect(&w.link(), &SerialLink::blockReceived, &w, [&](const QByteArray &block) {
            if (wasRunning || r.testRunning)
                frames += int(block.size() / 9);
            wasRunning = r.testRunning;
        });
        clickOption(w.findChild<QRadioButton *>(QStringLiteral("Option7")));
        QTRY_VERIFY_WITH_TIMEOUT(r.testRunning, 30000);

        // The archive window during the test, opened and read again while the archive stays locked.
        w.findChild<QAction *>(QStringLiteral("archiveBrowse"))->trigger();
        auto *browser = qobject_cast<ArchiveWindow *>(testui::window(QStringLiteral("ArchiveWindow")));
        QVERIFY(browser);
        QTest::qWait(500);
        browser->reload();
        QTRY_VERIFY_WITH_TIMEOUT(!r.testRunning, kTestWaitMs);

        const int rows = int(r.lastSampleIndex) + 1;
        QVERIFY2(rows > 10, qPrintable(QString::number(rows)));
        QCOMPARE(frames, rows);
        QVERIFY(!browser->isArchiveOpen() || browser->model()->rowCount() == 0);

        // The lock is let go: the test just run is saved, and what waited goes with it.
        testui::closeMessages();
        lock.exec(QStringLiteral("ROLLBACK"));
        saveAs(w, QStringLiteral("run"));
        auto *service = w.findChild<ArchiveService *>(QStringLiteral("archiveService"));
        QVERIFY(service);
        QTRY_COMPARE_WITH_TIMEOUT(service->pending(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(entriesIn(archive), 2, 30000);
        // Dry (the working standard's default) for the test this program ran; not known for the other.
        ArchiveStore store;
        QString error;
        QVERIFY(store.open(archive, &error));
        const std::optional<std::vector<SpecimenRow>> stored = store.specimens(&error); // kept: the loop reads it
        QVERIFY2(stored, qPrintable(error));
        for (const SpecimenRow &row : *stored)
            QCOMPARE(row.immersed, row.path.endsWith(QLatin1String("run.txt")) ? std::optional<bool>(false) : std::nullopt);
        testui::closeMessages();
        w.exitProgram();
    }
    holder.close();
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

QTEST_MAIN(TestArchiveDuringTest)
#include "tst_archive_during_test.moc"
