#include "archive/archive_store.h"

#include "archive/archive_sql.h"
#include "core/file_errors.h"
#include "files/test_data_file.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QLocale>
#include <QThread>
#include <QThreadPool>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <map>
#include <memory>
#include <QtConcurrent/QtConcurrentRun>

namespace {

QString defaultArchivePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("archive.sqlite"));
}

} // namespace

QString localArchivePath() { return defaultArchivePath(); }

QThreadPool *archivePool()
{
    // Never Qt's global pool: the raster painter uses that one, and a long read there stalls painting.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

QString archiveLocation(const QString &settingsValue)
{
    const QString fromEnvironment = qEnvironmentVariable("RUTLAB_ARCHIVE");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    if (!settingsValue.trimmed().isEmpty())
        return settingsValue.trimmed();
    return defaultArchivePath();
}

namespace {

QAtomicInt g_connections;

// A line of the change log made now, on this PC, by this user.
ChangeLogLine logLineNow(const QString &action, const QString &reason = QString())
{
    ChangeLogLine line;
    line.when = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    line.host = currentHostName();
    line.user = currentOsUser();
    line.action = action;
    line.reason = reason.trimmed();
    return line;
}

// Passwords the operator typed, per server location, for this run of the program only.
QMutex g_passwordsLock;
QHash<QString, QString> g_passwords;

QString sessionPassword(const QString &location)
{
    QMutexLocker lock(&g_passwordsLock);
    return g_passwords.value(location);
}

// A text column that is never NULL: an unknown PC or user is stored as an empty text.
QVariant notNull(const QString &text) { return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text); }

// The schema, step by step: step n brings a version n-1 archive to version n. Never change a step that
// has shipped; add one.
std::vector<QStringList> schemaSteps(archive_sql::Engine engine)
{
    const QString id = archive_sql::idColumn(engine);
    const QString real = archive_sql::realColumn(engine);
    return {
        {
            archive_sql::newFileSetup(engine),
            QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
            QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"),
            QStringLiteral("CREATE TABLE tests ("
                           "id %1, path TEXT NOT NULL, sha256 TEXT NOT NULL UNIQUE, recorded_at TEXT NOT NULL, "
                           "test_date TEXT NOT NULL, project TEXT NOT NULL, test_number TEXT NOT NULL, "
                           "specimen_number TEXT NOT NULL, specimen_size TEXT NOT NULL, "
                           "temperature %2 NOT NULL, working_minutes %2 NOT NULL, c2 %2 NOT NULL)")
                .arg(id, real),
            QStringLiteral("CREATE TABLE specimens ("
                           "id %1, test_id INTEGER NOT NULL REFERENCES tests (id) ON DELETE CASCADE, "
                           "channel INTEGER NOT NULL, d1 %2 NOT NULL, d2 %2 NOT NULL, "
                           "stored_ds %2 NOT NULL, reported_ds %2, final_depth %2 NOT NULL, "
                           "UNIQUE (test_id, channel))")
                .arg(id, real),
        },
        {
            QStringLiteral("ALTER TABLE tests ADD COLUMN origin TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("CREATE INDEX tests_path ON tests (path)"),
            QStringLiteral("CREATE INDEX tests_test_date ON tests (test_date)"),
        },
        {
            QStringLiteral("CREATE TABLE unsent (test_id INTEGER PRIMARY KEY REFERENCES tests (id) ON DELETE CASCADE, "
                           "server TEXT NOT NULL)"),
        },
        {
            // Who made an entry, the newer entry of the same file on the same PC, immersed or dry (NULL:
            // not known), and every correction of C2 with who made it, when, and the value before.
            QStringLiteral("ALTER TABLE tests ADD COLUMN host TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN os_user TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN superseded_by BIGINT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN immersed INTEGER"),
            QStringLiteral("CREATE TABLE c2_corrections ("
                           "id %1, test_id BIGINT NOT NULL REFERENCES tests (id) ON DELETE CASCADE, "
                           "old_c2 %2 NOT NULL, new_c2 %2 NOT NULL, corrected_by TEXT NOT NULL, "
                           "corrected_at TEXT NOT NULL)")
                .arg(id, real),
            QStringLiteral("CREATE INDEX c2_corrections_test ON c2_corrections (test_id)"),
        },
        {
            // Removal hides an entry (removed_at: when); every change after an entry was recorded goes into
            // the change log, which is only ever appended to. It refers to its entry by id without a
            // foreign key, so nothing cascades into it. Corrections of C2 made before are copied in (see
            // migrate); c2_corrections stays as it was.
            QStringLiteral("ALTER TABLE tests ADD COLUMN removed_at TEXT"),
            QStringLiteral("CREATE TABLE change_log ("
                           "id %1, test_id BIGINT NOT NULL, changed_at TEXT NOT NULL, host TEXT NOT NULL, "
                           "os_user TEXT NOT NULL, action TEXT NOT NULL, field TEXT NOT NULL, old_value TEXT, "
                           "new_value TEXT, reason TEXT NOT NULL)")
                .arg(id),
            QStringLiteral("CREATE INDEX change_log_test ON change_log (test_id)"),
            // A server guards the log by its grants (see the README); a file by refusing edits outright.
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER change_log_no_update BEFORE UPDATE ON change_log "
                                 "BEGIN SELECT RAISE(ABORT, 'the change log is append-only'); END")
                : QString(),
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER change_log_no_delete BEFORE DELETE ON change_log "
                                 "BEGIN SELECT RAISE(ABORT, 'the change log is append-only'); END")
                : QString(),
        },
        {
            // What the lab knows of the specimen beyond the file (all NULL: not known), and each specimen
            // result's curve, decimated, so it can be shown when the file is gone. The curves have a table
            // of their own: a few kilobytes in every row of specimens would slow reading the whole list.
            QStringLiteral("ALTER TABLE tests ADD COLUMN mixture_type TEXT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN binder TEXT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN modifier TEXT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN sample_number TEXT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN asphalt_content %1").arg(real),
            QStringLiteral("ALTER TABLE tests ADD COLUMN air_voids %1").arg(real),
            QStringLiteral("ALTER TABLE tests ADD COLUMN density %1").arg(real),
            QStringLiteral("ALTER TABLE tests ADD COLUMN specimen_source TEXT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN required_ds %1").arg(real),
            QStringLiteral("CREATE INDEX tests_mixture_type ON tests (mixture_type)"),
            QStringLiteral("CREATE TABLE specimen_curves ("
                           "specimen_id BIGINT PRIMARY KEY REFERENCES specimens (id) ON DELETE CASCADE, "
                           "points TEXT NOT NULL)"),
        },
        {
            // Saved evaluations. The number is made from the id the database assigns (never a count read and
            // then written), so PCs sharing a server cannot both take one; the specimens keep every value the
            // report printed, so a reprint after a later correction gives the same page. Like the change log,
            // they refer to entries by id without a foreign key, so nothing cascades into them.
            QStringLiteral("CREATE TABLE evaluations ("
                           "id %1, number TEXT UNIQUE, saved_at TEXT NOT NULL, host TEXT NOT NULL, "
                           "os_user TEXT NOT NULL, report_date TEXT NOT NULL, requirement %2, verdict TEXT NOT NULL, "
                           "verdict_text TEXT NOT NULL, specimen_count INTEGER NOT NULL, above_limit INTEGER NOT NULL, "
                           "not_computable INTEGER NOT NULL, censored INTEGER NOT NULL, mean %2, sd %2, cv %2, "
                           "result BIGINT, report_header TEXT NOT NULL, requirement_text TEXT NOT NULL, removed_at TEXT, "
                           "removed_reason TEXT)")
                .arg(id, real),
            QStringLiteral("CREATE TABLE evaluation_specimens ("
                           "evaluation_id BIGINT NOT NULL REFERENCES evaluations (id), position INTEGER NOT NULL, "
                           "specimen_id BIGINT NOT NULL, test_id BIGINT NOT NULL, test_date TEXT NOT NULL, "
                           "project TEXT NOT NULL, test_number TEXT NOT NULL, specimen_number TEXT NOT NULL, "
                           "specimen_size TEXT NOT NULL, channel INTEGER NOT NULL, temperature %1 NOT NULL, "
                           "working_minutes %1 NOT NULL, c2 %1 NOT NULL, immersed INTEGER, d1 %1 NOT NULL, "
                           "d2 %1 NOT NULL, stored_ds %1 NOT NULL, reported_ds %1, final_depth %1 NOT NULL, "
                           "PRIMARY KEY (evaluation_id, position))")
                .arg(real),
            QStringLiteral("CREATE INDEX evaluation_specimens_test ON evaluation_specimens (test_id)"),
            // As for the log: a server guards what a saved evaluation printed by its grants, a file by refusing
            // edits outright (a removal only hides it; its number is set once, right after it is written).
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER evaluations_no_edit BEFORE UPDATE OF id, saved_at, host, os_user, "
                                 "report_date, requirement, verdict, verdict_text, specimen_count, above_limit, "
                                 "not_computable, censored, mean, sd, cv, result, report_header, requirement_text ON evaluations "
                                 "BEGIN SELECT RAISE(ABORT, 'a saved evaluation is kept as saved'); END")
                : QString(),
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER evaluations_number_once BEFORE UPDATE OF number ON evaluations "
                                 "WHEN OLD.number IS NOT NULL "
                                 "BEGIN SELECT RAISE(ABORT, 'a saved evaluation is kept as saved'); END")
                : QString(),
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER evaluations_no_delete BEFORE DELETE ON evaluations "
                                 "BEGIN SELECT RAISE(ABORT, 'a saved evaluation is kept as saved'); END")
                : QString(),
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER evaluation_specimens_no_update BEFORE UPDATE ON evaluation_specimens "
                                 "BEGIN SELECT RAISE(ABORT, 'a saved evaluation is kept as saved'); END")
                : QString(),
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER evaluation_specimens_no_delete BEFORE DELETE ON evaluation_specimens "
                                 "BEGIN SELECT RAISE(ABORT, 'a saved evaluation is kept as saved'); END")
                : QString(),
        },
    };
}

