// The archive on a real PostgreSQL server (started by CTest): a login the server refuses, a schema from a
// newer program, a server that goes away in the middle of a session and comes back, and the archive window
// on a server.
#include "labui/archive_model.h"
#include "archive/archive_import.h"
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

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <bit>
#include <atomic>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <condition_variable>
#include <mutex>
#include <signal.h>
#include <thread>
#endif

#ifdef Q_OS_UNIX
namespace {

// A process stopped until resume() or the end of the scope, and after half a minute at the latest: a
// program that hangs on it (the fault looked for) must not keep the server stopped, which could then not
// even be shut down.
class StoppedProcess {
public:
    explicit StoppedProcess(pid_t pid) : m_pid(pid)
    {
        ::kill(m_pid, SIGSTOP);
        m_watchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_resumed.wait_for(lock, std::chrono::seconds(30), [this] { return m_done; });
            ::kill(m_pid, SIGCONT);
        });
    }
    ~StoppedProcess() { resume(); }
    void resume()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_resumed.notify_one();
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

private:
    pid_t m_pid;
    std::mutex m_mutex;
    std::condition_variable m_resumed;
    bool m_done = false;
    std::thread m_watchdog;
};

// The backend process of the program's one connection to raw's database, found by the name the program
// gives its sessions; 0 when there is not exactly one.
pid_t programBackend(pg_server::RawConnection &raw)
{
    QSqlQuery q(QSqlDatabase::database(raw.name));
    q.exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                          "AND application_name = 'rutlab' AND pid <> pg_backend_pid()"));
    QList<pid_t> pids;
    while (q.next())
        pids << pid_t(q.value(0).toLongLong());
    return pids.size() == 1 ? pids.front() : 0;
}

} // namespace
#endif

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
    void hungConnectionIsGivenUp_data();
    void hungConnectionIsGivenUp();
    void hungSendIsGivenUp();
    void windowOnTheServer();
    void windowAsksForThePassword();
    void twoPcsImportIntoOneServer();
    void newEntryIsWrittenOnce();
    void serverKeepsWhatAFileKeeps();
    void importWaitsForAnotherPc();
    void changeLogTakesNoEditsFromALabPc();
    void labPcChangesOnlyTheProgramsWay_data();
    void labPcChangesOnlyTheProgramsWay();
    void onlyReviewersReviewAndApprove();
    void onlyTheCalibrationRoleKeepsTheRegister();

private:
    QTemporaryDir m_dir;
    QString m_guarded;           // an archive filled by a lab PC's login
    guards::Archive m_guardedIds;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // count test files t0.txt … in the folder, of test numbers prefix-0 …
    QStringList testFiles(const QString &folder, const QString &prefix, int count) const
    {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            fixture::Specimen s;
            s.testNumber = prefix + QStringLiteral("-%1").arg(i);
            files << fixture::write(path(folder), QStringLiteral("t%1.txt").arg(i), s);
        }
        return files;
    }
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
        QStringLiteral("GRANT SELECT, INSERT, UPDATE (number, removed_at, removed_reason, superseded_by) ON evaluations TO rutlab_pc"),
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

