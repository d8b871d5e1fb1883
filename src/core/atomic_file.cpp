#include "core/atomic_file.h"

#include "core/file_errors.h"
#include "core/platform_files.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

namespace {

bool failWith(QString *why, const files::FileFailure &failure)
{
    if (why)
        *why = files::chineseReason(failure);
    return false;
}

// The file a save of path writes: path itself, or through its links the file they end at (which need not
// exist yet). Anything there but a regular file is refused: renaming over a link's target /dev/null or a
// pipe would put a regular file in its place, and writing into it would feed the device.
bool saveTarget(const QString &path, QString *target, files::FileFailure *failure)
{
    QString at = path;
    for (int level = 0; QFileInfo(at).isSymbolicLink(); ++level) {
        if (level == 40) {
            *failure = {files::FileError::LinkLoop, QStringLiteral("Too many levels of symbolic links")};
            return false;
        }
        at = QFileInfo(at).symLinkTarget();
    }
    const QFileInfo info(at);
    if (info.exists() && !info.isFile()) {
        *failure = info.isDir() ? files::FileFailure{files::FileError::IsFolder, QStringLiteral("Is a directory")}
                                : files::FileFailure{files::FileError::NotRegularFile, QLatin1String(files::kNotRegularFile)};
        return false;
    }
    *target = at;
    return true;
}

// The old file is overwritten from its first byte, so room for the new content is taken first; a file
// that ends up shorter is cut to the new length last.
bool writeInPlace(const QString &path, const QByteArray &bytes, QString *why)
{
    QFile file;
    files::FileFailure failure;
    if (!files::openRegularFile(file, path, QIODevice::ReadWrite | QIODevice::Unbuffered, &failure)
        || !files::reserveFileSpace(file, bytes.size(), &failure)
        || !files::writeWhole(file, bytes.constData(), bytes.size(), &failure)
        || !files::setFileSize(file, bytes.size(), &failure))
        return failWith(why, failure);
    return true;
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *why)
{
    // Written by the system calls themselves, unbuffered: a buffered writer takes a short write on a full
    // disk for success, and the error code of each call gives the operator's reason.
    files::FileFailure failure;
    QString target;
    if (!saveTarget(path, &target, &failure))
        return failWith(why, failure);
    QFile file;
    QString temporary;
    if (!files::createFileBeside(file, target, &temporary, &failure)) {
        // A folder that forbids new files may still hold a file the user may change (system.ini in a
        // program folder): then the file is written in place, which beats not saving at all.
        if (QFileInfo(target).isFile())
            return writeInPlace(target, bytes, why);
        return failWith(why, failure);
    }
    const bool written = files::writeWhole(file, bytes.constData(), bytes.size(), &failure);
    file.close();
    if (!written) {
        QFile::remove(temporary);
        return failWith(why, failure);
    }
    return commitFinishedFile(temporary, target, why);
}

bool commitFinishedFile(const QString &temporary, const QString &target, QString *why)
{
    files::FileFailure failure;
    if (files::replaceFile(temporary, target, &failure))
        return true;
    QFile::remove(temporary);
    return failWith(why, failure);
}

FileReplacement::FileReplacement(const QString &path) : m_path(path) {}

FileReplacement::~FileReplacement()
{
    if (!m_temporary.isEmpty())
        QFile::remove(m_temporary);
}

bool FileReplacement::begin(QString *why)
{
    files::FileFailure failure;
    if (!saveTarget(m_path, &m_target, &failure))
        return failWith(why, failure);
    QFile file;
    if (!files::createFileBeside(file, m_target, &m_temporary, &failure))
        return failWith(why, failure);
    return true; // closed here: the writer opens it by its name
}

bool FileReplacement::commit(QString *why)
{
    const QString temporary = std::exchange(m_temporary, QString());
    return commitFinishedFile(temporary, m_target, why);
}

QString FileReplacement::unfinishedReason() const
{
    QFile file;
    files::FileFailure failure;
    // Room for a little more than the writer managed to put there: a disk that was full for the writer
    // is full for this as well, and says so with its own code.
    constexpr qint64 kMore = 1 << 20;
    if (!files::openRegularFile(file, m_temporary, QIODevice::ReadWrite | QIODevice::Unbuffered, &failure)
        || !files::reserveFileSpace(file, file.size() + kMore, &failure))
        return files::chineseReason(failure);
    return QStringLiteral("文件未能完整写入");
}
