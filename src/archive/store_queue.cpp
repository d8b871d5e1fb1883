#include "archive/archive_store.h"

#include "archive/archive_sql.h"
#include "archive/store_statements.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <iterator>

// The queue of entries waiting for a server: entries a local archive took while the server could not be
// reached, read back in order and marked sent once the server has them.

std::optional<std::vector<TestEntry>> ArchiveStore::unsentEntries(const QString &server, QString *error)
{
    if (!ready(error))
        return std::nullopt;
    QSqlDatabase db = this->db();
    QSqlQuery tests(db), specimens(db);
    const QSqlQuery *unprepared = store::prepareAll({
        {&tests, QStringLiteral("SELECT t.id, t.path, t.sha256, t.recorded_at, t.test_date, t.project, t.test_number, "
                                "t.specimen_number, t.specimen_size, t.temperature, t.working_minutes, t.c2, t.origin "
                                ", t.host, t.os_user, t.immersed, u.server, ") + store::specimenDataColumns(QStringLiteral("t."))
                     + QStringLiteral(", t.validity, t.validity_reasons, t.calibration FROM tests t JOIN unsent u ON u.test_id = t.id ORDER BY t.id")},
        {&specimens, QStringLiteral("SELECT s.channel, s.d1, s.d2, s.stored_ds, s.reported_ds, s.final_depth, c.curve "
                                    "FROM specimens s LEFT JOIN specimen_curves c ON c.specimen_id = s.id "
                                    "WHERE s.test_id = ? ORDER BY s.channel")},
    });
    if (unprepared) {
        failQuery(error, *unprepared);
        return std::nullopt;
    }
    // By the server's identity: a string spelled otherwise (other options, a default port written out)
    // names the same queue.
    const QString identity = archive_sql::archiveIdentity(server);
    if (!store::run(tests)) {
        failQuery(error, tests);
        return std::nullopt;
    }
    std::vector<std::pair<qint64, TestEntry>> read;
    while (tests.next()) {
        if (archive_sql::archiveIdentity(tests.value(16).toString()) != identity)
            continue;
        TestEntry e;
        e.path = tests.value(1).toString();
        e.sha256 = tests.value(2).toString().toLatin1();
        e.recordedAt = tests.value(3).toString();
        e.testDate = tests.value(4).toString();
        e.project = tests.value(5).toString();
        e.testNumber = tests.value(6).toString();
        e.specimenNumber = tests.value(7).toString();
        e.specimenSize = tests.value(8).toString();
        e.temperature = tests.value(9).toDouble();
        e.workingMinutes = tests.value(10).toDouble();
        e.c2 = tests.value(11).toDouble();
        const QString origin = tests.value(12).toString();
        for (EntryOrigin o : {EntryOrigin::Save, EntryOrigin::Open, EntryOrigin::Import, EntryOrigin::Recovery})
            if (originName(o) == origin)
                e.origin = o;
        e.host = tests.value(13).toString();
        e.osUser = tests.value(14).toString();
        e.immersed = store::immersedFrom(tests.value(15));
        e.specimenData = store::specimenDataFrom(tests, 17);
        constexpr int kValidity = 17 + int(std::size(kSpecimenFields)); // after the specimen data
        e.validity = tests.value(kValidity).toString();
        e.validityReasons = tests.value(kValidity + 1).toString();
        e.calibration = tests.value(kValidity + 2).toString();
        read.emplace_back(tests.value(0).toLongLong(), std::move(e));
    }
    std::vector<TestEntry> entries;
    for (auto &[id, e] : read) {
        if (!store::run(specimens, {id})) {
            failQuery(error, specimens);
            return std::nullopt;
        }
        while (specimens.next()) {
            SpecimenResult r;
            r.channel = specimens.value(0).toInt();
            r.d1 = specimens.value(1).toDouble();
            r.d2 = specimens.value(2).toDouble();
            r.storedDs = specimens.value(3).toDouble();
            if (!specimens.value(4).isNull())
                r.reportedDs = specimens.value(4).toDouble();
            r.finalDepth = specimens.value(5).toDouble();
            // A damaged curve is not sent on: the entry goes without it, as one recorded before curves were kept.
            if (!specimens.value(6).isNull())
                r.curve = curveFromBytes(specimens.value(6).toByteArray()).value_or(RutCurve());
            e.specimens.push_back(r);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

bool ArchiveStore::markSent(const std::vector<TestEntry> &entries, const QString &server, QString *error)
{
    if (!beginWrite(error))
        return false;
    QSqlDatabase db = this->db();
    QSqlQuery find(db), remove(db);
    const QSqlQuery *unprepared = store::prepareAll({
        {&find, QStringLiteral("SELECT u.test_id, u.server FROM unsent u JOIN tests t ON t.id = u.test_id WHERE t.sha256 = ?")},
        {&remove, QStringLiteral("DELETE FROM unsent WHERE test_id = ?")},
    });
    if (unprepared)
        return abandon(error, *unprepared);
    // Only what waits for this server, which has just confirmed the entries: a mark that comes late (a
    // connection given up on and answered after all) must not take an entry off another archive's queue.
    const QString identity = archive_sql::archiveIdentity(server);
    for (const TestEntry &e : entries) {
        if (!store::run(find, {QString::fromLatin1(e.sha256)}))
            return abandon(error, find);
        QList<qint64> sent;
        while (find.next())
            if (archive_sql::archiveIdentity(find.value(1).toString()) == identity)
                sent << find.value(0).toLongLong();
        find.finish();
        for (qint64 id : sent)
            if (!store::run(remove, {id}))
                return abandon(error, remove);
    }
    return commit(error);
}
