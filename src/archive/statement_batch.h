#pragma once
// A write's statements run as one batch. To a PostgreSQL server they go in libpq's pipeline mode on the
// connection that Qt's driver holds, every value a bound parameter (never part of a statement's text): over a
// lab network each round trip costs milliseconds, so a batch of any size costs a few. To a file (or in a build
// without libpq) the same statements run one at a time through Qt.
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace statement_batch {

struct Statement {
    QString sql;         // with ? placeholders, SQL that both engines read
    QVariantList values; // bound in order; a null QVariant is NULL, a QByteArray is bytes
};

// Whether statements to db go in a server's pipeline: an open server connection, in a build with libpq.
bool pipelined(const QSqlDatabase &db);

struct Outcome {
    QSqlError error; // of the first statement that failed, or of the connection; NoError when all ran
    // Per statement run, the rows it returned, each as its columns' texts.
    std::vector<QList<QStringList>> rows;
    bool ok() const { return error.type() == QSqlError::NoError; }
};

// Runs the statements in order and keeps what each returned. The first failure stops the rest (the caller's
// transaction is then to be rolled back).
Outcome run(const QSqlDatabase &db, const std::vector<Statement> &statements);

// The most values one statement binds: within what SQLite and PostgreSQL take, so a statement of many rows is
// split before it reaches either.
inline constexpr int kMaxValues = 30000;

// "(?, ?), (?, ?), …": rows groups of width placeholders each, for a multi-row VALUES.
QString placeholderRows(int rows, int width);

// The statement with its ? placeholders numbered $1, $2, … as a server's protocol has them; a ? inside a
// quoted literal or name is left alone.
QByteArray numbered(const QString &sql);

// A value as the text a server reads a parameter from: numbers to the last digit (a double's shortest text
// that reads back as the same double), texts in UTF-8. Empty for NULL and for bytes, which go apart.
QByteArray parameterText(const QVariant &value);

} // namespace statement_batch
