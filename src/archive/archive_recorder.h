#pragma once
// What the main window's save and open use: records a test data file in the archive after the file was
// written or read, and turns any failure into a message for the operator. The save or the open itself has
// already succeeded and stays so.
//
// An entry that could not reach the archive, whatever the reason (server away, login refused, no right to
// write, a lock held too long), is kept in the local archive file marked as not yet sent, and is sent with
// the next record or sendUnsent once the archive takes it; the archive keeps one entry per file content, so
// an entry sent twice (two programs, a crash between sending and marking) is still one entry there. When the
// archive is the local file itself, a failed entry waits in memory and is tried again with the next record.
#include "archive/archive_store.h"

#include <QObject>
#include <QString>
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
    RecordOutcome record(const QString &testFile, const QByteArray &bytes, float c2, EntryOrigin origin,
                         std::optional<bool> immersed);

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
    bool keepLocally(const TestEntry &entry, QString *why);
    bool retryInMemory(QString *why);

    QString m_path;
    QString m_localPath;
    ArchiveStore m_store;
    ArchiveStore m_local;
    std::vector<TestEntry> m_inMemory; // entries for the local archive that it could not take yet
    bool m_toldAway = false;
};

// The recorder on a thread of its own, so that a save never waits for the archive: record() returns at
// once and recorded() reports the outcome later. Entries that wait are tried again every retryMs.
class ArchiveService : public QObject {
    Q_OBJECT
public:
    explicit ArchiveService(const QString &path, const QString &localPath = QString(), int retryMs = 30000,
                            QObject *parent = nullptr);
    ~ArchiveService() override;

    const QString &path() const { return m_path; }
    // Asks for the file's entry; bytes as the save wrote them or the open read them.
    void record(const QString &testFile, const QByteArray &bytes, float c2, EntryOrigin origin,
                std::optional<bool> immersed);
    // Sends what waits (e.g. at start-up); the outcome comes as sent().
    void sendUnsent();
    // Jobs asked for and not yet reported.
    int pending() const { return m_pending; }

signals:
    void recorded(const RecordOutcome &outcome, EntryOrigin origin);
    void sent(int count, const QString &error, int waiting);

private:
    QString m_path;
    QThread *m_thread = nullptr;
    class Worker;
    Worker *m_worker = nullptr;
    int m_pending = 0;
};
