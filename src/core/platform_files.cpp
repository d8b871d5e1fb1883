/*
 * Opens, creates, fills, resizes, syncs and replaces files through the system's own calls on Linux
 * and Windows, with a plain Qt or C library fallback elsewhere, so a failure keeps its exact
 * cause. The functions share no state: each returns true or false and on failure fills an optional
 * FileFailure with a platform-neutral category and a text. A replacement runs createFileBeside,
 * then reserveFileSpace and writeWhole on the open file, then replaceFile to move the new name
 * over the old one. The QFile owns the descriptor once it is open; until then each error path
 * closes it.
 */
#include "core/platform_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <string>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace files {

namespace {

// The failure of a system call, its code read right where it failed (any later call may change it).
bool fail(FileFailure *failure, long code)
{
    // Callers that do not care about the reason pass null. The text comes from the same code as
    // the category, so a code that maps to Other is still described to the user.
    if (failure)
        *failure = {errorOfSystemCode(code), qt_error_string(int(code))};
    // The constant false lets a caller report and leave in one statement, as in "return
    // fail(failure, errno)".
    return false;
}

// For failures without a system code, or where the code would say too little: the caller picks the
// category and the text itself.
bool failAs(FileFailure *failure, FileError error, const QString &systemText)
{
    if (failure)
        *failure = {error, systemText};
    return false;
}

bool notRegular(FileFailure *failure) { return failAs(failure, FileError::NotRegularFile, QLatin1String(kNotRegularFile)); }

// Appends a dot and six random characters to the full target name, so "a.txt" may become
// "a.txt.k3ZpQ9". The result stays in the target's folder, which lets replaceFile rename it
// without crossing to another disk. Nothing here checks that the name is free; createFileBeside
// finds that out by creating it.
QString suffixed(const QString &target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = target + QLatin1Char('.');
    // sizeof counts the terminating zero, so the bound is 63 - 1 = 62 and the index runs from 0 to
    // 61, letters and digits only.
    for (int i = 0; i < 6; ++i)
        name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return name;
}

#if defined(Q_OS_WIN)
std::wstring nativeName(const QString &path) { return QDir::toNativeSeparators(path).toStdWString(); }

// Borrowed, not owned: the handle still belongs to the QFile's descriptor and must not be closed
// by the caller.
HANDLE osHandle(const QFile &file) { return reinterpret_cast<HANDLE>(_get_osfhandle(file.handle())); }

// A Win32 handle as a C runtime descriptor that the QFile then owns.
bool adopt(QFile &file, HANDLE handle, QIODevice::OpenMode mode, FileFailure *failure)
{
    // Binary (_O_BINARY of the C runtime's fcntl.h, a header kept out of this build's Windows part): a
    // descriptor in text mode would turn the content's line ends.
    constexpr int kBinary = 0x8000;
    // From here on the descriptor owns the handle. That is why the failure below it calls
    // CloseHandle, but a failure of the QFile calls _close, which closes both; doing both would
    // close the handle twice.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), kBinary);
    if (fd < 0) {
        CloseHandle(handle);
        return failAs(failure, FileError::TooManyOpenFiles, QStringLiteral("Too many open files"));
    }
    // AutoCloseHandle passes the descriptor to the QFile, so closing or destroying the QFile
    // closes the file as well.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        _close(fd);
        return failAs(failure, FileError::Other, file.errorString());
    }
    return true;
}

// Cuts or extends the file to size. Windows sets the end at the current file position, so the
// position is moved there and put back afterwards, and a write that follows goes on where it would
// have gone. On failure *code holds the system's error.
bool setEnd(HANDLE handle, qint64 size, DWORD *code)
{
    LARGE_INTEGER here{}, zero{}, end{};
    end.QuadPart = size;
    if (!SetFilePointerEx(handle, zero, &here, FILE_CURRENT) || !SetFilePointerEx(handle, end, nullptr, FILE_BEGIN)) {
        *code = GetLastError();
        return false;
    }
    // The error code has to be read before the position is restored, since that call may overwrite
    // it.
    const bool ok = SetEndOfFile(handle);
    *code = ok ? 0 : GetLastError();
    SetFilePointerEx(handle, here, nullptr, FILE_BEGIN);
    return ok;
}
#endif

} // namespace

