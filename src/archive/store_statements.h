#pragma once
// What the files of the archive store share: the one way a statement is prepared, bound and run, and the
// columns and values that more than one of them writes or reads. Only the store's own files include it.
#include "lab/archive_record.h"
#include "lab/change_log.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <initializer_list>
#include <optional>
#include <utility>

class QSqlQuery;

namespace store {

// Binds values to the prepared statement in order and runs it.
bool run(QSqlQuery &query, const QVariantList &values = {});
// Prepares each statement with its SQL: the first that failed (its lastError says why), or nullptr.
const QSqlQuery *prepareAll(std::initializer_list<std::pair<QSqlQuery *, QString>> statements);

// The password the operator typed for the server at location in this run of the program, or empty.
QString sessionPassword(const QString &location);

// The messages for an entry or a specimen result the archive does not hold (any more).
QString noSuchTest(qint64 testId);
QString noSuchSpecimen(qint64 specimenId);

// A text column that is never NULL: an unknown PC or user is stored as an empty text.
QVariant notNull(const QString &text);

// The specimen data columns of tests, in kSpecimenFields order, each with the prefix (e.g. "t.").
QString specimenDataColumns(const QString &prefix = QString());
// A field's value as stored: a text, a number or the source's word; NULL when not known.
QVariant specimenFieldValue(const SpecimenData &data, SpecimenField field);
// The specimen data from the columns of specimenDataColumns, from the query's column first on.
SpecimenData specimenDataFrom(const QSqlQuery &q, int first);
// The text a change log line keeps for a field's value: the stored word for the source, empty when unknown.
QString specimenFieldLogText(const SpecimenData &data, SpecimenField field);

// Whether a specimen was immersed, as stored: 1, 0 or NULL when not known.
std::optional<bool> immersedFrom(const QVariant &v);
QVariant immersedValue(const std::optional<bool> &immersed);

// Appends a line to the change log; its values in order are logLineValues(line).
inline const QString kAppendLog = QStringLiteral(
    "INSERT INTO change_log (test_id, changed_at, host, os_user, action, field, old_value, new_value, reason) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
QVariantList logLineValues(const ChangeLogLine &line);

} // namespace store
