/*
 * Keeps evaluations of specimen results in a SQL database, through ArchiveStore methods and
 * file-local helpers that turn verdicts, optional numbers and header texts into column values and
 * back. A save recomputes the result from the given rows, compares those rows with the archive,
 * and writes the evaluation, its specimens, its number and the log lines between beginWrite and
 * commit. Removal and the review steps follow the same pattern: read the state, refuse or go on,
 * log, then update. Once beginWrite has succeeded, the three writing methods leave through
 * abandon, rollback or commit. Reading joins two queries by evaluation id.
 */
#include "archive/archive_store.h"

#include "archive/store_statements.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>

// Saved evaluations: written with everything their report printed and noted in the change log of each
// entry, read back for a reprint, and removed (hidden) with a reason.

namespace {

// How a verdict is stored: a fixed English word, read back to the same verdict.
const std::pair<evaluation::Verdict, const char *> kVerdictWords[] = {
    {evaluation::Verdict::TooFew, "too_few"},
    {evaluation::Verdict::Result, "result"},
    {evaluation::Verdict::AboveLimit, "above_limit"},
    {evaluation::Verdict::VariationTooHigh, "variation_too_high"},
};

// Looks the verdict up in kVerdictWords and gives a null string for one that is not in the table,
// so a new verdict needs its row there before it can be stored and read back.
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
    // A word the table does not know reads back as TooFew, a verdict saveEvaluation refuses to
    // store, so it cannot pass for a real result.
    return evaluation::Verdict::TooFew;
}

// An absent number becomes a NULL typed as double, so it is bound as a missing value and not as 0.
// numberFrom is the way back.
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

// Stores the header texts as a compact JSON array by position, without keys: texts "A", "" and "B"
// become ["A","","B"]. Reordering the texts in ReportHeader would therefore change the meaning of
// headers already saved.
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
    // Bounded by both sizes: a shorter array leaves the remaining texts at their defaults, and
    // extra elements are ignored. Text that is not a JSON array parses to an empty one and gives a
    // default header.
    for (int i = 0; i < ReportHeader::kCount && i < texts.size(); ++i)
        header.texts[size_t(i)] = texts[i].toString();
    return header;
}

// A text column that may be NULL: none for an empty text.
QVariant optionalText(const QString &text)
{
    // This is how the empty role that sessionRole gives on an engine other than Postgres ends up
    // as NULL in the role columns.
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// The columns of a step of the review (reviewed, approved, returned), in ReviewStep's order.
QString stepColumns(const QString &step)
{
    // arg() replaces each %1, so "reviewed" gives "reviewed_at, reviewed_host, reviewed_by,
    // reviewed_role". reviewEvaluation also turns this text into assignments by replacing its
    // commas, so the list must keep a comma between columns and none at the end.
    return QStringLiteral("%1_at, %1_host, %1_by, %1_role").arg(step);
}

// Reads four neighbouring columns beginning at index first, in the order stepColumns lists them;
// the two must change together.
ReviewStep stepFrom(const QSqlQuery &q, int first)
{
    return {q.value(first).toString(), q.value(first + 1).toString(), q.value(first + 2).toString(),
            q.value(first + 3).toString()};
}

// Appends the line to the log of each entry of the evaluation (tests: the query of its entries, log: the
// append): the statement that failed, or nullptr.
QSqlQuery *logOnEntries(QSqlQuery &tests, QSqlQuery &log, qint64 evaluationId, ChangeLogLine line)
{
    // The pointer returned is to one of the caller's own queries, so the caller can take the error
    // from the statement that failed, as long as that query is still alive.
    if (!store::run(tests, {evaluationId}))
        return &tests;
    // The ids are read out in full and the select is finished before the first append, so no
    // result set is left open while the log is written.
    QList<qint64> testIds;
    while (tests.next())
        testIds << tests.value(0).toLongLong();
    tests.finish();
    for (qint64 testId : testIds) {
        // line is a copy owned by this function; only its testId differs from one appended line to
        // the next.
        line.testId = testId;
        if (!store::run(log, store::logLineValues(line)))
            return &log;
    }
    return nullptr;
}

// The number of the evaluation with this id, saved in year: PJ-2026-0001.
QString evaluationNumber(int year, qint64 id)
{
    // Four digits is a minimum width, not a limit: id 7 gives PJ-2026-0007 and id 12345 gives
    // PJ-2026-12345. The running part is the row id, so it does not start again with a new year.
    return QStringLiteral("PJ-%1-%2").arg(year).arg(QString::number(id).rightJustified(4, QLatin1Char('0')));
}

} // namespace

