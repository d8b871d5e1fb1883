#pragma once
// The changes after recording that an archive takes only the program's way, with their lines in the change
// log: an archive holding one of each kind of entry and evaluation, the statements a login or an editor of
// the file might try on it (each refused, or taken as the program would make it), and how a test takes an
// archive back to the version before those guards.
#include "archive/archive_store.h"
#include "archive_files.h"
#include "pg_server.h"

#include <QSqlQuery>
#include <QStringList>
#include <charconv>
#include <string>
#include <vector>

namespace guards {

// The ids the statements name.
struct Archive {
    qint64 test = 0;              // an entry as recorded and corrected (C2 0.8), in no evaluation
    qint64 specimen = 0;          // its specimen result
    qint64 removedTest = 0;       // a removed entry
    qint64 savedEvaluation = 0;   // a saved evaluation
    qint64 removedEvaluation = 0; // a removed one
};

// Fills the empty archive at location through the program, as the login it names.
inline Archive fill(const QString &location, const QString &folder)
{
    Archive a;
    ArchiveStore store;
    QString error;
    auto check = [&error](bool ok) {
        if (!ok)
            qFatal("guarded archive: %s", qPrintable(error));
    };
    check(store.open(location, &error));
    for (const char *number : {"E-1", "E-2", "E-3", "R-1", "C-1"}) {
        fixture::Specimen s;
        s.testNumber = QLatin1String(number);
        check(store.recordTestFile(fixture::write(folder, s.testNumber + QStringLiteral(".txt"), s), 1.0f, EntryOrigin::Save, &error));
    }
    const std::vector<SpecimenRow> rows = *store.specimens(&error);
    const std::vector<SpecimenRow> three(rows.begin(), rows.begin() + 3);
    const auto removed = store.saveEvaluation(three, {}, QStringLiteral("2026-12-15"), std::nullopt, &error);
    check(removed.has_value());
    a.removedEvaluation = removed->id;
    check(store.removeEvaluation(a.removedEvaluation, QStringLiteral("重新评定"), &error));
    const auto saved = store.saveEvaluation(three, {}, QStringLiteral("2026-12-15"), std::nullopt, &error);
    check(saved.has_value());
    a.savedEvaluation = saved->id;
    a.removedTest = rows[3].testId;
    check(store.removeTests({a.removedTest}, QStringLiteral("试件损坏"), &error));
    a.test = rows[4].testId;
    a.specimen = rows[4].id;
    check(store.correctC2({a.test}, 0.8f, QStringLiteral("现场芯样"), &error));
    return a;
}

struct Case {
    const char *name;
    QStringList statements; // all but the last must be taken; the last is the one under test
    bool refused;
};

// The statements, with {test}, {specimen}, {removedTest}, {savedEvaluation} and {removedEvaluation} for the ids.
inline std::vector<Case> cases()
{
    const QString logLine = QStringLiteral(
        "INSERT INTO change_log (test_id, changed_at, host, os_user, action, field, old_value, new_value, reason) "
        "VALUES ({test}, '2026-12-16T08:00:00Z', 'pc', 'li', %1, 'by hand')");
    const QString note = QStringLiteral("INSERT INTO c2_corrections (test_id, old_c2, new_c2, corrected_by, corrected_at) "
                                        "SELECT id, c2, 0.5, 'li@pc', '2026-12-16T08:00:00Z' FROM tests WHERE id = {test}");
    return {
        {"reported DS edited", {QStringLiteral("UPDATE specimens SET reported_ds = 9999 WHERE id = {specimen}")}, true},
        {"reported DS cleared", {QStringLiteral("UPDATE specimens SET reported_ds = NULL WHERE id = {specimen}")}, true},
        {"reported DS off by its rounding", {QStringLiteral("UPDATE specimens SET reported_ds = reported_ds + 0.0004 WHERE id = {specimen}")}, false},
        {"specimen added with a reported DS of its own",
         {QStringLiteral("INSERT INTO specimens (test_id, channel, d1, d2, stored_ds, reported_ds, final_depth) "
                         "VALUES ({test}, 7, 1.5, 2.2, 900, 9999, 2.45)")},
         true},
        {"C2 changed without its correction", {QStringLiteral("UPDATE tests SET c2 = 0.5 WHERE id = {test}")}, true},
        {"C2 changed with its note but no log line", {note, QStringLiteral("UPDATE tests SET c2 = 0.5 WHERE id = {test}")}, true},
        {"C2 changed with its note and log line",
         {note, logLine.arg(QStringLiteral("'correct', 'c2', '0.8', '0.5'")), QStringLiteral("UPDATE tests SET c2 = 0.5 WHERE id = {test}")},
         false},
        {"C2 changed with its note and a log line of another value",
         {note, logLine.arg(QStringLiteral("'correct', 'c2', '0.8', '0.6'")), QStringLiteral("UPDATE tests SET c2 = 0.5 WHERE id = {test}")},
         true},
        {"removal undone", {QStringLiteral("UPDATE tests SET removed_at = NULL WHERE id = {removedTest}")}, true},
        {"removal re-dated", {QStringLiteral("UPDATE tests SET removed_at = '2020-01-01T00:00:00Z' WHERE id = {removedTest}")}, true},
        {"removal without its log line", {QStringLiteral("UPDATE tests SET removed_at = '2026-12-16T08:00:00Z' WHERE id = {test}")}, true},
        {"removal with its log line",
         {logLine.arg(QStringLiteral("'remove', '', NULL, NULL")),
          QStringLiteral("UPDATE tests SET removed_at = '2026-12-16T08:00:00Z' WHERE id = {test}")},
         false},
        // A table of the login's own in the place of the log must not stand for it.
        {"removal logged in a temporary table",
         {QStringLiteral("CREATE TEMP TABLE change_log AS SELECT * FROM change_log"),
          QStringLiteral("INSERT INTO change_log (id, test_id, changed_at, host, os_user, action, field, reason) "
                         "VALUES (1000000, {test}, '2026-12-16T08:00:00Z', 'pc', 'li', 'remove', '', 'by hand')"),
          QStringLiteral("UPDATE tests SET removed_at = '2026-12-16T08:00:00Z' WHERE id = {test}")},
         true},
        {"marked superseded by another file", {QStringLiteral("UPDATE tests SET superseded_by = {removedTest} WHERE id = {test}")}, true},
        {"specimen data without its log line", {QStringLiteral("UPDATE tests SET mixture_type = 'AC-13' WHERE id = {test}")}, true},
        // A line already there stands for the change it logged, not for the next one.
        {"specimen data after its log line, changed again",
         {logLine.arg(QStringLiteral("'correct', 'mixture_type', '', 'AC-13'")),
          QStringLiteral("UPDATE tests SET mixture_type = 'AC-13' WHERE id = {test}"),
          QStringLiteral("UPDATE tests SET mixture_type = 'SMA-13' WHERE id = {test}")},
         true},
        {"specimen data with its log line",
         {logLine.arg(QStringLiteral("'correct', 'density', '', '2.456'")),
          QStringLiteral("UPDATE tests SET density = 2.456 WHERE id = {test}")},
         false},
        {"evaluation's removal undone", {QStringLiteral("UPDATE evaluations SET removed_at = NULL WHERE id = {removedEvaluation}")}, true},
        {"evaluation's removal reason edited",
         {QStringLiteral("UPDATE evaluations SET removed_reason = 'edited' WHERE id = {removedEvaluation}")},
         true},
        {"evaluation removed without its log lines",
         {QStringLiteral("UPDATE evaluations SET removed_at = '2026-12-16T08:00:00Z', removed_reason = 'x' WHERE id = {savedEvaluation}")},
         true},
        {"evaluation renumbered", {QStringLiteral("UPDATE evaluations SET number = 'PJ-2026-9999' WHERE id = {savedEvaluation}")}, true},
        {"specimen added to a saved evaluation",
         {QStringLiteral("INSERT INTO evaluation_specimens (evaluation_id, position, specimen_id, test_id, test_date, project, "
                         "test_number, specimen_number, specimen_size, channel, temperature, working_minutes, c2, immersed, d1, d2, "
                         "stored_ds, reported_ds, final_depth) SELECT evaluation_id, 99, {specimen}, {test}, test_date, project, "
                         "test_number, specimen_number, specimen_size, channel, temperature, working_minutes, c2, immersed, d1, d2, "
                         "stored_ds, reported_ds, final_depth FROM evaluation_specimens WHERE evaluation_id = {savedEvaluation} "
                         "AND position = 0")},
         true},
    };
}

inline QString withIds(QString sql, const Archive &a)
{
    return sql.replace(QStringLiteral("{test}"), QString::number(a.test))
        .replace(QStringLiteral("{specimen}"), QString::number(a.specimen))
        .replace(QStringLiteral("{removedTest}"), QString::number(a.removedTest))
        .replace(QStringLiteral("{savedEvaluation}"), QString::number(a.savedEvaluation))
        .replace(QStringLiteral("{removedEvaluation}"), QString::number(a.removedEvaluation));
}

// With the login a server records for a step: the session's own; a file records none.
inline QString withRole(QString sql, bool server)
{
    return sql.replace(QStringLiteral("{role}"), server ? QStringLiteral("session_user") : QStringLiteral("NULL"));
}

// The steps of a saved evaluation's review tried by hand on {savedEvaluation} (saved, waiting for review),
// with {role} for the login a server records (none in a file). A step is taken only in order, by another
// person than who saved it (and reviewed it), with its line in the log of the evaluation's entries first.
inline std::vector<Case> reviewCases()
{
    // The step's line on each entry of the evaluation, by user.
    const QString logged = QStringLiteral(
        "INSERT INTO change_log (test_id, changed_at, host, os_user, action, field, old_value, new_value, reason) "
        "SELECT DISTINCT es.test_id, '%1', 'pc', '%2', '%3_evaluation', 'evaluation', e.number, '', '%4' "
        "FROM evaluation_specimens es JOIN evaluations e ON e.id = es.evaluation_id WHERE e.id = {savedEvaluation}");
    const QString step = QStringLiteral("UPDATE evaluations SET state = '%1', %1_at = '%2', %1_host = 'pc', %1_by = '%3', "
                                        "%1_role = {role}%4 WHERE id = {savedEvaluation}");
    const QString at1 = QStringLiteral("2026-12-16T08:00:00Z"), at2 = QStringLiteral("2026-12-16T09:00:00Z");
    const QString saver = QStringLiteral("(SELECT os_user FROM evaluations WHERE id = {savedEvaluation})");
    auto review = [&](const QString &user) { return QStringList{logged.arg(at1, user, QStringLiteral("review"), QString()),
                                                                step.arg(QStringLiteral("reviewed"), at1, user, QString())}; };
    auto approve = [&](const QString &user) { return QStringList{logged.arg(at2, user, QStringLiteral("approve"), QString()),
                                                                 step.arg(QStringLiteral("approved"), at2, user, QString())}; };
    const QString li = QStringLiteral("li"), zhao = QStringLiteral("zhao");
    const QString insertApproved = QStringLiteral(
        "INSERT INTO evaluations (saved_at, host, os_user, report_date, verdict, verdict_text, specimen_count, above_limit, "
        "not_computable, censored, report_header, requirement_text, saved_role, state) SELECT saved_at, host, os_user, report_date, "
        "verdict, verdict_text, specimen_count, above_limit, not_computable, censored, report_header, requirement_text, saved_role, "
        "'approved' FROM evaluations WHERE id = {savedEvaluation}");
    return {
        {"reviewed", review(li), false},
        {"reviewed without its log line", {step.arg(QStringLiteral("reviewed"), at1, li, QString())}, true},
        {"reviewed by who saved it, logged",
         {logged.arg(at1, QStringLiteral("' || %1 || '").arg(saver), QStringLiteral("review"), QString()),
          QStringLiteral("UPDATE evaluations SET state = 'reviewed', reviewed_at = '%1', reviewed_host = 'pc', reviewed_by = %2, "
                         "reviewed_role = {role} WHERE id = {savedEvaluation}").arg(at1, saver)},
         true},
        {"approved without review", approve(zhao), true},
        {"approved by a third person", review(li) + approve(zhao), false},
        {"approved by the reviewer", review(li) + approve(li), true},
        {"reviewer changed afterwards",
         review(li) << QStringLiteral("UPDATE evaluations SET reviewed_by = 'wu' WHERE id = {savedEvaluation}"), true},
        {"approved one removed, logged",
         review(li) + approve(zhao) << logged.arg(at2, zhao, QStringLiteral("remove"), QStringLiteral("x"))
             << QStringLiteral("UPDATE evaluations SET removed_at = '2026-12-17T08:00:00Z', removed_reason = 'x' WHERE id = {savedEvaluation}"),
         true},
        {"approved one back to waiting",
         review(li) + approve(zhao) << QStringLiteral("UPDATE evaluations SET state = 'pending' WHERE id = {savedEvaluation}"), true},
        {"returned with a reason",
         {logged.arg(at1, li, QStringLiteral("return"), QStringLiteral("数据有误")),
          step.arg(QStringLiteral("returned"), at1, li, QStringLiteral(", returned_reason = '数据有误'"))},
         false},
        {"returned without a reason",
         {logged.arg(at1, li, QStringLiteral("return"), QString()), step.arg(QStringLiteral("returned"), at1, li, QString())}, true},
        {"returned one reviewed",
         QStringList{logged.arg(at1, li, QStringLiteral("return"), QStringLiteral("数据有误")),
                     step.arg(QStringLiteral("returned"), at1, li, QStringLiteral(", returned_reason = '数据有误'"))}
             << logged.arg(at2, zhao, QStringLiteral("review"), QString())
             << step.arg(QStringLiteral("reviewed"), at2, zhao, QString()),
         true},
        {"saved as approved", {insertApproved}, true},
        {"superseded while waiting for review",
         {QStringLiteral("UPDATE evaluations SET superseded_by = {removedEvaluation} WHERE id = {savedEvaluation}")}, true},
    };
}

// Runs a case in a transaction that is rolled back, so the archive stays as filled: whether its last
// statement was taken; why not in *why.
inline bool taken(pg_server::RawConnection &raw, const Case &c, const Archive &a, QString *why)
{
    QSqlDatabase db = QSqlDatabase::database(raw.name);
    if (!db.transaction())
        qFatal("cannot begin: %s", qPrintable(db.lastError().text()));
    bool last = false;
    for (qsizetype i = 0; i < c.statements.size(); ++i) {
        QSqlQuery q(db);
        last = q.exec(withRole(withIds(c.statements[i], a), db.driverName() == QLatin1String("QPSQL")));
        if (!last)
            *why = q.lastError().text();
        if (!last && i + 1 < c.statements.size())
            qFatal("%s: a statement before the one under test was refused: %s", c.name, qPrintable(*why));
    }
    db.rollback();
    return last;
}

// Whether an error is one of the guards' refusals, not a mistake in the statement.
inline bool refusedByAGuard(const QString &why)
{
    return why.contains(QStringLiteral("only through the change log")) || why.contains(QStringLiteral("kept as saved"))
        || why.contains(QStringLiteral("stored one times C2")) || why.contains(QStringLiteral("approved only in order"));
}

// A curve as archives before the compact form kept it: "minutes depth;minutes depth;...", each value the
// shortest text of its float.
inline QString curveAsText(const RutCurve &curve)
{
    std::string text;
    auto append = [&text](double v) {
        char number[32];
        const auto end = std::to_chars(number, number + sizeof number, float(v)).ptr;
        text.append(number, end);
    };
    for (const RutPoint &p : curve) {
        if (!text.empty())
            text += ';';
        append(p.minutes);
        text += ' ';
        append(p.depth);
    }
    return QString::fromStdString(text);
}

// The statements that take the stored curves back to that text (after the file's guards are gone).
inline QStringList curvesAsText(pg_server::RawConnection &raw)
{
    QSqlQuery q(QSqlDatabase::database(raw.name));
    if (!q.exec(QStringLiteral("SELECT specimen_id, curve FROM specimen_curves")))
        qFatal("cannot read the curves: %s", qPrintable(q.lastError().text()));
    QStringList out = {QStringLiteral("ALTER TABLE specimen_curves ADD COLUMN points TEXT NOT NULL DEFAULT ''")};
    while (q.next()) {
        QString why;
        const std::optional<RutCurve> curve = curveFromBytes(q.value(1).toByteArray(), &why);
        if (!curve)
            qFatal("stored curve %lld: %s", q.value(0).toLongLong(), qPrintable(why));
        out << QStringLiteral("UPDATE specimen_curves SET points = '%1' WHERE specimen_id = %2")
                   .arg(curveAsText(*curve)).arg(q.value(0).toLongLong());
    }
    return out << QStringLiteral("ALTER TABLE specimen_curves DROP COLUMN curve");
}

// The statements that take an archive back from the calibration register's step to the one before: its
// guards, its tables and the entries' calibrations.
inline QStringList undoCalibrations(bool server)
{
    QStringList out;
    for (const char *guard : {"guard_calibrations_new", "guard_calibration_withdrawals_new", "guard_calibrations_update",
                              "guard_calibrations_delete", "guard_calibration_withdrawals_update",
                              "guard_calibration_withdrawals_delete", "guard_tests_calibration"})
        out << (server ? QStringLiteral("DROP FUNCTION IF EXISTS %1() CASCADE") : QStringLiteral("DROP TRIGGER IF EXISTS %1"))
                   .arg(QLatin1String(guard));
    return out << QStringLiteral("DROP TABLE calibration_withdrawals") << QStringLiteral("DROP TABLE calibrations")
               << QStringLiteral("ALTER TABLE tests DROP COLUMN calibration");
}

// The statements that take an archive back from the current version to 7: no guards, nothing after them.
inline QStringList undo(pg_server::RawConnection &raw)
{
    QSqlDatabase db = QSqlDatabase::database(raw.name);
    const bool server = db.driverName() == QLatin1String("QPSQL");
    QSqlQuery q(db);
    q.exec(server ? QStringLiteral("SELECT proname FROM pg_proc WHERE proname LIKE 'guard\\_%'")
                  : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'guard\\_%' ESCAPE '\\'"));
    QStringList out;
    while (q.next())
        out << (server ? QStringLiteral("DROP FUNCTION %1() CASCADE") : QStringLiteral("DROP TRIGGER %1")).arg(q.value(0).toString());
    if (out.isEmpty())
        qFatal("no guards found to take away");
    // And what came after them: each test's validity as judged when recorded, and the curves' compact form.
    out << QStringLiteral("ALTER TABLE tests DROP COLUMN validity") << QStringLiteral("ALTER TABLE tests DROP COLUMN validity_reasons");
    // And the review of saved evaluations, the archive's own settings, and the stored curves as text again.
    for (const char *column : {"state", "saved_role", "reviewed_at", "reviewed_host", "reviewed_by", "reviewed_role", "approved_at",
                               "approved_host", "approved_by", "approved_role", "returned_at", "returned_host", "returned_by",
                               "returned_role", "returned_reason", "supersedes", "supersede_reason", "superseded_by"})
        out << QStringLiteral("ALTER TABLE evaluations DROP COLUMN %1").arg(QLatin1String(column));
    out << QStringLiteral("DROP TABLE archive_settings") << undoCalibrations(server);
    return out + curvesAsText(raw);
}

} // namespace guards
