#include "archive/archive_store.h"

#include "archive/archive_sql.h"
#include "archive/store_statements.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>

// The schema of the archive and its migrations: an archive of any earlier version is brought up to date in
// one transaction when it opens.

namespace {

// A trigger named name, fired BEFORE event (INSERT, UPDATE, UPDATE OF column) on each row of table, that
// refuses the row with message when condition (plain SQL over OLD and NEW that both engines read) holds. On
// a server it is a function the archive's owner creates, which every role's writes go through; its search
// path is fixed, with temporary tables last, so a login cannot put a table of its own in the place of one
// the condition reads.
QStringList guardTrigger(archive_sql::Engine engine, const QString &name, const QString &event, const QString &table,
                         const QString &condition, const QString &message)
{
    if (engine == archive_sql::Engine::Sqlite)
        return {QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW WHEN %4 BEGIN SELECT RAISE(ABORT, '%5'); END")
                    .arg(name, event, table, condition, message)};
    return {QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql SET search_path FROM CURRENT AS $$ "
                           "BEGIN IF %2 THEN RAISE EXCEPTION '%3'; END IF; RETURN NEW; END $$")
                .arg(name, condition, message),
            QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW EXECUTE FUNCTION %1()").arg(name, event, table)};
}

// Whether the newest line l of the change log of the entry NEW.id is the action (and the field, when
// given) and meets also (over l and NEW, when given): a change after recording must have been written to
// the log first, with the value it sets, so an earlier line cannot stand for a later change.
QString newestLogLineIs(const QString &action, const QString &field = QString(), const QString &also = QString())
{
    return QStringLiteral("EXISTS (SELECT 1 FROM change_log l WHERE l.id = (SELECT max(id) FROM change_log WHERE test_id = NEW.id) "
                          "AND l.action = '%1'%2%3)")
        .arg(action, field.isEmpty() ? QString() : QStringLiteral(" AND l.field = '%1'").arg(field),
             also.isEmpty() ? QString() : QStringLiteral(" AND ") + also);
}

// Whether the line l sets the number column to its NEW value: the log keeps 7 significant digits, and no
// text for none.
QString logSetsNumber(const QString &column, const QString &real)
{
    return QStringLiteral("(CASE WHEN coalesce(l.new_value, '') = '' THEN NEW.%1 IS NULL ELSE NEW.%1 IS NOT NULL AND "
                          "abs(CAST(l.new_value AS %2) - NEW.%1) <= 1e-6 * abs(NEW.%1) END)")
        .arg(column, real);
}

// Whether the server's login is a member of the group role, where the lab has made it.
QString member(const QString &role)
{
    return QStringLiteral("(CASE WHEN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') "
                          "THEN pg_has_role(session_user, '%1', 'MEMBER') ELSE true END)")
        .arg(role);
}

// Whether a column's value differs between OLD and NEW, NULL included.
QString changed(const QString &column)
{
    return QStringLiteral("((OLD.%1 IS NULL) <> (NEW.%1 IS NULL) OR OLD.%1 <> NEW.%1)").arg(column);
}

// A file's trigger that refuses event (DELETE, UPDATE, UPDATE OF columns) on table outright: what a server
// refuses a lab PC by its grants.
QString fileRefuses(const QString &name, const QString &event, const QString &table)
{
    return QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, '%4'); END")
        .arg(name, event, table, QStringLiteral("a recorded entry is changed only through the change log"));
}