// The specimen data columns of tests, in kSpecimenFields order, each with the prefix (e.g. "t.").
QString specimenDataColumns(const QString &prefix = QString())
{
    QStringList columns;
    for (SpecimenField f : kSpecimenFields)
        columns << prefix + specimenFieldName(f);
    return columns.join(QStringLiteral(", "));
}

// A field's value as stored: a text, a number or the source's word; NULL when not known.
QVariant specimenFieldValue(const SpecimenData &data, SpecimenField field)
{
    if (field == SpecimenField::Source)
        return data.source ? QVariant(sourceName(*data.source)) : QVariant(QMetaType::fromType<QString>());
    const QString text = specimenFieldText(data, field);
    if (text.isEmpty())
        return isNumberField(field) ? QVariant(QMetaType::fromType<double>()) : QVariant(QMetaType::fromType<QString>());
    if (!isNumberField(field))
        return text;
    switch (field) {
    case SpecimenField::AsphaltContent: return *data.asphaltContent;
    case SpecimenField::AirVoids: return *data.airVoids;
    case SpecimenField::Density: return *data.density;
    default: return *data.requiredDs;
    }
}

// The specimen data from the columns of specimenDataColumns, from the query's column first on.
SpecimenData specimenDataFrom(const QSqlQuery &q, int first)
{
    SpecimenData data;
    int column = first;
    for (SpecimenField f : kSpecimenFields) {
        const QVariant v = q.value(column++);
        if (v.isNull())
            continue;
        switch (f) {
        case SpecimenField::MixtureType: data.mixtureType = v.toString(); break;
        case SpecimenField::Binder: data.binder = v.toString(); break;
        case SpecimenField::Modifier: data.modifier = v.toString(); break;
        case SpecimenField::SampleNumber: data.sampleNumber = v.toString(); break;
        case SpecimenField::AsphaltContent: data.asphaltContent = v.toDouble(); break;
        case SpecimenField::AirVoids: data.airVoids = v.toDouble(); break;
        case SpecimenField::Density: data.density = v.toDouble(); break;
        case SpecimenField::Source: data.source = sourceNamed(v.toString()); break;
        case SpecimenField::RequiredDs: data.requiredDs = v.toDouble(); break;
        }
    }
    return data;
}

// The text a change log line keeps for a field's value: the stored word for the source, empty when unknown.
QString specimenFieldLogText(const SpecimenData &data, SpecimenField field)
{
    if (field == SpecimenField::Source)
        return data.source ? sourceName(*data.source) : QString();
    return specimenFieldText(data, field);
}

const QString kAppendLog = QStringLiteral(
    "INSERT INTO change_log (test_id, changed_at, host, os_user, action, field, old_value, new_value, reason) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");

void bindLogLine(QSqlQuery &q, const ChangeLogLine &line)
{
    const QVariantList values = {line.testId, line.when, notNull(line.host), notNull(line.user), line.action,
                                 notNull(line.field), line.oldValue, line.newValue, notNull(line.reason)};
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values[i]);
}

const QString kRowColumns = QStringLiteral(
    "s.id, t.id, t.test_date, t.project, t.test_number, t.specimen_number, t.specimen_size, s.channel, "
    "t.temperature, t.working_minutes, t.c2, s.d1, s.d2, s.stored_ds, s.reported_ds, s.final_depth, t.path, "
    "t.recorded_at, t.host, t.os_user, t.immersed, t.superseded_by, t.removed_at, t.sha256, ")
    + specimenDataColumns(QStringLiteral("t.")) + QStringLiteral(" FROM specimens s JOIN tests t ON t.id = s.test_id");

std::optional<bool> immersedFrom(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toInt() != 0;
}

QVariant immersedValue(const std::optional<bool> &immersed)
{
    return immersed ? QVariant(*immersed ? 1 : 0) : QVariant(QMetaType::fromType<int>());
}

// The latest correction of C2 per entry, as the window shows it.
QHash<qint64, QString> c2Corrections(QSqlDatabase db, QSqlError *error)
{
    QHash<qint64, QString> notes;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT test_id, old_c2, new_c2, corrected_by, corrected_at FROM c2_corrections ORDER BY id"))) {
        *error = q.lastError();
        return notes;
    }
    while (q.next()) {
        const QDateTime when = QDateTime::fromString(q.value(4).toString(), Qt::ISODate).toLocalTime();
        notes.insert(q.value(0).toLongLong(),
                     QStringLiteral("C2 由 %1 改为 %2（%3，%4）")
                         .arg(numberText(q.value(1).toDouble()), numberText(q.value(2).toDouble()), q.value(3).toString(),
                              QLocale::system().toString(when, QLocale::ShortFormat)));
    }
    return notes;
}

SpecimenRow rowFrom(const QSqlQuery &q)
{
    SpecimenRow r;
    r.id = q.value(0).toLongLong();
    r.testId = q.value(1).toLongLong();
    r.testDate = q.value(2).toString();
    r.project = q.value(3).toString();
    r.testNumber = q.value(4).toString();
    r.specimenNumber = q.value(5).toString();
    r.specimenSize = q.value(6).toString();
    r.channel = q.value(7).toInt();
    r.temperature = q.value(8).toDouble();
    r.workingMinutes = q.value(9).toDouble();
    r.c2 = q.value(10).toDouble();
    r.d1 = q.value(11).toDouble();
    r.d2 = q.value(12).toDouble();
    r.storedDs = q.value(13).toDouble();
    const QVariant reported = q.value(14);
    if (!reported.isNull())
        r.reportedDs = reported.toDouble();
    r.finalDepth = q.value(15).toDouble();
    r.path = q.value(16).toString();
    r.recordedAt = q.value(17).toString();
    r.host = q.value(18).toString();
    r.osUser = q.value(19).toString();
    r.immersed = immersedFrom(q.value(20));
    r.superseded = !q.value(21).isNull();
    r.sha256 = q.value(23).toString().toLatin1();
    r.specimenData = specimenDataFrom(q, 24);
    return r;
}

// -1 for a database that holds tables but is no archive, 0 for an empty one.
bool readVersion(QSqlDatabase &db, int *version, QSqlError *error)
{
    const QStringList tables = db.tables();
    if (!tables.contains(QStringLiteral("schema_version"))) {
        *version = tables.isEmpty() ? 0 : -1;
        return true;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next()) {
        *error = q.lastError();
        if (error->type() == QSqlError::NoError)
            *version = -1; // the table is empty: not a file this program wrote
        return error->type() == QSqlError::NoError;
    }
    *version = q.value(0).toInt();
    return true;
}

} // namespace