// Checks the input without touching the database, then opens the write and compares the rows with
// the archive, checks the evaluation to be superseded, and inserts. The returned SavedEvaluation
// is filled along the way, so the caller gets what was written without reading it back. On failure
// the result is nullopt.
std::optional<SavedEvaluation> ArchiveStore::saveEvaluation(const std::vector<SpecimenRow> &specimens,
                                                            const ReportHeader &header, const QString &reportDate,
                                                            std::optional<double> requirement, QString *error,
                                                            std::optional<qint64> supersedes, const QString &supersedeReason)
{
    if (supersedes && supersedeReason.trimmed().isEmpty()) {
        fail(error, QStringLiteral("取代已批准的评定需要填写原因。"));
        return std::nullopt;
    }
    const std::vector<evaluation::Specimen> inputs = evaluation::specimensOf(specimens);
    const evaluation::Check check = evaluation::check(inputs);
    if (check.refused()) {
        fail(error, check.refusalText([&specimens](int i) { return QStringLiteral("编号 %1").arg(specimens[size_t(i)].id); }));
        return std::nullopt;
    }
    SavedEvaluation saved;
    saved.result = evaluation::evaluate(inputs);
    // Too few usable specimens is refused here, before the write is opened, so no such evaluation
    // gets a row or uses up an id.
    if (saved.result.verdict == evaluation::Verdict::TooFew) {
        fail(error, evaluation::tooFewMessage());
        return std::nullopt;
    }
    if (!beginWrite(error))
        return std::nullopt;
    QSqlDatabase db = this->db();
    QSqlQuery current(db), insert(db), number(db), member(db), log(db), previous(db), supersede(db);
    // Prepared once and up front, since current, member and log run once per specimen or entry,
    // and a statement that does not prepare stops the save before anything is inserted. Values are
    // bound by position, so each list passed to store::run must follow the order of the question
    // marks.
    const QSqlQuery *unprepared = store::prepareAll({
        {&current, QStringLiteral("SELECT t.removed_at, t.c2, s.d1, s.d2, s.stored_ds, s.reported_ds FROM specimens s "
                                       "JOIN tests t ON t.id = s.test_id WHERE s.id = ?")},
        {&insert, QStringLiteral(
            "INSERT INTO evaluations (saved_at, host, os_user, report_date, requirement, verdict, verdict_text, "
            "specimen_count, above_limit, not_computable, censored, mean, sd, cv, result, report_header, "
            "requirement_text, saved_role, supersedes, supersede_reason) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id")},
        {&number, QStringLiteral("UPDATE evaluations SET number = ? WHERE id = ?")},
        {&member, QStringLiteral(
            "INSERT INTO evaluation_specimens (evaluation_id, position, specimen_id, test_id, test_date, project, "
            "test_number, specimen_number, specimen_size, channel, temperature, working_minutes, c2, immersed, d1, d2, "
            "stored_ds, reported_ds, final_depth) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")},
        {&log, store::kAppendLog},
        {&previous, QStringLiteral("SELECT e.number, e.state, e.superseded_by, e.removed_at, es.test_id FROM evaluations e "
                                   "LEFT JOIN evaluation_specimens es ON es.evaluation_id = e.id WHERE e.id = ? ORDER BY es.test_id")},
        // A replacement of it already on its way through review.
        {&supersede, QStringLiteral("SELECT number FROM evaluations WHERE supersedes = ? AND state IN ('pending', 'reviewed') "
                                    "AND removed_at IS NULL")},
    });
    // Returns nullopt so that a failed statement can be reported and left in one line; the
    // messages that are not about a failed query call abandon directly.
    auto abandonSave = [&](const QSqlQuery &q) {
        abandon(error, q);
        return std::nullopt;
    };
    if (unprepared)
        return abandonSave(*unprepared);
    // What is saved must be what the archive holds now: another PC may have removed an entry or corrected its
    // C2 since the operator's rows were read.
    for (const SpecimenRow &r : specimens) {
        if (!store::run(current, {r.id}))
            return abandonSave(current);
        if (!current.next()) {
            abandon(error, store::noSuchSpecimen(r.id));
            return std::nullopt;
        }
        const bool removed = !current.value(0).isNull();
        // Compared exactly, with no tolerance: both sides are meant to be the same stored number,
        // so the smallest difference means a correction. reportedDs is compared as an optional, so
        // NULL against 0 counts as changed.
        const bool changed = current.value(1).toDouble() != r.c2 || current.value(2).toDouble() != r.d1
            || current.value(3).toDouble() != r.d2 || current.value(4).toDouble() != r.storedDs
            || numberFrom(current.value(5)) != r.reportedDs;
        current.finish();
        // Removal is tested first for the message, because evaluating again, as the other text
        // advises, would not help when the entry is gone.
        if (removed || changed) {
            abandon(error, removed ? QStringLiteral("编号为 %1 的试件结果所在的试验记录已删除，评定未保存。").arg(r.id)
                                : QStringLiteral("编号为 %1 的试件结果在评定之后已更改（如C2已更正），评定未保存。请重新评定。").arg(r.id));
            return std::nullopt;
        }
    }

    // The one it takes the place of: approved, and not yet superseded; its entries get the line.
    QList<qint64> previousTests;
    if (supersedes) {
        if (!store::run(previous, {*supersedes}))
            return abandonSave(previous);
        // The join gives one row per specimen with the evaluation's own columns repeated, and the
        // LEFT JOIN still gives one row if it has no specimens. The conditions below therefore
        // decide on the first row, and later rows only add test ids.
        while (previous.next()) {
            saved.supersedesNumber = previous.value(0).toString();
            const bool approved = previous.value(1).toString() == reviewStateWord(ReviewState::Approved);
            if (!previous.value(3).isNull() || !approved || !previous.value(2).isNull()) {
                const QString number = saved.supersedesNumber;
                // The number was copied out before this, as the query's values are gone once it is
                // finished.
                previous.finish();
                abandon(error, QStringLiteral("评定 %1 %2，不能被取代。只有尚未被取代的已批准评定可以被新的评定取代。")
                                   .arg(number, approved ? QStringLiteral("已被取代") : QStringLiteral("未批准")));
                return std::nullopt;
            }
            // Several specimens can come from one entry, which is to get a single line: test ids
            // 7, 7, 9 leave 7 and 9.
            if (!previous.value(4).isNull() && !previousTests.contains(previous.value(4).toLongLong()))
                previousTests << previous.value(4).toLongLong();
        }
        previous.finish();
        // The number is only filled inside the loop, so an empty one here means the query found no
        // evaluation with that id.
        if (saved.supersedesNumber.isEmpty()) {
            abandon(error, QStringLiteral("试验记录中没有这个评定（编号 %1）。").arg(*supersedes));
            return std::nullopt;
        }
        // Only one replacement may be under review at a time. One that was returned or removed
        // does not match the query and so does not block a new attempt.
        if (!store::run(supersede, {*supersedes}))
            return abandonSave(supersede);
        if (supersede.next()) {
            const QString pending = supersede.value(0).toString();
            supersede.finish();
            abandon(error, QStringLiteral("评定 %1 已有取代它的评定 %2 正在复核、批准中，不能再被取代。").arg(saved.supersedesNumber, pending));
            return std::nullopt;
        }
        supersede.finish();
        // Set only after the checks have passed. Further down, a non-zero supersedes is what makes
        // the row carry the link and the superseded entries get their log lines.
        saved.supersedes = *supersedes;
        saved.supersedeReason = supersedeReason.trimmed();
    }
    // sessionRole has already reported its error, so only the rollback is left to do; an empty
    // role is a valid answer and goes on.
    const std::optional<QString> role = sessionRole(error);
    if (!role) {
        rollback();
        return std::nullopt;
    }
    saved.role = *role;

    // Taken once, so the row, its log lines and the year in the number come from the same instant.
    // The time is stored in UTC but the year is local: at UTC+8, a save at 20:00 UTC on 31
    // December 2025 is numbered 2026.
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
    // Bound by position to the twenty columns of the INSERT, so a new column needs its place in
    // both lists. A supersedes of 0 means none and is written as NULL, which evaluations() reads
    // back as 0.
    const QVariantList values = {saved.savedAt, store::notNull(saved.host), store::notNull(saved.user), store::notNull(reportDate),
                                 optionalNumber(saved.requirement), verdictWord(e.verdict), evaluation::verdictText(e),
                                 e.count, e.aboveLimit, e.notComputable, e.censored ? 1 : 0, optionalNumber(e.mean),
                                 optionalNumber(e.sd), optionalNumber(e.cvPercent),
                                 e.result ? QVariant(qint64(*e.result)) : QVariant(QMetaType::fromType<qint64>()),
                                 headerJson(header), store::notNull(saved.requirementText), optionalText(saved.role),
                                 saved.supersedes ? QVariant(saved.supersedes) : QVariant(QMetaType::fromType<qint64>()),
                                 optionalText(saved.supersedeReason)};
    // The INSERT returns the new id as a row, so next() must succeed as well as the statement
    // itself.
    if (!store::run(insert, values) || !insert.next())
        return abandonSave(insert);
    saved.id = insert.value(0).toLongLong();
    insert.finish();
    // The number contains the id, which exists only after the INSERT; that is why it is written by
    // a separate UPDATE.
    saved.number = evaluationNumber(now.toLocalTime().date().year(), saved.id);

    // The specimens before the number: a numbered evaluation takes no more.
    QList<qint64> tests;
    for (size_t i = 0; i < specimens.size(); ++i) {
        const SpecimenRow &r = specimens[i];
        // The index is stored as the position, and evaluations() sorts by it, so a reprint lists
        // the specimens in the order they were passed in. The measured values are copied into the
        // row, so a later correction of the entry does not alter the saved evaluation.
        const QVariantList row = {saved.id, int(i), r.id, r.testId, store::notNull(r.testDate), store::notNull(r.project),
                                  store::notNull(r.testNumber), store::notNull(r.specimenNumber), store::notNull(r.specimenSize), r.channel,
                                  r.temperature, r.workingMinutes, r.c2, store::immersedValue(r.immersed), r.d1, r.d2,
                                  r.storedDs, optionalNumber(r.reportedDs), r.finalDepth};
        if (!store::run(member, row))
            return abandonSave(member);
        // What evaluations() reads back: the values the report prints, not where the entry came from.
        SpecimenRow kept = r;
        kept.path.clear();
        kept.recordedAt.clear();
        kept.host.clear();
        kept.osUser.clear();
        kept.c2Correction.clear();
        kept.superseded = false;
        saved.specimens.push_back(kept);
        // One log line per entry, however many of its specimens were evaluated.
        if (!tests.contains(r.testId))
            tests << r.testId;
    }
    if (!store::run(number, {saved.number, saved.id}))
        return abandonSave(number);
    ChangeLogLine line;
    line.when = saved.savedAt;
    line.host = saved.host;
    line.user = saved.user;
    line.action = QStringLiteral("evaluate");
    line.field = QStringLiteral("evaluation");
    line.newValue = saved.number;
    for (qint64 testId : tests) {
        line.testId = testId;
        if (!store::run(log, store::logLineValues(line)))
            return abandonSave(log);
    }
    if (saved.supersedes) {
        // The line is reused, so newValue still holds the new number. If PJ-2026-0007 is to
        // replace PJ-2026-0003, the entries of the old one get old value PJ-2026-0003 and new
        // value PJ-2026-0007.
        line.action = QStringLiteral("supersede_evaluation");
        line.oldValue = saved.supersedesNumber;
        line.reason = saved.supersedeReason;
        for (qint64 testId : previousTests) {
            line.testId = testId;
            if (!store::run(log, store::logLineValues(line)))
                return abandonSave(log);
        }
        // It is out of force only once its replacement is approved (see reviewEvaluation): a replacement
        // returned or removed on the way leaves it in force.
    }
    if (!commit(error))
        return std::nullopt;
    return saved;
}

