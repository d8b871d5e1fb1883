#pragma once
// Import of existing test data files: folder trees are scanned, every file that reads as a test data file
// becomes an entry; a test file (*.txt) that cannot be read or parsed is listed with its reason, everything
// else (PDFs, pictures) is counted and left alone. Files are read and parsed in parallel; the
// entries are written from the calling thread in batches, each its own transaction, so a cancelled or
// killed import leaves every batch before it complete and nothing of the one it was in.
#include "archive/archive_store.h"

#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>
#include <optional>

struct ImportProgress {
    int total = 0;   // files found
    int done = 0;    // files looked at so far
    int added = 0;   // new entries
    int known = 0;   // already in the archive (same bytes)
    int skipped = 0;  // not test data files (other kinds of files)
    int rejected = 0; // test files (*.txt) that do not read as test data files
    int failed = 0;   // could not be read
};

// A file the import could not take, and why (Chinese).
struct RejectedFile {
    QString path;
    QString reason;
};

struct ImportResult : ImportProgress {
    std::vector<RejectedFile> rejectedFiles; // every rejected and unreadable file, in the order looked at
    bool cancelled = false;
    bool needsC2 = false; // a file not yet in the archive was found and no C2 was given; nothing written
    // Test files not written because other PCs held the archive through every wait; importing again adds
    // exactly these.
    std::vector<QString> notImported;
    QString error; // a missing folder or an archive failure; the import stopped there
    bool ok() const { return error.isEmpty(); }
};

struct ImportOptions {
    // The specimen coefficient recorded with every file not yet in the archive (files already there keep
    // theirs). None: the import stops at the first such file, before writing anything of its batch.
    std::optional<float> c2 = 1.0f;
    int batchSize = 200;  // files read ahead together, and the most written in one transaction
    // How long one transaction may hold the archive's lock: other PCs wait that long for it (their lock
    // timeout is 5 s). Longer transactions are split.
    qint64 lockBudgetMs = 1000;
    // The pauses before writing again when another PC held the lock past the lock timeout.
    std::vector<int> busyPausesMs = {500, 1000, 2000, 4000, 8000};
};

// Lists the files under the folders (sub-folders included, symbolic links to folders not followed), sorted
// so that repeated imports look at them in the same order; special files and sub-folders that cannot be
// listed are in the list too, so the import names them among what it could not read. False with a message
// for a missing folder.
bool listImportFiles(const QStringList &folders, QStringList *files, QString *error);

// Imports the files under folders. progress is called on the calling thread after every batch; cancel is
// looked at before every batch and by the readers, so a cancel stops within one batch.
ImportResult importFolders(ArchiveStore &store, const QStringList &folders, const ImportOptions &options,
                           const std::function<void(const ImportProgress &)> &progress = {},
                           const std::atomic_bool *cancel = nullptr);

// A one-line Chinese summary of a finished import.
QString importSummary(const ImportResult &result);
// The files it could not take, one line each ("path：reason"); empty when there were none. What a line
// quotes of a file's name or content shows its control characters as \xNN (files::visibleText).
QString importRejectList(const ImportResult &result);
