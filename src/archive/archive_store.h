#pragma once
// The results archive: one SQLite file (through Qt SQL) with an entry per test data file and a specimen
// result per displacement channel. Every failure comes back as false / nullopt with an operator message in
// Chinese; a caller goes on without the archive. One store is one connection and is used from one thread.
#include "archive/archive_sql.h"
#include "core/rut_record.h"
#include "lab/archive_record.h"
#include "lab/calibration.h"
#include "lab/change_log.h"
#include "lab/evaluation.h"
#include "lab/saved_evaluation.h"
#include "lab/packed_rows.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <optional>
#include <vector>

class QSqlDatabase;
class QSqlQuery;

// The archive to use: RUTLAB_ARCHIVE when set, else settingsValue (the [Archive] entry of system.ini) when
// not empty, else archive.sqlite in the user's data folder. A file path, or a PostgreSQL connection string
// (postgresql://user@host:port/database?sslmode=prefer).
QString archiveLocation(const QString &settingsValue = QString());
// archive.sqlite in the user's data folder: the archive when nothing else is named, and where entries wait
// while the archive's server cannot be reached.
QString localArchivePath();

class QThreadPool;
// The threads the archive reads on, apart from Qt's global pool (which the window's painting needs).
QThreadPool *archivePool();

class ArchiveStore {
public:
    // Version 1: entries and specimen results. Version 2: where an entry came from (save, open, import) and
    // indexes on the path and test date. Version 3: entries of a local archive not yet sent to a server.
    // Version 4: the PC and user of each entry, older versions of a file kept as superseded, immersed or
    // dry, corrections of C2, and test dates as ISO dates. Version 5: the change log (corrections of C2
    // before it copied in) and removal as hiding. Version 6: specimen data of an entry (mixture, binder,
    // requirement ...) and the stored curve of each specimen result. Version 7: saved evaluations and their
    // specimens. Version 8: guards that hold every change to the program's way. Version 9: each test's
    // validity. Version 10: the archive's own settings (the validity limits). Version 11: stored curves as
    // compact bytes. Version 12: review and approval of saved evaluations. Version 13: the calibration
    // register of the tester's sensors, and with each entry the calibration in force at its test.
    static constexpr int kSchemaVersion = 13;

    ArchiveStore();
    ~ArchiveStore();
    ArchiveStore(const ArchiveStore &) = delete;
    ArchiveStore &operator=(const ArchiveStore &) = delete;

    // How long a write waits for another program that holds the file; set before open.
    void setBusyTimeout(int milliseconds) { m_busyTimeoutMs = milliseconds; }

    // Opens or creates the archive file and brings its schema up to date in one transaction. A file we
    // cannot write opens for reading only (every write then fails with a message).
    bool open(const QString &path, QString *error);
    void close();
    bool isOpen() const { return m_open; }
    bool isReadOnly() const { return m_readOnly; }
    QString path() const { return m_path; }
    // The location as the operator reads it (no password, native separators).
    QString displayName() const;
    bool isServer() const;
    // What the last failure was, e.g. Unreachable for a server that did not answer.
    archive_sql::Fault lastFault() const { return m_lastFault; }
    // Whether writes go to a server in a few round trips a batch (libpq's pipeline), not a statement at a time.
    bool writesPipelined() const;

    // A password the operator typed for the server at location, kept in this process's memory only and used
    // by every store that opens it; empty forgets it (libpq then reads the PostgreSQL password file).
    static void setSessionPassword(const QString &location, const QString &password);

    // Records a test data file the program has just written or read (bytes as on disk, parsed). False with a
    // message when the archive could not take it; *added tells whether it was new (a file of the same bytes
    // is one entry and keeps the C2 it was first recorded with). An entry of the same path on the same PC
    // with other bytes described the file before it was overwritten: it stays, marked as superseded.
    bool recordTest(const QString &path, const QByteArray &bytes, const LoadedTest &test, float c2,
                    EntryOrigin origin, QString *error, bool *added = nullptr,
                    std::optional<bool> immersed = std::nullopt);
    // Reads and parses the file first; a file that is not a test data file is refused with the reader's message.
    bool recordTestFile(const QString &path, float c2, EntryOrigin origin, QString *error, bool *added = nullptr,
                        std::optional<bool> immersed = std::nullopt);

    // Writes the entries in one transaction with prepared statements; *added counts the new ones. On failure
    // nothing of the batch stays. unsentTo names a server the entries still have to go to (kept in a local
    // archive while that server cannot be reached).
    bool addEntries(const std::vector<TestEntry> &entries, int *added, QString *error,
                    const QString &unsentTo = QString());

