/*
 * Runs a list of statements against a database and gathers the rows each one returned, by one of
 * two paths that run picks on each call. On a libpq connection the statements are queued in
 * groups, a sync closes each group, and its answers are read back in the order sent. On other
 * connections each statement finishes through QSqlQuery before the next starts. Both paths size
 * the rows to the input first, so rows[i] belongs to statement i, and both keep only the first
 * error. Neither adds transaction statements of its own: BEGIN and COMMIT come from the caller.
 */
#include "archive/statement_batch.h"

#include <QLocale>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QHash>

#include <memory>

#include <cmath>

#ifdef RUTLAB_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace statement_batch {

// Scans bytes, which suits UTF-8: no byte of a multi-byte character equals a quote or a question
// mark. For example, a = ? AND b = '?' AND c = ? becomes a = $1 AND b = '?' AND c = $2.
QByteArray numbered(const QString &sql)
{
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 32);
    char quote = 0; // inside '…' or "…"; a doubled quote closes and opens again, which reads the same
    int n = 0;
    for (const char c : in) {
        if (quote) {
            if (c == quote)
                quote = 0;
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '?') {
            out += '$';
            out += QByteArray::number(++n);
        } else {
            out += c;
        }
    }
    return out;
}

// placeholderRows(2, 3) gives "(?, ?, ?), (?, ?, ?)". Zero rows give an empty text, and a width
// below 1 still gives one placeholder per group.
QString placeholderRows(int rows, int width)
{
    QString group = QStringLiteral("(?");
    for (int c = 1; c < width; ++c)
        group += QStringLiteral(", ?");
    group += QLatin1Char(')');
    QStringList all;
    all.reserve(rows);
    for (int r = 0; r < rows; ++r)
        all << group;
    return all.join(QStringLiteral(", "));
}

// NULL and bytes both come back empty, so a caller has to tell them apart before calling, as send
// does.
QByteArray parameterText(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        if (std::isnan(v))
            return QByteArrayLiteral("NaN");
        if (std::isinf(v))
            return v > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
        // A float is widened first, so 0.1f goes out as 0.10000000149011612 while the double 0.1
        // goes out as 0.1.
        return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::Bool: // as Qt writes it into an integer column
        return value.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    case QMetaType::QByteArray:
        return {};
    default:
        return value.toString().toUtf8();
    }
}

#ifdef RUTLAB_HAVE_LIBPQ

namespace {

// The connection stays the driver's: callers borrow it and must not finish it. Null means closed,
// no driver, or a driver whose handle is of another type.
PGconn *connectionOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt's driver keeps the connection as libpq's struct, whose name its type takes ("pg_conn*"; "PGconn*"
    // where the typedef's name is kept).
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    // The variant holds the pointer itself, so its data is read as a pointer to a PGconn pointer.
    // The type name check above is what makes this cast valid.
    return *static_cast<PGconn *const *>(handle.constData());
}

QSqlError connectionError(PGconn *conn)
{
    return QSqlError(QStringLiteral("pipeline: no answer from the server"), QString::fromUtf8(PQerrorMessage(conn)),
                     QSqlError::ConnectionError);
}

// Reads from the result, so it must run before PQclear. The SQLSTATE is also set as the native
// error code, so callers can tell failures apart without parsing the text.
QSqlError statementError(const PGresult *result)
{
    const QString code = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    return QSqlError(QStringLiteral("pipeline: statement refused"),
                     QString::fromUtf8(PQresultErrorMessage(result)) + QStringLiteral("(%1)").arg(code),
                     QSqlError::StatementError, code);
}

// True means that libpq has queued the statement, not that the server ran it; a refusal by the
// server shows up in readAnswers.
bool send(PGconn *conn, const Statement &s)
{
    const QByteArray sql = numbered(s.sql);
    const int n = int(s.values.size());
    const size_t count = s.values.size();
    // Owns the bytes that values points into, so it has to live until PQsendQueryParams has copied
    // them.
    std::vector<QByteArray> texts(count);
    std::vector<const char *> values(count, nullptr);
    std::vector<int> lengths(count, 0), formats(count, 0);
    for (int i = 0; i < n; ++i) {
        const QVariant &v = s.values[i];
        // The pointer stays null, which libpq sends as NULL. An empty text has a non-null pointer
        // and so arrives as an empty text.
        if (v.isNull())
            continue;
        if (v.metaType().id() == QMetaType::QByteArray) {
            texts[size_t(i)] = v.toByteArray();
            formats[size_t(i)] = 1; // bytes as they are
        } else {
            texts[size_t(i)] = parameterText(v);
        }
        values[size_t(i)] = texts[size_t(i)].constData();
        lengths[size_t(i)] = int(texts[size_t(i)].size());
    }
    // Without parameter types the server infers them from the statement. The final 0 asks for
    // results as text, which readAnswers relies on.
    return PQsendQueryParams(conn, sql.constData(), n, nullptr, values.data(), lengths.data(), formats.data(), 0) == 1;
}

// Reads the answers of one statement (up to the null that ends them) into out.
void readAnswers(PGconn *conn, size_t index, Outcome &out)
{
    while (PGresult *r = PQgetResult(conn)) {
        switch (PQresultStatus(r)) {
        case PGRES_TUPLES_OK:
            // A NULL column becomes a null QString, so it can still be told from an empty text.
            for (int row = 0; row < PQntuples(r); ++row) {
                QStringList columns;
                for (int c = 0; c < PQnfields(r); ++c)
                    columns << (PQgetisnull(r, row, c) ? QString() : QString::fromUtf8(PQgetvalue(r, row, c)));
                out.rows[index] << columns;
            }
            break;
        case PGRES_COMMAND_OK:
        case PGRES_PIPELINE_ABORTED: // after an earlier failure, already kept
            break;
        default:
            // Keeps the first failure, the cause of those that follow.
            if (out.ok())
                out.error = statementError(r);
            break;
        }
        PQclear(r);
        if (PQstatus(conn) == CONNECTION_BAD)
            break;
    }
}

} // namespace

