/*
 * Opens an archive as a named Qt SQL connection and carries each failure back as false or nullopt
 * with a message. open() goes from the location to an engine, a checked file, a configured and
 * probed connection, and last the schema migration; if a step after the connection is added fails,
 * the connection is closed again. Reads go through select(), while a write starts with
 * beginWrite() and ends in commit(), abandon() or rollback(). The helpers find the connection by
 * its name, so they share one transaction. Connection numbers and typed passwords are shared by
 * all stores in the process.
 */
#include "archive/archive_store.h"

#include "archive/archive_sql.h"
#include "archive/store_statements.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

// The store's connection: opening and closing it, write transactions, and every failure turned into the
// operator's message. What the store keeps is in the store_* files beside this one.

namespace {

QString defaultArchivePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("archive.sqlite"));
}

} // namespace

QString localArchivePath() { return defaultArchivePath(); }

// Built on the first call, which C++ makes safe between threads, and never deleted.
QThreadPool *archivePool()
{
    // Never Qt's global pool: the raster painter uses that one, and a long read there stalls painting.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // At least two threads, so on a one-core PC one long read does not hold up the next.
        p->setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

// A settings value of only blanks counts as not set.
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

// Atomic because stores may be created on different threads. Only uniqueness matters, so relaxed
// order is enough: the first store gets rutlab-archive-0, the next rutlab-archive-1.
QAtomicInt g_connections;

// Passwords the operator typed, per server location, for this run of the program only.
QMutex g_passwordsLock;
// Keyed by the exact location text, so another spelling of the same server has its own password.
QHash<QString, QString> g_passwords;

} // namespace

QString store::sessionPassword(const QString &location)
{
    QMutexLocker lock(&g_passwordsLock);
    return g_passwords.value(location);
}

ArchiveStore::ArchiveStore()
    : m_connection(QStringLiteral("rutlab-archive-%1").arg(g_connections.fetchAndAddRelaxed(1)))
{
}

ArchiveStore::~ArchiveStore() { close(); }

// Harmless on a store that is not open. m_path, m_engine and m_lastFault keep their values, so the
// location can still be shown afterwards.
void ArchiveStore::close()
{
    if (QSqlDatabase::contains(m_connection)) {
        {
            // The handle lives in its own block because Qt wants no QSqlDatabase or query left on
            // a connection when it is removed. The false keeps the lookup from opening a closed
            // connection.
            QSqlDatabase db = QSqlDatabase::database(m_connection, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    m_open = false;
    // A server never goes through checkFile, so without this reset it would inherit read-only from
    // a file opened before it.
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

// Sets m_lastFault as well as the message; a refusal through fail() alone leaves the earlier fault
// standing.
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
    // Must run before configure, which takes the m_readOnly found here.
    if (m_engine == archive_sql::Engine::Sqlite && !checkFile(error))
        return false;

    if (!QSqlDatabase::isDriverAvailable(archive_sql::driverName(m_engine)))
        return fail(error, m_engine == archive_sql::Engine::Postgres
                               ? QStringLiteral("缺少 PostgreSQL 数据库驱动（libqt6sql6-psql），无法使用试验记录服务器。")
                               : QStringLiteral("缺少 SQLite 数据库驱动，无法使用试验记录库。"));
    bool ok = false;
    QString message;
    {
        // db and its queries end with this block, before a failure below calls close() to remove
        // the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(archive_sql::driverName(m_engine), m_connection);
        ok = archive_sql::configure(db, path, m_busyTimeoutMs, m_readOnly, store::sessionPassword(path), &message);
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
        // SQLite opens a file without reading its header, so db.open() can succeed on a file of
        // another kind.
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
    // Set before migrate because ready(), and through it beginWrite(), refuses while the store is
    // not open.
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
        // Absolute paths are compared, so a relative spelling of the default location still gets
        // its folder made.
        if (info.absoluteFilePath() != QFileInfo(defaultArchivePath()).absoluteFilePath())
            return fail(error, QStringLiteral("找不到试验记录库所在的文件夹：%1").arg(archive_sql::withoutPassword(QDir::toNativeSeparators(info.absolutePath()))));
        if (!QDir().mkpath(info.absolutePath()))
            return fail(error, QStringLiteral("无法建立试验记录库的文件夹：%1").arg(archive_sql::withoutPassword(QDir::toNativeSeparators(info.absolutePath()))));
    }
    // A file that does not exist yet counts as writable, so that it can be created.
    m_readOnly = info.exists() && !info.isWritable();
    return true;
}

bool ArchiveStore::writable(QString *error)
{
    if (!ready(error))
        return false;
    if (m_readOnly)
        return fail(error, QStringLiteral("试验记录库文件是只读的，无法写入。\n%1").arg(QDir::toNativeSeparators(m_path)));
    return true;
}

bool ArchiveStore::beginWrite(QString *error)
{
    if (!writable(error))
        return false;
    const QStringList statements = archive_sql::beginWrite(m_engine);
    for (const QString &statement : statements) {
        QSqlQuery q(db());
        if (!q.exec(statement)) {
            const QSqlError why = q.lastError();
            // If the first statement fails, no transaction has begun and there is nothing to roll
            // back. After a later one fails, the transaction is open and would keep its locks.
            if (statement != statements.constFirst())
                rollback();
            return failSql(error, why);
        }
    }
    return true;
}

void ArchiveStore::rollback()
{
    QSqlQuery q(db());
    q.exec(QStringLiteral("ROLLBACK"));
}

// On failure the transaction is already rolled back, so the caller only passes the error on.
// SQLite, for one, can leave a transaction open when COMMIT finds the file busy.
bool ArchiveStore::commit(QString *error)
{
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QSqlError why = q.lastError();
        rollback();
        return failSql(error, why);
    }
    return true;
}

QSqlDatabase ArchiveStore::db() const { return QSqlDatabase::database(m_connection, false); }

bool ArchiveStore::ready(QString *error)
{
    return m_open || fail(error, QStringLiteral("试验记录库没有打开。"));
}

bool ArchiveStore::abandon(QString *error, const QSqlQuery &failed)
{
    // The error is copied before the rollback runs, so the message tells of the statement that
    // failed.
    const QSqlError why = failed.lastError();
    rollback();
    return failSql(error, why);
}

bool ArchiveStore::abandon(QString *error, const QString &message)
{
    rollback();
    return fail(error, message);
}

// The returned query still reads from this store's connection, so it must be gone before close().
std::optional<QSqlQuery> ArchiveStore::select(const QString &sql, const QVariantList &values, QString *error)
{
    if (!ready(error))
        return std::nullopt;
    QSqlQuery q(db());
    if (!q.prepare(sql) || !store::run(q, values)) {
        failQuery(error, q);
        return std::nullopt;
    }
    return q;
}
