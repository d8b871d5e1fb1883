#include "archive/archive_store.h"

#include "archive/archive_sql.h"
#include "archive/statement_batch.h"
#include "archive/store_statements.h"
#include "core/file_errors.h"
#include "files/data_file.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QLocale>
#include <iterator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <functional>
#include <memory>
#include <QSet>

// The entries of the archive: adding test data files and their specimen results, and reading them back for
// the archive window, an evaluation or a curve.

namespace {

const QString kRowColumns = QStringLiteral(
    "s.id, t.id, t.test_date, t.project, t.test_number, t.specimen_number, t.specimen_size, s.channel, "
    "t.temperature, t.working_minutes, t.c2, s.d1, s.d2, s.stored_ds, s.reported_ds, s.final_depth, t.path, "
    "t.recorded_at, t.host, t.os_user, t.immersed, t.superseded_by, t.removed_at, t.sha256, ")
    + store::specimenDataColumns(QStringLiteral("t."))
    + QStringLiteral(", t.validity, t.validity_reasons, t.calibration FROM specimens s JOIN tests t ON t.id = s.test_id");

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
                              when.toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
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
    r.immersed = store::immersedFrom(q.value(20));
    r.superseded = !q.value(21).isNull();
    r.sha256 = q.value(23).toString().toLatin1();
    r.specimenData = store::specimenDataFrom(q, 24);
    constexpr int kValidity = 24 + int(std::size(kSpecimenFields)); // after the specimen data
    r.validity = q.value(kValidity).toString();
    r.validityReasons = q.value(kValidity + 1).toString();
    r.calibration = q.value(kValidity + 2).toString();
    return r;
}

} // namespace

