/*
 * Changes tests that are already recorded and reads their change log back. The writing methods
 * check their input before they begin the write, prepare their statements, then go test by test:
 * read the old value, skip what would not change, append the log line, update. A failure on the
 * way returns before the commit at the end, so a list of tests is meant to change as a whole or
 * not at all. The reading methods go through select and give nullopt when it yields no query.
 */
#include "archive/archive_store.h"

#include "archive/store_statements.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <map>
#include <memory>

// Changes to entries after they were recorded: removal (as hiding), corrections of C2 and of the specimen
// data, each written to the change log in the same transaction; and reading that log back.

bool ArchiveStore::removeTests(const QList<qint64> &testIds, const QString &reason, QString *error)
{
    // A reason of spaces alone counts as none. It is checked before beginWrite, so a refusal here
    // has no transaction to end.
    if (reason.trimmed().isEmpty())
        return fail(error, QStringLiteral("删除试验记录需要填写原因。"));
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = this->db();
    QSqlQuery state(db), hide(db), log(db), inUse(db);
    // prepareAll hands back the query that could not be prepared, or null when all are ready, so
    // the error can be taken from the right one.
    const QSqlQuery *unprepared = store::prepareAll({
        {&state, QStringLiteral("SELECT removed_at FROM tests WHERE id = ?")},
        {&hide, QStringLiteral("UPDATE tests SET removed_at = ? WHERE id = ?")},
        {&log, store::kAppendLog},
        {&inUse, QStringLiteral("SELECT DISTINCT e.number FROM evaluation_specimens es "
                                "JOIN evaluations e ON e.id = es.evaluation_id "
                                "WHERE es.test_id = ? AND e.removed_at IS NULL")},
    });
    if (unprepared)
        return abandon(error, *unprepared);
    // Under the write lock, so no evaluation of them can be saved between this check and the removal.
    QStringList numbers;
    // A full pass over all the tests before anything is changed, so the message can name every
    // evaluation in the way. Evaluations that are themselves removed do not count, and one that
    // holds several of the tests is named once.
    for (qint64 id : testIds) {
        if (!store::run(inUse, {id}))
            return abandon(error, inUse);
        while (inUse.next())
            if (!numbers.contains(inUse.value(0).toString()))
                numbers << inUse.value(0).toString();
        inUse.finish();
    }
    if (!numbers.isEmpty()) {
        // Nothing has been written yet; this only ends the transaction and gives up its lock.
        rollback();
        numbers.sort();
        return fail(error, QStringLiteral("所选试验的试件属于已保存的评定 %1，不能删除。请先删除这些评定。")
                               .arg(numbers.join(QStringLiteral("、"))));
    }
    // One line serves all the tests, with only the test id changed. Its time is also what goes
    // into removed_at, so the entry and its log line carry the same moment.
    ChangeLogLine line = logLineNow(QStringLiteral("remove"), reason);
    for (qint64 id : testIds) {
        if (!store::run(state, {id}))
            return abandon(error, state);
        // An unknown id ends the whole call, including the removals already made for earlier ids
        // in the list.
        if (!state.next())
            return abandon(error, store::noSuchTest(id));
        // This also covers an id given twice: for {5, 5} the second round finds the removed_at
        // that the first one set and skips it.
        const bool hidden = !state.value(0).isNull();
        state.finish();
        if (hidden)
            continue; // removed already: one removal, one line
        // The line first: the archive takes no removal that is not logged.
        line.testId = id;
        if (!store::run(log, store::logLineValues(line)))
            return abandon(error, log);
        if (!store::run(hide, {line.when, id}))
            return abandon(error, hide);
    }
    return commit(error);
}

