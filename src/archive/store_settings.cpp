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
    QMap<QString, QString> all;
    for (const QString &name : validity::thresholdNames())
        all.insert(name, validity::thresholdText(limits, name));
    return setValidityLimits(all, reason, error);
}

bool ArchiveStore::setValidityLimits(const QMap<QString, QString> &changes, const QString &reason, QString *error)
{
    if (reason.trimmed().isEmpty())
        return fail(error, QStringLiteral("修改有效性限值需要填写原因。"));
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
    kept.finish();
    // The limits as they will be: a kept value nobody can use is replaced here or refused, never passed over.
    const validity::Thresholds defaults;
    validity::Thresholds after;
    for (const QString &name : validity::thresholdNames()) {
        QString why;
        const QString text = changes.value(name, stored.value(name, validity::thresholdText(defaults, name)));
        if (!validity::setThreshold(after, name, text, &why))
            return abandon(error, QStringLiteral("试验记录库中的有效性限值无法使用：%1").arg(why));
    }
    if (const QString problem = validity::thresholdsProblem(after); !problem.isEmpty())
        return abandon(error, problem);
    ChangeLogLine line = logLineNow(QStringLiteral("setting"), reason);
    line.testId = 0;
    for (const QString &name : validity::thresholdNames()) {
        if (!changes.contains(name))
            continue;
        const QString oldText = stored.value(name, validity::thresholdText(defaults, name));
        const QString newText = validity::thresholdText(after, name);
        if (oldText == newText)
            continue;
        line.field = name;
        line.oldValue = oldText;
        line.newValue = newText;
        if (!store::run(log, store::logLineValues(line)))
            return abandon(error, log);
        QSqlQuery &write = stored.contains(name) ? update : insert;
        if (!store::run(write, stored.contains(name) ? QVariantList{newText, name} : QVariantList{name, newText}))
            return abandon(error, write);
    }
    return commit(error);
}