// The group roles the README gives reviewers and approvers on the archive db, with their grants, and a login
// of one person in the role (and in rutlab_pc, for everything else the program does): its location.
QString reviewLogin(const QString &db, RawConnection &admin, const QString &group, const QString &login)
{
    const QString steps = group == QLatin1String("rutlab_reviewer") ? QStringLiteral("reviewed") : QStringLiteral("approved");
    const QString grant = QStringLiteral("GRANT UPDATE (state, %1_at, %1_host, %1_by, %1_role, returned_at, returned_host, returned_by, "
                                         "returned_role, returned_reason) ON evaluations TO %2")
                              .arg(steps, group);
    // Roles are the cluster's: another run may have made them already.
    for (const auto &[role, create] : {std::pair{group, QStringLiteral("CREATE ROLE %1 NOLOGIN").arg(group)},
                                       {login, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'review-test-only' IN ROLE rutlab_pc, %2")
                                                   .arg(login, group)}})
        if (!admin.value(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = '%1'").arg(role)).isValid() && !admin.exec(create))
            qFatal("cannot create the role %s", qPrintable(role));
    if (!admin.exec(grant))
        qFatal("refused: %s", qPrintable(grant));
    QUrl as(db);
    as.setUserName(login);
    const QString location = as.toString();
    ArchiveStore::setSessionPassword(location, QStringLiteral("review-test-only"));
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
    // A peer gone without a word is noticed by the connection itself; the server lists the sessions by name.
    const QString liveness = QStringLiteral("keepalives=1;keepalives_idle=5;keepalives_interval=2;keepalives_count=3;"
                                            "tcp_user_timeout=10000");
    QTest::newRow("TLS when offered, by default")
        << "postgresql://lab@db.example:5433/rutlab"
        << "sslmode=prefer;connect_timeout=2;" + liveness + ";application_name=rutlab" << QString();
    QTest::newRow("TLS required")
        << "postgresql://lab@db.example/rutlab?sslmode=verify-full&connect_timeout=9"
        << "sslmode=verify-full;connect_timeout=9;" + liveness + ";application_name=rutlab" << QString();
    QTest::newRow("the string's own settings win")
        << "postgresql://lab@db.example/rutlab?keepalives_idle=30&application_name=lab-pc-3"
        << QStringLiteral("keepalives_idle=30;application_name=lab-pc-3;sslmode=prefer;connect_timeout=2;keepalives=1;"
                          "keepalives_interval=2;keepalives_count=3;tcp_user_timeout=10000")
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
    const QStringList files = testFiles(QStringLiteral("away"), QStringLiteral("AW"), 4);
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

void TestArchiveServer::hungConnectionIsGivenUp_data()
{
    QTest::addColumn<bool>("exitWhileHung"); // the program ends before the job's deadline has passed
    QTest::newRow("deadline passes") << false;
    QTest::newRow("program ends") << true;
}

// The server process behind the recorder's connection stops running (what a frozen server or a half-open
// connection looks like: the connection stays, nothing answers, and no server-side timeout can act). A save
// is kept on this PC within the deadline, the next one does not wait for the stuck one, the program's end
// does not wait for the server, and once the server runs again every entry is on it once.
void TestArchiveServer::hungConnectionIsGivenUp()
{
#ifndef Q_OS_UNIX
    QSKIP("stops a server process with SIGSTOP (POSIX)");
#else
    QFETCH(bool, exitWhileHung);
    const QString db = pg_server::freshDatabase(QStringLiteral("hung"));
    const QString local = path(QStringLiteral("hung-local-%1.sqlite").arg(exitWhileHung));
    const QStringList files = testFiles(QStringLiteral("hung"), QStringLiteral("HG"), 3);
    const int deadlineMs = exitWhileHung ? ArchiveService::kDefaultDeadlineMs : 1500;
    auto service = std::make_unique<ArchiveService>(db, local, 60000, deadlineMs);
    std::vector<RecordOutcome> outcomes;
    QObject::connect(service.get(), &ArchiveService::recorded, service.get(),
                     [&outcomes](const RecordOutcome &o, EntryOrigin) { outcomes.push_back(o); });
    auto record = [&](int i) { service->record(files[i], fixture::readAll(files[i]), 1.0f, EntryOrigin::Save, std::nullopt); };
    auto waiting = [&] { return ArchiveRecorder(db, 2000, local).unsentCount(); }; // reads the local queue only

    record(0);
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), size_t(1), 10000);
    QCOMPARE(outcomes[0].message, QString());
    // The recorder's connection, by the name the program gives its sessions.
    RawConnection raw(db, QStringLiteral("hung-raw"));
    const pid_t backend = programBackend(raw);
    QVERIFY(backend > 0);
    StoppedProcess stopped(backend);

    record(1);
    if (!exitWhileHung) {
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), size_t(2), 10000);
        QVERIFY(outcomes[1].kept);
        QVERIFY2(outcomes[1].message.startsWith(QStringLiteral("试验记录服务器暂时无法连接，试验已记入本机试验记录")),
                 qPrintable(outcomes[1].message));
        QVERIFY2(outcomes[1].message.contains(QStringLiteral("服务器 2 秒内没有应答")), qPrintable(outcomes[1].message));
        QCOMPARE(waiting(), 1);
        // The next save runs on a fresh connection while the stuck one still waits: it reaches the server and
        // takes what waited with it.
        record(2);
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), size_t(3), 10000);
        QCOMPARE(outcomes[2].message, QString());
        QCOMPARE(waiting(), 0);
    }
    QElapsedTimer ending;
    ending.start();
    service.reset(); // what 文件 → 退出 does
    QVERIFY2(ending.elapsed() < 10000, qPrintable(QString::number(ending.elapsed())));
    if (exitWhileHung)
        QCOMPARE(waiting(), 1); // not confirmed by the server: kept on this PC for the next start

    // The server process runs again and the stuck call returns (sending its entry late); the next start
    // sends what waits.
    stopped.resume();
    ArchiveService next(db, local);
    QSignalSpy sent(&next, &ArchiveService::sent);
    next.sendUnsent();
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 10000);
    QCOMPARE(sent[0][0].toInt(), exitWhileHung ? 1 : 0);
    QCOMPARE(sent[0][2].toInt(), 0);
    const int recorded = exitWhileHung ? 2 : 3;
    QTRY_COMPARE_WITH_TIMEOUT(raw.value(QStringLiteral("SELECT count(*) FROM tests")).toInt(), recorded, 10000);
    QCOMPARE(raw.value(QStringLiteral("SELECT count(DISTINCT sha256) FROM tests")).toInt(), recorded);
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM specimens")).toInt(), recorded);
    QCOMPARE(waiting(), 0);