namespace {

using statement_batch::Statement;

// Statements of many rows of width values each: "head VALUES (…), (…) tail", each within the values one
// statement may bind. row(i) appends the i-th row's values.
void multiRow(std::vector<Statement> &out, const QString &head, int rows, int width, const std::function<void(int, QVariantList &)> &row,
              const QString &tail = QString())
{
    const int perStatement = std::max(1, statement_batch::kMaxValues / width);
    for (int first = 0; first < rows; first += perStatement) {
        const int n = std::min(perStatement, rows - first);
        Statement s{head + QStringLiteral(" VALUES ") + statement_batch::placeholderRows(n, width) + tail, {}};
        s.values.reserve(qsizetype(n) * width);
        for (int i = first; i < first + n; ++i)
            row(i, s.values);
        out.push_back(std::move(s));
    }
}

// The entries' own rows, in order; an entry of bytes the archive already holds (or met earlier in the same
// statement) returns no row and keeps the C2 it was recorded with.
std::vector<Statement> entryRows(const std::vector<TestEntry> &entries)
{
    const QString head = QStringLiteral("INSERT INTO tests (path, sha256, recorded_at, test_date, project, test_number, specimen_number, "
                                        "specimen_size, temperature, working_minutes, c2, origin, host, os_user, immersed, ")
                         + store::specimenDataColumns() + QStringLiteral(", validity, validity_reasons, calibration)");
    const int width = 18 + int(std::size(kSpecimenFields));
    std::vector<Statement> out;
    multiRow(out, head, int(entries.size()), width, [&](int i, QVariantList &v) {
        const TestEntry &e = entries[size_t(i)];
        v << e.path << QString::fromLatin1(e.sha256) << e.recordedAt << e.testDate << e.project << e.testNumber << e.specimenNumber
          << e.specimenSize << e.temperature << e.workingMinutes << e.c2 << originName(e.origin) << store::notNull(e.host)
          << store::notNull(e.osUser) << store::immersedValue(e.immersed);
        for (SpecimenField f : kSpecimenFields)
            v << store::specimenFieldValue(e.specimenData, f);
        v << store::notNull(e.validity) << store::notNull(e.validityReasons)
          << (e.calibration.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(e.calibration));
    }, QStringLiteral(" ON CONFLICT (sha256) DO NOTHING RETURNING id, sha256"));
    return out;
}

// The files among the entries that the archive holds more than one entry of on some PC: only their entries
// can supersede or be superseded. Rows of (path, host).
std::vector<Statement> versionedFiles(const std::vector<TestEntry> &entries)
{
    std::vector<Statement> out;
    for (size_t first = 0; first < entries.size(); first += size_t(statement_batch::kMaxValues)) {
        const size_t n = std::min(entries.size() - first, size_t(statement_batch::kMaxValues));
        Statement s;
        for (size_t i = first; i < first + n; ++i)
            s.values << entries[i].path;
        s.sql = QStringLiteral("SELECT path, host FROM tests WHERE path IN (%1) GROUP BY path, host HAVING count(*) > 1")
                    .arg(statement_batch::placeholderRows(1, int(n)).mid(1).chopped(1));
        out.push_back(std::move(s));
    }
    return out;
}

// What follows the new entries' rows once their ids are known, in order: each one's first log line (how it
// came, by whom and when), the marks between versions of one file and the specimen results, which return
// their ids (with the entry and the channel) for the curves.
std::vector<Statement> entryFollowers(const std::vector<std::pair<const TestEntry *, qint64>> &added,
                                      const QSet<std::pair<QString, QString>> &versioned)
{
    std::vector<Statement> out;
    multiRow(out, QStringLiteral("INSERT INTO change_log (test_id, changed_at, host, os_user, action, field, old_value, new_value, reason)"),
             int(added.size()), 9, [&](int i, QVariantList &v) {
                 const auto &[e, testId] = added[size_t(i)];
                 ChangeLogLine recorded;
                 recorded.testId = testId;
                 recorded.when = e->recordedAt;
                 recorded.host = e->host;
                 recorded.user = e->osUser;
                 recorded.action = QStringLiteral("record");
                 recorded.field = QStringLiteral("origin");
                 recorded.newValue = originName(e->origin);
                 v << store::logLineValues(recorded);
             });
    // An entry is never removed by another file's arrival. The same path on the same PC with other bytes is
    // the file overwritten: the older entry stays, marked as superseded by the newer one (by the time each
    // was recorded, so entries sent late from a queue land in their place). Other PCs' files of the same
    // path are other tests. Entry by entry, in the order they came.
    for (const auto &[e, testId] : added) {
        if (!versioned.contains({e->path, e->host}))
            continue;
        out.push_back({QStringLiteral("UPDATE tests SET superseded_by = ? WHERE path = ? AND host = ? AND id <> ? "
                                      "AND superseded_by IS NULL AND recorded_at <= ?"),
                       {testId, e->path, e->host, testId, e->recordedAt}});
        // Only when a newer version exists: an UPDATE that sets NULL again still writes the row anew.
        out.push_back({QStringLiteral("UPDATE tests SET superseded_by = (SELECT max(id) FROM tests WHERE path = ? AND "
                                      "host = ? AND id <> ? AND superseded_by IS NULL AND recorded_at > ?) WHERE id = ? "
                                      "AND EXISTS (SELECT 1 FROM tests WHERE path = ? AND host = ? AND id <> ? "
                                      "AND superseded_by IS NULL AND recorded_at > ?)"),
                       {e->path, e->host, testId, e->recordedAt, testId, e->path, e->host, testId, e->recordedAt}});
    }
    std::vector<std::pair<const SpecimenResult *, qint64>> results;
    for (const auto &[e, testId] : added)
        for (const SpecimenResult &r : e->specimens)
            results.push_back({&r, testId});
    multiRow(out, QStringLiteral("INSERT INTO specimens (test_id, channel, d1, d2, stored_ds, reported_ds, final_depth)"),
             int(results.size()), 7, [&](int i, QVariantList &v) {
                 const auto &[r, testId] = results[size_t(i)];
                 v << testId << r->channel << r->d1 << r->d2 << r->storedDs
                   << (r->reportedDs ? QVariant(*r->reportedDs) : QVariant(QMetaType::fromType<double>())) << r->finalDepth;
             }, QStringLiteral(" RETURNING id, test_id, channel"));
    return out;
}

// The curves of the new specimen results, found by the entry and the channel that the results returned.
std::vector<Statement> curveRows(const std::vector<std::pair<const TestEntry *, qint64>> &added, const QList<QStringList> &results)
{
    QHash<std::pair<qint64, int>, qint64> resultIds; // by entry and channel
    for (const QStringList &row : results)
        resultIds.insert({row.value(1).toLongLong(), row.value(2).toInt()}, row.value(0).toLongLong());
    std::vector<std::pair<qint64, const RutCurve *>> curves;
    for (const auto &[e, testId] : added)
        for (const SpecimenResult &r : e->specimens) {
            const auto id = resultIds.constFind({testId, r.channel});
            if (!r.curve.empty() && id != resultIds.constEnd())
                curves.push_back({id.value(), &r.curve});
        }
    std::vector<Statement> out;
    multiRow(out, QStringLiteral("INSERT INTO specimen_curves (specimen_id, curve)"), int(curves.size()), 2, [&](int i, QVariantList &v) {
        v << curves[size_t(i)].first << curveBytes(*curves[size_t(i)].second);
    });
    return out;
}

} // namespace