// The changes made after recording, guarded in the database itself, so that a login with the grants the
// README gives a lab PC (or anyone editing a file) can make them only the way the program does, each with
// its line in the change log.
QStringList guardSteps(archive_sql::Engine engine)
{
    const bool file = engine == archive_sql::Engine::Sqlite;
    const QString real = archive_sql::realColumn(engine);
    const QString kept = QStringLiteral("a recorded entry is changed only through the change log");
    const QString saved = QStringLiteral("a saved evaluation is kept as saved");
    QStringList out;
    if (!file) // the functions' search path: the archive's schema, then temporary tables
        out << QStringLiteral("SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', true)");
    auto guard = [&](const QString &name, const QString &event, const QString &table, const QString &condition,
                     const QString &message) { out << guardTrigger(engine, name, event, table, condition, message); };

    // A removal stays, and is written to the log before the entry is hidden.
    guard(QStringLiteral("guard_tests_removal"), QStringLiteral("UPDATE"), QStringLiteral("tests"),
          QStringLiteral("(OLD.removed_at IS NOT NULL AND %1) OR (OLD.removed_at IS NULL AND NEW.removed_at IS NOT NULL AND NOT %2)")
              .arg(changed(QStringLiteral("removed_at")), newestLogLineIs(QStringLiteral("remove"))),
          kept);
    // Superseded is set once, and only by a newer entry of the same file on the same PC.
    guard(QStringLiteral("guard_tests_superseded"), QStringLiteral("UPDATE"), QStringLiteral("tests"),
          QStringLiteral("(OLD.superseded_by IS NOT NULL AND %1) OR (OLD.superseded_by IS NULL AND NEW.superseded_by IS NOT NULL "
                         "AND NOT EXISTS (SELECT 1 FROM tests n WHERE n.id = NEW.superseded_by AND n.id <> NEW.id "
                         "AND n.path = NEW.path AND n.host = NEW.host AND n.recorded_at >= NEW.recorded_at))")
              .arg(changed(QStringLiteral("superseded_by"))),
          kept);
    // A new C2 only with its correction noted (the value before and after) and logged first, at the same time.
    guard(QStringLiteral("guard_tests_c2"), QStringLiteral("UPDATE"), QStringLiteral("tests"),
          QStringLiteral("NEW.c2 <> OLD.c2 AND NOT EXISTS (SELECT 1 FROM c2_corrections c WHERE c.id = "
                         "(SELECT max(id) FROM c2_corrections WHERE test_id = NEW.id) AND c.old_c2 = OLD.c2 AND c.new_c2 = NEW.c2 "
                         "AND %1)")
              .arg(newestLogLineIs(QStringLiteral("correct"), QStringLiteral("c2"),
                                   QStringLiteral("l.changed_at = c.corrected_at AND ") + logSetsNumber(QStringLiteral("c2"), real))),
          kept);
    // The specimen data, each field logged first. The names as this version has them: a later field
    // gets its guard in a later step.
    for (const auto &[field, number] : {std::pair{"mixture_type", false}, {"binder", false}, {"modifier", false},
                                        {"sample_number", false}, {"asphalt_content", true}, {"air_voids", true},
                                        {"density", true}, {"specimen_source", false}, {"required_ds", true}}) {
        const QString column = QLatin1String(field);
        const QString sets = number ? logSetsNumber(column, real)
                                    : QStringLiteral("coalesce(l.new_value, '') = coalesce(NEW.%1, '')").arg(column);
        guard(QStringLiteral("guard_tests_%1").arg(column), QStringLiteral("UPDATE"), QStringLiteral("tests"),
              QStringLiteral("%1 AND NOT %2").arg(changed(column), newestLogLineIs(QStringLiteral("correct"), column, sets)), kept);
    }
    // The reported dynamic stability is always the stored one x the entry's C2, as recorded and as a
    // correction of C2 recomputes it; none where the stored 0 marks no rut growth.
    const QString exact = QStringLiteral("NEW.stored_ds * (SELECT c2 FROM tests WHERE id = NEW.test_id)");
    const QString notFollowing =
        QStringLiteral("NOT ((NEW.stored_ds = 0 AND NEW.reported_ds IS NULL) OR (NEW.stored_ds <> 0 AND NEW.reported_ds IS NOT NULL "
                       "AND abs(NEW.reported_ds - %1) <= %2 + %3 * abs(%1)))")
            .arg(exact, QString::number(kReportedDsSlack, 'g', 17), QString::number(kReportedDsRelativeSlack, 'g', 17));
    const QString reportedMessage = QStringLiteral("the reported dynamic stability must be the stored one times C2");
    guard(QStringLiteral("guard_specimens_reported"), QStringLiteral("UPDATE"), QStringLiteral("specimens"), notFollowing,
          reportedMessage);
    guard(QStringLiteral("guard_specimens_reported_new"), QStringLiteral("INSERT"), QStringLiteral("specimens"), notFollowing,
          reportedMessage);

    // A saved evaluation's number is set once, its specimens only before that (the program writes them
    // first), and its removal stays, with a reason and logged first.
    if (!file) // a file has refused any change of a set number since evaluations were kept
        guard(QStringLiteral("guard_evaluations_number"), QStringLiteral("UPDATE"), QStringLiteral("evaluations"),
              QStringLiteral("OLD.number IS NOT NULL AND %1").arg(changed(QStringLiteral("number"))), saved);
    guard(QStringLiteral("guard_evaluations_removal"), QStringLiteral("UPDATE"), QStringLiteral("evaluations"),
          QStringLiteral("(OLD.removed_at IS NOT NULL AND (%1 OR %2)) OR (OLD.removed_at IS NULL AND (%3 OR (NEW.removed_at IS NOT NULL "
                         "AND (NEW.removed_reason IS NULL OR trim(NEW.removed_reason) = '' OR NOT EXISTS (SELECT 1 FROM change_log l "
                         "JOIN evaluation_specimens es ON es.test_id = l.test_id WHERE es.evaluation_id = NEW.id "
                         "AND l.action = 'remove_evaluation' AND l.old_value = OLD.number)))))")
              .arg(changed(QStringLiteral("removed_at")), changed(QStringLiteral("removed_reason")),
                   QStringLiteral("(NEW.removed_at IS NULL AND NEW.removed_reason IS NOT NULL)")),
          saved);
    guard(QStringLiteral("guard_evaluation_specimens_saved"), QStringLiteral("INSERT"), QStringLiteral("evaluation_specimens"),
          QStringLiteral("(SELECT number FROM evaluations WHERE id = NEW.evaluation_id) IS NOT NULL"), saved);

    // A file has no grants: what the server's grants refuse a lab PC, its triggers refuse outright.
    if (file) {
        out << fileRefuses(QStringLiteral("guard_tests_kept"),
                           QStringLiteral("UPDATE OF id, path, sha256, recorded_at, test_date, project, test_number, specimen_number, "
                                          "specimen_size, temperature, working_minutes, origin, host, os_user, immersed"),
                           QStringLiteral("tests"))
            << fileRefuses(QStringLiteral("guard_specimens_kept"),
                           QStringLiteral("UPDATE OF id, test_id, channel, d1, d2, stored_ds, final_depth"), QStringLiteral("specimens"));
        for (const char *table : {"tests", "specimens", "specimen_curves", "c2_corrections"})
            out << fileRefuses(QStringLiteral("guard_%1_no_delete").arg(QLatin1String(table)), QStringLiteral("DELETE"),
                               QLatin1String(table));
        for (const char *table : {"specimen_curves", "c2_corrections"})
            out << fileRefuses(QStringLiteral("guard_%1_no_update").arg(QLatin1String(table)), QStringLiteral("UPDATE"),
                               QLatin1String(table));
    }
    return out;
}

