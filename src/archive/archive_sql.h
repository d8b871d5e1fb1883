#pragma once
// Everything the archive says differently per database engine, in one place: which engine a location names,
// the driver, how a connection is set up, how a write transaction starts, the schema's column types and how
// engine errors read to the operator. The statements elsewhere are plain SQL that SQLite and PostgreSQL share.
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <utility>

class QSqlDatabase;

namespace archive_sql {

// A local SQLite file, or a PostgreSQL server named by a connection string
// (postgresql://user@host:port/database?sslmode=prefer).
enum class Engine { Sqlite, Postgres };
Engine engineOf(const QString &location);

// The location as the operator reads it: a file in the platform's form, a server without any password.
QString displayName(const QString &location);
// A text that may hold a location, with any password in it taken out (for messages).
QString withoutPassword(const QString &text);

QString driverName(Engine engine);

// What a queue of entries waiting for an archive is keyed by: for a server its identity (host, port,
// database, user) whatever the string's spelling and options, for a file its absolute path.
QString archiveIdentity(const QString &location);

// Points db at the location before open: the file and its options (busy timeout for a second writer,
// read-only for a file we cannot write), or the server's host, port, database, user and connection options
// (TLS when the server offers it unless the string says otherwise). password is one held in memory only;
// empty lets libpq read the PostgreSQL password file. False with a message for a string it cannot use.
bool configure(QSqlDatabase &db, const QString &location, int busyTimeoutMs, bool readOnly,
               const QString &password, QString *error);

// libpq's connection options the program sets on every server connection unless the string gives them: TLS
// when offered, how long a connection attempt may take, keepalives and the TCP user timeout that notice a
// peer gone without a word (about 11 s for an idle connection, 10 s for data not acknowledged), and the
// application name the server lists the program's sessions by.
QList<std::pair<QString, QString>> serverOptions(int busyTimeoutMs);
inline constexpr int kServerKeepaliveIdleSeconds = 5;
inline constexpr int kServerKeepaliveIntervalSeconds = 2;
inline constexpr int kServerKeepaliveCount = 3;
inline constexpr int kServerTcpUserTimeoutMs = 10000;

// Statements run once after every open. On a server they bound every wait: a lock held by another
// program (lock_timeout) and a statement the server does not finish (statement_timeout).
QStringList connectionSetup(Engine engine);
inline constexpr int kServerLockTimeoutMs = 5000;
inline constexpr int kServerStatementTimeoutMs = 60000;

// Starts a transaction in which this program is the only writer from its first statement, so two writers
// queue instead of failing half-way (SQLite: the write lock; PostgreSQL: a transaction-scoped advisory lock).
QStringList beginWrite(Engine engine);
// Starts a transaction that adds entries. On a server, writers of entries share the archive's lock with each
// other (any other writer still waits for all of them, and they for it) and each holds the lock of every PC
// whose entries it adds (entryHostLock, one per PC in a fixed order): an entry touches only rows of its own
// PC's files (the versions of one file on one PC), so PCs importing at once write side by side while two
// writers of one PC's entries queue. A file has one writer at a time.
QStringList beginEntryWrite(Engine engine);
// The statement that takes the lock of one PC's entries, its name bound as the one value; empty for a file.
QString entryHostLock(Engine engine);

// The first statement in a new SQLite archive file (texts kept as UTF-16, the form Qt reads them in, which
// saves a conversion of every text on every read of the whole archive); empty for a server.
QString newFileSetup(Engine engine);

// A statement that fails on a file that is not a database at all.
QString probe(Engine engine);

// Column types: the auto-numbered primary key, a double-precision number (PostgreSQL's REAL is single), and
// bytes (a stored curve).
QString idColumn(Engine engine);
QString realColumn(Engine engine);
QString bytesColumn(Engine engine);

enum class Fault { None, Busy, ReadOnly, NotADatabase, CannotOpen, Full, Unreachable, Login, Other };
Fault classify(Engine engine, const QSqlError &error);

// The operator's message for a database error on the archive at location.
QString message(Engine engine, const QSqlError &error, const QString &location);

// The operator's message for an archive at location that did not finish a piece of work within seconds (a
// server process that does not run, a connection gone silent): given up, as for a server that is away.
QString noAnswer(const QString &location, int seconds);

} // namespace archive_sql