#endif
}

// Sending what waited (as at start-up) on a connection whose server process stopped: given up within the
// deadline with the operator's message, the entries still waiting. When the stopped call returns after
// all, the server has confirmed them to it, and it takes them off the queue: one entry each.
void TestArchiveServer::hungSendIsGivenUp()
{
#ifndef Q_OS_UNIX
    QSKIP("stops a server process with SIGSTOP (POSIX)");
#else
    const QString db = pg_server::freshDatabase(QStringLiteral("hungsend"));
    const QString local = path("hungsend-local.sqlite");
    const QStringList files = testFiles(QStringLiteral("hungsend"), QStringLiteral("HS"), 2);
    ArchiveService service(db, local, 60000, 1500);
    QSignalSpy recorded(&service, &ArchiveService::recorded);
    service.record(files[0], fixture::readAll(files[0]), 1.0f, EntryOrigin::Save, std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(recorded.count(), 1, 10000);
    {
        // An entry kept on this PC earlier, while the server was away.
        ArchiveStore queue;
        QString error;
        QVERIFY2(queue.open(local, &error), qPrintable(error));
        const QByteArray bytes = fixture::readAll(files[1]);
        int added = 0;
        QVERIFY2(queue.addEntries({testEntryFromFile(files[1], bytes, *parseDataFile(bytes, nullptr), 1.0f, EntryOrigin::Save)},
                                  &added, &error, db),
                 qPrintable(error));
    }
    RawConnection raw(db, QStringLiteral("hungsend-raw"));
    const pid_t backend = programBackend(raw);
    QVERIFY(backend > 0);
    StoppedProcess stopped(backend);

    QSignalSpy sent(&service, &ArchiveService::sent);
    service.sendUnsent();
    QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 1, 10000);
    QCOMPARE(sent[0][0].toInt(), -1);
    const QString error = sent[0][1].toString();
    QVERIFY2(error.startsWith(QStringLiteral("无法连接试验记录服务器：服务器 2 秒内没有应答。")), qPrintable(error));
    QCOMPARE(sent[0][2].toInt(), 1);

    stopped.resume();
    auto waiting = [&] { return ArchiveRecorder(db, 2000, local).unsentCount(); };
    QTRY_COMPARE_WITH_TIMEOUT(waiting(), 0, 10000);
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM tests")).toInt(), 2);
    QCOMPARE(raw.value(QStringLiteral("SELECT count(*) FROM tests WHERE test_number = 'HS-1'")).toInt(), 1);
#endif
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

// A new entry is one row version on the server, not an insert and a rewrite: in a fresh table the live rows
// sit at the first tuple slots, one after another. An entry that a newer version supersedes is rewritten,
// as it must be.
void TestArchiveServer::newEntryIsWrittenOnce()
{
    const QString db = pg_server::freshDatabase(QStringLiteral("writtenonce"));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    for (int i = 1; i <= 3; ++i) {
        fixture::Specimen s;
        s.specimenNumber = QStringLiteral("W-%1").arg(i);
        const QString file = fixture::write(path("writtenonce"), QStringLiteral("%1.txt").arg(i), s);
        QVERIFY2(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    }
    pg_server::RawConnection raw(db, QStringLiteral("writtenonce"));
    auto places = [&raw] {
        QSqlQuery q(QSqlDatabase::database(raw.name));
        QStringList out;
        if (q.exec(QStringLiteral("SELECT ctid::text FROM tests ORDER BY id")))
            while (q.next())
                out << q.value(0).toString();
        return out;
    };
    QCOMPARE(places(), (QStringList{"(0,1)", "(0,2)", "(0,3)"}));
    // The same file saved again with other bytes: the older entry is superseded (a rewrite of it alone).
    fixture::Specimen changed;
    changed.specimenNumber = QStringLiteral("W-1");
    changed.ds = 1500;
    const QString file = fixture::write(path("writtenonce"), QStringLiteral("1.txt"), changed);
    QVERIFY2(store.recordTestFile(file, 1.0f, EntryOrigin::Save, &error), qPrintable(error));
    QCOMPARE(places(), (QStringList{"(0,5)", "(0,2)", "(0,3)", "(0,4)"}));
}

// What goes to the server as parameters in a pipeline comes back as the file keeps it: texts with quotes,
// placeholders, backslashes and Chinese; numbers to the last bit; no result; both channels; the curves.
void TestArchiveServer::serverKeepsWhatAFileKeeps()
{
    const QString folder = path("keeps");
    fixture::Specimen s;
    s.project = QStringLiteral("O'Hara ? $1 \\\\ 路面");
    s.testNumber = QStringLiteral("?");
    s.specimenNumber = QStringLiteral("'); DROP TABLE tests; --");
    s.d1 = 1.234567f;
    s.d2 = 2.718281f;
    s.ds = 1234.5677f;
    s.ds2 = 0; // channel 2 not computable
    s.rows = 400;
    const QString first = fixture::write(folder, QStringLiteral("1.txt"), s);
    s.specimenNumber = QStringLiteral("B-2");
    s.ds2.reset();
    s.ds = 0;
    const QString second = fixture::write(folder, QStringLiteral("2.txt"), s);

    auto recorded = [&](const QString &location) {
        ArchiveStore store;
        QString error;
        if (!store.open(location, &error))
            qFatal("%s", qPrintable(error));
        // The server's writes go in pipelines (a build without libpq's headers sends a statement at a time).
        if (store.isServer() != store.writesPipelined())
            qFatal("writes to %s %s pipelined", qPrintable(location), store.isServer() ? "not" : "");
        ImportOptions options;
        options.c2 = 0.8f;
        const ImportResult r = importFolders(store, {folder}, options);
        if (!r.ok() || r.added != 2)
            qFatal("import: %s (%d)", qPrintable(r.error), r.added);
        std::vector<std::pair<SpecimenRow, RutCurve>> out;
        const std::optional<std::vector<SpecimenRow>> rows = store.specimens(&error);
        if (!rows)
            qFatal("%s", qPrintable(error));
        for (const SpecimenRow &row : *rows)
            out.push_back({row, store.curveOf(row.id, &error).value_or(RutCurve())});
        std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) {
            return std::pair(a.first.specimenNumber, a.first.channel) < std::pair(b.first.specimenNumber, b.first.channel);
        });
        return out;
    };
    const auto file = recorded(path("keeps.sqlite"));
    const auto server = recorded(pg_server::freshDatabase(QStringLiteral("keeps")));
    QCOMPARE(server.size(), file.size());
    QCOMPARE(file.size(), size_t(3));
    for (size_t i = 0; i < file.size(); ++i) {
        const SpecimenRow &a = file[i].first, &b = server[i].first;
        QCOMPARE(b.project, a.project);
        QCOMPARE(b.testNumber, a.testNumber);
        QCOMPARE(b.specimenNumber, a.specimenNumber);
        QCOMPARE(b.channel, a.channel);
        for (auto [x, y] : {std::pair{a.d1, b.d1}, {a.d2, b.d2}, {a.storedDs, b.storedDs}, {a.c2, b.c2}, {a.finalDepth, b.finalDepth},
                            {a.temperature, b.temperature}, {a.workingMinutes, b.workingMinutes}})
            QCOMPARE(qint64(std::bit_cast<quint64>(y)), qint64(std::bit_cast<quint64>(x)));
        QCOMPARE(b.reportedDs.has_value(), a.reportedDs.has_value());
        if (a.reportedDs)
            QCOMPARE(std::bit_cast<quint64>(*b.reportedDs), std::bit_cast<quint64>(*a.reportedDs));
        QCOMPARE(b.sha256, a.sha256);
        QCOMPARE(b.validity, a.validity);
        QVERIFY(!file[i].second.empty());
        QVERIFY(server[i].second == file[i].second);
    }
    QCOMPARE(server[0].first.specimenNumber, QStringLiteral("'); DROP TABLE tests; --")); // sorts first, as written
}