// Gives the evaluations that are not removed, in ascending id, each with its specimens. The first
// query builds the list and the second hands its rows out to it, which avoids one query per
// evaluation.
std::optional<std::vector<SavedEvaluation>> ArchiveStore::evaluations(QString *error)
{
    if (!ready(error))
        return std::nullopt;
    QSqlDatabase db = this->db();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The columns are read by position below: the three steps take four each, starting at 20, 24
    // and 28, so returned_reason is 32. A column inserted earlier shifts every index after it.
    if (!q.exec(QStringLiteral("SELECT id, number, saved_at, host, os_user, report_date, requirement, verdict, "
                               "specimen_count, above_limit, not_computable, censored, mean, sd, cv, result, report_header, "
                               "requirement_text, saved_role, state, %1, %2, %3, returned_reason, supersedes, "
                               "(SELECT o.number FROM evaluations o WHERE o.id = e.supersedes), supersede_reason, "
                               "(SELECT n.number FROM evaluations n WHERE n.id = e.superseded_by) "
                               "FROM evaluations e WHERE removed_at IS NULL ORDER BY id")
                   .arg(stepColumns(QStringLiteral("reviewed")), stepColumns(QStringLiteral("approved")),
                        stepColumns(QStringLiteral("returned"))))) {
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
        // Left unset on NULL, so a missing result stays distinct from a result of 0.
        if (!q.value(15).isNull())
            s.result.result = q.value(15).toLongLong();
        s.header = headerFromJson(q.value(16).toString());
        s.requirementText = q.value(17).toString();
        s.role = q.value(18).toString();
        // A state word that is not recognised counts as Pending, so such an evaluation is not
        // shown as reviewed or approved.
        s.state = reviewStateNamed(q.value(19).toString()).value_or(ReviewState::Pending);
        s.reviewed = stepFrom(q, 20);
        s.approved = stepFrom(q, 24);
        s.returned = stepFrom(q, 28);
        s.returnedReason = q.value(32).toString();
        s.supersedes = q.value(33).toLongLong();
        s.supersedesNumber = q.value(34).toString();
        s.supersedeReason = q.value(35).toString();
        s.supersededByNumber = q.value(36).toString();
        // Must come before the push_back: the current size is the position s is about to take, and
        // s.id is read before s is moved from.
        index.insert(s.id, out.size());
        out.push_back(std::move(s));
    }
    // next() returns false both at the end and on an error; without this test a read that broke
    // off would pass for a complete, shorter list.
    if (q.lastError().isValid()) {
        failQuery(error, q);
        return std::nullopt;
    }
    q.finish();
    // The validity of each test as judged when it was recorded, and its calibration then, which nothing
    // changes afterwards.
    if (!q.exec(QStringLiteral("SELECT es.evaluation_id, es.specimen_id, es.test_id, es.test_date, es.project, es.test_number, "
                               "es.specimen_number, es.specimen_size, es.channel, es.temperature, es.working_minutes, es.c2, "
                               "es.immersed, es.d1, es.d2, es.stored_ds, es.reported_ds, es.final_depth, t.validity, "
                               "t.validity_reasons, t.calibration FROM evaluation_specimens es LEFT JOIN tests t ON t.id = es.test_id "
                               "ORDER BY es.evaluation_id, es.position"))) {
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
        r.immersed = store::immersedFrom(q.value(12));
        r.d1 = q.value(13).toDouble();
        r.d2 = q.value(14).toDouble();
        r.storedDs = q.value(15).toDouble();
        r.reportedDs = numberFrom(q.value(16));
        r.finalDepth = q.value(17).toDouble();
        r.validity = q.value(18).toString();
        r.validityReasons = q.value(19).toString();
        r.calibration = q.value(20).toString();
        out[*at].specimens.push_back(std::move(r));
    }
    if (q.lastError().isValid()) {
        failQuery(error, q);
        return std::nullopt;
    }
    return out;
}

