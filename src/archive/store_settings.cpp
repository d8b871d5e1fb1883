#include "archive/archive_store.h"

#include "archive/store_statements.h"

#include <QSqlDatabase>
#include <QSqlQuery>

// The archive's own settings: the limits every PC judges a test's validity under.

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
    if (const QString problem = validity::thresholdsProblem(limits); !problem.isEmpty())
        return unusable(problem);
    return limits;
}

bool ArchiveStore::setValidityThresholds(const validity::Thresholds &limits, const QString &reason, QString *error)
{
    if (reason.trimmed().isEmpty())
        return fail(error, QStringLiteral("修改有效性限值需要填写原因。"));
    if (const QString problem = validity::thresholdsProblem(limits); !problem.isEmpty())
        return fail(error, problem);
    for (const QString &name : validity::thresholdNames()) {
        validity::Thresholds check;
        QString why;
        if (!validity::setThreshold(check, name, validity::thresholdText(limits, name), &why))
            return fail(error, why);
    }
    const std::optional<validity::Thresholds> before = validityThresholds(error);
    if (!before)
        return false;
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = this->db();
    QSqlQuery kept(db), log(db), insert(db), update(db);
    const QSqlQuery *unprepared = store::prepareAll({
        {&kept, QStringLiteral("SELECT value FROM archive_settings WHERE name = ?")},
        {&log, store::kAppendLog},
        {&insert, QStringLiteral("INSERT INTO archive_settings (name, value) VALUES (?, ?)")},
        {&update, QStringLiteral("UPDATE archive_settings SET value = ? WHERE name = ?")},
    });
    if (unprepared)
        return abandon(error, *unprepared);
    ChangeLogLine line = logLineNow(QStringLiteral("setting"), reason);
    line.testId = 0;
    for (const QString &name : validity::thresholdNames()) {
        const QString oldText = validity::thresholdText(*before, name), newText = validity::thresholdText(limits, name);
        if (oldText == newText)
            continue;
        if (!store::run(kept, {name}))
            return abandon(error, kept);
        const bool stored = kept.next();
        kept.finish();
        line.field = name;
        line.oldValue = oldText;
        line.newValue = newText;
        if (!store::run(log, store::logLineValues(line)))
            return abandon(error, log);
        QSqlQuery &write = stored ? update : insert;
        if (!store::run(write, stored ? QVariantList{newText, name} : QVariantList{name, newText}))
            return abandon(error, write);
    }
    return commit(error);
}
