#pragma once
// What the main window's save and open use: records a test data file in the archive after the file was
// written or read, and turns any failure into one message for the operator. The save or the open itself has
// already succeeded and stays so; the program goes on without the archive entry.
//
// With the archive on a server that cannot be reached, the entry goes to the local archive file marked as
// not yet sent, and is sent with the next record or sendUnsent once the server answers again; the server
// keeps one entry per file content, so an entry sent twice (two programs, a crash between sending and
// marking) is still one entry there.
#include "archive/archive_store.h"

#include <QString>

class ArchiveRecorder {
public:
    // path: the archive (archiveLocation). It is opened at the first record, and again after a failure, so
    // that an archive locked for a while or repaired later is used again without a restart.
    // busyTimeoutMs: how long a save waits for another program writing the archive.
    // localPath: where entries wait while a server is away (empty: archive.sqlite in the user's data folder).
    explicit ArchiveRecorder(const QString &path, int busyTimeoutMs = 5000, const QString &localPath = QString());

    // Empty when the test is in the archive (new or already known), or kept locally after the operator was
    // told so once; else the message to show.
    QString record(const QString &testFile, float c2, EntryOrigin origin);

    // Sends the entries waiting in the local archive for this server. The number sent, or -1 with a message
    // (nothing to do for an archive that is not on a server: 0).
    int sendUnsent(QString *error);
    // How many entries wait, -1 when the local archive cannot be read.
    int unsentCount();

    const QString &path() const { return m_path; }

private:
    bool keepLocally(const QString &testFile, float c2, EntryOrigin origin, QString *why);

    QString m_path;
    QString m_localPath;
    ArchiveStore m_store;
    ArchiveStore m_local;
    bool m_toldAway = false;
};