bool pipelined(const QSqlDatabase &db) { return connectionOf(db) != nullptr; }

static Outcome runPipelined(const QSqlDatabase &db, const std::vector<Statement> &statements)
{
    Outcome out;
    out.rows.resize(statements.size());
    PGconn *conn = connectionOf(db);
    if (!conn) {
        out.error = QSqlError(QStringLiteral("pipeline: not a server connection"), QString(), QSqlError::UnknownError);
        return out;
    }
    // libpq refuses this unless the connection is idle, so earlier queries on it must be finished.
    if (PQenterPipelineMode(conn) != 1) {
        out.error = connectionError(conn);
        return out;
    }
    // A group's answers (a few dozen bytes a statement) stay well inside the socket's buffers while the
    // next statements are written, so neither side waits on the other.
    constexpr size_t kGroup = 500;
    // With 1200 statements the groups are 0 to 499, 500 to 999 and 1000 to 1199. An error in one
    // group keeps the later ones from being sent.
    for (size_t start = 0; start < statements.size() && out.ok(); start += kGroup) {
        const size_t end = std::min(statements.size(), start + kGroup);
        size_t sent = start;
        while (sent < end && send(conn, statements[sent]))
            ++sent;
        if (sent < end || PQpipelineSync(conn) != 1) {
            out.error = connectionError(conn);
            break;
        }
        // Reads on after a failed statement too: the sync's answer comes only after those of the
        // whole group.
        for (size_t i = start; i < end && PQstatus(conn) != CONNECTION_BAD; ++i)
            readAnswers(conn, i, out);
        if (PQstatus(conn) == CONNECTION_BAD) {
            if (out.ok())
                out.error = connectionError(conn);
            break;
        }
        // The sync has a result of its own, after the null that ends the last statement's answers.
        PGresult *sync = PQgetResult(conn);
        const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
        PQclear(sync);
        if (!synced && out.ok())
            out.error = connectionError(conn);
    }
    // Qt's driver shares this connection, and libpq refuses PQexec in pipeline mode.
    PQexitPipelineMode(conn);
    return out;
}

#else

bool pipelined(const QSqlDatabase &) { return false; }

static Outcome runPipelined(const QSqlDatabase &, const std::vector<Statement> &statements)
{
    Outcome out;
    out.rows.resize(statements.size());
    out.error = QSqlError(QStringLiteral("pipeline: not in this build"), QString(), QSqlError::UnknownError);
    return out;
}

#endif

namespace {

// One at a time through Qt, each distinct statement prepared once.
Outcome runEach(const QSqlDatabase &db, const std::vector<Statement> &statements)
{
    Outcome out;
    out.rows.resize(statements.size());
    QHash<QString, std::shared_ptr<QSqlQuery>> prepared;
    for (size_t i = 0; i < statements.size(); ++i) {
        const Statement &s = statements[i];
        // A new text inserts a null pointer here, which marks it as not yet prepared.
        std::shared_ptr<QSqlQuery> &q = prepared[s.sql];
        if (!q) {
            q = std::make_shared<QSqlQuery>(db);
            if (!q->prepare(s.sql)) {
                out.error = q->lastError();
                return out;
            }
        }
        for (qsizetype v = 0; v < s.values.size(); ++v)
            q->bindValue(int(v), s.values[v]);
        if (!q->exec()) {
            out.error = q->lastError();
            return out;
        }
        while (q->next()) {
            QStringList columns;
            for (int c = 0; c < q->record().count(); ++c)
                columns << q->value(c).toString();
            out.rows[i] << columns;
        }
        // Releases the result but keeps the statement prepared for the next one of the same text.
        q->finish();
    }
    return out;
}

} // namespace

Outcome run(const QSqlDatabase &db, const std::vector<Statement> &statements)
{
    return pipelined(db) ? runPipelined(db, statements) : runEach(db, statements);
}

} // namespace statement_batch