    // The entries waiting for server (matched by its identity, see archive_sql::archiveIdentity), oldest
    // first, and marking them sent once the server has them (taken off that server's queue only).
    std::optional<std::vector<TestEntry>> unsentEntries(const QString &server, QString *error);
    bool markSent(const std::vector<TestEntry> &entries, const QString &server, QString *error);

    // The SHA-256 (hex) of every entry, for an import to skip known files before parsing them.
    std::optional<QSet<QByteArray>> knownHashes(QString *error);

    // Every specimen result, oldest entry first; or those with the given specimen ids, in that order
    // (an unknown id is an error naming it).
    std::optional<std::vector<SpecimenRow>> specimens(QString *error);
    // The same rows held compactly, for the archive window (a million rows and more).
    std::optional<SpecimenTable> specimenTable(QString *error);
    std::optional<std::vector<SpecimenRow>> specimensById(const QList<qint64> &ids, QString *error);

    // Removes the entries from view: they stay in the archive, hidden (not listed, evaluated or exported),
    // and each removal goes into the change log with its reason, which must not be empty. A file of the
    // same bytes recorded again stays hidden. Never touches a test file. Refused, naming the evaluations,
    // while a specimen of the entries belongs to a saved evaluation that has not been removed.
    bool removeTests(const QList<qint64> &testIds, const QString &reason, QString *error);

    // Sets the entries' C2 and their reported dynamic stabilities; each change is kept with the value
    // before, who made it (user@PC) and when, and goes into the change log. An entry already at c2 is left
    // as it is.
    bool correctC2(const QList<qint64> &testIds, float c2, const QString &reason, QString *error);
    std::optional<std::vector<C2Correction>> c2History(qint64 testId, QString *error);

    // The specimen data of an entry (nullopt with a message for an unknown id).
    std::optional<SpecimenData> specimenData(qint64 testId, QString *error);
    // Sets the given fields of the entries to data's values (the other fields stay as they are), in one
    // transaction; every field that changes goes into the change log ("correct", the field's name, the
    // value before and after). A number out of its range is refused with its message and nothing changes.
    bool setSpecimenData(const QList<qint64> &testIds, const SpecimenData &data, const QList<SpecimenField> &fields,
                         QString *error, const QString &reason = QString());
    // All fields of one entry.
    bool setSpecimenData(qint64 testId, const SpecimenData &data, QString *error, const QString &reason = QString());

    // The stored curve of a specimen result; nullopt when none is stored (entries recorded before curves
    // were kept) — *error is then empty — or when the archive failed or the stored curve is damaged (*error
    // says why).
    std::optional<RutCurve> curveOf(qint64 specimenId, QString *error);
    // The curve read from the entry's file, when the file is there and still holds the bytes the entry was
    // recorded from (an overwritten file describes another test); nullopt otherwise, *error empty unless
    // the archive failed.
    std::optional<RutCurve> curveFromFile(qint64 specimenId, QString *error);

    // The change log of one entry, oldest first.
    std::optional<std::vector<ChangeLogLine>> history(qint64 testId, QString *error);
    // The entry a specimen result belongs to (nullopt with a message for an unknown id).
    std::optional<qint64> testOfSpecimen(qint64 specimenId, QString *error);

    // Saves the evaluation of the specimens as the window or the command line showed it (header and
    // reportDate as its report printed them) under a number the database assigns, and notes it in the change
    // log of each entry. Refused when the specimens may not be evaluated together, are too few, have been
    // removed, or their results have changed since they were read (a C2 corrected meanwhile). supersedes names
    // an approved evaluation this one takes the place of, with a reason (not empty); it stays listed, marked
    // as superseded. The new one waits for review.
    std::optional<SavedEvaluation> saveEvaluation(const std::vector<SpecimenRow> &specimens, const ReportHeader &header,
                                                  const QString &reportDate, std::optional<double> requirement,
                                                  QString *error, std::optional<qint64> supersedes = std::nullopt,
                                                  const QString &supersedeReason = QString());
    // Moves a saved evaluation on in its review as this PC's user (on a server also under this login):
    // reviewed by someone other than who saved it, approved by someone other than both, or returned to its
    // author with a reason (not empty). The move goes into the change log of each of its entries first.
    // Refused with the reason for a move its state does not allow, the same person twice, or a login
    // without the lab's role for it.
    bool reviewEvaluation(qint64 evaluationId, ReviewAction action, const QString &reason, QString *error);
    // The saved evaluation numbered number (PJ-…) among those not removed; nullopt with a message otherwise.
    std::optional<SavedEvaluation> evaluationNumbered(const QString &number, QString *error);
    // The saved evaluations not removed (returned and superseded ones included), oldest first, each with its
    // specimens as saved and its review.
    std::optional<std::vector<SavedEvaluation>> evaluations(QString *error);
    // Hides a saved evaluation; the removal and its reason, which must not be empty, go into the change log of
    // each of its entries. Its specimens may then be removed.
    bool removeEvaluation(qint64 evaluationId, const QString &reason, QString *error);

