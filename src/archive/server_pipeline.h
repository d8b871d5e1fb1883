#pragma once
// Many statements to a PostgreSQL server in one round trip: libpq's pipeline mode on the connection that Qt's
// driver holds, every value a bound parameter (never part of a statement's text). Over a lab network each
// round trip costs milliseconds, so a write of many rows is sent as a few pipelines instead of a statement at a
// time. A build without libpq, or a file, has no pipeline: the store then runs the same statements through Qt.
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace server_pipeline {

struct Statement {
    QString sql;         // with ? placeholders, as the store's other statements
    QVariantList values; // bound in order; a null QVariant is NULL, a QByteArray is bytes (bytea)
};

// Whether statements to db can go in a pipeline: a server connection that is open, in a build with libpq.
bool available(const QSqlDatabase &db);

struct Outcome {
    QSqlError error; // of the first statement that failed, or of the connection; NoError when all ran
    // Per statement sent: the first column of its first row as a number, when it returned a row (an id from
    // RETURNING); none for a statement that returned no row or was not run.
    std::vector<std::optional<qint64>> first;
    bool ok() const { return error.type() == QSqlError::NoError; }
};

// Sends the statements in order and reads what each did. A group of statements goes between two syncs, so
// the server's answers never pile up unread; the first failure stops the rest (the caller's transaction is
// then to be rolled back).
Outcome run(const QSqlDatabase &db, const std::vector<Statement> &statements);

// The statement with its ? placeholders numbered $1, $2, … as the server's protocol has them; a ? inside a
// quoted literal or name is left alone.
QByteArray numbered(const QString &sql);

// A value as the text the server reads a parameter from: numbers to the last digit (a double's shortest text
// that reads back as the same double), texts in UTF-8. Empty for NULL and for bytes, which go apart.
QByteArray parameterText(const QVariant &value);

} // namespace server_pipeline