// Whether each test ran under the method's conditions, judged from its samples when it is recorded and
// kept as judged: a recorded judgement is never changed afterwards.
QStringList validitySteps(archive_sql::Engine engine)
{
    QStringList out = {QStringLiteral("ALTER TABLE tests ADD COLUMN validity TEXT"),
                       QStringLiteral("ALTER TABLE tests ADD COLUMN validity_reasons TEXT")};
    if (engine == archive_sql::Engine::Postgres)
        out << QStringLiteral("SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', true)");
    out << guardTrigger(engine, QStringLiteral("guard_tests_validity"), QStringLiteral("UPDATE"), QStringLiteral("tests"),
                        QStringLiteral("%1 OR %2").arg(changed(QStringLiteral("validity")), changed(QStringLiteral("validity_reasons"))),
                        QStringLiteral("a recorded entry is changed only through the change log"));
    return out;
}

// Limits the lab sets for the whole archive (the validity judgement's), each a named text. Set only with
// its line in the change log first (test 0: the archive itself), never removed; on a server, set by the
// archive's owner (a lab PC's login may only read them, see the README).
QStringList settingsSteps(archive_sql::Engine engine)
{
    QStringList out = {QStringLiteral("CREATE TABLE archive_settings (name TEXT PRIMARY KEY, value TEXT NOT NULL)")};
    if (engine == archive_sql::Engine::Postgres) {
        // Every login records, so every login reads the limits: a lab PC set up before them keeps recording.
        out << QStringLiteral("GRANT SELECT ON archive_settings TO PUBLIC")
            << QStringLiteral("SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', true)");
    }
    const QString unlogged = QStringLiteral(
        "NOT EXISTS (SELECT 1 FROM change_log l WHERE l.id = (SELECT max(id) FROM change_log WHERE test_id = 0) "
        "AND l.action = 'setting' AND l.field = NEW.name AND l.new_value = NEW.value)");
    const QString message = QStringLiteral("an archive setting is changed only through the change log");
    out << guardTrigger(engine, QStringLiteral("guard_settings_new"), QStringLiteral("INSERT"), QStringLiteral("archive_settings"),
                        unlogged, message)
        << guardTrigger(engine, QStringLiteral("guard_settings_changed"), QStringLiteral("UPDATE"),
                        QStringLiteral("archive_settings"), QStringLiteral("OLD.name <> NEW.name OR ") + unlogged, message);
    if (engine == archive_sql::Engine::Sqlite)
        out << QStringLiteral("CREATE TRIGGER guard_settings_no_delete BEFORE DELETE ON archive_settings "
                              "BEGIN SELECT RAISE(ABORT, '%1'); END").arg(message);
    return out;
}

// The calibration register of the tester's sensors, and with each entry the calibration in force at its test
// (the register's state then, kept as judged like the validity). A record is added, or withdrawn with a
// reason, only with its line in the archive's own change log first (test 0), and is never changed or
// deleted afterwards. On a server every login reads the register; where the lab has made the role
// rutlab_calibration, only its members add or withdraw (see the README).
QStringList calibrationSteps(archive_sql::Engine engine)
{
    const bool server = engine == archive_sql::Engine::Postgres;
    const QString id = archive_sql::idColumn(engine);
    QStringList out = {
        QStringLiteral("CREATE TABLE calibrations (id %1, sensor TEXT NOT NULL, certificate TEXT NOT NULL, "
                       "calibrated_on TEXT NOT NULL, valid_until TEXT NOT NULL, calibrated_by TEXT NOT NULL, "
                       "table_sha256 TEXT, reason TEXT NOT NULL, recorded_at TEXT NOT NULL, host TEXT NOT NULL, "
                       "os_user TEXT NOT NULL)")
            .arg(id),
        QStringLiteral("CREATE TABLE calibration_withdrawals (calibration_id BIGINT PRIMARY KEY REFERENCES calibrations (id), "
                       "withdrawn_at TEXT NOT NULL, host TEXT NOT NULL, os_user TEXT NOT NULL, reason TEXT NOT NULL)"),
        QStringLiteral("ALTER TABLE tests ADD COLUMN calibration TEXT"),
    };
    if (server)
        out << QStringLiteral("GRANT SELECT ON calibrations, calibration_withdrawals TO PUBLIC")
            << QStringLiteral("SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', true)");
    const QString message = QStringLiteral("a calibration record is added or withdrawn only through the change log");
    const QString allowed = server ? QStringLiteral(" OR NOT ") + member(QStringLiteral("rutlab_calibration")) : QString();
    auto newestSettingsLine = [](const QString &condition) {
        return QStringLiteral("NOT EXISTS (SELECT 1 FROM change_log l WHERE l.id = (SELECT max(id) FROM change_log WHERE test_id = 0) "
                              "AND %1)")
            .arg(condition);
    };
    out << guardTrigger(engine, QStringLiteral("guard_calibrations_new"), QStringLiteral("INSERT"), QStringLiteral("calibrations"),
                        newestSettingsLine(QStringLiteral("l.action = 'add_calibration' AND l.field = NEW.sensor "
                                                          "AND l.new_value = NEW.certificate AND l.changed_at = NEW.recorded_at"))
                            + QStringLiteral(" OR trim(NEW.reason) = '' OR NEW.valid_until < NEW.calibrated_on "
                                             "OR NEW.sensor NOT IN ('disp1', 'disp2', 'temp1', 'temp2')")
                            + allowed,
                        message)
        << guardTrigger(engine, QStringLiteral("guard_calibration_withdrawals_new"), QStringLiteral("INSERT"),
                        QStringLiteral("calibration_withdrawals"),
                        newestSettingsLine(QStringLiteral("l.action = 'withdraw_calibration' AND l.field = 'calibration' "
                                                          "AND l.old_value = CAST(NEW.calibration_id AS TEXT) "
                                                          "AND l.changed_at = NEW.withdrawn_at"))
                            + QStringLiteral(" OR trim(NEW.reason) = ''") + allowed,
                        message);
    for (const char *table : {"calibrations", "calibration_withdrawals"})
        for (const char *event : {"UPDATE", "DELETE"})
            out << guardTrigger(engine, QStringLiteral("guard_%1_%2").arg(QLatin1String(table), QString::fromLatin1(event).toLower()),
                                QLatin1String(event), QLatin1String(table), QStringLiteral("1 = 1"),
                                QStringLiteral("a calibration record is never changed or deleted"));
    out << guardTrigger(engine, QStringLiteral("guard_tests_calibration"), QStringLiteral("UPDATE"), QStringLiteral("tests"),
                        changed(QStringLiteral("calibration")), QStringLiteral("a recorded entry is changed only through the change log"));
    return out;
}