// Hides an evaluation by stamping removed_at and the reason; the row and its specimens stay.
// Removing one that is already hidden succeeds without writing, so a repeated call neither adds
// log lines nor replaces the first reason.
bool ArchiveStore::removeEvaluation(qint64 evaluationId, const QString &reason, QString *error)
{
    if (reason.trimmed().isEmpty())
        return fail(error, QStringLiteral("删除评定需要填写原因。"));
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = this->db();
    QSqlQuery state(db), tests(db), hide(db), log(db);
    const QSqlQuery *unprepared = store::prepareAll({
        {&state, QStringLiteral("SELECT number, removed_at, state FROM evaluations WHERE id = ?")},
        {&tests, QStringLiteral("SELECT DISTINCT test_id FROM evaluation_specimens WHERE evaluation_id = ? "
                                        "ORDER BY test_id")},
        {&hide, QStringLiteral("UPDATE evaluations SET removed_at = ?, removed_reason = ? WHERE id = ?")},
        {&log, store::kAppendLog},
    });
    if (unprepared)
        return abandon(error, *unprepared);
    if (!store::run(state, {evaluationId}))
        return abandon(error, state);
    if (!state.next())
        return abandon(error, QStringLiteral("试验记录中没有这个评定（编号 %1）。").arg(evaluationId));
    const QString number = state.value(0).toString();
    const bool hidden = !state.value(1).isNull();
    const bool approved = state.value(2).toString() == reviewStateWord(ReviewState::Approved);
    state.finish();
    // An approved evaluation can only be superseded. One that is approved but already hidden
    // passes this test and ends in the branch below.
    if (approved && !hidden)
        return abandon(error, QStringLiteral("评定 %1 已批准，不能删除；需要更正时，保存一个新的评定取代它。").arg(number));
    if (hidden) { // removed already: one removal, one line per entry
        rollback();
        return true;
    }
    ChangeLogLine line = logLineNow(QStringLiteral("remove_evaluation"));
    line.field = QStringLiteral("evaluation");
    line.oldValue = number;
    line.reason = reason.trimmed();
    // The lines first: the archive takes no removal that is not logged.
    if (const QSqlQuery *failed = logOnEntries(tests, log, evaluationId, line))
        return abandon(error, *failed);
    // Uses the time and trimmed reason of the log line, so the row and the change log agree
    // exactly.
    if (!store::run(hide, {line.when, line.reason, evaluationId}))
        return abandon(error, hide);
    return commit(error);
}



