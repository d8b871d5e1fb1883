// The archive on a real PostgreSQL server (started by CTest): a login the server refuses, a schema from a
// newer program, a server that goes away in the middle of a session and comes back, and the archive window
// on a server.
#include "labui/archive_model.h"
#include "archive/archive_recorder.h"
#include "archive/archive_store.h"
#include "labui/archive_window.h"
#include "archive_files.h"
#include "archive_guards.h"
#include "labui/archive_ui.h"
#include "core/file_errors.h"
#include "pg_server.h"
#include "support/ui_actions.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <QTemporaryDir>
#include <QtTest>

class TestArchiveServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void connectionStrings_data();
    void connectionStrings();
    void tlsModeReachesTheServer();
    void refusedLogin_data();
    void refusedLogin();
    void newerSchemaIsNotWritten();
    void serverAwayMidSession();
    void lockHeldTooLongIsABoundedWait();
    void windowOnTheServer();
    void windowAsksForThePassword();
    void twoPcsImportIntoOneServer();
    void changeLogTakesNoEditsFromALabPc();
    void labPcChangesOnlyTheProgramsWay_data();
    void labPcChangesOnlyTheProgramsWay();

private:
    QTemporaryDir m_dir;
    QString m_guarded;           // an archive filled by a lab PC's login
    guards::Archive m_guardedIds;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

using pg_server::RawConnection;

namespace {

// The lab PCs' login with the grants the README gives on the archive db (whose tables another role owns):
// its location, with the password kept for this run.
QString labPcLogin(const QString &db, RawConnection &admin)
{
    const QStringList grants = {
        QStringLiteral("GRANT SELECT ON schema_version TO rutlab_pc"),
        QStringLiteral("GRANT SELECT, INSERT, UPDATE (c2, superseded_by, removed_at, mixture_type, binder, modifier, sample_number, "
                       "asphalt_content, air_voids, density, specimen_source, required_ds) ON tests TO rutlab_pc"),
        QStringLiteral("GRANT SELECT, INSERT, UPDATE (reported_ds) ON specimens TO rutlab_pc"),
        QStringLiteral("GRANT SELECT, INSERT, DELETE ON unsent TO rutlab_pc"),
        QStringLiteral("GRANT SELECT, INSERT ON specimen_curves TO rutlab_pc"),
        QStringLiteral("GRANT SELECT, INSERT ON c2_corrections, change_log TO rutlab_pc"),
        QStringLiteral("GRANT SELECT, INSERT, UPDATE (number, removed_at, removed_reason) ON evaluations TO rutlab_pc"),
        QStringLiteral("GRANT SELECT, INSERT ON evaluation_specimens TO rutlab_pc"),
        QStringLiteral("GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO rutlab_pc"),
    };
    // The role is the cluster's: another case's database may hold grants to it already.
    if (!admin.value(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = 'rutlab_pc'")).isValid()
        && !admin.exec(QStringLiteral("CREATE ROLE rutlab_pc LOGIN PASSWORD 'lab-pc-test-only'")))
        qFatal("cannot create the role rutlab_pc");
    for (const QString &grant : grants)
        if (!admin.exec(grant))
            qFatal("refused: %s", qPrintable(grant));
    QUrl asPc(db);
    asPc.setUserName(QStringLiteral("rutlab_pc"));
    const QString location = asPc.toString();
    ArchiveStore::setSessionPassword(location, QStringLiteral("lab-pc-test-only"));
    return location;
}

} // namespace

void TestArchiveServer::initTestCase()
{
    if (!pg_server::wanted())
        QSKIP("needs the test server: run through ctest");
}

void TestArchiveServer::connectionStrings_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("options"); // what libpq is given beside host, port, database and user; empty: refused
    QTest::addColumn<QString>("message");
    QTest::newRow("TLS when offered, by default")
        << "postgresql://lab@db.example:5433/rutlab" << "sslmode=prefer;connect_timeout=2" << QString();
    QTest::newRow("TLS required")
        << "postgresql://lab@db.example/rutlab?sslmode=verify-full&connect_timeout=9" << "sslmode=verify-full;connect_timeout=9"
        << QString();
    QTest::newRow("a password in the string")
        << "postgresql://lab:secret@db.example/rutlab" << QString() << QStringLiteral("连接串中不能写密码");
    QTest::newRow("an option smuggling another")
        << "postgresql://lab@db.example/rutlab?sslmode=prefer%20host%3Devil" << QString() << QStringLiteral("选项无法使用：sslmode");
    QTest::newRow("a password file named in the string")
        << "postgresql://lab@db.example/rutlab?passfile=/tmp/x" << QString() << QStringLiteral("选项无法使用：passfile");
    QTest::newRow("no database") << "postgresql://lab@db.example" << QString() << QStringLiteral("连接串不完整");
}