// Review and approval of saved evaluations: each saved one waits for review (existing ones too), is reviewed
// by someone other than who saved it and approved by a third person, or returned to its author with a
// reason; an approved one is never removed or changed, only superseded by a newer one that names it. Each
// move is logged first in the change log of the evaluation's entries, and the database holds to the rules
// whoever writes. The person is the PC's user, as everywhere in the archive; on a server the login is
// recorded too, and where the lab has made the roles rutlab_reviewer and rutlab_approver, only a login that
// is a member reviews or approves (a superuser is a member of every role).
QStringList reviewSteps(archive_sql::Engine engine)
{
    const bool server = engine == archive_sql::Engine::Postgres;
    const QString kept = QStringLiteral("a saved evaluation is reviewed and approved only in order, each step by another person");
    QStringList out;
    for (const char *column : {"state TEXT NOT NULL DEFAULT 'pending'", "saved_role TEXT", "reviewed_at TEXT", "reviewed_host TEXT",
                               "reviewed_by TEXT", "reviewed_role TEXT", "approved_at TEXT", "approved_host TEXT", "approved_by TEXT",
                               "approved_role TEXT", "returned_at TEXT", "returned_host TEXT", "returned_by TEXT", "returned_role TEXT",
                               "returned_reason TEXT", "supersedes BIGINT", "supersede_reason TEXT", "superseded_by BIGINT"})
        out << QStringLiteral("ALTER TABLE evaluations ADD COLUMN %1").arg(QLatin1String(column));
    if (server)
        out << QStringLiteral("SELECT set_config('search_path', quote_ident(current_schema()) || ', pg_temp', true)");
    auto guard = [&](const QString &name, const QString &event, const QString &condition) {
        out << guardTrigger(engine, name, event, QStringLiteral("evaluations"), condition, kept);
    };
    const QStringList steps = {QStringLiteral("reviewed"), QStringLiteral("approved"), QStringLiteral("returned")};
    auto stepColumns = [](const QString &step) {
        QStringList columns;
        for (const char *c : {"_at", "_host", "_by", "_role"})
            columns << step + QLatin1String(c);
        if (step == QLatin1String("returned"))
            columns << QStringLiteral("returned_reason");
        return columns;
    };
    // The step made now: who and when set, under this login, logged first on the evaluation's entries.
    auto made = [&](const QString &step, const QString &action) {
        QString c = QStringLiteral("NEW.%1_at IS NOT NULL AND NEW.%1_host IS NOT NULL AND coalesce(NEW.%1_by, '') <> '' "
                                   "AND NEW.%1_by <> OLD.os_user AND EXISTS (SELECT 1 FROM change_log l JOIN evaluation_specimens es "
                                   "ON es.test_id = l.test_id WHERE es.evaluation_id = NEW.id AND l.action = '%2' "
                                   "AND l.old_value = OLD.number AND l.changed_at = NEW.%1_at AND l.os_user = NEW.%1_by)")
                        .arg(step, action);
        // On a server the login is the identity a PC's user name cannot fake: another login than the one that
        // saved it (a superuser can drop any trigger, so holding one to this proves nothing).
        if (server)
            c += QStringLiteral(" AND coalesce(NEW.%1_role, '') = session_user AND (session_user <> coalesce(OLD.saved_role, '') "
                                "OR (SELECT rolsuper FROM pg_roles WHERE rolname = session_user))")
                     .arg(step);
        return c;
    };
    QString review = made(steps[0], QStringLiteral("review_evaluation"));
    QString approve = made(steps[1], QStringLiteral("approve_evaluation")) + QStringLiteral(" AND NEW.approved_by <> OLD.reviewed_by");
    if (server)
        approve += QStringLiteral(" AND (session_user <> coalesce(OLD.reviewed_role, '') "
                                  "OR (SELECT rolsuper FROM pg_roles WHERE rolname = session_user))");
    QString giveBack = made(steps[2], QStringLiteral("return_evaluation"))
        + QStringLiteral(" AND trim(coalesce(NEW.returned_reason, '')) <> ''");
    if (server) {
        review += QStringLiteral(" AND ") + member(QStringLiteral("rutlab_reviewer"));
        approve += QStringLiteral(" AND ") + member(QStringLiteral("rutlab_approver"));
        // A member of either role where the lab has made them; anyone where it has made neither.
        giveBack += QStringLiteral(" AND (EXISTS (SELECT 1 FROM pg_roles WHERE rolname IN ('rutlab_reviewer', 'rutlab_approver') "
                                   "AND pg_has_role(session_user, oid, 'MEMBER')) OR NOT EXISTS (SELECT 1 FROM pg_roles "
                                   "WHERE rolname IN ('rutlab_reviewer', 'rutlab_approver')))");
    }
    const QString moves[] = {QStringLiteral("OLD.state = 'pending' AND NEW.state = 'reviewed'"),
                             QStringLiteral("OLD.state = 'reviewed' AND NEW.state = 'approved'"),
                             QStringLiteral("OLD.state IN ('pending', 'reviewed') AND NEW.state = 'returned'")};

    // A new one waits for review, with none of the steps made, under the login that saves it; one that
    // takes the place of another names an approved one still in force, with a reason, and no other
    // replacement of it is on its way through review.
    QStringList unmade;
    for (const QString &step : steps)
        for (const QString &column : stepColumns(step))
            unmade << QStringLiteral("NEW.%1 IS NOT NULL").arg(column);
    guard(QStringLiteral("guard_evaluations_new_review"), QStringLiteral("INSERT"),
          QStringLiteral("NEW.state <> 'pending' OR %1 OR NEW.superseded_by IS NOT NULL "
                         "OR (NEW.supersedes IS NULL AND NEW.supersede_reason IS NOT NULL) "
                         "OR (NEW.supersedes IS NOT NULL AND (trim(coalesce(NEW.supersede_reason, '')) = '' OR NOT EXISTS "
                         "(SELECT 1 FROM evaluations o WHERE o.id = NEW.supersedes AND o.state = 'approved' "
                         "AND o.superseded_by IS NULL AND o.removed_at IS NULL) OR EXISTS (SELECT 1 FROM evaluations p "
                         "WHERE p.supersedes = NEW.supersedes AND p.state IN ('pending', 'reviewed') AND p.removed_at IS NULL)))%2")
              .arg(unmade.join(QStringLiteral(" OR ")),
                   server ? QStringLiteral(" OR coalesce(NEW.saved_role, '') <> session_user") : QString()));
    // The state moves only along the allowed ways, never once removed.
    guard(QStringLiteral("guard_evaluations_state"), QStringLiteral("UPDATE"),
          QStringLiteral("%1 AND NOT (OLD.removed_at IS NULL AND NEW.removed_at IS NULL AND ((%2 AND %3) OR (%4 AND %5) OR (%6 AND %7)))")
              .arg(changed(QStringLiteral("state")), moves[0], review, moves[1], approve, moves[2], giveBack));
    // Who made a step and when is written with its move, and stays; so do who saved it and what it superseded.
    QStringList stepChanges;
    for (int i = 0; i < 3; ++i) {
        QStringList any;
        for (const QString &column : stepColumns(steps[i]))
            any << changed(column);
        stepChanges << QStringLiteral("((%1) AND NOT (%2))").arg(any.join(QStringLiteral(" OR ")), moves[i]);
    }
    for (const char *column : {"saved_role", "supersedes", "supersede_reason"})
        stepChanges << changed(QLatin1String(column));
    guard(QStringLiteral("guard_evaluations_steps"), QStringLiteral("UPDATE"), stepChanges.join(QStringLiteral(" OR ")));
    // An approved one is not removed; it is superseded once, by the newer evaluation that names it, when that
    // one is approved.
    guard(QStringLiteral("guard_evaluations_approved"), QStringLiteral("UPDATE"),
          QStringLiteral("(OLD.state = 'approved' AND OLD.removed_at IS NULL AND NEW.removed_at IS NOT NULL) "
                         "OR (OLD.superseded_by IS NOT NULL AND %1) OR (OLD.superseded_by IS NULL AND NEW.superseded_by IS NOT NULL "
                         "AND (OLD.state <> 'approved' OR NOT EXISTS (SELECT 1 FROM evaluations n WHERE n.id = NEW.superseded_by "
                         "AND n.supersedes = NEW.id AND n.state = 'approved')))")
              .arg(changed(QStringLiteral("superseded_by"))));
    return out;
}