// Takes a GetLastError value on Windows and an errno value on Linux; the numbers mean different
// things on each, so a code must come from the platform it is read on. Codes not listed become
// Other.
FileError errorOfSystemCode(long code)
{
#if defined(Q_OS_WIN)
    switch (DWORD(code)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FileError::DiskFull;
    case 1295: // ERROR_DISK_QUOTA_EXCEEDED, which MinGW's headers lack
        return FileError::QuotaExceeded;
    case ERROR_WRITE_PROTECT:
        return FileError::ReadOnlyDisk;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
        return FileError::AccessDenied;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return FileError::NameTooLong;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
        return FileError::NotFound;
    case ERROR_DIRECTORY:
        return FileError::NotFolder;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return FileError::Exists;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_SECTOR_NOT_FOUND:
        return FileError::IoError;
    case ERROR_TOO_MANY_OPEN_FILES:
        return FileError::TooManyOpenFiles;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    // Windows refuses to shorten a file while another program has that part mapped into memory,
    // which counts as in use.
    case ERROR_USER_MAPPED_FILE:
        return FileError::InUse;
    case ERROR_BUSY:
        return FileError::Busy;
    case ERROR_NOT_READY:
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
        return FileError::NoDevice;
    case ERROR_FILE_TOO_LARGE:
        return FileError::TooLarge;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_PARAMETER:
        return FileError::InvalidName;
    case ERROR_CANT_RESOLVE_FILENAME:
        return FileError::LinkLoop;
    default:
        return FileError::Other;
    }
#elif defined(Q_OS_LINUX)
    switch (int(code)) {
    case ENOSPC:
        return FileError::DiskFull;
    case EDQUOT:
        return FileError::QuotaExceeded;
    case EROFS:
        return FileError::ReadOnlyDisk;
    case EACCES:
    case EPERM:
        return FileError::AccessDenied;
    case ENAMETOOLONG:
        return FileError::NameTooLong;
    case ENOENT:
        return FileError::NotFound;
    case EISDIR:
        return FileError::IsFolder;
    case ENOTDIR:
        return FileError::NotFolder;
    case EEXIST:
        return FileError::Exists;
    case EIO:
        return FileError::IoError;
    case EMFILE:
    case ENFILE:
        return FileError::TooManyOpenFiles;
    case ETXTBSY:
        return FileError::InUse;
    case EBUSY:
        return FileError::Busy;
    case ENODEV:
    // Besides a missing device, this is what a non-blocking open for writing gives on a pipe that
    // nobody reads.
    case ENXIO:
        return FileError::NoDevice;
    case EFBIG:
        return FileError::TooLarge;
    case EINVAL:
        return FileError::InvalidName;
    case ELOOP:
        return FileError::LinkLoop;
    default:
        return FileError::Other;
    }
#else
    Q_UNUSED(code);
    return FileError::Other;
#endif
}

bool openRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, FileFailure *failure)
{
    // Looked at before opening: opening a device may itself act on it (a serial port's control lines).
    const QFileInfo info(path);
    // A path that does not exist passes this test on purpose: the open below then fails and
    // reports the system's own reason, such as NotFound.
    if (info.exists() && !info.isFile())
        return info.isDir() ? failAs(failure, FileError::IsFolder, QStringLiteral("Is a directory")) : notRegular(failure);
#if defined(Q_OS_LINUX)
    // Non-blocking, so a pipe or terminal put in the file's place since the look above cannot hold the
    // open; the type is then checked on what was really opened.
    int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (mode & QIODevice::WriteOnly)
        flags |= (mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    else
        flags |= O_RDONLY;
    // Without O_CREAT a missing file is an error here and is never made; new files come from
    // createFileBeside.
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return fail(failure, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular(failure);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Only a successful open hands the descriptor over, so the failure path still has to close it.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failAs(failure, FileError::Other, file.errorString());
    }
    return true;
#elif defined(Q_OS_WIN)
    DWORD access = 0;
    if (mode & QIODevice::ReadOnly)
        access |= GENERIC_READ;
    if (mode & QIODevice::WriteOnly)
        access |= GENERIC_WRITE;
    const std::wstring name = nativeName(path);
    // Other programs may read and write the file meanwhile, but without FILE_SHARE_DELETE they
    // cannot delete or rename it while it is open.
    const HANDLE handle = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return fail(failure, long(GetLastError()));
    // A device name (COM1, CON, a pipe) can pass for a file in the look above; a read from it may never end.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return notRegular(failure);
    }
    return adopt(file, handle, mode, failure);
#else
    file.setFileName(path);
    if (!file.open(mode))
        return failAs(failure, FileError::Other, file.errorString());
    return true;
#endif
}