// The reported depth depends on C2, so every specimen of a corrected test gets its reported_ds
// worked out again in the same transaction. The old and new C2 are kept twice: as numbers in
// c2_corrections and as texts in the change log.
bool ArchiveStore::correctC2(const QList<qint64> &testIds, float c2, const QString &reason, QString *error)
{
    if (reason.trimmed().isEmpty())
        return fail(error, QStringLiteral("更正C2需要填写原因。"));
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = this->db();
    QSqlQuery oldC2(db), setC2(db), specimens(db), setReported(db), note(db), log(db);
    const QSqlQuery *unprepared = store::prepareAll({
        {&oldC2, QStringLiteral("SELECT c2 FROM tests WHERE id = ?")},
        {&setC2, QStringLiteral("UPDATE tests SET c2 = ? WHERE id = ?")},
        {&specimens, QStringLiteral("SELECT id, stored_ds FROM specimens WHERE test_id = ?")},
        {&setReported, QStringLiteral("UPDATE specimens SET reported_ds = ? WHERE id = ?")},
        {&note, QStringLiteral("INSERT INTO c2_corrections (test_id, old_c2, new_c2, corrected_by, corrected_at) "
                                       "VALUES (?, ?, ?, ?, ?)")},
        {&log, store::kAppendLog},
    });
    if (unprepared)
        return abandon(error, *unprepared);
    ChangeLogLine line = logLineNow(QStringLiteral("correct"), reason);
    line.field = QStringLiteral("c2");
    const QString who = line.user + QLatin1Char('@') + line.host;
    for (qint64 testId : testIds) {
        if (!store::run(oldC2, {testId}))
            return abandon(error, oldC2);
        if (!oldC2.next())
            return abandon(error, store::noSuchTest(testId));
        const double before = oldC2.value(0).toDouble();
        oldC2.finish();
        // Compared as floats because the column is read as a double: a stored 0.1 equals a given
        // 0.1f here, though 0.1f widened to double is 0.10000000149011612. A test already at this
        // C2 gets no note and no line, and neither does the second mention of a test in the list.
        if (float(before) == c2)
            continue;
        // The note and the line first: the archive takes no new C2 without them.
        if (!store::run(note, {testId, before, double(c2), who, line.when}))
            return abandon(error, note);
        line.testId = testId;
        line.oldValue = numberText(before);
        line.newValue = numberText(double(c2));
        if (!store::run(log, store::logLineValues(line)))
            return abandon(error, log);
        if (!store::run(setC2, {double(c2), testId}))
            return abandon(error, setC2);
        if (!store::run(specimens, {testId}))
            return abandon(error, specimens);
        // The rows are collected first so that the SELECT is finished before the same table is
        // updated.
        std::vector<std::pair<qint64, double>> stored;
        while (specimens.next())
            stored.emplace_back(specimens.value(0).toLongLong(), specimens.value(1).toDouble());
        specimens.finish();
        for (const auto &[specimenId, ds] : stored) {
            // Computed from stored_ds, which is never changed here, and not from the previous
            // reported value, so repeated corrections do not build on each other. No result is
            // written as NULL.
            const std::optional<double> reported = reportedDs(float(ds), c2);
            if (!store::run(setReported, {reported ? QVariant(*reported) : QVariant(QMetaType::fromType<double>()), specimenId}))
                return abandon(error, setReported);
        }
    }
    return commit(error);
}

// Oldest correction first. An empty list means no corrections, and an id that does not exist gives
// the same; nullopt is kept for a query that failed.
std::optional<std::vector<C2Correction>> ArchiveStore::c2History(qint64 testId, QString *error)
{
    std::optional<QSqlQuery> q = select(QStringLiteral("SELECT old_c2, new_c2, corrected_by, corrected_at "
                                                           "FROM c2_corrections WHERE test_id = ? ORDER BY id"), {testId}, error);
    if (!q)
        return std::nullopt;
    std::vector<C2Correction> out;
    while (q->next())
        out.push_back({q->value(0).toDouble(), q->value(1).toDouble(), q->value(2).toString(), q->value(3).toString()});
    return out;
}