ArchiveStore::ArchiveStore()
    : m_connection(QStringLiteral("rutlab-archive-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

ArchiveStore::~ArchiveStore() { close(); }

void ArchiveStore::close()
{
    if (QSqlDatabase::contains(m_connection)) {
        {
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_open = false;
    m_readOnly = false;
    m_version = 0;
}

bool ArchiveStore::fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

bool ArchiveStore::failQuery(QString *error, const QSqlQuery &query)
{
    return failSql(error, query.lastError());
}

bool ArchiveStore::failSql(QString *error, const QSqlError &sqlError)
{
    m_lastFault = archive_sql::classify(m_engine, sqlError);
    return fail(error, archive_sql::message(m_engine, sqlError, m_path));
}

void ArchiveStore::setSessionPassword(const QString &location, const QString &password)
{
    QMutexLocker lock(&g_passwordsLock);
    if (password.isEmpty())
        g_passwords.remove(location);
    else
        g_passwords.insert(location, password);
}

QString ArchiveStore::displayName() const { return archive_sql::displayName(m_path); }

bool ArchiveStore::isServer() const { return m_engine == archive_sql::Engine::Postgres; }

bool ArchiveStore::open(const QString &path, QString *error)
{
    close();
    m_path = path;
    m_engine = archive_sql::engineOf(path);
    m_lastFault = archive_sql::Fault::None;
    if (m_engine == archive_sql::Engine::Sqlite && !checkFile(error))
        return false;

    if (!QSqlDatabase::isDriverAvailable(archive_sql::driverName(m_engine)))
        return fail(error, m_engine == archive_sql::Engine::Postgres
                               ? QStringLiteral("缺少 PostgreSQL 数据库驱动（libqt6sql6-psql），无法使用试验记录服务器。")
                               : QStringLiteral("缺少 SQLite 数据库驱动，无法使用试验记录库。"));
    bool ok = false;
    QString message;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(archive_sql::driverName(m_engine), m_connection);
        ok = archive_sql::configure(db, path, m_busyTimeoutMs, m_readOnly, sessionPassword(path), &message);
        if (ok) {
            ok = db.open();
            if (!ok) {
                m_lastFault = archive_sql::classify(m_engine, db.lastError());
                message = archive_sql::message(m_engine, db.lastError(), path);
            }
        }
        for (const QString &statement : archive_sql::connectionSetup(m_engine)) {
            if (!ok)
                break;
            QSqlQuery q(db);
            q.exec(statement); // tuning only; a file that is not a database shows in the probe below
        }
        if (ok) {
            QSqlQuery probe(db);
            ok = probe.exec(archive_sql::probe(m_engine));
            if (!ok) {
                m_lastFault = archive_sql::classify(m_engine, probe.lastError());
                message = archive_sql::message(m_engine, probe.lastError(), path);
            }
        }
    }
    if (!ok) {
        const archive_sql::Fault fault = m_lastFault;
        close();
        m_lastFault = fault;
        return fail(error, message);
    }
    m_open = true;
    if (!migrate(error)) {
        const archive_sql::Fault fault = m_lastFault;
        close();
        m_lastFault = fault;
        return false;
    }
    return true;
}

bool ArchiveStore::checkFile(QString *error)
{
    const QString &path = m_path;
    const QFileInfo info(path);
    if (path.isEmpty() || info.isDir())
        return fail(error, QStringLiteral("试验记录库的位置不是一个文件：%1").arg(archive_sql::withoutPassword(QDir::toNativeSeparators(path))));
    // The user's data folder may not exist yet on a new PC; a folder the operator named must exist, so a
    // typing error does not quietly start a second archive somewhere else.
    if (!info.exists() && !info.absoluteDir().exists()) {
        if (info.absoluteFilePath() != QFileInfo(defaultArchivePath()).absoluteFilePath())
            return fail(error, QStringLiteral("找不到试验记录库所在的文件夹：%1").arg(archive_sql::withoutPassword(QDir::toNativeSeparators(info.absolutePath()))));
        if (!QDir().mkpath(info.absolutePath()))
            return fail(error, QStringLiteral("无法建立试验记录库的文件夹：%1").arg(archive_sql::withoutPassword(QDir::toNativeSeparators(info.absolutePath()))));
    }
    m_readOnly = info.exists() && !info.isWritable();
    return true;
}

bool ArchiveStore::migrate(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const std::vector<QStringList> steps = schemaSteps(m_engine);
    const QString where = displayName();
    auto check = [&](int version) {
        if (version < 0)
            return fail(error, QStringLiteral("这里不是试验记录库：%1").arg(where));
        if (version > kSchemaVersion)
            return fail(error, QStringLiteral("试验记录库由较新版本的程序建立（版本 %1），本程序只能使用版本 %2 及以下的试验记录库。\n%3")
                                   .arg(version)
                                   .arg(kSchemaVersion)
                                   .arg(where));
        return true;
    };
    QSqlError sqlError;
    int version = 0;
    if (!readVersion(db, &version, &sqlError))
        return failSql(error, sqlError);
    if (!check(version))
        return false;
    if (version == kSchemaVersion) {
        m_version = version;
        return true;
    }
    if (m_readOnly)
        return fail(error, QStringLiteral("试验记录库文件是只读的，无法升级到本程序的版本。\n%1").arg(QDir::toNativeSeparators(m_path)));

    if (!beginWrite(error))
        return false;
    // Read again under the write lock: another program may have created or upgraded the file meanwhile.
    if (!readVersion(db, &version, &sqlError)) {
        rollback();
        return failSql(error, sqlError);
    }
    if (!check(version)) {
        rollback();
        return false;
    }
    for (int step = version; step < kSchemaVersion; ++step) {
        for (const QString &statement : steps[size_t(step)]) {
            if (statement.isEmpty())
                continue;
            QSqlQuery q(db);
            if (!q.exec(statement)) {
                const QSqlError why = q.lastError();
                rollback();
                return failSql(error, why);
            }
        }
    }
    // Dates written before version 4 are the saving PC's short format: rewritten as ISO dates.
    if (version < 4) {
        QSqlQuery read(db), write(db);
        std::vector<std::pair<qint64, QString>> dates;
        bool ok = read.exec(QStringLiteral("SELECT id, test_date FROM tests"));
        while (ok && read.next()) {
            const QString iso = isoTestDate(read.value(1).toString());
            if (iso != read.value(1).toString())
                dates.emplace_back(read.value(0).toLongLong(), iso);
        }
        const QSqlError readError = read.lastError();
        read.finish();
        ok = ok && write.prepare(QStringLiteral("UPDATE tests SET test_date = ? WHERE id = ?"));
        for (const auto &[testId, iso] : dates) {
            if (!ok)
                break;
            write.bindValue(0, iso);
            write.bindValue(1, testId);
            ok = write.exec();
        }
        if (!ok) {
            const QSqlError why = readError.isValid() ? readError : write.lastError();
            rollback();
            return failSql(error, why);
        }
    }
    // Corrections of C2 made before the change log: copied in, who (user@PC) split into user and PC.
    if (version < 5) {
        QSqlQuery read(db), write(db);
        std::vector<ChangeLogLine> lines;
        bool ok = read.exec(QStringLiteral("SELECT test_id, old_c2, new_c2, corrected_by, corrected_at FROM c2_corrections ORDER BY id"));
        while (ok && read.next()) {
            ChangeLogLine line;
            line.testId = read.value(0).toLongLong();
            line.oldValue = numberText(read.value(1).toDouble());
            line.newValue = numberText(read.value(2).toDouble());
            const QString by = read.value(3).toString();
            const qsizetype at = by.lastIndexOf(QLatin1Char('@'));
            line.user = at < 0 ? by : by.left(at);
            line.host = at < 0 ? QString() : by.mid(at + 1);
            line.when = read.value(4).toString();
            line.action = QStringLiteral("correct");
            line.field = QStringLiteral("c2");
            lines.push_back(line);
        }
        const QSqlError readError = read.lastError();
        read.finish();
        ok = ok && write.prepare(kAppendLog);
        for (const ChangeLogLine &line : lines) {
            if (!ok)
                break;
            bindLogLine(write, line);
            ok = write.exec();
        }
        if (!ok) {
            const QSqlError why = readError.isValid() ? readError : write.lastError();
            rollback();
            return failSql(error, why);
        }
    }
    QSqlQuery setVersion(db);
    setVersion.prepare(QStringLiteral("UPDATE schema_version SET version = ?"));
    setVersion.addBindValue(kSchemaVersion);
    if (!setVersion.exec()) {
        const QSqlError why = setVersion.lastError();
        rollback();
        return failSql(error, why);
    }
    if (!commit(error))
        return false;
    m_version = kSchemaVersion;
    return true;
}

bool ArchiveStore::beginWrite(QString *error)
{
    if (!m_open)
        return fail(error, QStringLiteral("试验记录库没有打开。"));
    if (m_readOnly)
        return fail(error, QStringLiteral("试验记录库文件是只读的，无法写入。\n%1").arg(QDir::toNativeSeparators(m_path)));
    const QStringList statements = archive_sql::beginWrite(m_engine);
    for (const QString &statement : statements) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        if (!q.exec(statement)) {
            const QSqlError why = q.lastError();
            if (statement != statements.constFirst())
                rollback();
            return failSql(error, why);
        }
    }
    return true;
}

void ArchiveStore::rollback()
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.exec(QStringLiteral("ROLLBACK"));
}

bool ArchiveStore::commit(QString *error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QSqlError why = q.lastError();
        rollback();
        return failSql(error, why);
    }
    return true;
}