// The login name on a Postgres server, an empty string on another engine, and nullopt only when
// the query fails. It does not end an open write, which is left to the caller.
std::optional<QString> ArchiveStore::sessionRole(QString *error)
{
    if (m_engine != archive_sql::Engine::Postgres)
        return QString();
    QSqlQuery q(db());
    // session_user is the login that opened the connection; unlike current_user it does not change
    // with SET ROLE.
    if (!q.exec(QStringLiteral("SELECT session_user")) || !q.next()) {
        failQuery(error, q);
        return std::nullopt;
    }
    return q.value(0).toString();
}

// Tells whether the login is a member of one of the roles and whether it is a superuser. roles
// goes into the SQL text as it is, twice, so it must be a comma-separated list of quoted names
// fixed in the code, as reviewEvaluation passes it, and never typed text.
std::optional<ArchiveStore::LoginStanding> ArchiveStore::loginStanding(const QString &roles, QString *error)
{
    if (m_engine != archive_sql::Engine::Postgres)
        return LoginStanding{};
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_roles WHERE rolname IN (%1) AND pg_has_role(session_user, oid, 'MEMBER')), "
                               "EXISTS (SELECT 1 FROM pg_roles WHERE rolname IN (%1)), "
                               "(SELECT rolsuper FROM pg_roles WHERE rolname = session_user)")
                    .arg(roles))
        || !q.next()) {
        failQuery(error, q);
        return std::nullopt;
    }
    // With none of the named roles on the server the second column is false and the login counts
    // as a member, so a lab that has not set up roles can still review. Once one of them exists,
    // real membership is required.
    return LoginStanding{q.value(0).toBool() || !q.value(1).toBool(), q.value(2).toBool()};
}

