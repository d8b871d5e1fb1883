#pragma once
// The few file operations whose system calls differ between Linux and Windows, behind plain functions.
// A failure comes back as a FileFailure: the kind taken from the system's error code (errno, GetLastError)
// at the call that failed, so the operator's reason does not depend on the language Qt's texts are in.
#include <QFile>
#include <QString>

namespace files {

// The system text for a path that is no regular file (a device, a pipe, a socket, or a link to one).
inline constexpr const char *kNotRegularFile = "Not a regular file";

// What went wrong with a file, whatever the platform calls it. Other: no code known here; the reason then
// comes from the system's text.
enum class FileError {
    Other,
    DiskFull,
    QuotaExceeded,
    ReadOnlyDisk,
    AccessDenied,
    NameTooLong,
    NotFound,
    IsFolder,
    NotFolder,
    Exists,
    IoError,
    TooManyOpenFiles,
    InUse,
    Busy,
    NoDevice,
    TooLarge,
    InvalidName,
    LinkLoop,
    NotRegularFile,
};

struct FileFailure {
    FileError error = FileError::Other;
    QString systemText; // the system's own words, for details and for a failure of kind Other
};

// The kind of the system's error code: an errno value, or on Windows a Win32 error (GetLastError).
FileError errorOfSystemCode(long code);

// Opens path in mode only when it is a regular file (a link to one included), without ever waiting on it:
// a pipe without a writer or a terminal is refused, never opened for a blocking read. The file must exist.
bool openRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, FileFailure *failure);

// Whether the folder's entries can be listed now (false for a folder without read permission).
bool canListFolder(const QString &path, FileFailure *failure);

// Makes the disk hold room for size bytes of an open file before any byte of it is overwritten, so a full
// disk refuses a write up front instead of in its middle. The file may grow to size; on failure it keeps
// its length and content.
bool reserveFileSpace(QFile &file, qint64 size, FileFailure *failure);

// Writes all of data at the current system position of a file opened Unbuffered (by openRegularFile or
// createFileBeside); a short write is an error, with the system's code for it.
bool writeWhole(QFile &file, const char *data, qint64 size, FileFailure *failure);

// Cuts or grows an open file to size bytes.
bool setFileSize(QFile &file, qint64 size, FileFailure *failure);

// Creates a new, empty file with a name of its own in the folder of target ("<target>.XXXXXX") and opens
// it write-only and unbuffered; *path gets its name. Readable only by its owner until replaceFile gives it
// the target's permissions.
bool createFileBeside(QFile &file, const QString &target, QString *path, FileFailure *failure);

// Puts the closed file from in the place of to in one step (a rename in the same folder), flushed to the
// disk first; an existing to keeps its permissions. On failure both files stay as they were.
bool replaceFile(const QString &from, const QString &to, FileFailure *failure);

// Makes what was written to an open file durable: Qt's buffer flushed and the system's written to the disk
// (fdatasync, FlushFileBuffers), so a power cut right after keeps it.
bool syncToDisk(QFile &file, FileFailure *failure);

} // namespace files
