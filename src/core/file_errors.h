#pragma once
// Reading a file with a size limit, and the operator's words for what the operating system reports.
#include "core/platform_files.h"

#include <QByteArray>
#include <QString>

namespace files {

// A Chinese reason for an operating-system failure text ("No space left on device" -> "磁盘已满"); a text
// without one is kept after a general reason, in brackets, so nothing the system said is lost.
QString chineseReason(const QString &systemText);
// The Chinese reason for a failure whose kind is known from the system's error code; the system's text
// (which Qt may have translated already) is the fallback for a failure of kind Other.
QString chineseReason(const FileFailure &failure);

// A message whose system text (English, e.g. a database driver's) is kept apart from the operator's words:
// message boxes show the message and put the original in their details; a command line prints both.
QString withDetails(const QString &message, const QString &details);
QString messageText(const QString &text);    // the operator's part
QString messageDetails(const QString &text); // the original, empty when there is none

// A text quoted from a file's content or name into a message, made visible: each control character (C0, DEL,
// C1) as \xNN, NUL as \x00. A NUL would end the message where it is printed as a C string, a line end would
// split a one-line list, and a group separator would pass for the mark withDetails puts between the parts.
QString visibleText(const QString &text);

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