bool ArchiveStore::addEntries(const std::vector<TestEntry> &entries, int *added, QString *error, const QString &unsentTo)
{
    if (added)
        *added = 0;
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery insertTest(db), insertSpecimen(db), insertCurve(db), supersedeOlder(db), supersedeThis(db), markUnsent(db);
    // An entry is never removed by another file's arrival. The same path on the same PC with other bytes is
    // the file overwritten: the older entry stays, marked as superseded by the newer one (by the time each
    // was recorded, so entries sent late from a queue land in their place). Other PCs' files of the same
    // path are other tests.
    const bool prepared =
        insertTest.prepare(QStringLiteral(
            "INSERT INTO tests (path, sha256, recorded_at, test_date, project, test_number, specimen_number, "
            "specimen_size, temperature, working_minutes, c2, origin, host, os_user, immersed, ") + specimenDataColumns()
            + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                             "ON CONFLICT (sha256) DO NOTHING RETURNING id"))
        && insertSpecimen.prepare(QStringLiteral(
            "INSERT INTO specimens (test_id, channel, d1, d2, stored_ds, reported_ds, final_depth) "
            "VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id"))
        && insertCurve.prepare(QStringLiteral("INSERT INTO specimen_curves (specimen_id, points) VALUES (?, ?)"))
        && supersedeOlder.prepare(QStringLiteral(
            "UPDATE tests SET superseded_by = ? WHERE path = ? AND host = ? AND id <> ? AND superseded_by IS NULL "
            "AND recorded_at <= ?"))
        && supersedeThis.prepare(QStringLiteral(
            "UPDATE tests SET superseded_by = (SELECT max(id) FROM tests WHERE path = ? AND host = ? AND id <> ? "
            "AND superseded_by IS NULL AND recorded_at > ?) WHERE id = ?"))
        && (unsentTo.isEmpty()
            || markUnsent.prepare(QStringLiteral("INSERT INTO unsent (test_id, server) SELECT id, ? FROM tests "
                                                 "WHERE sha256 = ? ON CONFLICT (test_id) DO NOTHING")));
    auto abandon = [&](const QSqlQuery &q) {
        const QSqlError why = q.lastError();
        rollback();
        if (added)
            *added = 0;
        return failSql(error, why);
    };
    if (!prepared) {
        for (const QSqlQuery *q : {&insertTest, &insertSpecimen, &insertCurve, &supersedeOlder, &supersedeThis, &markUnsent})
            if (q->lastError().isValid())
                return abandon(*q);
        return abandon(insertTest);
    }
    const QString queue = unsentTo.isEmpty() ? QString() : archive_sql::archiveIdentity(unsentTo);
    int count = 0;
    for (const TestEntry &e : entries) {
        const QString hash = QString::fromLatin1(e.sha256);
        const QVariantList values = {e.path, hash, e.recordedAt, e.testDate, e.project, e.testNumber,
                                     e.specimenNumber, e.specimenSize, e.temperature, e.workingMinutes, e.c2,
                                     originName(e.origin), notNull(e.host), notNull(e.osUser), immersedValue(e.immersed)};
        const QString dataProblem = specimenDataProblem(e.specimenData);
        if (!dataProblem.isEmpty()) {
            rollback();
            if (added)
                *added = 0;
            return fail(error, dataProblem);
        }
        for (int i = 0; i < values.size(); ++i)
            insertTest.bindValue(i, values[i]);
        int column = int(values.size());
        for (SpecimenField f : kSpecimenFields)
            insertTest.bindValue(column++, specimenFieldValue(e.specimenData, f));
        if (!insertTest.exec())
            return abandon(insertTest);
        if (!insertTest.next()) {
            insertTest.finish();
            continue; // the same bytes are already an entry, with the C2 it was recorded with
        }
        const qint64 testId = insertTest.value(0).toLongLong();
        insertTest.finish();
        ++count;
        const QVariantList older = {testId, e.path, e.host, testId, e.recordedAt};
        for (int i = 0; i < older.size(); ++i)
            supersedeOlder.bindValue(i, older[i]);
        if (!supersedeOlder.exec())
            return abandon(supersedeOlder);
        const QVariantList newer = {e.path, e.host, testId, e.recordedAt, testId};
        for (int i = 0; i < newer.size(); ++i)
            supersedeThis.bindValue(i, newer[i]);
        if (!supersedeThis.exec())
            return abandon(supersedeThis);
        for (const SpecimenResult &s : e.specimens) {
            insertSpecimen.bindValue(0, testId);
            insertSpecimen.bindValue(1, s.channel);
            insertSpecimen.bindValue(2, s.d1);
            insertSpecimen.bindValue(3, s.d2);
            insertSpecimen.bindValue(4, s.storedDs);
            insertSpecimen.bindValue(5, s.reportedDs ? QVariant(*s.reportedDs) : QVariant(QMetaType::fromType<double>()));
            insertSpecimen.bindValue(6, s.finalDepth);
            if (!insertSpecimen.exec())
                return abandon(insertSpecimen);
            const qint64 specimenId = insertSpecimen.next() ? insertSpecimen.value(0).toLongLong() : -1;
            insertSpecimen.finish();
            if (specimenId < 0 || s.curve.empty())
                continue;
            insertCurve.bindValue(0, specimenId);
            insertCurve.bindValue(1, curveText(s.curve));
            if (!insertCurve.exec())
                return abandon(insertCurve);
        }
    }
    // Marked whether new or known: a file first recorded here while the server was there is unsent too.
    for (const TestEntry &e : queue.isEmpty() ? std::vector<TestEntry>() : entries) {
        markUnsent.bindValue(0, queue);
        markUnsent.bindValue(1, QString::fromLatin1(e.sha256));
        if (!markUnsent.exec())
            return abandon(markUnsent);
    }
    if (!commit(error))
        return false;
    if (added)
        *added = count;
    return true;
}

bool ArchiveStore::recordTest(const QString &path, const QByteArray &bytes, const LoadedTest &test, float c2,
                              EntryOrigin origin, QString *error, bool *added, std::optional<bool> immersed)
{
    int count = 0;
    const bool ok = addEntries({testEntryFromFile(path, bytes, test, c2, origin, immersed)}, &count, error);
    if (added)
        *added = count == 1;
    return ok;
}

bool ArchiveStore::recordTestFile(const QString &path, float c2, EntryOrigin origin, QString *error, bool *added,
                                  std::optional<bool> immersed)
{
    if (added)
        *added = false;
    // Through the bounded reader: the file may have been replaced by a pipe or a device since it was saved.
    const files::BoundedRead read = files::readBounded(path, kMaxTestDataFileBytes);
    if (read.status != files::ReadStatus::Ok)
        return fail(error, QStringLiteral("无法读取试验文件：%1").arg(QDir::toNativeSeparators(path)));
    const QByteArray &bytes = read.bytes;
    const std::optional<LoadedTest> test = parseTestDataFile(bytes, error);
    if (!test)
        return false;
    return recordTest(path, bytes, *test, c2, origin, error, added, immersed);
}

std::optional<QSet<QByteArray>> ArchiveStore::knownHashes(QString *error)
{
    if (!m_open) {
        fail(error, QStringLiteral("试验记录库没有打开。"));
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT sha256 FROM tests"))) {
        failQuery(error, q);
        return std::nullopt;
    }
    QSet<QByteArray> hashes;
    while (q.next())
        hashes.insert(q.value(0).toString().toLatin1());
    return hashes;
}