    // The limits tests are judged under when recorded into this archive: the method's unless the lab set
    // its own; nullopt with the message when the archive failed (lastFault says how) or a kept value cannot
    // be used (lastFault None: no test is then judged).
    std::optional<validity::Thresholds> validityThresholds(QString *error);
    // Sets the limits that differ from the kept ones, each logged first (with the reason, which must not be
    // empty) in the archive's own change log (test 0). Judgements made before stay as they were made.
    bool setValidityThresholds(const validity::Thresholds &limits, const QString &reason, QString *error);
    // Sets the named limits from their texts (thresholdNames), the others as kept: how a kept value that
    // cannot be used is replaced.
    bool setValidityLimits(const QMap<QString, QString> &changes, const QString &reason, QString *error);
    // The archive's own change log (settings), oldest first.
    std::optional<std::vector<ChangeLogLine>> settingsHistory(QString *error) { return history(0, error); }

    // The calibration register, oldest first, withdrawn records included (marked).
    std::optional<std::vector<calibration::Record>> calibrations(QString *error);
    // Adds a record as this PC's user, now (its id, time, PC and user are the store's), its line in the
    // archive's own change log first; refused with recordProblem's message, or on a server for a login that is
    // not a member of rutlab_calibration where the lab has made that role. The new record's id.
    std::optional<qint64> addCalibration(const calibration::Record &record, QString *error);
    // Withdraws a record with a reason (not empty), logged first; a record is withdrawn once.
    bool withdrawCalibration(qint64 id, const QString &reason, QString *error);

    // Entries not removed.
    int entryCount(QString *error);
    int schemaVersion() const { return m_version; }

private:
    // The store's methods live in one file per concern: archive_store.cpp (connection, transactions,
    // messages), store_schema, store_entries, store_corrections (and the change log), store_queue,
    // store_evaluations and store_settings; store_statements holds what they share.
    QSqlDatabase db() const;
    // False with the message when the archive is not open.
    bool ready(QString *error);
    bool fail(QString *error, const QString &message);
    bool failQuery(QString *error, const QSqlQuery &query);
    bool failSql(QString *error, const QSqlError &sqlError);
    // Ends the write transaction after the statement failed, with the operator's message for why.
    bool abandon(QString *error, const QSqlQuery &failed);
    // Ends the write transaction, refused with the message.
    bool abandon(QString *error, const QString &message);
    // A read of one statement with its values bound in order, run: its rows to step through, or nothing with
    // the error.
    std::optional<QSqlQuery> select(const QString &sql, const QVariantList &values, QString *error);
    bool checkFile(QString *error);
    bool migrate(QString *error);
    // The data moves of the upgrade to versions 4 and 5, inside its transaction (rolled back on failure).
    bool isoDates(QString *error);
    bool logEarlierCorrections(QString *error);
    bool compactCurves(QString *error);
    // Whether the archive is open and may be written; false with the message.
    bool writable(QString *error);
    bool beginWrite(QString *error);
    // On a server, the login this connection runs under; empty for a file.
    std::optional<QString> sessionRole(QString *error);
    // On a server, whether the login is a member of one of the roles (a list of quoted names) or the lab has
    // made none of them, and whether it is a superuser; a file: a member.
    struct LoginStanding {
        bool member = true;
        bool superuser = false;
    };
    std::optional<LoginStanding> loginStanding(const QString &roles, QString *error);
    bool mayKeepCalibrations(QString *error);
    void rollback();
    bool commit(QString *error);

    QString m_connection;
    QString m_path;
    int m_busyTimeoutMs = 5000;
    bool m_open = false;
    bool m_readOnly = false;
    archive_sql::Engine m_engine = archive_sql::Engine::Sqlite;
    archive_sql::Fault m_lastFault = archive_sql::Fault::None;
    int m_version = 0;
};
