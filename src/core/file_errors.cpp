/*
 * Puts file failures into the operator's words and reads files under a size limit. A failure
 * arrives either as a known kind, answered by a switch, or as system text, searched for known
 * phrases; kind Other leads from the first way to the second. Messages can carry the original
 * system text behind a separator character, which the two message functions split off again.
 * readBounded reports its failures through the same reasons.
 */
#include "core/file_errors.h"

#include "core/platform_files.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace files {

namespace {
const QChar kDetailsMark(0x1D); // a group separator: no typed or system text holds one
} // namespace

// Blank details add no mark, so messageDetails gives an empty text for such a message.
QString withDetails(const QString &message, const QString &details)
{
    return details.trimmed().isEmpty() ? message : message + kDetailsMark + details.trimmed();
}

QString messageText(const QString &text) { return text.section(kDetailsMark, 0, 0); }

// Takes everything after the first mark, so a further mark inside the details does not cut them
// short.
QString messageDetails(const QString &text) { return text.section(kDetailsMark, 1); }

QString visibleText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Only the digits are upper-cased and padded to two: a tab becomes \x09 and an escape
        // character \x1B, with the x kept small. A backslash already in the text passes unchanged.
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString chineseReason(const QString &systemText)
{
    struct Known {
        const char *system;
        const char *chinese;
    };
    // The texts of the C library (and Qt's own) for the failures an operator can meet with files.
    static const Known known[] = {
        {"No space left on device", "磁盘已满"},
        {"Disk quota exceeded", "磁盘配额已用完"},
        {"Read-only file system", "磁盘只读，不能写入"},
        {"Permission denied", "没有权限"},
        {"Operation not permitted", "没有权限"},
        {"File name too long", "文件名太长"},
        {"No such file or directory", "找不到文件或文件夹"},
        {"Is a directory", "这是一个文件夹"},
        {"Not a directory", "路径中有一项不是文件夹"},
        {"File exists", "文件已存在"},
        {"Input/output error", "磁盘读写错误"},
        {"Too many open files", "打开的文件太多"},
        {"Text file busy", "文件正被使用"},
        {"Device or resource busy", "设备正忙"},
        {"No such device", "设备不存在"},
        {"File too large", "文件太大"},
        {"Invalid argument", "文件名或参数无效"},
        {files::kNotRegularFile, "不是普通文件（是设备、管道或指向它们的链接），不能读写"},
    };
    // The first phrase found anywhere in the text wins, whatever its case, so a system text with a
    // file name around the phrase still matches. A new phrase that contains another one must stand
    // before it.
    for (const Known &k : known)
        if (systemText.contains(QLatin1String(k.system), Qt::CaseInsensitive))
            return QString::fromUtf8(k.chinese);
    if (systemText.trimmed().isEmpty())
        return QStringLiteral("原因不明");
    return QStringLiteral("系统错误（%1）").arg(systemText.trimmed());
}

QString chineseReason(const FileFailure &failure)
{
    // There is no default label, so a compiler can warn when a new FileError has no case here. The
    // return after the switch serves values outside the listed kinds.
    switch (failure.error) {
    case FileError::Other:
        return chineseReason(failure.systemText);
    case FileError::DiskFull:
        return QStringLiteral("磁盘已满");
    case FileError::QuotaExceeded:
        return QStringLiteral("磁盘配额已用完");
    case FileError::ReadOnlyDisk:
        return QStringLiteral("磁盘只读，不能写入");
    case FileError::AccessDenied:
        return QStringLiteral("没有权限");
    case FileError::NameTooLong:
        return QStringLiteral("文件名太长");
    case FileError::NotFound:
        return QStringLiteral("找不到文件或文件夹");
    case FileError::IsFolder:
        return QStringLiteral("这是一个文件夹");
    case FileError::NotFolder:
        return QStringLiteral("路径中有一项不是文件夹");
    case FileError::Exists:
        return QStringLiteral("文件已存在");
    case FileError::IoError:
        return QStringLiteral("磁盘读写错误");
    case FileError::TooManyOpenFiles:
        return QStringLiteral("打开的文件太多");
    case FileError::InUse:
        return QStringLiteral("文件正被使用");
    case FileError::Busy:
        return QStringLiteral("设备正忙");
    case FileError::NoDevice:
        return QStringLiteral("设备不存在");
    case FileError::TooLarge:
        return QStringLiteral("文件太大");
    case FileError::InvalidName:
        return QStringLiteral("文件名或参数无效");
    case FileError::LinkLoop:
        return QStringLiteral("链接层次太多");
    case FileError::NotRegularFile:
        return QStringLiteral("不是普通文件（是设备、管道或指向它们的链接），不能读写");
    }
    return chineseReason(failure.systemText);
}

BoundedRead readBounded(const QString &path, qint64 maxBytes)
{
    BoundedRead r;
    const QFileInfo info(path);
    // A link whose target is gone also counts as not existing, so it is reported as Missing with
    // no reason.
    if (!info.exists())
        return r;
    if (info.isDir()) {
        r.status = ReadStatus::Unreadable;
        r.reason = chineseReason(QStringLiteral("Is a directory"));
        return r;
    }
    // Only a regular file, opened without waiting: a pipe, a terminal or /dev/zero in the file's place
    // would hold the window or fill the memory.
    QFile file;
    FileFailure failure;
    if (!openRegularFile(file, path, QIODevice::ReadOnly, &failure)) {
        r.status = ReadStatus::Unreadable;
        r.reason = chineseReason(failure);
        return r;
    }
    // Sized by what the file holds (one byte more shows a file that grew or claims too little).
    const qint64 size = file.size();
    // The smaller of size and limit is taken before the extra byte is added. With a limit of 1000,
    // a 200-byte file asks for 201 bytes and a 5000-byte file for 1001. A size of 0 also asks for
    // 1001, since some system files report 0 yet hold data.
    r.bytes = file.read(size > 0 ? std::min(size, maxBytes) + 1 : maxBytes + 1);
    // read() returns an empty array on failure as well as for an empty file; only the error state
    // tells them apart. An empty file ends as Ok with no bytes.
    if (file.error() != QFileDevice::NoError) {
        // No code at hand from a read through Qt; read errors are rare enough for the text's reason.
        r.bytes.clear();
        r.status = ReadStatus::Unreadable;
        r.reason = chineseReason(file.errorString());
        return r;
    }
    // Getting the one byte beyond the limit is the proof of excess. The bytes are dropped so that
    // no caller takes the cut content for the whole file.
    if (r.bytes.size() > maxBytes) {
        r.bytes.clear();
        r.status = ReadStatus::TooLarge;
        r.reason = QStringLiteral("文件过大（超过 %1 KB），不像是本程序的文件").arg(maxBytes / 1024);
        return r;
    }
    r.status = ReadStatus::Ok;
    return r;
}

} // namespace files
