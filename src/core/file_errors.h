#pragma once
// Reading a file with a size limit, and the operator's words for what the operating system reports.
#include <QByteArray>
#include <QString>

namespace files {

// A Chinese reason for an operating-system failure text ("No space left on device" -> "磁盘已满"); a text
// without one is kept after a general reason, in brackets, so nothing the system said is lost.
QString chineseReason(const QString &systemText);

enum class ReadStatus { Ok, Missing, TooLarge, Unreadable };

struct BoundedRead {
    ReadStatus status = ReadStatus::Missing;
    QByteArray bytes;
    QString reason; // Chinese, empty for Ok and Missing
};

// The whole file when it holds at most maxBytes; never reads more than maxBytes + 1 bytes, whatever size
// the file claims (a file still growing included). Only a regular file is read, a link to one included;
// anything else (a folder, a device, a pipe) is Unreadable, and nothing waits on it.
BoundedRead readBounded(const QString &path, qint64 maxBytes);

} // namespace files
