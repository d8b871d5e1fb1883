#pragma once
// The few file operations whose system calls differ between Linux and Windows, behind plain functions.
// Failures come back as the operating system's own text, for files::chineseReason.
#include <QFile>
#include <QString>

namespace files {

// The system text for a path that is no regular file (a device, a pipe, a socket, or a link to one).
inline constexpr const char *kNotRegularFile = "Not a regular file";

// Opens path in mode only when it is a regular file (a link to one included), without ever waiting on it:
// a pipe without a writer or a terminal is refused, never opened for a blocking read.
bool openRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *systemText);

// Whether the folder's entries can be listed now (false for a folder without read permission).
bool canListFolder(const QString &path, QString *systemText);

// Makes the disk hold room for size bytes of an open file before any byte of it is overwritten, so a full
// disk refuses a write up front instead of in its middle. The file may grow to size; on failure it keeps
// its length and content.
bool reserveFileSpace(QFile &file, qint64 size, QString *systemText);

// Makes what was written to an open file durable: Qt's buffer flushed and the system's written to the disk
// (fdatasync, FlushFileBuffers), so a power cut right after keeps it.
bool syncToDisk(QFile &file, QString *systemText);

} // namespace files
