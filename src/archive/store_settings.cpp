/*
 * Keeps two lab-wide sets of data in the archive: the validity limits by name, and the calibration
 * records with their withdrawals. Reads turn rows into typed values and skip names or sensors this
 * program does not know. A change checks its input, calls beginWrite, prepares its statements
 * together, then runs the log line before the row it describes and ends in commit. A step that
 * fails in between leaves without reaching commit, so a log line and its row are committed
 * together or not at all. Calibration changes also pass mayKeepCalibrations right after
 * beginWrite.
 */
#include "archive/archive_store.h"

#include "archive/store_statements.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// What the archive keeps for the whole lab rather than per entry, each change logged first in its own change
// log (test 0): its settings (the limits every PC judges a test's validity under) and the calibration register
// of the tester's sensors.

std::optional<validity::Thresholds> ArchiveStore::validityThresholds(QString *error)
{
    std::optional<QSqlQuery> q = select(QStringLiteral("SELECT name, value FROM archive_settings ORDER BY name"), {}, error);
    if (!q)
        return std::nullopt;
    // A kept value the program cannot use: the archive itself answered (no fault), its content is the problem.
    auto unusable = [&](const QString &why) -> std::optional<validity::Thresholds> {
        m_lastFault = archive_sql::Fault::None;
        fail(error, QStringLiteral("试验记录库中的有效性限值无法使用：%1").arg(why));
        return std::nullopt;
    };
    // Starts from the default limits, so a name without a row keeps its default and an empty table
    // gives the defaults throughout.
    validity::Thresholds limits;
    const QStringList known = validity::thresholdNames();
    while (q->next()) {
        const QString name = q->value(0).toString();
        if (!known.contains(name))
            continue; // a setting of a newer program, not a limit this one judges by
        QString why;
        if (!validity::setThreshold(limits, name, q->value(1).toString(), &why))
            return unusable(why);
    }
    // Each value was taken on its own above; this judges the finished set, with the defaults
    // filled in for names that have no row.
    if (const QString problem = validity::thresholdsProblem(limits); !problem.isEmpty())
        return unusable(problem);
    return limits;
}

// Hands over the text of every known limit, changed or not; setValidityLimits finds the ones that
// differ and logs and writes only those.
bool ArchiveStore::setValidityThresholds(const validity::Thresholds &limits, const QString &reason, QString *error)
{
    QMap<QString, QString> all;
    for (const QString &name : validity::thresholdNames())
        all.insert(name, validity::thresholdText(limits, name));
    return setValidityLimits(all, reason, error);
}

// Takes a partial map of limit name to text: a name left out keeps its kept or default value. All
// changes of one call share one write, so one refused value stops them all.
bool ArchiveStore::setValidityLimits(const QMap<QString, QString> &changes, const QString &reason, QString *error)
{
    if (reason.trimmed().isEmpty())
        return fail(error, QStringLiteral("修改有效性限值需要填写原因。"));
    // Tries each text on a throwaway set, so that a value setThreshold refuses is reported before
    // the write is begun.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        validity::Thresholds check;
        QString why;
        if (!validity::setThreshold(check, it.key(), it.value(), &why))
            return fail(error, why);
    }
    if (!beginWrite(error))
        return false;
    // What is kept now, read under the write lock so that the log's values before are the ones replaced.
    QSqlDatabase db = this->db();
    QSqlQuery kept(db), log(db), insert(db), update(db);
    // Everything is prepared before anything runs, so a statement the database rejects is found
    // before the first log line is written.
    const QSqlQuery *unprepared = store::prepareAll({
        {&kept, QStringLiteral("SELECT name, value FROM archive_settings")},
        {&log, store::kAppendLog},
        {&insert, QStringLiteral("INSERT INTO archive_settings (name, value) VALUES (?, ?)")},
        {&update, QStringLiteral("UPDATE archive_settings SET value = ? WHERE name = ?")},
    });
    if (unprepared)
        return abandon(error, *unprepared);
    if (!store::run(kept))
        return abandon(error, kept);
    QMap<QString, QString> stored;
    while (kept.next())
        stored.insert(kept.value(0).toString(), kept.value(1).toString());
    // The kept values are copied into the map by now; finish ends the read before the same
    // connection starts writing.
    kept.finish();
    // The limits as they will be: a kept value nobody can use is replaced here or refused, never passed over.
    const validity::Thresholds defaults;
    validity::Thresholds after;
    for (const QString &name : validity::thresholdNames()) {
        QString why;
        // The change wins, then the kept text, then the default. With "5" kept and "6" in changes
        // the text is "6"; with no change it is "5"; with neither it is the default's text.
        const QString text = changes.value(name, stored.value(name, validity::thresholdText(defaults, name)));
        if (!validity::setThreshold(after, name, text, &why))
            return abandon(error, QStringLiteral("试验记录库中的有效性限值无法使用：%1").arg(why));
    }
    // Limits that pass one by one can still be refused as a set, so the check runs on the values
    // as they will stand after the change, before any row is touched.
    if (const QString problem = validity::thresholdsProblem(after); !problem.isEmpty())
        return abandon(error, problem);
    // One line is reused for every changed limit, so the entries of one call carry the same time,
    // host, user and reason.
    ChangeLogLine line = logLineNow(QStringLiteral("setting"), reason);
    line.testId = 0;
    for (const QString &name : validity::thresholdNames()) {
        if (!changes.contains(name))
            continue;
        // A limit without a row was in force at its default, so the log gives that default as the
        // value before. The new text is made from the parsed value rather than copied from the
        // caller's text.
        const QString oldText = stored.value(name, validity::thresholdText(defaults, name));
        const QString newText = validity::thresholdText(after, name);
        // An unchanged limit gets neither a log line nor a row. Saving a default that has no row
        // therefore leaves the table without one.
        if (oldText == newText)
            continue;
        line.field = name;
        line.oldValue = oldText;
        line.newValue = newText;
        if (!store::run(log, store::logLineValues(line)))
            return abandon(error, log);
        // The two statements bind in opposite order: UPDATE takes the value and then the name,
        // INSERT the name and then the value. The list of values below must follow the same
        // choice.
        QSqlQuery &write = stored.contains(name) ? update : insert;
        if (!store::run(write, stored.contains(name) ? QVariantList{newText, name} : QVariantList{name, newText}))
            return abandon(error, write);
    }
    return commit(error);
}