bool ArchiveStore::writesPipelined() const { return m_open && statement_batch::pipelined(db()); }

bool ArchiveStore::addEntries(const std::vector<TestEntry> &entries, int *added, QString *error, const QString &unsentTo)
{
    if (added)
        *added = 0;
    for (const TestEntry &e : entries) {
        const QString dataProblem = specimenDataProblem(e.specimenData);
        if (!dataProblem.isEmpty())
            return fail(error, dataProblem);
    }
    if (entries.empty())
        return true;
    if (!writable(error))
        return false;
    const QSqlDatabase db = this->db();
    auto abandonWith = [&](const statement_batch::Outcome &o) {
        rollback();
        return failSql(error, o.error);
    };
    // Three batches of a few statements whatever the number of entries, so a server costs three round trips
    // however many files: the transaction with its locks, the entries' rows and the files with versions; what
    // follows the new rows; their results' curves and the end. A writer that must wait for a lock waits at
    // the server with its first batch already there, so the lock passes on without a round trip between.
    std::vector<Statement> first;
    for (const QString &begin : archive_sql::beginEntryWrite(m_engine))
        first.push_back({begin, {}});
    if (const QString lock = archive_sql::entryHostLock(m_engine); !lock.isEmpty()) {
        QStringList hosts;
        for (const TestEntry &e : entries)
            hosts << e.host;
        hosts.sort();
        hosts.removeDuplicates();
        for (const QString &host : hosts)
            first.push_back({lock, {store::notNull(host)}});
    }
    const size_t beginStatements = first.size();
    for (Statement &s : entryRows(entries))
        first.push_back(std::move(s));
    const size_t rowStatements = first.size();
    for (Statement &s : versionedFiles(entries))
        first.push_back(std::move(s));
    const statement_batch::Outcome made = statement_batch::run(db, first);
    if (!made.ok())
        return abandonWith(made);
    QHash<QString, qint64> newIds; // by the file's hash
    QSet<std::pair<QString, QString>> versioned;
    for (size_t i = beginStatements; i < made.rows.size(); ++i)
        for (const QStringList &row : made.rows[i]) {
            if (i < rowStatements)
                newIds.insert(row.value(1), row.value(0).toLongLong());
            else
                versioned.insert({row.value(0), row.value(1)});
        }
    std::vector<std::pair<const TestEntry *, qint64>> fresh;
    for (const TestEntry &e : entries) {
        // The first of several entries of the same bytes is the new one; the others count as known.
        const auto id = newIds.find(QString::fromLatin1(e.sha256));
        if (id == newIds.end())
            continue;
        fresh.push_back({&e, id.value()});
        newIds.erase(id);
    }
    std::vector<Statement> rest = entryFollowers(fresh, versioned);
    // Marked whether new or known: a file first recorded here while the server was there is unsent too.
    if (!unsentTo.isEmpty()) {
        const QString queue = archive_sql::archiveIdentity(unsentTo);
        for (const TestEntry &e : entries)
            rest.push_back({QStringLiteral("INSERT INTO unsent (test_id, server) SELECT id, ? FROM tests "
                                           "WHERE sha256 = ? ON CONFLICT (test_id) DO NOTHING"),
                            {queue, QString::fromLatin1(e.sha256)}});
    }
    const statement_batch::Outcome followed = statement_batch::run(db, rest);
    if (!followed.ok())
        return abandonWith(followed);
    QList<QStringList> results; // the specimen results' rows: id, entry, channel
    for (size_t i = 0; i < rest.size(); ++i)
        if (rest[i].sql.startsWith(QLatin1String("INSERT INTO specimens ")))
            results << followed.rows[i];
    std::vector<Statement> last = curveRows(fresh, results);
    last.push_back({QStringLiteral("COMMIT"), {}});
    const statement_batch::Outcome ended = statement_batch::run(db, last);
    if (!ended.ok())
        return abandonWith(ended);
    if (added)
        *added = int(fresh.size());
    return true;
}