void TestArchiveServer::connectionStrings()
{
    QFETCH(QString, location);
    QFETCH(QString, options);
    QFETCH(QString, message);
    QCOMPARE(archive_sql::engineOf(location), archive_sql::Engine::Postgres);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("strings"));
        QString error;
        const bool ok = archive_sql::configure(db, location, 2000, false, QString(), &error);
        QCOMPARE(ok, message.isEmpty());
        if (ok) {
            QCOMPARE(db.connectOptions(), options);
            QCOMPARE(db.hostName(), QStringLiteral("db.example"));
            QCOMPARE(db.userName(), QStringLiteral("lab"));
            QCOMPARE(db.databaseName(), QStringLiteral("rutlab"));
        } else {
            QVERIFY2(error.contains(message), qPrintable(error));
            QVERIFY(!error.contains(QStringLiteral("secret")));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("strings"));
    QVERIFY(!archive_sql::displayName(location).contains(QStringLiteral("secret")));
}

void TestArchiveServer::tlsModeReachesTheServer()
{
    // The test server offers no TLS: the default takes the plain connection, a string that insists is refused.
    const QString db = pg_server::freshDatabase(QStringLiteral("tls"));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    store.close();
    QVERIFY(!store.open(db + QStringLiteral("?sslmode=require"), &error));
    QCOMPARE(store.lastFault(), archive_sql::Fault::Unreachable);
    // In the operator's words; libpq's own text kept for the box's details.
    QVERIFY2(files::messageText(error).startsWith(QStringLiteral("无法连接试验记录服务器：加密连接（TLS）无法建立")),
             qPrintable(error));
    QVERIFY2(files::messageDetails(error).contains(QStringLiteral("SSL")), qPrintable(error));
}

void TestArchiveServer::refusedLogin_data()
{
    QTest::addColumn<QString>("password"); // typed by the operator; empty: the password file only
    QTest::newRow("wrong password typed") << QStringLiteral("not-the-password");
    QTest::newRow("no entry in the password file") << QString();
}

