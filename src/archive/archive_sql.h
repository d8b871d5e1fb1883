#pragma once
// Everything the archive says differently per database engine, in one place: the driver, how a connection
// is set up, how a write transaction starts, the schema's key type and how engine errors read to the
// operator. The statements elsewhere are plain SQL that SQLite and PostgreSQL share.
#include <QSqlError>
#include <QString>
#include <QStringList>

class QSqlDatabase;

namespace archive_sql {

QString driverName(); // "QSQLITE"

// Connection options before open (busy timeout for a second writer; read-only for a file we cannot write).
QString connectOptions(int busyTimeoutMs, bool readOnly);

// Statements run once after every open.
QStringList connectionSetup();

// Starts a transaction that holds the write lock from its first statement, so two writers queue on the
// busy timeout instead of failing half-way when both try to upgrade a read lock.
QString beginWrite();

// The first statement in a new archive file: texts are kept as UTF-16, the form Qt reads them in, which
// saves a conversion of every text on every read of the whole archive.
QString newFileSetup();

// A statement that fails on a file that is not a database at all.
QString probe();

// The auto-numbered primary key column type.
QString idColumn();

enum class Fault { None, Busy, ReadOnly, NotADatabase, CannotOpen, Full, Other };
Fault classify(const QSqlError &error);

// The operator's message for a database error on the archive file at path.
QString message(const QSqlError &error, const QString &path);

} // namespace archive_sql
