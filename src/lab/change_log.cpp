/*
 * Stamps new lines of the change log and words stored ones in Chinese for reading. logLineNow
 * fills in time, PC, user, action and reason, and leaves the ids, field and values to its caller.
 * changeLogText picks the wording by the action word, and for corrections by the field as well;
 * words it does not know are shown as stored, so an unfamiliar line still displays.
 */
#include "lab/change_log.h"

#include "lab/archive_record.h"
#include "lab/calibration.h"

#include <QDateTime>

ChangeLogLine logLineNow(const QString &action, const QString &reason)
{
    ChangeLogLine line;
    // Stored in UTC, to the second, with the "Z" that lets changeLogText read it back as UTC and
    // convert it to local time.
    line.when = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    line.host = currentHostName();
    line.user = currentOsUser();
    line.action = action;
    line.reason = reason.trimmed();
    return line;
}

namespace {

// How an entry came into the archive, from its stored word.
QString originText(const QString &origin)
{
    if (origin == QLatin1String("save"))
        return QStringLiteral("保存");
    if (origin == QLatin1String("open"))
        return QStringLiteral("打开");
    if (origin == QLatin1String("recovery"))
        return QStringLiteral("恢复");
    if (origin == QLatin1String("import"))
        return QStringLiteral("导入");
    return origin;
}

} // namespace

QString changeLogText(const ChangeLogLine &line)
{
    const QDateTime when = QDateTime::fromString(line.when, Qt::ISODate);
    // A time that cannot be parsed is shown as it was stored.
    const QString time = when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : line.when;
    QString what;
    if (line.action == QLatin1String("record"))
        what = QStringLiteral("记入试验记录（%1）").arg(originText(line.newValue));
    else if (line.action == QLatin1String("remove"))
        what = QStringLiteral("删除（隐藏）");
    else if (line.action == QLatin1String("evaluate"))
        what = QStringLiteral("保存评定：%1").arg(line.newValue);
    else if (line.action == QLatin1String("remove_evaluation"))
        what = QStringLiteral("删除评定：%1").arg(line.oldValue);
    else if (line.action == QLatin1String("review_evaluation"))
        what = QStringLiteral("复核评定：%1").arg(line.oldValue);
    else if (line.action == QLatin1String("approve_evaluation"))
        what = QStringLiteral("批准评定：%1").arg(line.oldValue);
    else if (line.action == QLatin1String("return_evaluation"))
        what = QStringLiteral("退回评定：%1").arg(line.oldValue);
    else if (line.action == QLatin1String("supersede_evaluation"))
        what = QStringLiteral("评定 %1 由 %2 取代").arg(line.oldValue, line.newValue);
    else if (line.action == QLatin1String("add_calibration")) {
        // For this action the field holds the sensor's stored word, such as "temp1", which is
        // shown as its label; an unknown word appears unchanged.
        const std::optional<calibration::Sensor> sensor = calibration::sensorNamed(line.field);
        what = QStringLiteral("添加标定记录：%1 证书 %2").arg(sensor ? calibration::sensorLabel(*sensor) : line.field, line.newValue);
    }
    else if (line.action == QLatin1String("withdraw_calibration"))
        what = QStringLiteral("撤销标定记录：%1（证书 %2）").arg(line.oldValue, line.newValue);
    else if (line.action == QLatin1String("correct") && line.field == QLatin1String("c2"))
        what = QStringLiteral("更正C2：%1 → %2").arg(line.oldValue, line.newValue);
    else if (const std::optional<SpecimenField> field = specimenFieldNamed(line.field);
             field && line.action == QLatin1String("correct")) {
        // An empty value is spelled out so that neither side of the arrow is blank. Source values
        // are stored as words and need translating; other fields, and source words that are not
        // recognised, pass through.
        auto shown = [&](const QString &value) {
            if (value.isEmpty())
                return QStringLiteral("（空）");
            if (*field == SpecimenField::Source)
                if (const std::optional<SpecimenSource> source = sourceNamed(value))
                    return sourceText(*source);
            return value;
        };
        // C2 was dealt with in the branch before, so this one covers the specimen's fields. A
        // correction of a field that specimenFieldNamed does not know falls to the general form
        // below, with the raw words.
        what = QStringLiteral("更正%1：%2 → %3").arg(specimenFieldLabel(*field), shown(line.oldValue), shown(line.newValue));
    }
    else
        what = QStringLiteral("%1 %2：%3 → %4").arg(line.action, line.field, line.oldValue, line.newValue);
    // The four parts are filled in by one call, so a "%1" inside a user name or a corrected value
    // stays plain text. The reason is appended afterwards, and only when there is one.
    QString text = QStringLiteral("%1  %2@%3  %4").arg(time, line.user, line.host, what);
    if (!line.reason.isEmpty())
        text += QStringLiteral("  原因：%1").arg(line.reason);
    return text;
}