bool canListFolder(const QString &path, FileFailure *failure)
{
#if defined(Q_OS_LINUX)
    // Tried, not judged from the mode bits: access lists and capabilities decide as well.
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return fail(failure, errno);
    ::closedir(dir);
    return true;
#else
    if (QDir(path).isReadable())
        return true;
    return failAs(failure, FileError::AccessDenied, QStringLiteral("Permission denied"));
#endif
}

// Claims disk space before the content is written, so a full disk shows up before any data is lost
// to a half-finished write. A size of zero or less needs no space and succeeds at once.
bool reserveFileSpace(QFile &file, qint64 size, FileFailure *failure)
{
    if (size <= 0)
        return true;
    const qint64 before = file.size();
#if defined(Q_OS_LINUX)
    // posix_fallocate returns its error code and does not set errno, hence rc is what gets
    // reported. It also lengthens a file shorter than size.
    const int rc = ::posix_fallocate(file.handle(), 0, off_t(size));
    if (rc == 0)
        return true;
    fail(failure, rc);
#elif defined(Q_OS_WIN)
    // Extending the file allocates its clusters, so the disk says "full" here and not during the write.
    DWORD code = 0;
    // A file that is already long enough is left alone, because setEnd with a smaller size would
    // cut off its content.
    if (size <= before || setEnd(osHandle(file), size, &code))
        return true;
    fail(failure, long(code));
#else
    failAs(failure, FileError::Other, QStringLiteral("Operation not supported"));
#endif
    // A failed reservation may have grown the file part of the way: it goes back to its old length.
    if (file.size() != before)
        file.resize(before);
    // The failure was filled in before the clean-up, so the resize cannot hide the real cause. For
    // example, a 1000-byte file that grew to 3000 on the way to 5000 is back at 1000 here.
    return false;
}

// Writes all size bytes at the descriptor's current position or fails. On Linux and Windows it
// goes past the QFile's own buffer, so data still waiting there would land out of order. After a
// failure part of the data may already be in the file.
bool writeWhole(QFile &file, const char *data, qint64 size, FileFailure *failure)
{
#if defined(Q_OS_LINUX)
    while (size > 0) {
        // At most 1 GiB goes into one call, which keeps the count within the system's limits: 3
        // GiB takes at least three rounds. The call may take fewer bytes than offered, so the loop
        // moves on by what was really written.
        const ssize_t n = ::write(file.handle(), data, size_t(std::min<qint64>(size, 1 << 30)));
        // A signal interrupted the call before anything was written; the same bytes are simply
        // offered again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(failure, errno);
        if (n == 0)
            return fail(failure, ENOSPC); // a regular file takes nothing only when there is no room
        data += n;
        size -= n;
    }
    return true;
#elif defined(Q_OS_WIN)
    const HANDLE handle = osHandle(file);
    while (size > 0) {
        DWORD n = 0;
        if (!WriteFile(handle, data, DWORD(std::min<qint64>(size, 1 << 30)), &n, nullptr))
            return fail(failure, long(GetLastError()));
        if (n == 0)
            return fail(failure, long(ERROR_DISK_FULL));
        data += n;
        size -= n;
    }
    return true;
#else
    while (size > 0) {
        const qint64 n = file.write(data, size);
        if (n <= 0)
            return failAs(failure, FileError::Other, file.errorString());
        data += n;
        size -= n;
    }
    return true;
#endif
}

