// The results archive: importing a lab's folder of test files, and the archive window on 100 000 specimen
// results (opening it, and one keystroke in its filter).
#include "bench_support.h"

#include "archive/archive_import.h"
#include "labui/archive_model.h"
#include "archive/archive_sql.h"
#include "archive/archive_store.h"
#include "labui/archive_window.h"
#include "core/file_errors.h"
#include "files/data_file.h"
#include "archive/statement_batch.h"

#ifdef RUTLAB_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QThreadPool>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentMap>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>

namespace {

// A 60-minute test at one row every 2 s: 1801 rows, both channels.
RutRecord sixtyMinuteTest()
{
    RutRecord r;
    r.testTemperature = 60;
    r.testMinutes = 60;
    r.chartSpanMinutes = 60;
    const int n = 1801; // 0 to 3600 s: the whole working time
    for (int i = 0; i < n; ++i) {
        const float t = float(i) * 2;
        const float d1 = std::round(3000.0f * (1.0f - std::exp(-t / 1500.0f))) / 1000.0f;
        const float d2 = std::round(2800.0f * (1.0f - std::exp(-t / 1600.0f))) / 1000.0f;
        r.samples[size_t(i)] = {d1, d2, 60.0f + float((i * 37) % 200 - 100) / 1000.0f, 59.9f, float(i), t};
    }
    r.sampleIndex = r.lastSampleIndex = float(n - 1);
    r.disp1AtT1 = r.samples[1350][0];
    r.disp1AtT2 = r.samples[1800][0];
    r.disp2AtT1 = r.samples[1350][1];
    r.disp2AtT2 = r.samples[1800][1];
    // As the program computes it, so an evaluation takes the tests.
    r.dynStability1 = std::round(630.0f / (r.disp1AtT2 - r.disp1AtT1));
    r.dynStability2 = std::round(630.0f / (r.disp2AtT2 - r.disp2AtT1));
    for (int k = 0; k < ReportHeader::kCount; ++k)
        r.header.texts[size_t(k)] = QStringLiteral("试验项目 %1").arg(k + 1);
    r.header.headerValue(2) = QStringLiteral("TESTNUMBER-PLACEHOLDER");
    r.testDate = QStringLiteral("2024-05-06");
    return r;
}

int importFileCount() { return qEnvironmentVariableIntValue("RUTLAB_BENCH_IMPORT_FILES") > 0 ? qEnvironmentVariableIntValue("RUTLAB_BENCH_IMPORT_FILES") : 5000; }

// The lab's folder: 5000 distinct test files in folders of 100, written once per run.
const QString &labFolder()
{
    static QTemporaryDir dir;
    static bool written = false;
    if (!written) {
        const QByteArray base = formatDataFile(sixtyMinuteTest(), true);
        for (int i = 0; i < importFileCount(); ++i) {
            const QString folder = dir.filePath(QStringLiteral("%1").arg(i / 100, 3, 10, QLatin1Char('0')));
            QDir().mkpath(folder);
            QByteArray bytes = base;
            bytes.replace("TESTNUMBER-PLACEHOLDER", QByteArray("T-") + QByteArray::number(i));
            QFile f(QDir(folder).filePath(QStringLiteral("test%1.txt").arg(i)));
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
        }
        written = true;
    }
    static const QString path = dir.path();
    return path;
}

// The reference of an import: the same files read and parsed on the same threads, with no archive and no
// hash. Seconds taken; -1 when a file did not parse.
double readAndParseOnly(const QString &folder)
{
    QElapsedTimer took;
    took.start();
    QStringList files;
    QString error;
    if (!listImportFiles({folder}, &files, &error))
        return -1;
    const QList<bool> parsed = QtConcurrent::blockingMapped(archivePool(), files, [](const QString &path) {
        const files::BoundedRead read = files::readBounded(path, kMaxDataFileBytes);
        QString why;
        return read.status == files::ReadStatus::Ok && parseDataFile(read.bytes, &why).has_value();
    });
    const double seconds = double(took.nsecsElapsed()) / 1e9;
    return parsed.contains(false) ? -1 : seconds;
}

// Imports the whole lab folder once per iteration into the archive that prepare() names (prepared outside
// the clock) and reports the files added and the rate; outside the clock, before each import, the same
// files are read and parsed without the archive (counter reference_s), so both see the same load.
void importEachIteration(benchmark::State &state, bench::FirstRun &first, const std::function<QString()> &prepare)
{
    const QString folder = labFolder();
    qint64 bytes = 0; // what the import reads: scripts/bench prints the rate beside files/s
    for (QDirIterator it(folder, {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        bytes += it.nextFileInfo().size();
    int added = 0;
    double reference = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reference = readAndParseOnly(folder);
        const QString db = prepare();
        state.ResumeTiming();
        QElapsedTimer took;
        took.start();
        ArchiveStore store;
        QString error;
        if (!store.open(db, &error)) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
        const ImportResult result = importFolders(store, {folder}, ImportOptions{});
        if (!result.ok()) {
            state.SkipWithError(result.error.toUtf8().constData());
            break;
        }
        added = result.added;
        first.note(double(took.nsecsElapsed()) / 1e6);
    }
    first.report(state);
    state.counters["files"] = added;
    state.counters["bytes"] = double(bytes);
    state.counters["reference_s"] = reference;
    state.counters["files_per_s"] = benchmark::Counter(double(added) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Each iteration imports the whole folder into a new archive file.
void BM_ArchiveImport(benchmark::State &state)
{
    QTemporaryDir scratch;
    static bench::FirstRun first;
    importEachIteration(state, first, [&] {
        return scratch.filePath(QStringLiteral("import%1.sqlite").arg(state.iterations()));
    });
}
BENCHMARK(BM_ArchiveImport)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The database RUTLAB_BENCH_ARCHIVE_SERVER names (postgresql://user@host:port/database; the password from the
// PostgreSQL password file), emptied: the program only hides entries, so the tables go and the archive is
// made anew, empty. Empty when not set.
QString emptiedServer()
{
    const QString server = qEnvironmentVariable("RUTLAB_BENCH_ARCHIVE_SERVER");
    if (server.isEmpty())
        return server;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(archive_sql::driverName(archive_sql::Engine::Postgres),
                                                    QStringLiteral("bench-empty"));
        QString error;
        if (archive_sql::configure(db, server, 5000, false, QString(), &error) && db.open()) {
            QSqlQuery q(db);
            // Every table of the archive's schema, whatever later versions add: a table left behind
            // makes the next open refuse the database as not an archive.
            q.exec(QStringLiteral("DO $$ DECLARE t record; BEGIN "
                                  "FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = current_schema() LOOP "
                                  "EXECUTE format('DROP TABLE IF EXISTS %I CASCADE', t.tablename); END LOOP; END $$"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-empty"));
    // The schema made here, outside the clock: a lab imports into an archive that exists, and making one is
    // a couple of hundred statements, each a round trip.
    ArchiveStore store;
    QString error;
    store.open(server, &error);
    return server;
}

// The same import into an archive on a PostgreSQL server (RUTLAB_BENCH_ARCHIVE_SERVER; through bench/delay-proxy
// for a lab network's round trip). Each iteration empties it first, outside the clock.
void BM_ArchiveImportServer(benchmark::State &state)
{
    if (qEnvironmentVariable("RUTLAB_BENCH_ARCHIVE_SERVER").isEmpty()) {
        state.SkipWithError("set RUTLAB_BENCH_ARCHIVE_SERVER to a connection string of an empty database");
        return;
    }
    static bench::FirstRun first;
    importEachIteration(state, first, emptiedServer);
}
BENCHMARK(BM_ArchiveImportServer)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// PCs importing at once into the server (the argument: how many): each a `rutlab-archive import` process of its
// own under its own PC name, as each PC runs its own program, with its share of the lab folder (every n-th
// folder of 100 files): the files of all of them a second, processes' start and connection included. One PC
// is measured the same way as the four.
void BM_ArchiveImportServerPcs(benchmark::State &state)
{
    const QString server = qEnvironmentVariable("RUTLAB_BENCH_ARCHIVE_SERVER");
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/archive/rutlab-archive");
    if (server.isEmpty() || !QFileInfo(tool).isExecutable()) {
        state.SkipWithError("set RUTLAB_BENCH_ARCHIVE_SERVER to a connection string of an empty database, and build rutlab-archive");
        return;
    }
    const int pcs = int(state.range(0));
    const QString folder = labFolder();
    QList<QStringList> shares(pcs);
    const QStringList subfolders = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (int i = 0; i < subfolders.size(); ++i)
        shares[i % pcs] << QDir(folder).filePath(subfolders[i]);
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptiedServer();
        state.ResumeTiming();
        std::vector<std::unique_ptr<QProcess>> running;
        for (int pc = 0; pc < pcs; ++pc) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("RUTLAB_HOST_NAME"), QStringLiteral("bench-pc-%1").arg(pc + 1));
            p->setProcessEnvironment(env);
            p->start(tool, QStringList{QStringLiteral("--db"), server, QStringLiteral("import"), QStringLiteral("--c2"),
                                       QStringLiteral("1.0")} + shares[pc]);
            running.push_back(std::move(p));
        }
        bool ok = true;
        for (auto &p : running)
            ok = p->waitForFinished(-1) && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0 && ok;
        state.PauseTiming();
        QSqlDatabase db = QSqlDatabase::addDatabase(archive_sql::driverName(archive_sql::Engine::Postgres), QStringLiteral("bench-count"));
        QString error;
        added = -1;
        if (archive_sql::configure(db, server, 5000, false, QString(), &error) && db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM tests")) && q.next())
                added = q.value(0).toInt();
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench-count"));
        state.ResumeTiming();
        if (!ok || added != importFileCount()) {
            state.SkipWithError("a PC's import failed or left files");
            break;
        }
    }
    state.counters["files"] = added;
    state.counters["files_per_s"] = benchmark::Counter(double(added) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArchiveImportServerPcs)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

#ifdef RUTLAB_HAVE_LIBPQ
// One statement through libpq with its values as parameters (a QByteArray as bytes); false with the server's
// words. rows: the first column of each row returned, as numbers.
bool execParams(PGconn *conn, const QByteArray &sql, const QVariantList &values, QString *error, std::vector<qint64> *rows = nullptr)
{
    std::vector<QByteArray> texts(size_t(values.size()));
    std::vector<const char *> pointers(size_t(values.size()), nullptr);
    std::vector<int> lengths(size_t(values.size()), 0), formats(size_t(values.size()), 0);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values[i].isNull())
            continue;
        const bool bytes = values[i].metaType().id() == QMetaType::QByteArray;
        texts[size_t(i)] = bytes ? values[i].toByteArray() : statement_batch::parameterText(values[i]);
        formats[size_t(i)] = bytes ? 1 : 0;
        pointers[size_t(i)] = texts[size_t(i)].constData();
        lengths[size_t(i)] = int(texts[size_t(i)].size());
    }
    PGresult *r = PQexecParams(conn, sql.constData(), int(values.size()), nullptr, pointers.data(), lengths.data(), formats.data(), 0);
    const ExecStatusType status = PQresultStatus(r);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok)
        *error = QString::fromUtf8(PQresultErrorMessage(r));
    if (ok && rows)
        for (int row = 0; row < PQntuples(r); ++row)
            rows->push_back(QByteArray(PQgetvalue(r, row, 0)).toLongLong());
    PQclear(r);
    return ok;
}

// "INSERT … VALUES (…), (…) …" for rows of width values each, numbered as the server's protocol has them.
QByteArray multiRow(const char *head, int rows, int width, const char *tail = "")
{
    QByteArray sql(head);
    sql += " VALUES ";
    int n = 0;
    for (int row = 0; row < rows; ++row) {
        sql += row ? ",(" : "(";
        for (int c = 0; c < width; ++c)
            sql += (c ? ",$" : "$") + QByteArray::number(++n);
        sql += ')';
    }
    return sql + tail;
}

// The reference of a server import: the same files read and parsed on the same threads, written in batches of
// 200 by multi-row INSERTs with bound values through libpq (the entries, their log lines, the specimen results
// and the curves: four statements a batch, in a transaction under the archive's lock).
void BM_ArchiveImportServerMultiRow(benchmark::State &state)
{
    if (qEnvironmentVariable("RUTLAB_BENCH_ARCHIVE_SERVER").isEmpty()) {
        state.SkipWithError("set RUTLAB_BENCH_ARCHIVE_SERVER to a connection string of an empty database");
        return;
    }
    QStringList files;
    QString error;
    listImportFiles({labFolder()}, &files, &error);
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString server = emptiedServer();
        PGconn *conn = PQconnectdb(server.toUtf8().constData());
        state.ResumeTiming();
        if (PQstatus(conn) != CONNECTION_OK) {
            state.SkipWithError(PQerrorMessage(conn));
            PQfinish(conn);
            break;
        }
        auto parse = [](const QStringList &batch) {
            return QtConcurrent::mapped(archivePool(), batch, [](const QString &path) {
                const files::BoundedRead read = files::readBounded(path, kMaxDataFileBytes);
                QString why;
                const std::optional<LoadedTest> test = parseDataFile(read.bytes, &why);
                return test ? testEntryFromFile(path, read.bytes, *test, 1.0f, EntryOrigin::Import) : TestEntry();
            });
        };
        constexpr int kBatch = 200;
        added = 0;
        bool ok = true;
        QFuture<TestEntry> ahead = parse(files.mid(0, kBatch));
        for (int start = 0; ok && start < files.size(); start += kBatch) {
            const QList<TestEntry> entries = ahead.results();
            ahead = start + kBatch < files.size() ? parse(files.mid(start + kBatch, kBatch)) : QFuture<TestEntry>();
            QVariantList tests, log, specimens, curves;
            for (const TestEntry &e : entries)
                tests << e.path << QString::fromLatin1(e.sha256) << e.recordedAt << e.testDate << e.project << e.testNumber
                      << e.specimenNumber << e.specimenSize << e.temperature << e.workingMinutes << e.c2
                      << QStringLiteral("import") << e.host << e.osUser << e.validity << e.validityReasons;
            std::vector<qint64> testIds, specimenIds;
            ok = execParams(conn, "BEGIN", {}, &error) && execParams(conn, "SELECT pg_advisory_xact_lock(7875426)", {}, &error)
                 && execParams(conn, multiRow("INSERT INTO tests (path, sha256, recorded_at, test_date, project, test_number, "
                                              "specimen_number, specimen_size, temperature, working_minutes, c2, origin, host, "
                                              "os_user, validity, validity_reasons)", int(entries.size()), 16, " RETURNING id"),
                               tests, &error, &testIds)
                 && testIds.size() == size_t(entries.size());
            for (size_t i = 0; ok && i < testIds.size(); ++i) {
                const TestEntry &e = entries[qsizetype(i)];
                log << testIds[i] << e.recordedAt << e.host << e.osUser << QStringLiteral("record") << QStringLiteral("origin")
                    << QString() << QStringLiteral("import") << QString();
                for (const SpecimenResult &r : e.specimens)
                    specimens << testIds[i] << r.channel << r.d1 << r.d2 << r.storedDs
                              << (r.reportedDs ? QVariant(*r.reportedDs) : QVariant(QMetaType::fromType<double>())) << r.finalDepth;
            }
            ok = ok
                 && execParams(conn, multiRow("INSERT INTO change_log (test_id, changed_at, host, os_user, action, field, "
                                              "old_value, new_value, reason)", int(testIds.size()), 9), log, &error)
                 && execParams(conn, multiRow("INSERT INTO specimens (test_id, channel, d1, d2, stored_ds, reported_ds, "
                                              "final_depth)", int(specimens.size() / 7), 7, " RETURNING id"),
                               specimens, &error, &specimenIds);
            size_t k = 0;
            for (const TestEntry &e : entries)
                for (const SpecimenResult &r : e.specimens) {
                    if (k < specimenIds.size())
                        curves << specimenIds[k] << curveBytes(r.curve);
                    ++k;
                }
            ok = ok && execParams(conn, multiRow("INSERT INTO specimen_curves (specimen_id, curve)", int(curves.size() / 2), 2), curves, &error)
                 && execParams(conn, "COMMIT", {}, &error);
            added += ok ? int(testIds.size()) : 0;
        }
        ahead.waitForFinished();
        PQfinish(conn);
        if (!ok) {
            state.SkipWithError(error.toUtf8().constData());
            break;
        }
    }
    state.counters["files"] = added;
    state.counters["files_per_s"] = benchmark::Counter(double(added) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArchiveImportServerMultiRow)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
#endif

// Writes an archive of `entries` two-channel tests into db: 250 projects, dates over a year, 3 PCs and 5
// users, each entry its own path, test number and recording time, as a lab's years of tests would be.
bool writeBigArchive(const QString &db, int entries, QString *error)
{
    ArchiveStore store;
    if (!store.open(db, error))
        return false;
    const QByteArray base = formatDataFile(sixtyMinuteTest(), true);
    const std::optional<LoadedTest> test = parseDataFile(base, error);
    if (!test)
        return false;
    const TestEntry model = testEntryFromFile(QStringLiteral("/lab/test.txt"), base, *test, 1.0f, EntryOrigin::Import);
    const QDateTime recorded(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
    std::vector<TestEntry> batch;
    for (int i = 0; i < entries; ++i) {
        TestEntry e = model;
        e.path = QStringLiteral("/lab/%1/test%2.txt").arg(i / 100).arg(i);
        e.sha256 = QByteArray::number(i).rightJustified(64, '0');
        e.project = QStringLiteral("工程%1").arg(i % 250);
        e.testNumber = QStringLiteral("T-%1").arg(i);
        e.specimenNumber = QStringLiteral("S-%1").arg(i % 7);
        e.testDate = QStringLiteral("2024-%1-%2").arg(1 + i % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        e.recordedAt = recorded.addSecs(qint64(i) * 600).toString(Qt::ISODate);
        e.host = QStringLiteral("LAB-PC%1").arg(i % 3);
        e.osUser = QStringLiteral("operator%1").arg(i % 5);
        // The stored curves (about 0.9 KB a specimen result) live in a table of their own that the window
        // never reads: left out, so a million rows stay a file of a few hundred megabytes.
        for (SpecimenResult &r : e.specimens)
            r.curve.clear();
        batch.push_back(std::move(e));
        if (batch.size() == 5000 || i == entries - 1) {
            int added = 0;
            if (!store.addEntries(batch, &added, error))
                return false;
            batch.clear();
        }
    }
    return true;
}

// An archive of 50 000 two-channel tests: 100 000 specimen results, built once.
const QString &bigArchive()
{
    static QTemporaryDir dir;
    static QString path;
    if (path.isEmpty()) {
        const QString db = dir.filePath(QStringLiteral("big.sqlite"));
        QString error;
        if (writeBigArchive(db, 50000, &error))
            path = db;
    }
    return path;
}

// The parts of opening the window: reading the rows, and handing them to the model.
void BM_ArchiveReadSpecimens(benchmark::State &state)
{
    ArchiveStore store;
    QString error;
    if (!store.open(bigArchive(), &error)) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(store.specimens(&error));
}
BENCHMARK(BM_ArchiveReadSpecimens)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArchiveModelSetRows(benchmark::State &state)
{
    ArchiveStore store;
    QString error;
    if (!store.open(bigArchive(), &error)) {
        state.SkipWithError(error.toUtf8().constData());
        return;
    }
    const std::vector<SpecimenRow> rows = *store.specimens(&error);
    ArchiveModel model;
    for (auto _ : state)
        model.setRows(rows);
}
BENCHMARK(BM_ArchiveModelSetRows)->Unit(benchmark::kMillisecond)->UseRealTime();

bool waitLoaded(ArchiveWindow *w)
{
    // An event loop that sleeps between events: processEvents with a time limit spins, and on two cores
    // the spinning takes one from the reader being measured.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!w->isLoading())
            loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    poll.start(2);
    if (w->isLoading())
        loop.exec();
    return !w->isLoading();
}

// From the menu command to the first paint of the window: archive opened, reading started.
void BM_ArchiveWindowOpen(benchmark::State &state)
{
    const QString db = bigArchive();
    if (db.isEmpty()) {
        state.SkipWithError("archive not built");
        return;
    }
    static bench::FirstRun first;
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        auto *w = new ArchiveWindow(db);
        w->show();
        QApplication::processEvents(); // the first paint
        first.note(double(took.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        waitLoaded(w);
        delete w;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    first.report(state);
}
BENCHMARK(BM_ArchiveWindowOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the menu command until all 100 000 rows are in the table and painted.
void BM_ArchiveWindowFilled(benchmark::State &state)
{
    const QString db = bigArchive();
    if (db.isEmpty()) {
        state.SkipWithError("archive not built");
        return;
    }
    int rows = 0;
    static bench::FirstRun first;
    for (auto _ : state) {
        QElapsedTimer took;
        took.start();
        auto *w = new ArchiveWindow(db);
        w->show();
        if (!waitLoaded(w)) {
            state.SkipWithError("rows not read");
            break;
        }
        QApplication::processEvents(); // the paint with the rows
        first.note(double(took.nsecsElapsed()) / 1e6);
        rows = w->findChild<QTableView *>(QStringLiteral("archiveTable"))->model()->rowCount();
        state.PauseTiming();
        delete w;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    first.report(state);
    state.counters["rows"] = rows;
}
BENCHMARK(BM_ArchiveWindowFilled)->Unit(benchmark::kMillisecond)->UseRealTime();

// One keystroke in the filter and the repaint after it. from: the filter before the key; key: the
// character typed (empty: a backspace).
void keystroke(benchmark::State &state, const QString &from, const QString &key)
{
    const QString db = bigArchive();
    if (db.isEmpty()) {
        state.SkipWithError("archive not built");
        return;
    }
    ArchiveWindow w(db);
    w.show();
    if (!waitLoaded(&w)) {
        state.SkipWithError("rows not read");
        return;
    }
    QApplication::processEvents();
    auto *filter = w.findChild<QLineEdit *>(QStringLiteral("archiveFilter"));
    auto *table = w.findChild<QTableView *>(QStringLiteral("archiveTable"));
    int shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        filter->setText(from);
        QApplication::processEvents();
        state.ResumeTiming();
        if (key.isEmpty())
            filter->backspace();
        else
            filter->insert(key);
        QApplication::processEvents();
        shown = table->model()->rowCount();
    }
    state.counters["rows_shown"] = shown;
}

void BM_ArchiveFilterFirstKey(benchmark::State &state) { keystroke(state, QString(), QStringLiteral("工")); }
void BM_ArchiveFilterNextKey(benchmark::State &state) { keystroke(state, QStringLiteral("T-1"), QStringLiteral("2")); }
void BM_ArchiveFilterBackspace(benchmark::State &state) { keystroke(state, QStringLiteral("T-12"), QString()); }
BENCHMARK(BM_ArchiveFilterFirstKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveFilterNextKey)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ArchiveFilterBackspace)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// scripts/bench's memory and first-paint run at a million rows: an archive written by one process
// (--make-archive FILE ENTRIES), then the window opened on it by a fresh one (--archive-window FILE), so
// the peak resident memory is the window's alone.
int makeArchiveFile(const QString &db, int entries)
{
    QFile::remove(db);
    QString error;
    if (!writeBigArchive(db, entries, &error)) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

namespace {
double residentMegabytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}
} // namespace

int measureArchiveWindow(const QString &db)
{
    const double before = residentMegabytes("VmRSS:");
    QElapsedTimer took;
    took.start();
    auto *w = new ArchiveWindow(db);
    w->show();
    QApplication::processEvents(); // the first paint
    const double firstPaint = double(took.nsecsElapsed()) / 1e6;
    if (!waitLoaded(w)) {
        fprintf(stderr, "rows not read\n");
        return 1;
    }
    QApplication::processEvents();
    const double filled = double(took.nsecsElapsed()) / 1e6;
    const int rows = w->findChild<QTableView *>(QStringLiteral("archiveTable"))->model()->rowCount();
    printf("archive-window rows %d first-paint %.1f ms filled %.1f ms rss-before %.1f MB peak-rss %.1f MB rss %.1f MB\n",
           rows, firstPaint, filled, before, residentMegabytes("VmHWM:"), residentMegabytes("VmRSS:"));
    delete w;
    return 0;
}