// The schema, step by step: step n brings a version n-1 archive to version n. Never change a step that
// has shipped; add one.
std::vector<QStringList> schemaSteps(archive_sql::Engine engine)
{
    const QString id = archive_sql::idColumn(engine);
    const QString real = archive_sql::realColumn(engine);
    return {
        {
            archive_sql::newFileSetup(engine),
            QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
            QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"),
            QStringLiteral("CREATE TABLE tests ("
                           "id %1, path TEXT NOT NULL, sha256 TEXT NOT NULL UNIQUE, recorded_at TEXT NOT NULL, "
                           "test_date TEXT NOT NULL, project TEXT NOT NULL, test_number TEXT NOT NULL, "
                           "specimen_number TEXT NOT NULL, specimen_size TEXT NOT NULL, "
                           "temperature %2 NOT NULL, working_minutes %2 NOT NULL, c2 %2 NOT NULL)")
                .arg(id, real),
            QStringLiteral("CREATE TABLE specimens ("
                           "id %1, test_id INTEGER NOT NULL REFERENCES tests (id) ON DELETE CASCADE, "
                           "channel INTEGER NOT NULL, d1 %2 NOT NULL, d2 %2 NOT NULL, "
                           "stored_ds %2 NOT NULL, reported_ds %2, final_depth %2 NOT NULL, "
                           "UNIQUE (test_id, channel))")
                .arg(id, real),
        },
        {
            QStringLiteral("ALTER TABLE tests ADD COLUMN origin TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("CREATE INDEX tests_path ON tests (path)"),
            QStringLiteral("CREATE INDEX tests_test_date ON tests (test_date)"),
        },
        {
            QStringLiteral("CREATE TABLE unsent (test_id INTEGER PRIMARY KEY REFERENCES tests (id) ON DELETE CASCADE, "
                           "server TEXT NOT NULL)"),
        },
        {
            // Who made an entry, the newer entry of the same file on the same PC, immersed or dry (NULL:
            // not known), and every correction of C2 with who made it, when, and the value before.
            QStringLiteral("ALTER TABLE tests ADD COLUMN host TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN os_user TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN superseded_by BIGINT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN immersed INTEGER"),
            QStringLiteral("CREATE TABLE c2_corrections ("
                           "id %1, test_id BIGINT NOT NULL REFERENCES tests (id) ON DELETE CASCADE, "
                           "old_c2 %2 NOT NULL, new_c2 %2 NOT NULL, corrected_by TEXT NOT NULL, "
                           "corrected_at TEXT NOT NULL)")
                .arg(id, real),
            QStringLiteral("CREATE INDEX c2_corrections_test ON c2_corrections (test_id)"),
        },
        {
            // Removal hides an entry (removed_at: when); every change after an entry was recorded goes into
            // the change log, which is only ever appended to. It refers to its entry by id without a
            // foreign key, so nothing cascades into it. Corrections of C2 made before are copied in (see
            // migrate); c2_corrections stays as it was.
            QStringLiteral("ALTER TABLE tests ADD COLUMN removed_at TEXT"),
            QStringLiteral("CREATE TABLE change_log ("
                           "id %1, test_id BIGINT NOT NULL, changed_at TEXT NOT NULL, host TEXT NOT NULL, "
                           "os_user TEXT NOT NULL, action TEXT NOT NULL, field TEXT NOT NULL, old_value TEXT, "
                           "new_value TEXT, reason TEXT NOT NULL)")
                .arg(id),
            QStringLiteral("CREATE INDEX change_log_test ON change_log (test_id)"),
            // A server guards the log by its grants (see the README); a file by refusing edits outright.
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER change_log_no_update BEFORE UPDATE ON change_log "
                                 "BEGIN SELECT RAISE(ABORT, 'the change log is append-only'); END")
                : QString(),
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER change_log_no_delete BEFORE DELETE ON change_log "
                                 "BEGIN SELECT RAISE(ABORT, 'the change log is append-only'); END")
                : QString(),
        },
        {
            // What the lab knows of the specimen beyond the file (all NULL: not known), and each specimen
            // result's curve, decimated, so it can be shown when the file is gone. The curves have a table
            // of their own: a few kilobytes in every row of specimens would slow reading the whole list.
            QStringLiteral("ALTER TABLE tests ADD COLUMN mixture_type TEXT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN binder TEXT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN modifier TEXT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN sample_number TEXT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN asphalt_content %1").arg(real),
            QStringLiteral("ALTER TABLE tests ADD COLUMN air_voids %1").arg(real),
            QStringLiteral("ALTER TABLE tests ADD COLUMN density %1").arg(real),
            QStringLiteral("ALTER TABLE tests ADD COLUMN specimen_source TEXT"),
            QStringLiteral("ALTER TABLE tests ADD COLUMN required_ds %1").arg(real),
            QStringLiteral("CREATE INDEX tests_mixture_type ON tests (mixture_type)"),
            QStringLiteral("CREATE TABLE specimen_curves ("
                           "specimen_id BIGINT PRIMARY KEY REFERENCES specimens (id) ON DELETE CASCADE, "
                           "points TEXT NOT NULL)"),
        },
        {
            // Saved evaluations. The number is made from the id the database assigns (never a count read and
            // then written), so PCs sharing a server cannot both take one; the specimens keep every value the
            // report printed, so a reprint after a later correction gives the same page. Like the change log,
            // they refer to entries by id without a foreign key, so nothing cascades into them.
            QStringLiteral("CREATE TABLE evaluations ("
                           "id %1, number TEXT UNIQUE, saved_at TEXT NOT NULL, host TEXT NOT NULL, "
                           "os_user TEXT NOT NULL, report_date TEXT NOT NULL, requirement %2, verdict TEXT NOT NULL, "
                           "verdict_text TEXT NOT NULL, specimen_count INTEGER NOT NULL, above_limit INTEGER NOT NULL, "
                           "not_computable INTEGER NOT NULL, censored INTEGER NOT NULL, mean %2, sd %2, cv %2, "
                           "result BIGINT, report_header TEXT NOT NULL, requirement_text TEXT NOT NULL, removed_at TEXT, "
                           "removed_reason TEXT)")
                .arg(id, real),
            QStringLiteral("CREATE TABLE evaluation_specimens ("
                           "evaluation_id BIGINT NOT NULL REFERENCES evaluations (id), position INTEGER NOT NULL, "
                           "specimen_id BIGINT NOT NULL, test_id BIGINT NOT NULL, test_date TEXT NOT NULL, "
                           "project TEXT NOT NULL, test_number TEXT NOT NULL, specimen_number TEXT NOT NULL, "
                           "specimen_size TEXT NOT NULL, channel INTEGER NOT NULL, temperature %1 NOT NULL, "
                           "working_minutes %1 NOT NULL, c2 %1 NOT NULL, immersed INTEGER, d1 %1 NOT NULL, "
                           "d2 %1 NOT NULL, stored_ds %1 NOT NULL, reported_ds %1, final_depth %1 NOT NULL, "
                           "PRIMARY KEY (evaluation_id, position))")
                .arg(real),
            QStringLiteral("CREATE INDEX evaluation_specimens_test ON evaluation_specimens (test_id)"),
            // As for the log: a server guards what a saved evaluation printed by its grants, a file by refusing
            // edits outright (a removal only hides it; its number is set once, right after it is written).
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER evaluations_no_edit BEFORE UPDATE OF id, saved_at, host, os_user, "
                                 "report_date, requirement, verdict, verdict_text, specimen_count, above_limit, "
                                 "not_computable, censored, mean, sd, cv, result, report_header, requirement_text ON evaluations "
                                 "BEGIN SELECT RAISE(ABORT, 'a saved evaluation is kept as saved'); END")
                : QString(),
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER evaluations_number_once BEFORE UPDATE OF number ON evaluations "
                                 "WHEN OLD.number IS NOT NULL "
                                 "BEGIN SELECT RAISE(ABORT, 'a saved evaluation is kept as saved'); END")
                : QString(),
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER evaluations_no_delete BEFORE DELETE ON evaluations "
                                 "BEGIN SELECT RAISE(ABORT, 'a saved evaluation is kept as saved'); END")
                : QString(),
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER evaluation_specimens_no_update BEFORE UPDATE ON evaluation_specimens "
                                 "BEGIN SELECT RAISE(ABORT, 'a saved evaluation is kept as saved'); END")
                : QString(),
            engine == archive_sql::Engine::Sqlite
                ? QStringLiteral("CREATE TRIGGER evaluation_specimens_no_delete BEFORE DELETE ON evaluation_specimens "
                                 "BEGIN SELECT RAISE(ABORT, 'a saved evaluation is kept as saved'); END")
                : QString(),
        },
        guardSteps(engine),
        validitySteps(engine),
        settingsSteps(engine),
        {}, // stored curves as compact bytes: statements and data together in ArchiveStore::compactCurves
        reviewSteps(engine),
        calibrationSteps(engine),
    };
}