namespace {

struct EntriesRead {
    SpecimenTable table;         // the entries, no specimen results yet
    std::vector<qint64> testIds; // of each entry in the table, ascending
    QSqlError error;
};

EntriesRead readEntries(QSqlDatabase db)
{
    EntriesRead out;
    // The corrections of C2 first: each entry is packed once, with its note.
    const QHash<qint64, QString> notes = c2Corrections(db, &out.error);
    if (out.error.isValid())
        return out;
    QSqlQuery tests(db);
    tests.setForwardOnly(true);
    if (!tests.exec(QStringLiteral("SELECT id, test_date, project, test_number, specimen_number, specimen_size, "
                                   "temperature, working_minutes, c2, path, recorded_at, host, os_user, immersed, "
                                   "superseded_by, sha256, ") + specimenDataColumns()
                   + QStringLiteral(" FROM tests WHERE removed_at IS NULL ORDER BY id"))) {
        out.error = tests.lastError();
        return out;
    }
    SpecimenRow r; // one at a time, packed into the table: a million rows fit in memory that way
    while (tests.next()) {
        r.testId = tests.value(0).toLongLong();
        r.testDate = tests.value(1).toString();
        r.project = tests.value(2).toString();
        r.testNumber = tests.value(3).toString();
        r.specimenNumber = tests.value(4).toString();
        r.specimenSize = tests.value(5).toString();
        r.temperature = tests.value(6).toDouble();
        r.workingMinutes = tests.value(7).toDouble();
        r.c2 = tests.value(8).toDouble();
        r.path = tests.value(9).toString();
        r.recordedAt = tests.value(10).toString();
        r.host = tests.value(11).toString();
        r.osUser = tests.value(12).toString();
        r.immersed = immersedFrom(tests.value(13));
        r.superseded = !tests.value(14).isNull();
        r.c2Correction = notes.value(r.testId);
        r.sha256 = tests.value(15).toString().toLatin1();
        r.specimenData = specimenDataFrom(tests, 16);
        out.table.addEntry(r);
        out.testIds.push_back(r.testId);
    }
    out.error = tests.lastError();
    return out;
}

// On a connection of its own, so that it can run on another thread beside the caller's connection.
EntriesRead readEntriesApart(const QString &path, int busyTimeoutMs)
{
    static QAtomicInt helpers;
    const QString name = QStringLiteral("rutlab-archive-entries-%1").arg(helpers.fetchAndAddRelaxed(1));
    EntriesRead out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(archive_sql::driverName(archive_sql::engineOf(path)), name);
        QString why;
        if (!archive_sql::configure(db, path, busyTimeoutMs, true, sessionPassword(path), &why))
            out.error = QSqlError(why, QString(), QSqlError::ConnectionError);
        else if (db.open())
            out = readEntries(db);
        else
            out.error = db.lastError();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

} // namespace

std::optional<SpecimenTable> ArchiveStore::specimenTable(QString *error)
{
    if (!m_open) {
        fail(error, QStringLiteral("试验记录库没有打开。"));
        return std::nullopt;
    }
    // Entries (texts) and specimen results (numbers) are read apart, at the same time on two connections,
    // and joined here: each entry's texts are read once for all its channels, which matters at 100 000
    // rows. The two reads are not one snapshot; a write between them shows at the next read.
    // A server sends both while it works on them, so the entries are read after the specimens on this
    // connection: a connection of libpq's on a pool thread would leave its TLS library's per-thread state
    // behind when the program ends.
    const bool apart = m_engine == archive_sql::Engine::Sqlite;
    QFuture<EntriesRead> entriesRead = apart ? QtConcurrent::run(archivePool(), readEntriesApart, m_path, m_busyTimeoutMs)
                                             : QFuture<EntriesRead>();

    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    std::vector<SpecimenValues> values;
    // Room for all at once (entries are hidden, never deleted, so the largest id is about the count):
    // growing by doubling would hold the old and the new copy at once at the window's peak.
    bool ok = q.exec(QStringLiteral("SELECT max(id) FROM specimens"));
    if (ok && q.next())
        values.reserve(size_t(std::clamp<qint64>(q.value(0).toLongLong(), 0, 50'000'000)));
    q.finish();
    ok = ok && q.exec(QStringLiteral("SELECT id, test_id, channel, d1, d2, stored_ds, reported_ds, final_depth FROM specimens"));
    while (ok && q.next()) {
        SpecimenValues v;
        v.id = q.value(0).toLongLong();
        v.testId = q.value(1).toLongLong();
        v.channel = q.value(2).toInt();
        v.d1 = q.value(3).toDouble();
        v.d2 = q.value(4).toDouble();
        v.storedDs = q.value(5).toDouble();
        const QVariant reported = q.value(6);
        if (!reported.isNull())
            v.reportedDs = reported.toDouble();
        v.finalDepth = q.value(7).toDouble();
        values.push_back(v);
    }
    const QSqlError specimensError = q.lastError();
    q.finish();
    EntriesRead entries = apart ? entriesRead.result() : readEntries(QSqlDatabase::database(m_connection, false));
    if (specimensError.isValid() || entries.error.isValid()) {
        failSql(error, specimensError.isValid() ? specimensError : entries.error);
        return std::nullopt;
    }

    SpecimenTable table = std::move(entries.table);
    const std::vector<qint64> &ids = entries.testIds;
    std::erase_if(values, [&ids](SpecimenValues &v) {
        const auto at = std::lower_bound(ids.begin(), ids.end(), v.testId);
        if (at == ids.end() || *at != v.testId)
            return true; // written after the entries were read, or an entry removed meanwhile
        v.entry = int(at - ids.begin());
        return false;
    });
    table.setSpecimens(std::move(values));
    return table;
}

std::optional<std::vector<SpecimenRow>> ArchiveStore::specimens(QString *error)
{
    std::optional<SpecimenTable> table = specimenTable(error);
    if (!table)
        return std::nullopt;
    return table->rows();
}

std::optional<std::vector<SpecimenRow>> ArchiveStore::specimensById(const QList<qint64> &ids, QString *error)
{
    if (!m_open) {
        fail(error, QStringLiteral("试验记录库没有打开。"));
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.prepare(QStringLiteral("SELECT ") + kRowColumns + QStringLiteral(" WHERE s.id = ?"))) {
        failQuery(error, q);
        return std::nullopt;
    }
    std::vector<SpecimenRow> rows;
    for (qint64 id : ids) {
        q.bindValue(0, id);
        if (!q.exec()) {
            failQuery(error, q);
            return std::nullopt;
        }
        if (!q.next()) {
            fail(error, QStringLiteral("试验记录中没有编号为 %1 的试件结果。").arg(id));
            return std::nullopt;
        }
        if (!q.value(22).isNull()) {
            fail(error, QStringLiteral("编号为 %1 的试件结果所在的试验记录已删除。").arg(id));
            return std::nullopt;
        }
        rows.push_back(rowFrom(q));
        q.finish();
    }
    return rows;
}

bool ArchiveStore::removeTests(const QList<qint64> &testIds, const QString &reason, QString *error)
{
    if (reason.trimmed().isEmpty())
        return fail(error, QStringLiteral("删除试验记录需要填写原因。"));
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery state(db), hide(db), log(db);
    const bool prepared = state.prepare(QStringLiteral("SELECT removed_at FROM tests WHERE id = ?"))
        && hide.prepare(QStringLiteral("UPDATE tests SET removed_at = ? WHERE id = ?"))
        && log.prepare(kAppendLog);
    auto abandon = [&](const QSqlQuery &q) {
        const QSqlError why = q.lastError();
        rollback();
        return failSql(error, why);
    };
    if (!prepared)
        for (const QSqlQuery *q : {&state, &hide, &log})
            if (q->lastError().isValid())
                return abandon(*q);
    // Under the write lock, so no evaluation of them can be saved between this check and the removal.
    QSqlQuery inUse(db);
    if (!inUse.prepare(QStringLiteral("SELECT DISTINCT e.number FROM evaluation_specimens es "
                                      "JOIN evaluations e ON e.id = es.evaluation_id "
                                      "WHERE es.test_id = ? AND e.removed_at IS NULL")))
        return abandon(inUse);
    QStringList numbers;
    for (qint64 id : testIds) {
        inUse.bindValue(0, id);
        if (!inUse.exec())
            return abandon(inUse);
        while (inUse.next())
            if (!numbers.contains(inUse.value(0).toString()))
                numbers << inUse.value(0).toString();
        inUse.finish();
    }
    if (!numbers.isEmpty()) {
        rollback();
        numbers.sort();
        return fail(error, QStringLiteral("所选试验的试件属于已保存的评定 %1，不能删除。请先删除这些评定。")
                               .arg(numbers.join(QStringLiteral("、"))));
    }
    ChangeLogLine line = logLineNow(QStringLiteral("remove"), reason);
    for (qint64 id : testIds) {
        state.bindValue(0, id);
        if (!state.exec())
            return abandon(state);
        if (!state.next()) {
            rollback();
            return fail(error, QStringLiteral("试验记录中没有这个试验（编号 %1），可能已被删除。").arg(id));
        }
        const bool hidden = !state.value(0).isNull();
        state.finish();
        if (hidden)
            continue; // removed already: one removal, one line
        hide.bindValue(0, line.when);
        hide.bindValue(1, id);
        if (!hide.exec())
            return abandon(hide);
        line.testId = id;
        bindLogLine(log, line);
        if (!log.exec())
            return abandon(log);
    }
    return commit(error);
}

int ArchiveStore::entryCount(QString *error)
{
    if (!m_open) {
        fail(error, QStringLiteral("试验记录库没有打开。"));
        return -1;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT count(*) FROM tests WHERE removed_at IS NULL")) || !q.next()) {
        failQuery(error, q);
        return -1;
    }
    return q.value(0).toInt();
}

std::optional<std::vector<TestEntry>> ArchiveStore::unsentEntries(const QString &server, QString *error)
{
    if (!m_open) {
        fail(error, QStringLiteral("试验记录库没有打开。"));
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery tests(db), specimens(db);
    if (!tests.prepare(QStringLiteral("SELECT t.id, t.path, t.sha256, t.recorded_at, t.test_date, t.project, t.test_number, "
                                      "t.specimen_number, t.specimen_size, t.temperature, t.working_minutes, t.c2, t.origin "
                                      ", t.host, t.os_user, t.immersed, u.server, ") + specimenDataColumns(QStringLiteral("t."))
                                      + QStringLiteral(" FROM tests t JOIN unsent u ON u.test_id = t.id ORDER BY t.id"))
        || !specimens.prepare(QStringLiteral("SELECT s.channel, s.d1, s.d2, s.stored_ds, s.reported_ds, s.final_depth, c.points "
                                             "FROM specimens s LEFT JOIN specimen_curves c ON c.specimen_id = s.id "
                                             "WHERE s.test_id = ? ORDER BY s.channel"))) {
        failQuery(error, tests.lastError().isValid() ? tests : specimens);
        return std::nullopt;
    }
    // By the server's identity: a string spelled otherwise (other options, a default port written out)
    // names the same queue.
    const QString identity = archive_sql::archiveIdentity(server);
    if (!tests.exec()) {
        failQuery(error, tests);
        return std::nullopt;
    }
    std::vector<std::pair<qint64, TestEntry>> read;
    while (tests.next()) {
        if (archive_sql::archiveIdentity(tests.value(16).toString()) != identity)
            continue;
        TestEntry e;
        e.path = tests.value(1).toString();
        e.sha256 = tests.value(2).toString().toLatin1();
        e.recordedAt = tests.value(3).toString();
        e.testDate = tests.value(4).toString();
        e.project = tests.value(5).toString();
        e.testNumber = tests.value(6).toString();
        e.specimenNumber = tests.value(7).toString();
        e.specimenSize = tests.value(8).toString();
        e.temperature = tests.value(9).toDouble();
        e.workingMinutes = tests.value(10).toDouble();
        e.c2 = tests.value(11).toDouble();
        const QString origin = tests.value(12).toString();
        for (EntryOrigin o : {EntryOrigin::Save, EntryOrigin::Open, EntryOrigin::Import})
            if (originName(o) == origin)
                e.origin = o;
        e.host = tests.value(13).toString();
        e.osUser = tests.value(14).toString();
        e.immersed = immersedFrom(tests.value(15));
        e.specimenData = specimenDataFrom(tests, 17);
        read.emplace_back(tests.value(0).toLongLong(), std::move(e));
    }
    std::vector<TestEntry> entries;
    for (auto &[id, e] : read) {
        specimens.bindValue(0, id);
        if (!specimens.exec()) {
            failQuery(error, specimens);
            return std::nullopt;
        }
        while (specimens.next()) {
            SpecimenResult r;
            r.channel = specimens.value(0).toInt();
            r.d1 = specimens.value(1).toDouble();
            r.d2 = specimens.value(2).toDouble();
            r.storedDs = specimens.value(3).toDouble();
            if (!specimens.value(4).isNull())
                r.reportedDs = specimens.value(4).toDouble();
            r.finalDepth = specimens.value(5).toDouble();
            r.curve = curveFromText(specimens.value(6).toString()).value_or(RutCurve());
            e.specimens.push_back(r);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

bool ArchiveStore::markSent(const std::vector<TestEntry> &entries, QString *error)
{
    if (!beginWrite(error))
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("DELETE FROM unsent WHERE test_id IN (SELECT id FROM tests WHERE sha256 = ?)"));
    for (const TestEntry &e : entries) {
        q.bindValue(0, QString::fromLatin1(e.sha256));
        if (!q.exec()) {
            const QSqlError why = q.lastError();
            rollback();
            return failSql(error, why);
        }
    }
    return commit(error);
}

bool ArchiveStore::correctC2(const QList<qint64> &testIds, float c2, QString *error, const QString &reason)
{
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery oldC2(db), setC2(db), specimens(db), setReported(db), note(db), log(db);
    const bool prepared = oldC2.prepare(QStringLiteral("SELECT c2 FROM tests WHERE id = ?"))
        && setC2.prepare(QStringLiteral("UPDATE tests SET c2 = ? WHERE id = ?"))
        && specimens.prepare(QStringLiteral("SELECT id, stored_ds FROM specimens WHERE test_id = ?"))
        && setReported.prepare(QStringLiteral("UPDATE specimens SET reported_ds = ? WHERE id = ?"))
        && note.prepare(QStringLiteral("INSERT INTO c2_corrections (test_id, old_c2, new_c2, corrected_by, corrected_at) "
                                       "VALUES (?, ?, ?, ?, ?)"))
        && log.prepare(kAppendLog);
    auto abandon = [&](const QSqlQuery &q) {
        const QSqlError why = q.lastError();
        rollback();
        return failSql(error, why);
    };
    if (!prepared)
        for (const QSqlQuery *q : {&oldC2, &setC2, &specimens, &setReported, &note, &log})
            if (q->lastError().isValid())
                return abandon(*q);
    const QString who = currentOsUser() + QLatin1Char('@') + currentHostName();
    const QString when = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    for (qint64 testId : testIds) {
        oldC2.bindValue(0, testId);
        if (!oldC2.exec())
            return abandon(oldC2);
        if (!oldC2.next()) {
            rollback();
            return fail(error, QStringLiteral("试验记录中没有这个试验（编号 %1），可能已被删除。").arg(testId));
        }
        const double before = oldC2.value(0).toDouble();
        oldC2.finish();
        if (float(before) == c2)
            continue;
        setC2.bindValue(0, double(c2));
        setC2.bindValue(1, testId);
        if (!setC2.exec())
            return abandon(setC2);
        specimens.bindValue(0, testId);
        if (!specimens.exec())
            return abandon(specimens);
        std::vector<std::pair<qint64, double>> stored;
        while (specimens.next())
            stored.emplace_back(specimens.value(0).toLongLong(), specimens.value(1).toDouble());
        specimens.finish();
        for (const auto &[specimenId, ds] : stored) {
            const std::optional<double> reported = reportedDs(float(ds), c2);
            setReported.bindValue(0, reported ? QVariant(*reported) : QVariant(QMetaType::fromType<double>()));
            setReported.bindValue(1, specimenId);
            if (!setReported.exec())
                return abandon(setReported);
        }
        const QVariantList values = {testId, before, double(c2), who, when};
        for (int i = 0; i < values.size(); ++i)
            note.bindValue(i, values[i]);
        if (!note.exec())
            return abandon(note);
        ChangeLogLine line;
        line.testId = testId;
        line.when = when;
        line.host = currentHostName();
        line.user = currentOsUser();
        line.action = QStringLiteral("correct");
        line.field = QStringLiteral("c2");
        line.oldValue = numberText(before);
        line.newValue = numberText(double(c2));
        line.reason = reason.trimmed();
        bindLogLine(log, line);
        if (!log.exec())
            return abandon(log);
    }
    return commit(error);
}

std::optional<std::vector<C2Correction>> ArchiveStore::c2History(qint64 testId, QString *error)
{
    std::optional<QSqlQuery> q = selectById(QStringLiteral("SELECT old_c2, new_c2, corrected_by, corrected_at "
                                                           "FROM c2_corrections WHERE test_id = ? ORDER BY id"),
                                            testId, error);
    if (!q)
        return std::nullopt;
    std::vector<C2Correction> out;
    while (q->next())
        out.push_back({q->value(0).toDouble(), q->value(1).toDouble(), q->value(2).toString(), q->value(3).toString()});
    return out;
}

std::optional<std::vector<ChangeLogLine>> ArchiveStore::history(qint64 testId, QString *error)
{
    std::optional<QSqlQuery> q =
        selectById(QStringLiteral("SELECT id, test_id, changed_at, host, os_user, action, field, old_value, new_value, "
                                  "reason FROM change_log WHERE test_id = ? ORDER BY id"),
                   testId, error);
    if (!q)
        return std::nullopt;
    std::vector<ChangeLogLine> out;
    while (q->next()) {
        ChangeLogLine line;
        line.id = q->value(0).toLongLong();
        line.testId = q->value(1).toLongLong();
        line.when = q->value(2).toString();
        line.host = q->value(3).toString();
        line.user = q->value(4).toString();
        line.action = q->value(5).toString();
        line.field = q->value(6).toString();
        line.oldValue = q->value(7).toString();
        line.newValue = q->value(8).toString();
        line.reason = q->value(9).toString();
        out.push_back(std::move(line));
    }
    return out;
}

std::optional<SpecimenData> ArchiveStore::specimenData(qint64 testId, QString *error)
{
    std::optional<QSqlQuery> q =
        selectById(QStringLiteral("SELECT ") + specimenDataColumns() + QStringLiteral(" FROM tests WHERE id = ?"), testId, error);
    if (!q)
        return std::nullopt;
    if (!q->next()) {
        fail(error, QStringLiteral("试验记录中没有这个试验（编号 %1），可能已被删除。").arg(testId));
        return std::nullopt;
    }
    return specimenDataFrom(*q, 0);
}

bool ArchiveStore::setSpecimenData(qint64 testId, const SpecimenData &data, QString *error, const QString &reason)
{
    return setSpecimenData({testId}, data, QList<SpecimenField>(std::begin(kSpecimenFields), std::end(kSpecimenFields)),
                           error, reason);
}

bool ArchiveStore::setSpecimenData(const QList<qint64> &testIds, const SpecimenData &data,
                                   const QList<SpecimenField> &fields, QString *error, const QString &reason)
{
    const QString problem = specimenDataProblem(data);
    if (!problem.isEmpty())
        return fail(error, problem);
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery current(db), log(db);
    bool prepared = current.prepare(QStringLiteral("SELECT ") + specimenDataColumns() + QStringLiteral(" FROM tests WHERE id = ?"))
        && log.prepare(kAppendLog);
    auto abandon = [&](const QSqlQuery &q) {
        const QSqlError why = q.lastError();
        rollback();
        return failSql(error, why);
    };
    if (!prepared)
        return abandon(current.lastError().isValid() ? current : log);
    // One statement per field; the column names come from the fixed list, never from input.
    std::map<SpecimenField, std::unique_ptr<QSqlQuery>> updates;
    for (SpecimenField f : fields) {
        if (updates.count(f))
            continue;
        auto update = std::make_unique<QSqlQuery>(db);
        if (!update->prepare(QStringLiteral("UPDATE tests SET %1 = ? WHERE id = ?").arg(specimenFieldName(f))))
            return abandon(*update);
        updates.emplace(f, std::move(update));
    }
    ChangeLogLine line = logLineNow(QStringLiteral("correct"), reason);
    for (qint64 testId : testIds) {
        current.bindValue(0, testId);
        if (!current.exec())
            return abandon(current);
        if (!current.next()) {
            rollback();
            return fail(error, QStringLiteral("试验记录中没有这个试验（编号 %1），可能已被删除。").arg(testId));
        }
        const SpecimenData before = specimenDataFrom(current, 0);
        current.finish();
        for (SpecimenField f : kSpecimenFields) {
            if (!updates.count(f))
                continue;
            const QString oldText = specimenFieldLogText(before, f), newText = specimenFieldLogText(data, f);
            if (oldText == newText)
                continue;
            QSqlQuery &update = *updates.at(f);
            update.bindValue(0, specimenFieldValue(data, f));
            update.bindValue(1, testId);
            if (!update.exec())
                return abandon(update);
            line.testId = testId;
            line.field = specimenFieldName(f);
            line.oldValue = oldText;
            line.newValue = newText;
            bindLogLine(log, line);
            if (!log.exec())
                return abandon(log);
        }
    }
    return commit(error);
}

std::optional<RutCurve> ArchiveStore::curveOf(qint64 specimenId, QString *error)
{
    if (error)
        error->clear();
    std::optional<QSqlQuery> q =
        selectById(QStringLiteral("SELECT points FROM specimen_curves WHERE specimen_id = ?"), specimenId, error);
    if (!q || !q->next())
        return std::nullopt;
    return curveFromText(q->value(0).toString());
}

std::optional<RutCurve> ArchiveStore::curveFromFile(qint64 specimenId, QString *error)
{
    if (error)
        error->clear();
    std::optional<QSqlQuery> q = selectById(QStringLiteral("SELECT t.path, t.sha256, s.channel FROM specimens s "
                                                           "JOIN tests t ON t.id = s.test_id WHERE s.id = ?"),
                                            specimenId, error);
    if (!q)
        return std::nullopt;
    if (!q->next()) {
        fail(error, QStringLiteral("试验记录中没有编号为 %1 的试件结果。").arg(specimenId));
        return std::nullopt;
    }
    const QString path = q->value(0).toString();
    const QByteArray hash = q->value(1).toString().toLatin1();
    const int channel = q->value(2).toInt();
    q->finish();
    const files::BoundedRead read = files::readBounded(path, kMaxTestDataFileBytes);
    if (read.status != files::ReadStatus::Ok || sha256Hex(read.bytes) != hash)
        return std::nullopt;
    const std::optional<LoadedTest> test = parseTestDataFile(read.bytes, nullptr);
    if (!test)
        return std::nullopt;
    return curveOfTest(*test, channel);
}

std::optional<qint64> ArchiveStore::testOfSpecimen(qint64 specimenId, QString *error)
{
    std::optional<QSqlQuery> q = selectById(QStringLiteral("SELECT test_id FROM specimens WHERE id = ?"), specimenId, error);
    if (!q)
        return std::nullopt;
    if (!q->next()) {
        fail(error, QStringLiteral("试验记录中没有编号为 %1 的试件结果。").arg(specimenId));
        return std::nullopt;
    }
    return q->value(0).toLongLong();
}

std::optional<QSqlQuery> ArchiveStore::selectById(const QString &sql, qint64 id, QString *error)
{
    if (!m_open) {
        fail(error, QStringLiteral("试验记录库没有打开。"));
        return std::nullopt;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.prepare(sql)) {
        failQuery(error, q);
        return std::nullopt;
    }
    q.bindValue(0, id);
    if (!q.exec()) {
        failQuery(error, q);
        return std::nullopt;
    }
    return q;
}

QString changeLogText(const ChangeLogLine &line)
{
    const QDateTime when = QDateTime::fromString(line.when, Qt::ISODate);
    const QString time = when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : line.when;
    QString what;
    if (line.action == QLatin1String("remove"))
        what = QStringLiteral("删除（隐藏）");
    else if (line.action == QLatin1String("evaluate"))
        what = QStringLiteral("保存评定：%1").arg(line.newValue);
    else if (line.action == QLatin1String("remove_evaluation"))
        what = QStringLiteral("删除评定：%1").arg(line.oldValue);
    else if (line.action == QLatin1String("correct") && line.field == QLatin1String("c2"))
        what = QStringLiteral("更正C2：%1 → %2").arg(line.oldValue, line.newValue);
    else if (const std::optional<SpecimenField> field = specimenFieldNamed(line.field);
             field && line.action == QLatin1String("correct")) {
        auto shown = [&](const QString &value) {
            if (value.isEmpty())
                return QStringLiteral("（空）");
            if (*field == SpecimenField::Source)
                if (const std::optional<SpecimenSource> source = sourceNamed(value))
                    return sourceText(*source);
            return value;
        };
        what = QStringLiteral("更正%1：%2 → %3").arg(specimenFieldLabel(*field), shown(line.oldValue), shown(line.newValue));
    }
    else
        what = QStringLiteral("%1 %2：%3 → %4").arg(line.action, line.field, line.oldValue, line.newValue);
    QString text = QStringLiteral("%1  %2@%3  %4").arg(time, line.user, line.host, what);
    if (!line.reason.isEmpty())
        text += QStringLiteral("  原因：%1").arg(line.reason);
    return text;
}

namespace {

// How a verdict is stored: a fixed English word, read back to the same verdict.
const std::pair<evaluation::Verdict, const char *> kVerdictWords[] = {
    {evaluation::Verdict::TooFew, "too_few"},
    {evaluation::Verdict::Result, "result"},
    {evaluation::Verdict::AboveLimit, "above_limit"},
    {evaluation::Verdict::VariationTooHigh, "variation_too_high"},
};

QString verdictWord(evaluation::Verdict verdict)
{
    for (const auto &[v, word] : kVerdictWords)
        if (v == verdict)
            return QLatin1String(word);
    return QString();
}

evaluation::Verdict verdictFromWord(const QString &word)
{
    for (const auto &[v, w] : kVerdictWords)
        if (word == QLatin1String(w))
            return v;
    return evaluation::Verdict::TooFew;
}

QVariant optionalNumber(const std::optional<double> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}

std::optional<double> numberFrom(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toDouble();
}

QString headerJson(const ReportHeader &header)
{
    QJsonArray texts;
    for (const QString &t : header.texts)
        texts.append(t);
    return QString::fromUtf8(QJsonDocument(texts).toJson(QJsonDocument::Compact));
}

ReportHeader headerFromJson(const QString &json)
{
    ReportHeader header;
    const QJsonArray texts = QJsonDocument::fromJson(json.toUtf8()).array();
    for (int i = 0; i < ReportHeader::kCount && i < texts.size(); ++i)
        header.texts[size_t(i)] = texts[i].toString();
    return header;
}

// The number of the evaluation with this id, saved in year: PJ-2026-0001.
QString evaluationNumber(int year, qint64 id)
{
    return QStringLiteral("PJ-%1-%2").arg(year).arg(QString::number(id).rightJustified(4, QLatin1Char('0')));
}

} // namespace

std::optional<SavedEvaluation> ArchiveStore::saveEvaluation(const std::vector<SpecimenRow> &specimens,
                                                            const ReportHeader &header, const QString &reportDate,
                                                            std::optional<double> requirement, QString *error)
{
    const std::vector<evaluation::Specimen> inputs = evaluation::specimensOf(specimens);
    const evaluation::Check check = evaluation::check(inputs);
    if (check.refused()) {
        fail(error, check.refusalText([&specimens](int i) { return QStringLiteral("编号 %1").arg(specimens[size_t(i)].id); }));
        return std::nullopt;
    }
    SavedEvaluation saved;
    saved.result = evaluation::evaluate(inputs);
    if (saved.result.verdict == evaluation::Verdict::TooFew) {
        fail(error, evaluation::tooFewMessage());
        return std::nullopt;
    }
    if (!beginWrite(error))
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery current(db), insert(db), number(db), member(db), log(db);
    const bool prepared =
        current.prepare(QStringLiteral("SELECT t.removed_at, t.c2, s.d1, s.d2, s.stored_ds, s.reported_ds FROM specimens s "
                                       "JOIN tests t ON t.id = s.test_id WHERE s.id = ?"))
        && insert.prepare(QStringLiteral(
            "INSERT INTO evaluations (saved_at, host, os_user, report_date, requirement, verdict, verdict_text, "
            "specimen_count, above_limit, not_computable, censored, mean, sd, cv, result, report_header, "
            "requirement_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"))
        && number.prepare(QStringLiteral("UPDATE evaluations SET number = ? WHERE id = ?"))
        && member.prepare(QStringLiteral(
            "INSERT INTO evaluation_specimens (evaluation_id, position, specimen_id, test_id, test_date, project, "
            "test_number, specimen_number, specimen_size, channel, temperature, working_minutes, c2, immersed, d1, d2, "
            "stored_ds, reported_ds, final_depth) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))
        && log.prepare(kAppendLog);
    auto abandon = [&](const QSqlQuery &q) {
        const QSqlError why = q.lastError();
        rollback();
        failSql(error, why);
        return std::nullopt;
    };
    if (!prepared)
        for (const QSqlQuery *q : {&current, &insert, &number, &member, &log})
            if (q->lastError().isValid())
                return abandon(*q);
    // What is saved must be what the archive holds now: another PC may have removed an entry or corrected its
    // C2 since the operator's rows were read.
    for (const SpecimenRow &r : specimens) {
        current.bindValue(0, r.id);
        if (!current.exec())
            return abandon(current);
        if (!current.next()) {
            rollback();
            fail(error, QStringLiteral("试验记录中没有编号为 %1 的试件结果。").arg(r.id));
            return std::nullopt;
        }
        const bool removed = !current.value(0).isNull();
        const bool changed = current.value(1).toDouble() != r.c2 || current.value(2).toDouble() != r.d1
            || current.value(3).toDouble() != r.d2 || current.value(4).toDouble() != r.storedDs
            || numberFrom(current.value(5)) != r.reportedDs;
        current.finish();
        if (removed || changed) {
            rollback();
            fail(error, removed ? QStringLiteral("编号为 %1 的试件结果所在的试验记录已删除，评定未保存。").arg(r.id)
                                : QStringLiteral("编号为 %1 的试件结果在评定之后已更改（如C2已更正），评定未保存。请重新评定。").arg(r.id));
            return std::nullopt;
        }
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    saved.savedAt = now.toString(Qt::ISODate);
    saved.host = currentHostName();
    saved.user = currentOsUser();
    saved.reportDate = reportDate;
    // The requirement checked as the window and the command line check it (typed, else the specimens'
    // own), kept with the line the report printed.
    const evaluation::RequirementVerdict verdict = evaluation::checkRequirement(saved.result, inputs, requirement);
    saved.requirement = verdict.required;
    if (verdict.state != evaluation::RequirementState::None)
        saved.requirementText = evaluation::requirementVerdictText(verdict);
    saved.header = header;
    const evaluation::Evaluation &e = saved.result;
    const QVariantList values = {saved.savedAt, notNull(saved.host), notNull(saved.user), notNull(reportDate),
                                 optionalNumber(saved.requirement), verdictWord(e.verdict), evaluation::verdictText(e),
                                 e.count, e.aboveLimit, e.notComputable, e.censored ? 1 : 0, optionalNumber(e.mean),
                                 optionalNumber(e.sd), optionalNumber(e.cvPercent),
                                 e.result ? QVariant(qint64(*e.result)) : QVariant(QMetaType::fromType<qint64>()),
                                 headerJson(header), notNull(saved.requirementText)};
    for (int i = 0; i < values.size(); ++i)
        insert.bindValue(i, values[i]);
    if (!insert.exec() || !insert.next())
        return abandon(insert);
    saved.id = insert.value(0).toLongLong();
    insert.finish();
    saved.number = evaluationNumber(now.toLocalTime().date().year(), saved.id);
    number.bindValue(0, saved.number);
    number.bindValue(1, saved.id);
    if (!number.exec())
        return abandon(number);

    QList<qint64> tests;
    for (size_t i = 0; i < specimens.size(); ++i) {
        const SpecimenRow &r = specimens[i];
        const QVariantList row = {saved.id, int(i), r.id, r.testId, notNull(r.testDate), notNull(r.project),
                                  notNull(r.testNumber), notNull(r.specimenNumber), notNull(r.specimenSize), r.channel,
                                  r.temperature, r.workingMinutes, r.c2, immersedValue(r.immersed), r.d1, r.d2,
                                  r.storedDs, optionalNumber(r.reportedDs), r.finalDepth};
        for (int c = 0; c < row.size(); ++c)
            member.bindValue(c, row[c]);
        if (!member.exec())
            return abandon(member);
        // What evaluations() reads back: the values the report prints, not where the entry came from.
        SpecimenRow kept = r;
        kept.path.clear();
        kept.recordedAt.clear();
        kept.host.clear();
        kept.osUser.clear();
        kept.c2Correction.clear();
        kept.superseded = false;
        saved.specimens.push_back(kept);
        if (!tests.contains(r.testId))
            tests << r.testId;
    }
    ChangeLogLine line;
    line.when = saved.savedAt;
    line.host = saved.host;
    line.user = saved.user;
    line.action = QStringLiteral("evaluate");
    line.field = QStringLiteral("evaluation");
    line.newValue = saved.number;
    for (qint64 testId : tests) {
        line.testId = testId;
        bindLogLine(log, line);
        if (!log.exec())
            return abandon(log);
    }
    if (!commit(error))
        return std::nullopt;
    return saved;
}

std::optional<std::vector<SavedEvaluation>> ArchiveStore::evaluations(QString *error)
{
    if (!m_open) {
        fail(error, QStringLiteral("试验记录库没有打开。"));
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, number, saved_at, host, os_user, report_date, requirement, verdict, "
                               "specimen_count, above_limit, not_computable, censored, mean, sd, cv, result, report_header, "
                               "requirement_text FROM evaluations WHERE removed_at IS NULL ORDER BY id"))) {
        failQuery(error, q);
        return std::nullopt;
    }
    std::vector<SavedEvaluation> out;
    QHash<qint64, size_t> index;
    while (q.next()) {
        SavedEvaluation s;
        s.id = q.value(0).toLongLong();
        s.number = q.value(1).toString();
        s.savedAt = q.value(2).toString();
        s.host = q.value(3).toString();
        s.user = q.value(4).toString();
        s.reportDate = q.value(5).toString();
        s.requirement = numberFrom(q.value(6));
        s.result.verdict = verdictFromWord(q.value(7).toString());
        s.result.count = q.value(8).toInt();
        s.result.aboveLimit = q.value(9).toInt();
        s.result.notComputable = q.value(10).toInt();
        s.result.censored = q.value(11).toInt() != 0;
        s.result.mean = numberFrom(q.value(12));
        s.result.sd = numberFrom(q.value(13));
        s.result.cvPercent = numberFrom(q.value(14));
        if (!q.value(15).isNull())
            s.result.result = q.value(15).toLongLong();
        s.header = headerFromJson(q.value(16).toString());
        s.requirementText = q.value(17).toString();
        index.insert(s.id, out.size());
        out.push_back(std::move(s));
    }
    if (q.lastError().isValid()) {
        failQuery(error, q);
        return std::nullopt;
    }
    q.finish();
    if (!q.exec(QStringLiteral("SELECT evaluation_id, specimen_id, test_id, test_date, project, test_number, "
                               "specimen_number, specimen_size, channel, temperature, working_minutes, c2, immersed, d1, "
                               "d2, stored_ds, reported_ds, final_depth FROM evaluation_specimens "
                               "ORDER BY evaluation_id, position"))) {
        failQuery(error, q);
        return std::nullopt;
    }
    while (q.next()) {
        const auto at = index.constFind(q.value(0).toLongLong());
        if (at == index.constEnd())
            continue; // of a removed evaluation
        SpecimenRow r;
        r.id = q.value(1).toLongLong();
        r.testId = q.value(2).toLongLong();
        r.testDate = q.value(3).toString();
        r.project = q.value(4).toString();
        r.testNumber = q.value(5).toString();
        r.specimenNumber = q.value(6).toString();
        r.specimenSize = q.value(7).toString();
        r.channel = q.value(8).toInt();
        r.temperature = q.value(9).toDouble();
        r.workingMinutes = q.value(10).toDouble();
        r.c2 = q.value(11).toDouble();
        r.immersed = immersedFrom(q.value(12));
        r.d1 = q.value(13).toDouble();
        r.d2 = q.value(14).toDouble();
        r.storedDs = q.value(15).toDouble();
        r.reportedDs = numberFrom(q.value(16));
        r.finalDepth = q.value(17).toDouble();
        out[*at].specimens.push_back(std::move(r));
    }
    if (q.lastError().isValid()) {
        failQuery(error, q);
        return std::nullopt;
    }
    return out;
}

bool ArchiveStore::removeEvaluation(qint64 evaluationId, const QString &reason, QString *error)
{
    if (reason.trimmed().isEmpty())
        return fail(error, QStringLiteral("删除评定需要填写原因。"));
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery state(db), tests(db), hide(db), log(db);
    const bool prepared = state.prepare(QStringLiteral("SELECT number, removed_at FROM evaluations WHERE id = ?"))
        && tests.prepare(QStringLiteral("SELECT DISTINCT test_id FROM evaluation_specimens WHERE evaluation_id = ? "
                                        "ORDER BY test_id"))
        && hide.prepare(QStringLiteral("UPDATE evaluations SET removed_at = ?, removed_reason = ? WHERE id = ?"))
        && log.prepare(kAppendLog);
    auto abandon = [&](const QSqlQuery &q) {
        const QSqlError why = q.lastError();
        rollback();
        return failSql(error, why);
    };
    if (!prepared)
        for (const QSqlQuery *q : {&state, &tests, &hide, &log})
            if (q->lastError().isValid())
                return abandon(*q);
    state.bindValue(0, evaluationId);
    if (!state.exec())
        return abandon(state);
    if (!state.next()) {
        rollback();
        return fail(error, QStringLiteral("试验记录中没有这个评定（编号 %1）。").arg(evaluationId));
    }
    const QString number = state.value(0).toString();
    const bool hidden = !state.value(1).isNull();
    state.finish();
    if (hidden) { // removed already: one removal, one line per entry
        rollback();
        return true;
    }
    tests.bindValue(0, evaluationId);
    if (!tests.exec())
        return abandon(tests);
    QList<qint64> testIds;
    while (tests.next())
        testIds << tests.value(0).toLongLong();
    tests.finish();
    ChangeLogLine line = logLineNow(QStringLiteral("remove_evaluation"));
    line.field = QStringLiteral("evaluation");
    line.oldValue = number;
    line.reason = reason.trimmed();
    hide.bindValue(0, line.when);
    hide.bindValue(1, line.reason);
    hide.bindValue(2, evaluationId);
    if (!hide.exec())
        return abandon(hide);
    for (qint64 testId : testIds) {
        line.testId = testId;
        bindLogLine(log, line);
        if (!log.exec())
            return abandon(log);
    }
    return commit(error);
}