void TestArchiveServer::refusedLogin()
{
    QFETCH(QString, password);
    const QString db = pg_server::freshDatabase(QStringLiteral("refused"));
    const QByteArray passFile = qgetenv("PGPASSFILE");
    QFile empty(path("empty-pgpass"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    if (password.isEmpty())
        qputenv("PGPASSFILE", QFile::encodeName(empty.fileName()));
    ArchiveStore::setSessionPassword(db, password);
    const QString file = fixture::write(path("refused"), QStringLiteral("a.txt"), fixture::Specimen{});

    ArchiveStore store;
    QString error;
    const bool opened = store.open(db, &error);
    ArchiveRecorder recorder(db, 2000, path("refused-local.sqlite"));
    const QString message = recorder.record(file, 1.0f, EntryOrigin::Save);
    qputenv("PGPASSFILE", passFile);
    ArchiveStore::setSessionPassword(db, QString());

    QVERIFY(!opened);
    QCOMPARE(store.lastFault(), archive_sql::Fault::Login);
    QVERIFY2(error.startsWith(QStringLiteral("试验记录服务器拒绝登录：用户名或密码不对。")), qPrintable(error));
    QVERIFY2(error.contains(QStringLiteral("postgresql://rutlab@127.0.0.1:")), qPrintable(error));
    if (!password.isEmpty())
        QVERIFY(!error.contains(password));
    // Refused or away, the entry is kept on this PC until the server takes it, and the operator hears why.
    QVERIFY2(message.contains(QStringLiteral("试验已记入本机试验记录")) && message.contains(QStringLiteral("拒绝登录")),
             qPrintable(message));
    QCOMPARE(recorder.unsentCount(), 1);
    {
        RawConnection raw(db);
        QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")).toInt(), 0);
    }
    // The login works again (the password file back): what waited goes with the next save.
    fixture::Specimen next;
    next.testNumber = QStringLiteral("after-login");
    QCOMPARE(recorder.record(fixture::write(path("refused"), QStringLiteral("b.txt"), next), 1.0f, EntryOrigin::Save), QString());
    QCOMPARE(recorder.unsentCount(), 0);
    RawConnection raw(db);
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM tests")).toInt(), 2);
}

void TestArchiveServer::newerSchemaIsNotWritten()
{
    const QString db = pg_server::freshDatabase(QStringLiteral("newer"));
    {
        ArchiveStore store;
        QString error;
        QVERIFY2(store.open(db, &error), qPrintable(error));
    }
    RawConnection raw(db);
    QVERIFY(raw.exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(ArchiveStore::kSchemaVersion + 1)));
    ArchiveStore store;
    QString error;
    QVERIFY(!store.open(db, &error));
    QVERIFY2(error.contains(QStringLiteral("较新版本的程序建立（版本 %1）").arg(ArchiveStore::kSchemaVersion + 1)),
             qPrintable(error));
    QVERIFY(!store.recordTestFile(fixture::write(path("newer"), QStringLiteral("a.txt"), fixture::Specimen{}), 1.0f,
                                  EntryOrigin::Save, &error));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM tests")).toInt(), 0);
    QCOMPARE(raw.value(QStringLiteral("SELECT version FROM schema_version")).toInt(), ArchiveStore::kSchemaVersion + 1);
}

void TestArchiveServer::serverAwayMidSession()
{
    const QString db = pg_server::freshDatabase(QStringLiteral("away"));
    const QString local = path("away-local.sqlite");
    QStringList files;
    for (int i = 0; i < 4; ++i) {
        fixture::Specimen s;
        s.testNumber = QStringLiteral("AW-%1").arg(i);
        files << fixture::write(path("away"), QStringLiteral("t%1.txt").arg(i), s);
    }
    ArchiveRecorder recorder(db, 2000, local);
    QCOMPARE(recorder.record(files[0], 1.0f, EntryOrigin::Save), QString());

    QVERIFY(pg_server::control(QStringLiteral("pause")));
    struct Resume { // the server runs again for the next case also when this one fails half-way
        bool done = false;
        ~Resume() { if (!done) pg_server::control(QStringLiteral("resume")); }
    } resume;
    const QString first = recorder.record(files[1], 1.0f, EntryOrigin::Save);
    QVERIFY2(first.startsWith(QStringLiteral("试验记录服务器暂时无法连接，试验已记入本机试验记录")), qPrintable(first));
    QCOMPARE(recorder.record(files[2], 0.8f, EntryOrigin::Save), QString()); // told once
    QCOMPARE(recorder.record(files[1], 1.0f, EntryOrigin::Save), QString()); // saved again unchanged: still one
    QCOMPARE(recorder.unsentCount(), 2);
    QString error;
    QCOMPARE(recorder.sendUnsent(&error), -1); // from the archive window while the server is still away
    QVERIFY2(error.contains(QStringLiteral("无法连接试验记录服务器")), qPrintable(error));

    QVERIFY(pg_server::control(QStringLiteral("resume")));
    resume.done = true;
    // The next save sends what waited, then its own entry.
    QCOMPARE(recorder.record(files[3], 1.0f, EntryOrigin::Save), QString());
    QCOMPARE(recorder.unsentCount(), 0);
    RawConnection raw(db);
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM tests")).toInt(), 4);
    QCOMPARE(raw.value(QStringLiteral("SELECT count(DISTINCT sha256) FROM tests")).toInt(), 4);
    QCOMPARE(raw.value(QStringLiteral("SELECT c2 FROM tests WHERE test_number = 'AW-2'")).toDouble(), double(0.8f));
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM specimens")).toInt(), 4);

    // Marks lost between sending and marking (a crash): sent again, still one entry each on the server.
    {
        RawConnection localRaw(local, QStringLiteral("local"));
        QVERIFY(localRaw.exec(QStringLiteral("INSERT INTO unsent (test_id, server) SELECT id, '%1' FROM tests").arg(db)));
    }
    ArchiveRecorder another(db, 2000, local); // a second program on the same PC
    QCOMPARE(another.sendUnsent(&error), 2);
    QCOMPARE(recorder.sendUnsent(&error), 0);
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM tests")).toInt(), 4);

    // Away again later: the operator is told again, once.
    QVERIFY(pg_server::control(QStringLiteral("pause")));
    resume.done = false;
    fixture::Specimen late;
    late.testNumber = QStringLiteral("AW-late");
    const QString message = recorder.record(fixture::write(path("away"), QStringLiteral("late.txt"), late), 1.0f, EntryOrigin::Save);
    QVERIFY2(message.startsWith(QStringLiteral("试验记录服务器暂时无法连接")), qPrintable(message));
}

// Another program holds the archive's write lock: a write gives up after the lock timeout with a message,
// instead of waiting as long as the other program does.
void TestArchiveServer::lockHeldTooLongIsABoundedWait()
{
    const QString db = pg_server::freshDatabase(QStringLiteral("heldlock"));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    RawConnection holder(db, QStringLiteral("holder"));
    QVERIFY(holder.exec(QStringLiteral("BEGIN")));
    for (const QString &statement : archive_sql::beginWrite(archive_sql::Engine::Postgres))
        if (statement != QLatin1String("BEGIN"))
            QVERIFY(holder.exec(statement));
    const QString file = fixture::write(path("heldlock"), QStringLiteral("a.txt"), fixture::Specimen{});
    QVERIFY(!store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error));
    QCOMPARE(store.lastFault(), archive_sql::Fault::Busy);
    QVERIFY2(error.contains(QStringLiteral("正被另一程序占用")), qPrintable(error));
    QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
    QVERIFY2(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
}

void TestArchiveServer::windowOnTheServer()
{
    const QString db = pg_server::freshDatabase(QStringLiteral("shown"));
    const QString local = path("shown-local.sqlite");
    {
        // An entry this PC kept while the server was away.
        fixture::Specimen s;
        s.testNumber = QStringLiteral("KEPT-1");
        const QString file = fixture::write(path("shown"), QStringLiteral("kept.txt"), s);
        const QByteArray bytes = fixture::readAll(file);
        ArchiveStore kept;
        QString error;
        QVERIFY2(kept.open(local, &error), qPrintable(error));
        int added = 0;
        QVERIFY2(kept.addEntries({testEntryFromFile(file, bytes, *parseDataFile(bytes, nullptr), 1.0f, EntryOrigin::Save)},
                                 &added, &error, db),
                 qPrintable(error));
    }
    auto *window = new ArchiveWindow(db);
    window->setLocalArchive(local);
    QSignalSpy loaded(window, &ArchiveWindow::rowsLoaded);
    window->show();
    QVERIFY(loaded.wait(10000) || loaded.count() > 0);
    QCOMPARE(window->model()->rowCount(), 0);
    const QString shown = window->findChild<QLabel *>(QStringLiteral("archiveLocation"))->text();
    QVERIFY2(shown.startsWith(QStringLiteral("试验记录库：") + db), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("本机有 1 个试验记录等待上传")), qPrintable(shown));

    auto *send = window->findChild<QPushButton *>(QStringLiteral("archiveSendUnsent"));
    QVERIFY(send);
    loaded.clear();
    send->click();
    QVERIFY(testui::findMessage(QStringLiteral("已上传 1 个试验记录。")));
    QVERIFY(loaded.wait(10000) || loaded.count() > 0);
    QCOMPARE(window->model()->rowCount(), 1);
    QCOMPARE(window->model()->rowAt(0).testNumber, QStringLiteral("KEPT-1"));
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("archiveLocation"))->text().contains(QStringLiteral("等待上传")));
    send->click();
    QVERIFY(testui::findMessage(QStringLiteral("没有未发送的试验记录。")));
    window->close();

    // A file archive has nothing to send.
    auto *fileWindow = new ArchiveWindow(local);
    QVERIFY(!fileWindow->findChild<QPushButton *>(QStringLiteral("archiveSendUnsent")));
    fileWindow->close();
}