bool ArchiveStore::recordTest(const QString &path, const QByteArray &bytes, const LoadedTest &test, float c2,
                              EntryOrigin origin, QString *error, bool *added, std::optional<bool> immersed)
{
    int count = 0;
    // Limits nobody can use leave the test unjudged, and the entry says so; an archive that fails is a failure.
    const std::optional<validity::Thresholds> limits = validityThresholds(error);
    if (!limits && m_lastFault != archive_sql::Fault::None)
        return false;
    // The register's state at the test's date; the table it converted with is not known here.
    const std::optional<std::vector<calibration::Record>> records = calibrations(error);
    if (!records)
        return false;
    TestEntry entry = testEntryFromFile(path, bytes, test, c2, origin, immersed, limits);
    entry.calibration = calibrationOfEntry(entry, *records, {});
    const bool ok = addEntries({entry}, &count, error);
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
    const files::BoundedRead read = files::readBounded(path, kMaxDataFileBytes);
    if (read.status != files::ReadStatus::Ok)
        return fail(error, QStringLiteral("无法读取试验文件：%1").arg(QDir::toNativeSeparators(path)));
    const QByteArray &bytes = read.bytes;
    const std::optional<LoadedTest> test = parseDataFile(bytes, error);
    if (!test)
        return false;
    return recordTest(path, bytes, *test, c2, origin, error, added, immersed);
}