// Inside the write: on a server where the lab has made the role rutlab_calibration, only its members add or
// withdraw records (the archive's trigger holds to it too; this says so in words).
bool ArchiveStore::mayKeepCalibrations(QString *error)
{
    // Returns false only after the write has been ended, so callers just return. When the standing
    // cannot be read, error was already handed to loginStanding, and a plain rollback adds no
    // message of its own.
    const std::optional<LoginStanding> standing = loginStanding(QStringLiteral("'rutlab_calibration'"), error);
    if (!standing) {
        rollback();
        return false;
    }
    if (standing->member)
        return true;
    return abandon(error, QStringLiteral("登录名 %1 不属于可以登记标定的角色（rutlab_calibration），不能修改标定记录。")
                              .arg(sessionRole(error).value_or(QString())));
}

std::optional<std::vector<calibration::Record>> ArchiveStore::calibrations(QString *error)
{
    // The column order is what the numbered reads below rely on. The left join keeps records
    // without a withdrawal, whose columns 11 to 14 are then NULL.
    std::optional<QSqlQuery> q = select(
        QStringLiteral("SELECT c.id, c.sensor, c.certificate, c.calibrated_on, c.valid_until, c.calibrated_by, c.table_sha256, "
                       "c.reason, c.recorded_at, c.host, c.os_user, w.withdrawn_at, w.os_user, w.host, w.reason "
                       "FROM calibrations c LEFT JOIN calibration_withdrawals w ON w.calibration_id = c.id ORDER BY c.id"),
        {}, error);
    if (!q)
        return std::nullopt;
    std::vector<calibration::Record> out;
    while (q->next()) {
        calibration::Record r;
        r.id = q->value(0).toLongLong();
        const std::optional<calibration::Sensor> sensor = calibration::sensorNamed(q->value(1).toString());
        if (!sensor)
            continue; // a sensor of a newer program: no test of this one used it
        r.sensor = *sensor;
        r.certificate = q->value(2).toString();
        // Dates are kept as ISO text such as 2024-03-01, the form addCalibration writes. A text
        // that does not parse gives an invalid QDate rather than an error.
        r.calibratedOn = QDate::fromString(q->value(3).toString(), Qt::ISODate);
        r.validUntil = QDate::fromString(q->value(4).toString(), Qt::ISODate);
        r.by = q->value(5).toString();
        // A NULL here becomes an empty byte array, the counterpart of addCalibration storing NULL
        // for an empty hash.
        r.tableSha256 = q->value(6).toString().toLatin1();
        r.reason = q->value(7).toString();
        r.recordedAt = q->value(8).toString();
        r.host = q->value(9).toString();
        r.osUser = q->value(10).toString();
        // Being withdrawn is not a column of its own: it follows from the joined row having a
        // time.
        r.withdrawn = !q->value(11).isNull();
        if (r.withdrawn) {
            r.withdrawnAt = q->value(11).toString();
            r.withdrawnBy = q->value(12).toString() + QLatin1Char('@') + q->value(13).toString();
            r.withdrawnReason = q->value(14).toString();
        }
        out.push_back(r);
    }
    // next() returns false both at the end and on an error, so without this check a list cut short
    // would pass for the whole register.
    if (q->lastError().isValid()) {
        failQuery(error, *q);
        return std::nullopt;
    }
    return out;
}