// Shortens the file or extends it. The file position does not move on Linux or Windows, so after a
// cut it may lie beyond the new end.
bool setFileSize(QFile &file, qint64 size, FileFailure *failure)
{
#if defined(Q_OS_LINUX)
    if (::ftruncate(file.handle(), off_t(size)) != 0)
        return fail(failure, errno);
    return true;
#elif defined(Q_OS_WIN)
    DWORD code = 0;
    return setEnd(osHandle(file), size, &code) || fail(failure, long(code));
#else
    return file.resize(size) || failAs(failure, FileError::Other, file.errorString());
#endif
}

// Creates an empty file under a fresh name next to target and leaves it open in file, with its
// name in *path. The caller needs that name for replaceFile, or to delete the file when it gives
// up.
bool createFileBeside(QFile &file, const QString &target, QString *path, FileFailure *failure)
{
    // Only the owner may read the new content of a file that exists until it takes that file's permissions.
    const bool replacing = QFileInfo::exists(target);
    // A name already taken is the one failure worth another try; anything else, such as a full
    // disk or a forbidden folder, would fail the same way each time and is returned at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = suffixed(target);
#if defined(Q_OS_LINUX)
        // O_EXCL makes the check and the creation one step, so two programs can never both get the
        // same name and an existing file is never overwritten. A new file gets 0666 less the
        // user's umask.
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                              replacing ? 0600 : 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return fail(failure, errno);
        if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            ::unlink(QFile::encodeName(name).constData());
            return failAs(failure, FileError::Other, file.errorString());
        }
#elif defined(Q_OS_WIN)
        Q_UNUSED(replacing);
        const std::wstring native = nativeName(name);
        const HANDLE handle = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS)
                continue;
            return fail(failure, long(code));
        }
        if (!adopt(file, handle, QIODevice::WriteOnly | QIODevice::Unbuffered, failure)) {
            // Deleting works because adopt has closed the handle by the time it fails; otherwise
            // an empty file would stay behind.
            DeleteFileW(native.c_str());
            return false;
        }
#else
        Q_UNUSED(replacing);
        file.setFileName(name);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
            if (QFileInfo::exists(name))
                continue;
            return failAs(failure, FileError::Other, file.errorString());
        }
#endif
        *path = name;
        return true;
    }
    return failAs(failure, FileError::Exists, QStringLiteral("File exists"));
}

// Gives from's file the name to, taking the place of a file already there. On Windows the QFile
// from createFileBeside must be closed first, since it was opened without leave to rename it.
bool replaceFile(const QString &from, const QString &to, FileFailure *failure)
{
#if defined(Q_OS_LINUX)
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
    const int fd = ::open(fromName.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(failure, errno);
    struct stat st {};
    // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644. When
    // nothing exists under the target name, the new file keeps the permissions it was created
    // with.
    if (::stat(toName.constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777); // not possible for a file of another owner: it keeps its own then
    // On the disk before the name moves, or a crash could leave the name on an empty file.
    if (::fsync(fd) != 0) {
        // Saved first, because close may set errno itself.
        const int code = errno;
        ::close(fd);
        return fail(failure, code);
    }
    ::close(fd);
    // Readers see either the old file or the new one under the name, never a mixture. A rename
    // cannot cross file systems, so both names must lie on the same one.
    if (::rename(fromName.constData(), toName.constData()) != 0)
        return fail(failure, errno);
    return true;
#elif defined(Q_OS_WIN)
    const std::wstring fromName = nativeName(from);
    const std::wstring toName = nativeName(to);
    if (!MoveFileExW(fromName.c_str(), toName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(failure, long(GetLastError()));
    return true;
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return failAs(failure, FileError::Other, QStringLiteral("Cannot rename"));
    return true;
#endif
}

// Two stages: flush moves what Qt still holds to the system, then the system is told to put it on
// the disk. In the other order, the buffered bytes would miss the sync.
bool syncToDisk(QFile &file, FileFailure *failure)
{
    if (!file.flush())
        return failAs(failure, FileError::IoError, file.errorString());
#if defined(Q_OS_LINUX)
    // fdatasync writes the content and the file size needed to read it back, but may leave out
    // details such as the time stamps, which makes it cheaper than fsync.
    if (::fdatasync(file.handle()) == 0)
        return true;
    return fail(failure, errno);
#elif defined(Q_OS_WIN)
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle()));
    if (handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle))
        return true;
    return fail(failure, long(GetLastError()));
#else
    return true;
#endif
}

} // namespace files