// Another PC holds the archive's lock (here a connection of the test's own, with the program's lock key):
// an import waits for it with pauses and goes on when it is released; a lock held through every pause
// leaves the files named as not imported, and importing again adds exactly them.
void TestArchiveServer::importWaitsForAnotherPc()
{
    const QString db = pg_server::freshDatabase(QStringLiteral("busyimport"));
    const QString folder = path("busyimport");
    for (int i = 1; i <= 3; ++i) {
        fixture::Specimen s;
        s.specimenNumber = QStringLiteral("L-%1").arg(i);
        fixture::write(folder + QStringLiteral("/first"), QStringLiteral("%1.txt").arg(i), s);
        s.specimenNumber = QStringLiteral("M-%1").arg(i);
        fixture::write(folder + QStringLiteral("/second"), QStringLiteral("%1.txt").arg(i), s);
    }
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    // The other PC: a connection on a thread of its own that takes the lock and gives it up after holdMs.
    auto otherPc = [db](int holdMs, std::atomic_bool &locked) {
        return std::thread([db, holdMs, &locked] {
            pg_server::RawConnection c(db, QStringLiteral("otherpc"));
            locked = c.exec(QStringLiteral("SELECT pg_advisory_lock(7875426)"));
            QThread::msleep(holdMs);
            c.exec(QStringLiteral("SELECT pg_advisory_unlock(7875426)"));
        });
    };
    ImportOptions options;

    // Held through every wait: nothing half-written, the files named.
    std::atomic_bool locked = false;
    std::thread holder = otherPc(20000, locked);
    QTRY_VERIFY(locked.load());
    options.busyPausesMs = {200, 200};
    const ImportResult held = importFolders(store, {folder + QStringLiteral("/first")}, options);
    holder.join();
    QVERIFY2(held.ok(), qPrintable(held.error));
    QCOMPARE(held.added, 0);
    QCOMPARE(held.notImported.size(), size_t(3));
    QVERIFY2(importSummary(held).contains(QStringLiteral("3 个试验文件因试验记录库正被其他计算机写入而未能导入")),
             qPrintable(importSummary(held)));
    QVERIFY(importRejectList(held).contains(QStringLiteral("未能导入")));

    // Released while the import waits: it goes on and writes everything.
    locked = false;
    holder = otherPc(7000, locked);
    QTRY_VERIFY(locked.load());
    options.busyPausesMs = {3000, 3000, 3000};
    const ImportResult waited = importFolders(store, {folder + QStringLiteral("/second")}, options);
    holder.join();
    QVERIFY2(waited.ok(), qPrintable(waited.error));
    QCOMPARE(waited.added, 3);
    QVERIFY(waited.notImported.empty());

    // Importing the first folder again adds exactly what was not imported.
    const ImportResult again = importFolders(store, {folder + QStringLiteral("/first")}, options);
    QCOMPARE(again.added, 3);
    QCOMPARE(again.known, 0);
    QVERIFY(again.notImported.empty());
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
        // Judged under the archive's limits, which the PC reads but may not change.
        QCOMPARE(validityText(pc.specimens(&error)->front().validity), QStringLiteral("有效"));
        validity::Thresholds looser;
        looser.wideTolerance = 2;
        QVERIFY(!pc.setValidityThresholds(looser, QStringLiteral("试试"), &error));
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

// The roles and grants the README gives: a login that is only the lab PCs' cannot review or approve, a
// reviewer's login reviews but cannot approve, an approver's login approves. Each step records its login.
void TestArchiveServer::onlyReviewersReviewAndApprove()
{
    const QString db = pg_server::freshDatabase(QStringLiteral("reviewroles"));
    {
        ArchiveStore owner; // the archive's owner creates the tables
        QString error;
        QVERIFY2(owner.open(db, &error), qPrintable(error));
    }
    RawConnection admin(db, QStringLiteral("reviewroles-admin"));
    const QString pc = labPcLogin(db, admin);
    const QString reviewer = reviewLogin(db, admin, QStringLiteral("rutlab_reviewer"), QStringLiteral("rutlab_test_li"));
    const QString approver = reviewLogin(db, admin, QStringLiteral("rutlab_approver"), QStringLiteral("rutlab_test_zhao"));
    auto step = [](const QString &location, const char *user, qint64 id, ReviewAction action, QString *error) {
        qputenv("RUTLAB_OS_USER", user);
        ArchiveStore store;
        const bool done = store.open(location, error) && store.reviewEvaluation(id, action, QString(), error);
        qunsetenv("RUTLAB_OS_USER");
        return done;
    };
    qint64 id = 0;
    {
        qputenv("RUTLAB_OS_USER", "wang");
        ArchiveStore store;
        QString error;
        QVERIFY2(store.open(pc, &error), qPrintable(error));
        for (int i = 0; i < 3; ++i) {
            fixture::Specimen s;
            s.testNumber = QStringLiteral("V-%1").arg(i);
            QVERIFY(store.recordTestFile(fixture::write(path("reviewroles"), s.testNumber + QStringLiteral(".txt"), s), 1.0f,
                                         EntryOrigin::Save, &error));
        }
        const auto saved = store.saveEvaluation(*store.specimens(&error), {}, QStringLiteral("2026-12-15"), std::nullopt, &error);
        qunsetenv("RUTLAB_OS_USER");
        QVERIFY2(saved, qPrintable(error));
        QCOMPARE(saved->role, QStringLiteral("rutlab_pc"));
        id = saved->id;
    }
    QString error;
    // A lab PC's login, whoever sits at the PC.
    QVERIFY(!step(pc, "li", id, ReviewAction::Review, &error));
    QVERIFY2(error.contains(QStringLiteral("登录名 rutlab_pc 不属于可以复核评定的角色（rutlab_reviewer）")), qPrintable(error));
    QVERIFY(!step(pc, "zhao", id, ReviewAction::Approve, &error));
    // The reviewer's login reviews, and cannot approve.
    QVERIFY2(step(reviewer, "li", id, ReviewAction::Review, &error), qPrintable(error));
    QVERIFY(!step(reviewer, "zhao", id, ReviewAction::Approve, &error));
    QVERIFY2(error.contains(QStringLiteral("不属于可以批准评定的角色（rutlab_approver）")), qPrintable(error));
    // Nor by hand, with the step's line logged first: the grants refuse it; and where a grant lets a login
    // past (rutlab_pc given the approver's columns), the guard still asks for the role.
    auto approvedByHand = [&](const QString &location, const QString &password, QString *why) {
        const QString name = QStringLiteral("reviewroles-by-hand");
        bool taken = false;
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            if (!archive_sql::configure(raw, location, 5000, false, password, why) || !raw.open())
                qFatal("cannot log in: %s %s", qPrintable(*why), qPrintable(raw.lastError().text()));
            QSqlQuery q(raw);
            if (!raw.transaction()
                || !q.exec(QStringLiteral("INSERT INTO change_log (test_id, changed_at, host, os_user, action, field, old_value, "
                                          "new_value, reason) SELECT DISTINCT es.test_id, '2026-12-16T08:00:00Z', 'pc', 'zhao', "
                                          "'approve_evaluation', 'evaluation', e.number, 'approved', '' FROM evaluation_specimens es "
                                          "JOIN evaluations e ON e.id = es.evaluation_id WHERE e.id = %1").arg(id)))
                qFatal("cannot log: %s", qPrintable(q.lastError().text()));
            taken = q.exec(QStringLiteral("UPDATE evaluations SET state = 'approved', approved_at = '2026-12-16T08:00:00Z', "
                                          "approved_host = 'pc', approved_by = 'zhao', approved_role = session_user WHERE id = %1").arg(id));
            *why = q.lastError().text();
            raw.rollback();
        }
        QSqlDatabase::removeDatabase(name);
        return taken;
    };
    QString why;
    QVERIFY(!approvedByHand(reviewer, QStringLiteral("review-test-only"), &why));
    QVERIFY2(why.contains(QStringLiteral("permission denied")), qPrintable(why));
    QVERIFY(admin.exec(QStringLiteral("GRANT UPDATE (state, approved_at, approved_host, approved_by, approved_role) ON evaluations TO rutlab_pc")));
    QVERIFY(!approvedByHand(pc, QStringLiteral("lab-pc-test-only"), &why));
    QVERIFY(admin.exec(QStringLiteral("REVOKE UPDATE (state, approved_at, approved_host, approved_by, approved_role) ON evaluations FROM rutlab_pc")));
    QVERIFY2(guards::refusedByAGuard(why), qPrintable(why));
    // The approver's login approves.
    QVERIFY2(step(approver, "zhao", id, ReviewAction::Approve, &error), qPrintable(error));
    for (const QString &location : {pc, reviewer, approver})
        ArchiveStore::setSessionPassword(location, QString());
    QCOMPARE(admin.value(QStringLiteral("SELECT state || ' ' || saved_role || ' ' || reviewed_role || ' ' || approved_role "
                                        "FROM evaluations WHERE id = %1").arg(id)).toString(),
             QStringLiteral("approved rutlab_pc rutlab_test_li rutlab_test_zhao"));

    // One login in both roles cannot make both steps, whatever user names its PC gives: the login is the
    // identity that counts, through the program and by hand.
    const QString both = reviewLogin(db, admin, QStringLiteral("rutlab_reviewer"), QStringLiteral("rutlab_test_both"));
    QVERIFY(admin.exec(QStringLiteral("GRANT rutlab_approver TO rutlab_test_both")));
    ArchiveStore::setSessionPassword(pc, QStringLiteral("lab-pc-test-only"));
    {
        qputenv("RUTLAB_OS_USER", "wang");
        ArchiveStore store;
        QVERIFY2(store.open(pc, &error), qPrintable(error));
        const auto again = store.saveEvaluation(*store.specimens(&error), {}, QStringLiteral("2026-12-16"), std::nullopt, &error);
        qunsetenv("RUTLAB_OS_USER");
        QVERIFY2(again, qPrintable(error));
        id = again->id;
    }
    QVERIFY2(step(both, "li", id, ReviewAction::Review, &error), qPrintable(error));
    QVERIFY(!step(both, "zhao", id, ReviewAction::Approve, &error));
    QVERIFY2(error.contains(QStringLiteral("由登录名 rutlab_test_both 复核，批准须用另一个登录名")), qPrintable(error));
    QVERIFY(!approvedByHand(both, QStringLiteral("review-test-only"), &why));
    QVERIFY2(guards::refusedByAGuard(why), qPrintable(why));
    for (const QString &location : {pc, both})
        ArchiveStore::setSessionPassword(location, QString());
}