void TestArchiveServer::windowAsksForThePassword()
{
    const QString db = pg_server::freshDatabase(QStringLiteral("typed"));
    QFile passFile(qEnvironmentVariable("PGPASSFILE"));
    QVERIFY(passFile.open(QIODevice::ReadOnly));
    const QString password = QString::fromUtf8(passFile.readAll()).trimmed().section(QLatin1Char(':'), 4);
    const QByteArray passFileName = qgetenv("PGPASSFILE");
    QFile empty(path("typed-pgpass"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    qputenv("PGPASSFILE", QFile::encodeName(empty.fileName())); // a PC without the password file

    auto *window = new ArchiveWindow(db);
    QSignalSpy loaded(window, &ArchiveWindow::rowsLoaded);
    window->show();
    auto dialog = [window] { return window->findChild<QInputDialog *>(QStringLiteral("archivePassword")); };
    QTRY_VERIFY(dialog() && dialog()->isVisible());
    QVERIFY(dialog()->labelText().startsWith(QStringLiteral("试验记录服务器拒绝登录")));
    QCOMPARE(dialog()->textEchoMode(), QLineEdit::Password);
    // A wrong one is asked again; the right one opens the archive.
    QPointer<QInputDialog> first = dialog();
    first->setTextValue(QStringLiteral("wrong"));
    first->accept();
    QTRY_VERIFY(!first && dialog() && dialog()->isVisible());
    QVERIFY(!window->isArchiveOpen());
    dialog()->setTextValue(password);
    dialog()->accept();
    QTRY_VERIFY(window->isArchiveOpen());
    QVERIFY(loaded.wait(10000) || loaded.count() > 0);
    const QString shown = window->findChild<QLabel *>(QStringLiteral("archiveLocation"))->text();
    QVERIFY2(shown.startsWith(QStringLiteral("试验记录库：") + db) && !shown.contains(password), qPrintable(shown));
    // Later opens in this run use it too; nothing of it went into a file.
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    window->close();
    ArchiveStore::setSessionPassword(db, QString());
    qputenv("PGPASSFILE", passFileName);
    QCOMPARE(QFileInfo(empty.fileName()).size(), 0);
}

// Two PCs of one lab import their 试验数据 folders into one server: the same path with different tests is two
// entries, each with its PC, user and the C2 its operator chose; importing again adds nothing.
void TestArchiveServer::twoPcsImportIntoOneServer()
{
    const QString db = pg_server::freshDatabase(QStringLiteral("twopcs"));
    const QString folder = path("twopcs/试验数据");
    auto importAs = [&](const QString &host, const fixture::Specimen &s, const char *c2, int added) {
        fixture::write(folder, QStringLiteral("1.txt"), s);
        qputenv("RUTLAB_HOST_NAME", host.toUtf8());
        qputenv("RUTLAB_OS_USER", QByteArray("op-") + host.toUtf8());
        auto *window = new ArchiveWindow(db);
        window->show();
        QTRY_VERIFY(!window->isLoading());
        window->setImportC2(0.8f); // the program's C2, preset in the question
        QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("archiveImportFolder")), Qt::LeftButton);
        archive_ui::chooseFolder(folder);
        QString question, preset;
        archive_ui::answerC2(QStringLiteral("archiveImportC2"), c2, &question, &preset);
        QVERIFY2(question.contains(QStringLiteral("C2")), qPrintable(question));
        QCOMPARE(preset, QStringLiteral("c2EightTenths"));
        QMessageBox *summary = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (summary = testui::findMessage()) != nullptr; }, 20000));
        QVERIFY2(summary->text().contains(QStringLiteral("新增 %1 个试验记录").arg(added)), qPrintable(summary->text()));
        testui::closeMessages();
        window->close();
        qunsetenv("RUTLAB_HOST_NAME");
        qunsetenv("RUTLAB_OS_USER");
    };
    fixture::Specimen a, b;
    a.specimenNumber = QStringLiteral("PC-A");
    b.specimenNumber = QStringLiteral("PC-B");
    b.ds = 1200;
    importAs(QStringLiteral("lab-pc-a"), a, "c2EightTenths", 1);
    importAs(QStringLiteral("lab-pc-b"), b, "c2One", 1);
    importAs(QStringLiteral("lab-pc-b"), b, "c2EightTenths", 0); // known: keeps C2 1.0

    auto *window = new ArchiveWindow(db);
    window->show();
    QTRY_VERIFY(!window->isLoading());
    ArchiveModel *model = window->model();
    QCOMPARE(model->rowCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const SpecimenRow &r = model->rowAt(i);
        const bool first = r.specimenNumber == QLatin1String("PC-A");
        QCOMPARE(r.host, first ? QStringLiteral("lab-pc-a") : QStringLiteral("lab-pc-b"));
        QCOMPARE(r.osUser, first ? QStringLiteral("op-lab-pc-a") : QStringLiteral("op-lab-pc-b"));
        QCOMPARE(r.c2, first ? double(0.8f) : 1.0);
        QVERIFY(!r.superseded);
        QVERIFY(!r.immersed); // not known for an imported file
        QCOMPARE(model->data(model->index(i, ArchiveModel::C2)).toString(), first ? QStringLiteral("0.8") : QStringLiteral("1"));
    }
    window->close();
}