// -1 for a database that holds tables but is no archive, 0 for an empty one.
bool readVersion(QSqlDatabase &db, int *version, QSqlError *error)
{
    const QStringList tables = db.tables();
    if (!tables.contains(QStringLiteral("schema_version"))) {
        *version = tables.isEmpty() ? 0 : -1;
        return true;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next()) {
        *error = q.lastError();
        if (error->type() == QSqlError::NoError)
            *version = -1; // the table is empty: not a file this program wrote
        return error->type() == QSqlError::NoError;
    }
    *version = q.value(0).toInt();
    return true;
}

} // namespace

bool ArchiveStore::migrate(QString *error)
{
    QSqlDatabase db = this->db();
    const std::vector<QStringList> steps = schemaSteps(m_engine);
    const QString where = displayName();
    auto check = [&](int version) {
        if (version < 0)
            return fail(error, QStringLiteral("这里不是试验记录库：%1").arg(where));
        if (version > kSchemaVersion)
            return fail(error, QStringLiteral("试验记录库由较新版本的程序建立（版本 %1），本程序只能使用版本 %2 及以下的试验记录库。\n%3")
                                   .arg(version)
                                   .arg(kSchemaVersion)
                                   .arg(where));
        return true;
    };
    QSqlError sqlError;
    int version = 0;
    if (!readVersion(db, &version, &sqlError))
        return failSql(error, sqlError);
    if (!check(version))
        return false;
    if (version == kSchemaVersion) {
        m_version = version;
        return true;
    }
    if (m_readOnly)
        return fail(error, QStringLiteral("试验记录库文件是只读的，无法升级到本程序的版本。\n%1").arg(QDir::toNativeSeparators(m_path)));

    if (!beginWrite(error))
        return false;
    // Read again under the write lock: another program may have created or upgraded the file meanwhile.
    if (!readVersion(db, &version, &sqlError)) {
        rollback();
        return failSql(error, sqlError);
    }
    if (!check(version)) {
        rollback();
        return false;
    }
    // Each step's data moved right after the step, before a later one guards it.
    for (int step = version; step < kSchemaVersion; ++step) {
        for (const QString &statement : steps[size_t(step)]) {
            if (statement.isEmpty())
                continue;
            QSqlQuery q(db);
            if (!q.exec(statement))
                return abandon(error, q);
        }
        if (step + 1 == 4 && !isoDates(error))
            return false;
        if (step + 1 == 5 && !logEarlierCorrections(error))
            return false;
        if (step + 1 == 11 && !compactCurves(error))
            return false;
    }
    QSqlQuery setVersion(db);
    if (!setVersion.prepare(QStringLiteral("UPDATE schema_version SET version = ?")) || !store::run(setVersion, {kSchemaVersion}))
        return abandon(error, setVersion);
    if (!commit(error))
        return false;
    m_version = kSchemaVersion;
    return true;
}