void TestArchiveServer::onlyTheCalibrationRoleKeepsTheRegister()
{
    const QString db = pg_server::freshDatabase(QStringLiteral("calibroles"));
    calibration::Record record;
    record.sensor = calibration::Sensor::Temperature1;
    record.certificate = QStringLiteral("WD-2026-7");
    record.calibratedOn = QDate(2026, 1, 5);
    record.validUntil = QDate(2027, 1, 4);
    record.by = QStringLiteral("省计量院");
    record.reason = QStringLiteral("年度标定");
    {
        ArchiveStore owner; // the archive's owner creates the tables
        QString error;
        QVERIFY2(owner.open(db, &error), qPrintable(error));
        QVERIFY2(owner.addCalibration(record, &error), qPrintable(error));
    }
    RawConnection admin(db, QStringLiteral("calibroles-admin"));
    const QString pc = labPcLogin(db, admin);
    // The role and the grants the README gives, and one person's login in it (and in rutlab_pc).
    for (const auto &[role, create] :
         {std::pair{QStringLiteral("rutlab_calibration"), QStringLiteral("CREATE ROLE rutlab_calibration NOLOGIN")},
          {QStringLiteral("rutlab_test_sun"),
           QStringLiteral("CREATE ROLE rutlab_test_sun LOGIN PASSWORD 'calibration-test-only' IN ROLE rutlab_pc, rutlab_calibration")}})
        if (!admin.value(QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = '%1'").arg(role)).isValid())
            QVERIFY2(admin.exec(create), qPrintable(create));
    QVERIFY(admin.exec(QStringLiteral("GRANT INSERT ON calibrations, calibration_withdrawals TO rutlab_calibration")));
    QVERIFY(admin.exec(QStringLiteral("GRANT USAGE ON SEQUENCE calibrations_id_seq TO rutlab_calibration")));
    QUrl asSun(db);
    asSun.setUserName(QStringLiteral("rutlab_test_sun"));
    ArchiveStore::setSessionPassword(asSun.toString(), QStringLiteral("calibration-test-only"));

    // A lab PC's login reads the register (a test is judged against it) and cannot change it, also when a
    // grant lets it past by mistake.
    QString error;
    {
        ArchiveStore store;
        QVERIFY2(store.open(pc, &error), qPrintable(error));
        const auto kept = store.calibrations(&error);
        QVERIFY2(kept && kept->size() == 1, qPrintable(error));
        QVERIFY(!store.addCalibration(record, &error));
        QVERIFY2(error.contains(QStringLiteral("rutlab_calibration")), qPrintable(error));
        QVERIFY(!store.withdrawCalibration(kept->front().id, QStringLiteral("试试"), &error));
        QVERIFY(admin.exec(QStringLiteral("GRANT INSERT ON calibrations TO rutlab_pc")));
        QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("calibroles-by-hand"));
        QVERIFY(archive_sql::configure(raw, pc, 5000, false, QStringLiteral("lab-pc-test-only"), &error) && raw.open());
        QSqlQuery q(raw);
        QVERIFY(q.exec(QStringLiteral("INSERT INTO change_log (test_id, changed_at, host, os_user, action, field, old_value, new_value, "
                                      "reason) VALUES (0, '2026-12-18T10:00:00Z', 'pc', 'x', 'add_calibration', 'temp2', NULL, 'H', 'x')")));
        QVERIFY(!q.exec(QStringLiteral("INSERT INTO calibrations (sensor, certificate, calibrated_on, valid_until, calibrated_by, reason, "
                                       "recorded_at, host, os_user) VALUES ('temp2', 'H', '2026-01-01', '2027-01-01', 'x', 'x', "
                                       "'2026-12-18T10:00:00Z', 'pc', 'x')")));
        q.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("calibroles-by-hand"));
    QVERIFY(admin.exec(QStringLiteral("REVOKE INSERT ON calibrations FROM rutlab_pc")));
    // The calibration role's member adds and withdraws.
    ArchiveStore sun;
    QVERIFY2(sun.open(asSun.toString(), &error), qPrintable(error));
    record.certificate = QStringLiteral("WD-2026-7A");
    const std::optional<qint64> added = sun.addCalibration(record, &error);
    QVERIFY2(added, qPrintable(error));
    QVERIFY2(sun.withdrawCalibration(*added, QStringLiteral("证书作废"), &error), qPrintable(error));
    QCOMPARE(sun.calibrations(&error)->size(), size_t(2));
}

QTEST_MAIN(TestArchiveServer)
#include "tst_archive_server.moc"