std::optional<QSet<QByteArray>> ArchiveStore::knownHashes(QString *error)
{
    if (!ready(error))
        return std::nullopt;
    QSqlQuery q(db());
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
                                   "superseded_by, sha256, ") + store::specimenDataColumns()
                   + QStringLiteral(", validity, validity_reasons, calibration FROM tests WHERE removed_at IS NULL ORDER BY id"))) {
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
        r.immersed = store::immersedFrom(tests.value(13));
        r.superseded = !tests.value(14).isNull();
        r.c2Correction = notes.value(r.testId);
        r.sha256 = tests.value(15).toString().toLatin1();
        r.specimenData = store::specimenDataFrom(tests, 16);
        constexpr int kValidity = 16 + int(std::size(kSpecimenFields)); // after the specimen data
        r.validity = tests.value(kValidity).toString();
        r.validityReasons = tests.value(kValidity + 1).toString();
        r.calibration = tests.value(kValidity + 2).toString();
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
        if (!archive_sql::configure(db, path, busyTimeoutMs, true, store::sessionPassword(path), &why))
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
    if (!ready(error))
        return std::nullopt;
    // Entries (texts) and specimen results (numbers) are read apart, at the same time on two connections,
    // and joined here: each entry's texts are read once for all its channels, which matters at 100 000
    // rows. The two reads are not one snapshot; a write between them shows at the next read.
    // A server sends both while it works on them, so the entries are read after the specimens on this
    // connection: a connection of libpq's on a pool thread would leave its TLS library's per-thread state
    // behind when the program ends.
    const bool apart = m_engine == archive_sql::Engine::Sqlite;
    QFuture<EntriesRead> entriesRead = apart ? QtConcurrent::run(archivePool(), readEntriesApart, m_path, m_busyTimeoutMs)
                                             : QFuture<EntriesRead>();

    QSqlQuery q(db());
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
    EntriesRead entries = apart ? entriesRead.result() : readEntries(db());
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
    if (!ready(error))
        return std::nullopt;
    QSqlQuery q(db());
    if (!q.prepare(QStringLiteral("SELECT ") + kRowColumns + QStringLiteral(" WHERE s.id = ?"))) {
        failQuery(error, q);
        return std::nullopt;
    }
    std::vector<SpecimenRow> rows;
    for (qint64 id : ids) {
        if (!store::run(q, {id})) {
            failQuery(error, q);
            return std::nullopt;
        }
        if (!q.next()) {
            fail(error, store::noSuchSpecimen(id));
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

int ArchiveStore::entryCount(QString *error)
{
    if (!ready(error))
        return -1;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT count(*) FROM tests WHERE removed_at IS NULL")) || !q.next()) {
        failQuery(error, q);
        return -1;
    }
    return q.value(0).toInt();
}

std::optional<RutCurve> ArchiveStore::curveOf(qint64 specimenId, QString *error)
{
    if (error)
        error->clear();
    std::optional<QSqlQuery> q =
        select(QStringLiteral("SELECT curve FROM specimen_curves WHERE specimen_id = ?"), {specimenId}, error);
    if (!q || !q->next())
        return std::nullopt;
    QString why;
    std::optional<RutCurve> curve = curveFromBytes(q->value(0).toByteArray(), &why);
    if (!curve)
        fail(error, why);
    return curve;
}

std::optional<RutCurve> ArchiveStore::curveFromFile(qint64 specimenId, QString *error)
{
    if (error)
        error->clear();
    std::optional<QSqlQuery> q = select(QStringLiteral("SELECT t.path, t.sha256, s.channel FROM specimens s "
                                                           "JOIN tests t ON t.id = s.test_id WHERE s.id = ?"), {specimenId}, error);
    if (!q)
        return std::nullopt;
    if (!q->next()) {
        fail(error, store::noSuchSpecimen(specimenId));
        return std::nullopt;
    }
    const QString path = q->value(0).toString();
    const QByteArray hash = q->value(1).toString().toLatin1();
    const int channel = q->value(2).toInt();
    q->finish();
    const files::BoundedRead read = files::readBounded(path, kMaxDataFileBytes);
    if (read.status != files::ReadStatus::Ok || sha256Hex(read.bytes) != hash)
        return std::nullopt;
    const std::optional<LoadedTest> test = parseDataFile(read.bytes, nullptr);
    if (!test)
        return std::nullopt;
    return curveOfTest(*test, channel);
}

std::optional<qint64> ArchiveStore::testOfSpecimen(qint64 specimenId, QString *error)
{
    std::optional<QSqlQuery> q = select(QStringLiteral("SELECT test_id FROM specimens WHERE id = ?"), {specimenId}, error);
    if (!q)
        return std::nullopt;
    if (!q->next()) {
        fail(error, store::noSuchSpecimen(specimenId));
        return std::nullopt;
    }
    return q->value(0).toLongLong();
}