// The grants the README gives a lab PC's login on a server whose tables another role owns: the PC records,
// corrects and removes (which only hides), and appends to the change log, but cannot edit or delete a line.
void TestArchiveServer::changeLogTakesNoEditsFromALabPc()
{
    const QString db = pg_server::freshDatabase(QStringLiteral("guarded"));
    fixture::Specimen first, second;
    first.testNumber = QStringLiteral("G-1");
    second.testNumber = QStringLiteral("G-2");
    {
        ArchiveStore owner; // the archive's owner creates the tables
        QString error;
        QVERIFY2(owner.open(db, &error), qPrintable(error));
        QVERIFY(owner.recordTestFile(fixture::write(path("guarded"), QStringLiteral("1.txt"), first), 1.0f, EntryOrigin::Save, &error));
    }
    RawConnection admin(db, QStringLiteral("guarded-admin"));
    const QString pcLocation = labPcLogin(db, admin);
    qint64 testId = 0;
    {
        ArchiveStore pc;
        QString error;
        QVERIFY2(pc.open(pcLocation, &error), qPrintable(error));
        QVERIFY2(pc.recordTestFile(fixture::write(path("guarded"), QStringLiteral("2.txt"), second), 1.0f, EntryOrigin::Save, &error),
                 qPrintable(error));
        testId = pc.specimens(&error)->front().testId;
        QVERIFY2(pc.correctC2({testId}, 0.8f, QStringLiteral("试件系数录错"), &error), qPrintable(error));
        SpecimenData data;
        data.mixtureType = QStringLiteral("SMA-13");
        data.requiredDs = 3000;
        QVERIFY2(pc.setSpecimenData({testId}, data, {SpecimenField::MixtureType, SpecimenField::RequiredDs}, &error),
                 qPrintable(error));
        QVERIFY(pc.curveOf(pc.specimens(&error)->front().id, &error).has_value()); // recorded with its curve
        QVERIFY2(pc.removeTests({testId}, QStringLiteral("试件损坏"), &error), qPrintable(error));
        QCOMPARE(pc.history(testId, &error)->size(), size_t(5)); // recorded, corrected, two fields, removed
        QCOMPARE(pc.entryCount(&error), 1);
        // An evaluation saved and removed by the PC, each noted in the log of its three entries.
        for (const char *number : {"G-3", "G-4"}) {
            fixture::Specimen more;
            more.testNumber = QLatin1String(number);
            QVERIFY(pc.recordTestFile(fixture::write(path("guarded"), more.testNumber + QStringLiteral(".txt"), more), 1.0f,
                                      EntryOrigin::Save, &error));
        }
        const auto saved = pc.saveEvaluation(*pc.specimens(&error), {}, QStringLiteral("2026/12/15"), std::nullopt, &error);
        QVERIFY2(saved, qPrintable(error));
        QVERIFY2(pc.removeEvaluation(saved->id, QStringLiteral("重新评定"), &error), qPrintable(error));
        QCOMPARE(pc.evaluations(&error)->size(), size_t(0));
    }
    ArchiveStore::setSessionPassword(pcLocation, QString());

    // The same login by hand: appending works, editing or deleting a line (or an entry) is refused.
    QVERIFY(admin.exec(QStringLiteral("SET ROLE rutlab_pc")));
    QVERIFY(admin.exec(QStringLiteral("INSERT INTO change_log (test_id, changed_at, host, os_user, action, field, reason) "
                                      "VALUES (%1, '2026-12-15T10:00:00Z', 'pc', 'li', 'remove', '', 'by hand')").arg(testId)));
    QVERIFY(!admin.exec(QStringLiteral("UPDATE change_log SET reason = 'edited'")));
    QVERIFY(!admin.exec(QStringLiteral("DELETE FROM change_log")));
    QVERIFY(!admin.exec(QStringLiteral("DELETE FROM tests")));
    QVERIFY(!admin.exec(QStringLiteral("UPDATE tests SET project = 'edited'")));
    // What a saved evaluation printed stays as it was saved.
    QVERIFY(!admin.exec(QStringLiteral("UPDATE evaluations SET mean = 1")));
    QVERIFY(!admin.exec(QStringLiteral("DELETE FROM evaluations")));
    QVERIFY(!admin.exec(QStringLiteral("UPDATE evaluation_specimens SET reported_ds = 1")));
    QVERIFY(!admin.exec(QStringLiteral("DELETE FROM evaluation_specimens")));
    QVERIFY(admin.exec(QStringLiteral("RESET ROLE")));
    QCOMPARE(admin.value(QStringLiteral("SELECT count(*) FROM change_log")).toInt(), 15); // 4 of them recordings
    QCOMPARE(admin.value(QStringLiteral("SELECT count(*) FROM change_log WHERE reason = 'edited'")).toInt(), 0);
    QCOMPARE(admin.value(QStringLiteral("SELECT count(*) FROM tests")).toInt(), 4);
    QCOMPARE(admin.value(QStringLiteral("SELECT count(*) FROM evaluation_specimens")).toInt(), 3);
    QCOMPARE(admin.value(QStringLiteral("SELECT count(*) FROM evaluations WHERE mean = 900")).toInt(), 1);
}

