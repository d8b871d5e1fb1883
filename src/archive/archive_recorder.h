#pragma once
// What the main window's save and open use: records a test data file in the archive after the file was
// written or read, and turns any failure into a message for the operator. The save or the open itself has
// already succeeded and stays so.
//
// An entry that could not reach the archive, whatever the reason (server away, login refused, no right to
// write, a lock held too long, no answer in time), is kept in the local archive file marked as not yet sent, and is sent with
// the next record or sendUnsent once the archive takes it; the archive keeps one entry per file content, so
// an entry sent twice (two programs, a crash between sending and marking) is still one entry there. When the
// archive is the local file itself, a failed entry waits in memory and is tried again with the next record.
#include "archive/archive_store.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class QTimer;

struct RecordOutcome {
    QString message;  // empty: the test is in the archive (new or already known)
    bool kept = false; // not in the archive yet, but kept to be sent later
    int waiting = 0;   // entries waiting to reach the archive after this record
};

class ArchiveRecorder {
public:
    // path: the archive (archiveLocation). It is opened at the first record, and again after a failure, so
    // that an archive locked for a while or repaired later is used again without a restart.
    // busyTimeoutMs: how long a record waits for another program writing the archive.
    // localPath: where entries wait while the archive cannot take them (empty: archive.sqlite in the user's
    // data folder).
    explicit ArchiveRecorder(const QString &path, int busyTimeoutMs = 2000, const QString &localPath = QString());

    // Records the file as read from testFile; empty when the test is in the archive, else the message.
    QString record(const QString &testFile, float c2, EntryOrigin origin);
    // Records the file's bytes as they were written (the file may be overwritten again meanwhile).
    // run: what the program's own run knew of the sensors and the table (see calibrationOfEntry).
    RecordOutcome record(const QString &testFile, const QByteArray &bytes, float c2, EntryOrigin origin,
                         std::optional<bool> immersed, const calibration::Use &run = {});
    // Keeps the file's entry to be sent later without trying the archive, which did not answer in time;
    // why is the operator's reason. Told as for a server that cannot be reached.
    RecordOutcome keep(const QString &testFile, const QByteArray &bytes, float c2, EntryOrigin origin,
                       std::optional<bool> immersed, const QString &why, const calibration::Use &run = {});

    // Sends the entries waiting in the local archive for this archive. The number sent, or -1 with a message
    // (nothing to do for the local archive itself: 0 after trying what waits in memory).
    int sendUnsent(QString *error);
    // How many entries wait, -1 when the local archive cannot be read.
    int unsentCount();

    const QString &path() const { return m_path; }
    // Entries for the local archive itself that it could not take yet (lost if the program ends first).
    bool waitsInMemory() const { return !m_inMemory.empty(); }

private:
    bool keepsLocally() const; // the archive is not the local file itself
    // The entry of the file's bytes, or nullopt with out's message.
    std::optional<TestEntry> entryOf(const QString &testFile, const QByteArray &bytes, float c2, EntryOrigin origin,
                                     std::optional<bool> immersed, const calibration::Use &run, RecordOutcome *out);
    // Keeps an entry the archive did not take (fault, why) to be sent later, and says so.
    RecordOutcome keepAfter(const TestEntry &entry, EntryOrigin origin, archive_sql::Fault fault, const QString &why);
    bool keepLocally(const TestEntry &entry, QString *why);
    bool retryInMemory(QString *why);

    QString m_path;
    QString m_localPath;
    ArchiveStore m_store;
    ArchiveStore m_local;
    std::vector<TestEntry> m_inMemory; // entries for the local archive that it could not take yet
    bool m_toldAway = false;
    // The archive's validity limits as last read from it; none before the first read or when the kept ones
    // cannot be used, so that no test is judged under limits the lab may not have set.
    std::optional<validity::Thresholds> m_limits;
    // The calibration register as last read from the archive, in the same way; none before the first read.
    std::optional<std::vector<calibration::Record>> m_register;
};

// The recorder on a thread of its own, so that a save never waits for the archive: record() returns at
// once and recorded() reports the outcome later. Entries that wait are tried again every retryMs.
//
// Every job has a deadline (deadlineMs from its start): a server process that does not run, or a connection
// gone silent, holds a database call without end. A job over it is given up with its thread, which ends by
// itself whenever the call returns and reaches the service no more; the next jobs run on a fresh thread
// with fresh connections, and the given-up entry is kept in the local queue, told as for a server away.
// Whatever the old thread still does is harmless: the archive and the local queue keep one entry per file
// content, and it marks sent only what the server has just confirmed to it. The service's end waits
// kExitWaitMs, then kExitKeepMs to queue locally what was not confirmed, and never for the server.
class ArchiveService : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultDeadlineMs = 15000;
    static constexpr int kExitWaitMs = 3000;
    static constexpr int kExitKeepMs = 2000;

    explicit ArchiveService(const QString &path, const QString &localPath = QString(), int retryMs = 30000,
                            int deadlineMs = kDefaultDeadlineMs, QObject *parent = nullptr);
    ~ArchiveService() override;

    const QString &path() const { return m_path; }
    // Asks for the file's entry; bytes as the save wrote them or the open read them.
    void record(const QString &testFile, const QByteArray &bytes, float c2, EntryOrigin origin,
                std::optional<bool> immersed, const calibration::Use &run = {});
    // Sends what waits (e.g. at start-up); the outcome comes as sent().
    void sendUnsent();
    // Jobs asked for and not yet reported.
    int pending() const { return int(m_jobs.size()); }

signals:
    void recorded(const RecordOutcome &outcome, EntryOrigin origin);
    // Also after a retry that sent entries (count > 0), so that what is shown as waiting stays true.
    void sent(int count, const QString &error, int waiting);

private:
    struct Job {
        // Keep: a record given up on, kept locally without trying the archive. Count: a sendUnsent given up
        // on, reporting how many wait. Retry: the periodic send, reported only when it sent something.
        enum Kind { Record, Keep, Send, Count, Retry } kind = Record;
        quint64 id = 0;
        QString testFile;
        QByteArray bytes;
        float c2 = 0;
        EntryOrigin origin = EntryOrigin::Save;
        std::optional<bool> immersed;
        calibration::Use run;
    };
    struct Result {
        RecordOutcome outcome; // Record, Keep
        int count = 0;         // Send, Count, Retry: as sent() reports
        QString error;
        int waiting = 0;
    };
    struct Link;
    class Worker;

    void startWorker();
    // Ends the current worker's thread after the jobs it has; false when it did not end within waitMs, and
    // it is left to end by itself. Either way nothing of it reaches the service afterwards; *done holds the
    // jobs it finished.
    bool retireWorker(int waitMs, QSet<quint64> *done);
    void dispatch(Job job);
    void jobStarted(quint64 id);
    void jobDone(quint64 id, const Result &result);
    void deadlinePassed();
    void retry();
    QString noAnswer() const;

    QString m_path;
    QString m_localPath;
    int m_deadlineMs;
    QThread *m_thread = nullptr;
    Worker *m_worker = nullptr;
    std::shared_ptr<Link> m_link;
    std::vector<Job> m_jobs; // asked for and not yet reported, in the order asked
    quint64 m_nextId = 1;
    quint64 m_running = 0;   // the job under way on the current worker, 0 for none
    QTimer *m_deadline = nullptr;
    QTimer *m_retry = nullptr;
};