// The lines of one test in the order they were appended. As in c2History, an unknown id gives an
// empty list and not an error.
std::optional<std::vector<ChangeLogLine>> ArchiveStore::history(qint64 testId, QString *error)
{
    std::optional<QSqlQuery> q =
        select(QStringLiteral("SELECT id, test_id, changed_at, host, os_user, action, field, old_value, new_value, "
                                  "reason FROM change_log WHERE test_id = ? ORDER BY id"), {testId}, error);
    if (!q)
        return std::nullopt;
    std::vector<ChangeLogLine> out;
    while (q->next()) {
        ChangeLogLine line;
        // The positions follow the column order of the SELECT above, so a column added there in
        // the middle shifts the ones below. A NULL text column reads as an empty string.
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

// An unknown id is an error here, unlike in the two histories. A removed test is still answered,
// since the query does not look at removed_at.
std::optional<SpecimenData> ArchiveStore::specimenData(qint64 testId, QString *error)
{
    std::optional<QSqlQuery> q =
        select(QStringLiteral("SELECT ") + store::specimenDataColumns() + QStringLiteral(" FROM tests WHERE id = ?"), {testId}, error);
    if (!q)
        return std::nullopt;
    if (!q->next()) {
        fail(error, store::noSuchTest(testId));
        return std::nullopt;
    }
    return store::specimenDataFrom(*q, 0);
}

// Passes every specimen field, so a field left empty in data is compared and written like the
// others. To change only some fields, use the overload that takes a list.
bool ArchiveStore::setSpecimenData(qint64 testId, const SpecimenData &data, QString *error, const QString &reason)
{
    return setSpecimenData({testId}, data, QList<SpecimenField>(std::begin(kSpecimenFields), std::end(kSpecimenFields)),
                           error, reason);
}

bool ArchiveStore::setSpecimenData(const QList<qint64> &testIds, const SpecimenData &data,
                                   const QList<SpecimenField> &fields, QString *error, const QString &reason)
{
    // The whole of data is checked, including fields that are not in the list to be written.
    const QString problem = specimenDataProblem(data);
    if (!problem.isEmpty())
        return fail(error, problem);
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = this->db();
    QSqlQuery current(db), log(db);
    const QSqlQuery *unprepared = store::prepareAll({
        {&current, QStringLiteral("SELECT ") + store::specimenDataColumns() + QStringLiteral(" FROM tests WHERE id = ?")},
        {&log, store::kAppendLog},
    });
    if (unprepared)
        return abandon(error, *unprepared);
    // One statement per field; the column names come from the fixed list, never from input.
    std::map<SpecimenField, std::unique_ptr<QSqlQuery>> updates;
    for (SpecimenField f : fields) {
        // A field listed twice is prepared once. The map also serves below as the set of chosen
        // fields.
        if (updates.count(f))
            continue;
        auto update = std::make_unique<QSqlQuery>(db);
        if (!update->prepare(QStringLiteral("UPDATE tests SET %1 = ? WHERE id = ?").arg(specimenFieldName(f))))
            return abandon(error, *update);
        updates.emplace(f, std::move(update));
    }
    ChangeLogLine line = logLineNow(QStringLiteral("correct"), reason);
    for (qint64 testId : testIds) {
        if (!store::run(current, {testId}))
            return abandon(error, current);
        if (!current.next())
            return abandon(error, store::noSuchTest(testId));
        const SpecimenData before = store::specimenDataFrom(current, 0);
        current.finish();
        // Goes through the fixed list and not through fields, so the log lines of a test come in
        // the same order however the caller ordered its list.
        for (SpecimenField f : kSpecimenFields) {
            if (!updates.count(f))
                continue;
            // Old and new are compared as the texts the log would show. A line therefore never has
            // the same text on both sides, and a difference that the texts do not show is not
            // written.
            const QString oldText = store::specimenFieldLogText(before, f), newText = store::specimenFieldLogText(data, f);
            if (oldText == newText)
                continue;
            line.testId = testId;
            line.field = specimenFieldName(f);
            line.oldValue = oldText;
            line.newValue = newText;
            // The line goes in before the update, as in removeTests and correctC2.
            if (!store::run(log, store::logLineValues(line)))
                return abandon(error, log);
            QSqlQuery &update = *updates.at(f);
            if (!store::run(update, {store::specimenFieldValue(data, f), testId}))
                return abandon(error, update);
        }
    }
    // Reached also when no field differed; the transaction then ends without a log line or an
    // update.
    return commit(error);
}
