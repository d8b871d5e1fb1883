/*
 * Turns the archive's values into bound SQL parameters and back, and prepares and runs the
 * statements that carry them. Specimen columns are matched by position alone: specimenDataColumns
 * and specimenDataFrom both walk kSpecimenFields, so a select built by the one can be read by the
 * other. Unknown values travel as typed NULLs, except in the text columns that go through notNull.
 */
#include "archive/store_statements.h"

#include <QSqlQuery>
#include <QStringList>

namespace store {

// Binding is by position from 0, so the list must follow the order of the question marks. After a
// failure the query itself holds the error for the caller to report.
bool run(QSqlQuery &query, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    return query.exec();
}

// Stops at the first failure and leaves the later statements unprepared. The pointer returned is
// one of the caller's own queries, so it lives as long as that query does.
const QSqlQuery *prepareAll(std::initializer_list<std::pair<QSqlQuery *, QString>> statements)
{
    for (const auto &[query, sql] : statements)
        if (!query->prepare(sql))
            return query;
    return nullptr;
}

QString noSuchTest(qint64 testId)
{
    return QStringLiteral("试验记录中没有这个试验（编号 %1），可能已被删除。").arg(testId);
}

QString noSuchSpecimen(qint64 specimenId)
{
    return QStringLiteral("试验记录中没有编号为 %1 的试件结果。").arg(specimenId);
}

// The nine values must stay in the column order of kAppendLog. The old and new values are passed
// on as they are, without notNull.
QVariantList logLineValues(const ChangeLogLine &line)
{
    return {line.testId, line.when, notNull(line.host), notNull(line.user), line.action,
            notNull(line.field), line.oldValue, line.newValue, notNull(line.reason)};
}

// Qt SQL binds a null QString as NULL but an empty one as an empty text, so only the null case
// needs replacing.
QVariant notNull(const QString &text) { return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text); }

QString specimenDataColumns(const QString &prefix)
{
    QStringList columns;
    for (SpecimenField f : kSpecimenFields)
        columns << prefix + specimenFieldName(f);
    return columns.join(QStringLiteral(", "));
}

QVariant specimenFieldValue(const SpecimenData &data, SpecimenField field)
{
    if (field == SpecimenField::Source)
        return data.source ? QVariant(sourceName(*data.source)) : QVariant(QMetaType::fromType<QString>());
    // The empty text stands for "not known" and becomes a NULL of the field's own type. The
    // dereferences below rely on this: a number field gets there only when its text was not empty.
    const QString text = specimenFieldText(data, field);
    if (text.isEmpty())
        return isNumberField(field) ? QVariant(QMetaType::fromType<double>()) : QVariant(QMetaType::fromType<QString>());
    if (!isNumberField(field))
        return text;
    switch (field) {
    case SpecimenField::AsphaltContent: return *data.asphaltContent;
    case SpecimenField::AirVoids: return *data.airVoids;
    case SpecimenField::Density: return *data.density;
    default: return *data.requiredDs;
    }
}

SpecimenData specimenDataFrom(const QSqlQuery &q, int first)
{
    SpecimenData data;
    int column = first;
    for (SpecimenField f : kSpecimenFields) {
        // The column advances before the NULL test, so an unknown field still uses up its place:
        // with first = 5 and column 5 NULL, the second field is read from column 6. The skipped
        // field keeps its initial state.
        const QVariant v = q.value(column++);
        if (v.isNull())
            continue;
        switch (f) {
        case SpecimenField::MixtureType: data.mixtureType = v.toString(); break;
        case SpecimenField::Binder: data.binder = v.toString(); break;
        case SpecimenField::Modifier: data.modifier = v.toString(); break;
        case SpecimenField::SampleNumber: data.sampleNumber = v.toString(); break;
        case SpecimenField::AsphaltContent: data.asphaltContent = v.toDouble(); break;
        case SpecimenField::AirVoids: data.airVoids = v.toDouble(); break;
        case SpecimenField::Density: data.density = v.toDouble(); break;
        case SpecimenField::Source: data.source = sourceNamed(v.toString()); break;
        case SpecimenField::RequiredDs: data.requiredDs = v.toDouble(); break;
        }
    }
    return data;
}

QString specimenFieldLogText(const SpecimenData &data, SpecimenField field)
{
    if (field == SpecimenField::Source)
        return data.source ? sourceName(*data.source) : QString();
    return specimenFieldText(data, field);
}

std::optional<bool> immersedFrom(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    // Any stored number other than 0 reads as immersed; immersedValue itself writes only 1 or 0.
    return v.toInt() != 0;
}

QVariant immersedValue(const std::optional<bool> &immersed)
{
    return immersed ? QVariant(*immersed ? 1 : 0) : QVariant(QMetaType::fromType<int>());
}

} // namespace store