// Searches the list from evaluations(), so a removed evaluation is not found, and each call reads
// the whole archive of evaluations. Spaces around the number are ignored.
std::optional<SavedEvaluation> ArchiveStore::evaluationNumbered(const QString &number, QString *error)
{
    const std::optional<std::vector<SavedEvaluation>> all = evaluations(error);
    if (!all)
        return std::nullopt;
    for (const SavedEvaluation &e : *all)
        if (e.number == number.trimmed())
            return e;
    fail(error, QStringLiteral("试验记录中没有编号为 %1 的评定（或已删除）。").arg(number.trimmed()));
    return std::nullopt;
}

// Moves an evaluation one step: reviewed, approved or returned. The operator is checked by
// reviewRefusal and, on Postgres, the login by role and by who made the earlier steps. Then come
// the log lines, the move and, for an approval, the mark on the superseded evaluation, all before
// one commit.
bool ArchiveStore::reviewEvaluation(qint64 evaluationId, ReviewAction action, const QString &reason, QString *error)
{
    if (action == ReviewAction::Return && reason.trimmed().isEmpty())
        return fail(error, QStringLiteral("退回评定需要填写原因。"));
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = this->db();
    const QString step = reviewStateWord(stateAfter(action)); // the prefix of the step's columns
    QSqlQuery state(db), tests(db), move(db), log(db), replaced(db);
    // The commas of stepColumns become assignments: a review runs SET state = ?, reviewed_at = ?,
    // reviewed_host = ?, reviewed_by = ?, reviewed_role = ?. The last column takes its "= ?" from
    // the template, and a return puts returned_reason in between, which adds one more value.
    const QSqlQuery *unprepared = store::prepareAll({
        {&state, QStringLiteral("SELECT number, os_user, state, reviewed_by, removed_at, supersedes, saved_role, reviewed_role "
                                "FROM evaluations WHERE id = ?")},
        {&replaced, QStringLiteral("UPDATE evaluations SET superseded_by = ? WHERE id = ? AND superseded_by IS NULL "
                                   "AND removed_at IS NULL AND state = 'approved'")},
        {&tests, QStringLiteral("SELECT DISTINCT test_id FROM evaluation_specimens WHERE evaluation_id = ? ORDER BY test_id")},
        // The column names are this function's own words, never an operator's.
        {&move, QStringLiteral("UPDATE evaluations SET state = ?, %1%2 = ? WHERE id = ?")
                    .arg(stepColumns(step).replace(QStringLiteral(","), QStringLiteral(" = ?,")),
                         action == ReviewAction::Return ? QStringLiteral(" = ?, returned_reason") : QString())},
        {&log, store::kAppendLog},
    });
    if (unprepared)
        return abandon(error, *unprepared);
    if (!store::run(state, {evaluationId}))
        return abandon(error, state);
    // A removed evaluation is answered like one that does not exist.
    if (!state.next() || !state.value(4).isNull())
        return abandon(error, QStringLiteral("试验记录中没有这个评定（编号 %1）。").arg(evaluationId));
    // Filled only as far as reviewRefusal needs here: number, the user who saved it, state and
    // reviewer. The other fields keep their defaults.
    SavedEvaluation e;
    e.number = state.value(0).toString();
    e.user = state.value(1).toString();
    e.state = reviewStateNamed(state.value(2).toString()).value_or(ReviewState::Pending);
    e.reviewed.user = state.value(3).toString();
    // NULL reads as 0, which below means that it replaces nothing.
    const qint64 supersedes = state.value(5).toLongLong();
    const QString savedRole = state.value(6).toString(), reviewedRole = state.value(7).toString();
    state.finish();
    ChangeLogLine line = logLineNow(QStringLiteral("%1_evaluation").arg(reviewActionWord(action)), reason);
    line.field = QStringLiteral("evaluation");
    line.oldValue = e.number;
    line.newValue = reviewStateWord(stateAfter(action));
    if (const QString refused = reviewRefusal(e, action, line.user); !refused.isEmpty())
        return abandon(error, refused);

    // On a server the login counts too: where the lab has made the roles, only their members make the step.
    const std::optional<QString> role = sessionRole(error);
    if (!role) {
        rollback();
        return false;
    }
    if (m_engine == archive_sql::Engine::Postgres) {
        // Either role may return an evaluation, while reviewing and approving each need their own.
        // The quotes belong to the SQL list and are taken out again for the message.
        const QString wanted = action == ReviewAction::Review    ? QStringLiteral("'rutlab_reviewer'")
                               : action == ReviewAction::Approve ? QStringLiteral("'rutlab_approver'")
                                                                 : QStringLiteral("'rutlab_reviewer', 'rutlab_approver'");
        const std::optional<LoginStanding> standing = loginStanding(wanted, error);
        if (!standing) {
            rollback();
            return false;
        }
        const bool superuser = standing->superuser;
        if (!standing->member)
            return abandon(error, QStringLiteral("登录名 %1 不属于可以%2评定的角色（%3），不能%2。")
                                      .arg(*role, reviewActionText(action), QString(wanted).remove(QLatin1Char('\''))));
        // The login is the identity a PC's user name cannot fake: each step under another login.
        if (!superuser && *role == savedRole)
            return abandon(error, QStringLiteral("评定 %1 由登录名 %2 保存，%3须用另一个登录名。").arg(e.number, savedRole, reviewActionText(action)));
        if (!superuser && action == ReviewAction::Approve && *role == reviewedRole)
            return abandon(error, QStringLiteral("评定 %1 由登录名 %2 复核，批准须用另一个登录名。").arg(e.number, reviewedRole));
    }

    // The lines first: the archive takes no move that is not logged.
    if (const QSqlQuery *failed = logOnEntries(tests, log, evaluationId, line))
        return abandon(error, *failed);
    // In the order of the move statement: state, time, host, user, role, then the reason for a
    // return, and the id last for the WHERE.
    QVariantList values = {line.newValue, line.when, store::notNull(line.host), line.user, optionalText(*role)};
    if (action == ReviewAction::Return)
        values << line.reason;
    values << evaluationId;
    if (!store::run(move, values))
        return abandon(error, move);
    // Approved, a replacement takes the place of the evaluation it names, which must still be in force.
    if (action == ReviewAction::Approve && supersedes != 0) {
        // The UPDATE repeats the conditions in its WHERE, so it changes one row if the old
        // evaluation is still approved, not removed and not superseded, and none otherwise. Zero
        // rows is no SQL error, hence the count; abandoning then also drops the approval and log
        // lines written just before.
        if (!store::run(replaced, {evaluationId, supersedes}))
            return abandon(error, replaced);
        if (replaced.numRowsAffected() != 1)
            return abandon(error, QStringLiteral("评定 %1 要取代的评定已不在效力中（已被取代或已删除），不能批准。").arg(e.number));
    }
    return commit(error);
}
