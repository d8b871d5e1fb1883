#include "core/platform_files.h"

#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_LINUX)
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>
#endif

namespace files {

bool openRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *systemText)
{
    // Looked at before opening: opening a device may itself act on it (a serial port's control lines).
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *systemText = QLatin1String(info.isDir() ? "Is a directory" : kNotRegularFile);
        return false;
    }
#if defined(Q_OS_LINUX)
    // Non-blocking, so a pipe or terminal put in the file's place since the look above cannot hold the
    // open; the type is then checked on what was really opened.
    int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode & QIODevice::WriteOnly)
        flags |= (mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    else
        flags |= O_RDONLY;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        *systemText = qt_error_string(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *systemText = QLatin1String(kNotRegularFile);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *systemText = file.errorString();
        return false;
    }
    return true;
#else
    file.setFileName(path);
    if (!file.open(mode)) {
        *systemText = file.errorString();
        return false;
    }
#if defined(Q_OS_WIN)
    // A device name (COM1, CON, a pipe) can pass for a file in the look above; a read from it may never end.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        file.close();
        *systemText = QLatin1String(kNotRegularFile);
        return false;
    }
#endif
    return true;
#endif
}

bool canListFolder(const QString &path, QString *systemText)
{
#if defined(Q_OS_LINUX)
    // Tried, not judged from the mode bits: access lists and capabilities decide as well.
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir) {
        *systemText = qt_error_string(errno);
        return false;
    }
    ::closedir(dir);
    return true;
#else
    if (QDir(path).isReadable())
        return true;
    *systemText = QStringLiteral("Permission denied");
    return false;
#endif
}

bool reserveFileSpace(QFile &file, qint64 size, QString *systemText)
{
    if (size <= 0)
        return true;
    const qint64 before = file.size();
#if defined(Q_OS_LINUX)
    const int rc = ::posix_fallocate(file.handle(), 0, off_t(size));
    if (rc == 0)
        return true;
    *systemText = qt_error_string(rc);
#elif defined(Q_OS_WIN)
    // Extending the file allocates its clusters, so the disk says "full" here and not during the write.
    if (size <= before || file.resize(size))
        return true;
    *systemText = file.errorString();
#else
    *systemText = QStringLiteral("Operation not supported");
#endif
    // A failed reservation may have grown the file part of the way: it goes back to its old length.
    if (file.size() != before)
        file.resize(before);
    return false;
}

bool syncToDisk(QFile &file, QString *systemText)
{
    if (!file.flush()) {
        *systemText = file.errorString();
        return false;
    }
#if defined(Q_OS_LINUX)
    if (::fdatasync(file.handle()) == 0)
        return true;
    *systemText = qt_error_string(errno);
    return false;
#elif defined(Q_OS_WIN)
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
    if (handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle))
        return true;
    *systemText = qt_error_string(int(::GetLastError()));
    return false;
#else
    return true;
#endif
}

} // namespace files