// Dates written before version 4 are the saving PC's short format: rewritten as ISO dates.
bool ArchiveStore::isoDates(QString *error)
{
    QSqlDatabase db = this->db();
    QSqlQuery read(db), write(db);
    std::vector<std::pair<qint64, QString>> dates;
    bool ok = read.exec(QStringLiteral("SELECT id, test_date FROM tests"));
    while (ok && read.next()) {
        const QString iso = isoTestDate(read.value(1).toString());
        if (iso != read.value(1).toString())
            dates.emplace_back(read.value(0).toLongLong(), iso);
    }
    const QSqlError readError = read.lastError();
    read.finish();
    ok = ok && write.prepare(QStringLiteral("UPDATE tests SET test_date = ? WHERE id = ?"));
    for (const auto &[testId, iso] : dates) {
        if (!ok)
            break;
        ok = store::run(write, {iso, testId});
    }
    if (!ok) {
        const QSqlError why = readError.isValid() ? readError : write.lastError();
        rollback();
        return failSql(error, why);
    }
    return true;
}

// Corrections of C2 made before the change log: copied in, who (user@PC) split into user and PC.
bool ArchiveStore::logEarlierCorrections(QString *error)
{
    QSqlDatabase db = this->db();
    QSqlQuery read(db), write(db);
    std::vector<ChangeLogLine> lines;
    bool ok = read.exec(QStringLiteral("SELECT test_id, old_c2, new_c2, corrected_by, corrected_at FROM c2_corrections ORDER BY id"));
    while (ok && read.next()) {
        ChangeLogLine line;
        line.testId = read.value(0).toLongLong();
        line.oldValue = numberText(read.value(1).toDouble());
        line.newValue = numberText(read.value(2).toDouble());
        const QString by = read.value(3).toString();
        const qsizetype at = by.lastIndexOf(QLatin1Char('@'));
        line.user = at < 0 ? by : by.left(at);
        line.host = at < 0 ? QString() : by.mid(at + 1);
        line.when = read.value(4).toString();
        line.action = QStringLiteral("correct");
        line.field = QStringLiteral("c2");
        lines.push_back(line);
    }
    const QSqlError readError = read.lastError();
    read.finish();
    ok = ok && write.prepare(store::kAppendLog);
    for (const ChangeLogLine &line : lines) {
        if (!ok)
            break;
        ok = store::run(write, store::logLineValues(line));
    }
    if (!ok) {
        const QSqlError why = readError.isValid() ? readError : write.lastError();
        rollback();
        return failSql(error, why);
    }
    return true;
}