void TestArchiveServer::labPcChangesOnlyTheProgramsWay_data()
{
    QTest::addColumn<int>("index");
    const std::vector<guards::Case> cases = guards::cases();
    for (size_t i = 0; i < cases.size(); ++i)
        QTest::newRow(cases[i].name) << int(i);
}

// The same login by hand: whatever the grants let it touch after recording, it changes only the way the
// program does, with the line in the change log first; a result, a removal or a saved evaluation stays.
// The archive is filled by the program as that login, so recording, correcting, removing and saving and
// removing an evaluation work with those grants.
void TestArchiveServer::labPcChangesOnlyTheProgramsWay()
{
    QFETCH(int, index);
    const QString db = m_guarded.isEmpty() ? pg_server::freshDatabase(QStringLiteral("guardedpc")) : m_guarded;
    RawConnection admin(db, QStringLiteral("guardedpc-admin"));
    if (m_guarded.isEmpty()) {
        {
            ArchiveStore owner; // the archive's owner creates the tables
            QString error;
            QVERIFY2(owner.open(db, &error), qPrintable(error));
        }
        const QString pc = labPcLogin(db, admin);
        m_guardedIds = guards::fill(pc, path("guardedpc"));
        ArchiveStore::setSessionPassword(pc, QString());
        m_guarded = db;
    }
    const guards::Case c = guards::cases()[size_t(index)];
    QVERIFY(admin.exec(QStringLiteral("SET ROLE rutlab_pc")));
    QString why;
    const bool taken = guards::taken(admin, c, m_guardedIds, &why);
    QVERIFY(admin.exec(QStringLiteral("RESET ROLE")));
    QVERIFY2(taken != c.refused, qPrintable(why));
    if (c.refused)
        QVERIFY2(guards::refusedByAGuard(why), qPrintable(why));
}

QTEST_MAIN(TestArchiveServer)
#include "tst_archive_server.moc"