std::optional<qint64> ArchiveStore::addCalibration(const calibration::Record &record, QString *error)
{
    // Checked before beginWrite, so a bad record never opens a write.
    if (const QString problem = calibration::recordProblem(record); !problem.isEmpty()) {
        fail(error, problem);
        return std::nullopt;
    }
    // The order matters: mayKeepCalibrations ends the write when it refuses, so it may run only
    // once beginWrite has succeeded.
    if (!beginWrite(error) || !mayKeepCalibrations(error))
        return std::nullopt;
    QSqlDatabase db = this->db();
    QSqlQuery log(db), insert(db);
    const QSqlQuery *unprepared = store::prepareAll({
        {&log, store::kAppendLog},
        {&insert, QStringLiteral("INSERT INTO calibrations (sensor, certificate, calibrated_on, valid_until, calibrated_by, "
                                 "table_sha256, reason, recorded_at, host, os_user) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id")},
    });
    if (unprepared) {
        abandon(error, *unprepared);
        return std::nullopt;
    }
    ChangeLogLine line = logLineNow(QStringLiteral("add_calibration"), record.reason);
    line.testId = 0;
    line.field = calibration::sensorName(record.sensor);
    line.newValue = record.certificate.trimmed();
    // A record without a table hash is stored as a NULL of text type, not as an empty text.
    const QVariant table = record.tableSha256.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                                        : QVariant(QString::fromLatin1(record.tableSha256));
    if (!store::run(log, store::logLineValues(line))) {
        abandon(error, log);
        return std::nullopt;
    }
    // Field, certificate, reason, time, host and user come from the log line, so the row and its
    // log entry agree exactly. RETURNING makes the insert yield a row, and a run that yields none
    // counts as failed.
    if (!store::run(insert, {line.field, line.newValue, record.calibratedOn.toString(Qt::ISODate),
                             record.validUntil.toString(Qt::ISODate), record.by.trimmed(), table, line.reason, line.when,
                             store::notNull(line.host), store::notNull(line.user)})
        || !insert.next()) {
        abandon(error, insert);
        return std::nullopt;
    }
    const qint64 id = insert.value(0).toLongLong();
    // The id must be read first, because finish drops the returned row; it then closes the
    // statement before the commit.
    insert.finish();
    if (!commit(error))
        return std::nullopt;
    return id;
}

// The calibration row itself stays untouched: a withdrawal is a row of its own in
// calibration_withdrawals. A record already withdrawn is refused, which keeps the first
// withdrawal's time and reason.
bool ArchiveStore::withdrawCalibration(qint64 id, const QString &reason, QString *error)
{
    if (reason.trimmed().isEmpty())
        return fail(error, QStringLiteral("撤销标定记录需要填写原因。"));
    if (!beginWrite(error) || !mayKeepCalibrations(error))
        return false;
    QSqlDatabase db = this->db();
    QSqlQuery kept(db), log(db), insert(db);
    const QSqlQuery *unprepared = store::prepareAll({
        {&kept, QStringLiteral("SELECT c.certificate, w.calibration_id FROM calibrations c "
                               "LEFT JOIN calibration_withdrawals w ON w.calibration_id = c.id WHERE c.id = ?")},
        {&log, store::kAppendLog},
        {&insert, QStringLiteral("INSERT INTO calibration_withdrawals (calibration_id, withdrawn_at, host, os_user, reason) "
                                 "VALUES (?, ?, ?, ?, ?)")},
    });
    if (unprepared)
        return abandon(error, *unprepared);
    if (!store::run(kept, {id}))
        return abandon(error, kept);
    // The left join returns a row for any existing record, withdrawn or not, so no row at all
    // means the id is unknown.
    if (!kept.next())
        return abandon(error, QStringLiteral("没有编号为 %1 的标定记录。").arg(id));
    const QString certificate = kept.value(0).toString();
    // The joined id is NULL exactly when no withdrawal matched.
    const bool withdrawn = !kept.value(1).isNull();
    kept.finish();
    if (withdrawn)
        return abandon(error, QStringLiteral("标定记录 %1（证书 %2）已撤销。").arg(id).arg(certificate));
    ChangeLogLine line = logLineNow(QStringLiteral("withdraw_calibration"), reason);
    line.testId = 0;
    line.field = QStringLiteral("calibration");
    // Here the two value columns name the record instead of a before and after: withdrawing record
    // 12 with certificate "A-7" logs "12" as the old value and "A-7" as the new one.
    line.oldValue = QString::number(id);
    line.newValue = certificate;
    if (!store::run(log, store::logLineValues(line)))
        return abandon(error, log);
    if (!store::run(insert, {id, line.when, store::notNull(line.host), store::notNull(line.user), line.reason}))
        return abandon(error, insert);
    return commit(error);
}
