#pragma once
// What the main window's save and open use: records a test data file in the archive after the file was
// written or read, and turns any failure into one message for the operator. The save or the open itself has
// already succeeded and stays so; the program goes on without the archive entry.
#include "archive/archive_store.h"

#include <QString>

class ArchiveRecorder {
public:
    // path: the archive file (archiveLocation). The file is opened at the first record, and again after a
    // failure, so that an archive locked for a while or repaired later is used again without a restart.
    // busyTimeoutMs: how long a save waits for another program writing the archive.
    explicit ArchiveRecorder(const QString &path, int busyTimeoutMs = 5000) : m_path(path)
    {
        m_store.setBusyTimeout(busyTimeoutMs);
    }

    // Empty when the test is in the archive (new or already known); else the message to show once.
    QString record(const QString &testFile, float c2, EntryOrigin origin);

    const QString &path() const { return m_path; }

private:
    QString m_path;
    ArchiveStore m_store;
};