// Curves stored as text become compact bytes (curveBytes), each reading back to the very values its text
// gave. The column is replaced within its table, so a server's grants on the table stay as they are; a file's
// guard against edits of stored curves is lifted for the conversion alone. A text that is no curve keeps its
// bytes: it reads as a damaged curve, as it read as none before, and nothing in it is guessed.
bool ArchiveStore::compactCurves(QString *error)
{
    QSqlDatabase db = this->db();
    const bool file = m_engine == archive_sql::Engine::Sqlite;
    auto exec = [&](const QString &sql) {
        QSqlQuery q(db);
        return q.exec(sql) || abandon(error, q);
    };
    if (file && !exec(QStringLiteral("DROP TRIGGER IF EXISTS guard_specimen_curves_no_update")))
        return false;
    if (!exec(QStringLiteral("ALTER TABLE specimen_curves ADD COLUMN curve %1").arg(archive_sql::bytesColumn(m_engine))))
        return false;
    QSqlQuery read(db), write(db);
    const QSqlQuery *unprepared = store::prepareAll({
        {&read, QStringLiteral("SELECT specimen_id, points FROM specimen_curves WHERE specimen_id > ? ORDER BY specimen_id LIMIT 500")},
        // The text goes with its curve: on a server its compressed copy is then free for reuse at once.
        {&write, QStringLiteral("UPDATE specimen_curves SET curve = ?, points = '' WHERE specimen_id = ?")},
    });
    if (unprepared)
        return abandon(error, *unprepared);
    // In runs of 500, so an archive of any size converts in little memory.
    std::vector<std::pair<qint64, QByteArray>> run;
    qint64 after = -1;
    do {
        run.clear();
        if (!store::run(read, {after}))
            return abandon(error, read);
        while (read.next()) {
            const QString text = read.value(1).toString();
            const std::optional<RutCurve> curve = curveFromText(text);
            run.emplace_back(read.value(0).toLongLong(), curve ? curveBytes(*curve) : text.toUtf8());
        }
        if (read.lastError().isValid())
            return abandon(error, read);
        read.finish();
        for (const auto &[specimenId, bytes] : run)
            if (!store::run(write, {bytes, specimenId}))
                return abandon(error, write);
        if (!run.empty())
            after = run.back().first;
    } while (!run.empty());
    if (!exec(QStringLiteral("ALTER TABLE specimen_curves DROP COLUMN points")))
        return false;
    if (!file)
        return exec(QStringLiteral("ALTER TABLE specimen_curves ALTER COLUMN curve SET NOT NULL"));
    return exec(fileRefuses(QStringLiteral("guard_specimen_curves_no_update"), QStringLiteral("UPDATE"),
                            QStringLiteral("specimen_curves")));
}
