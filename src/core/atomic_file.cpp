#include "core/atomic_file.h"

#include "core/file_errors.h"
#include "core/platform_files.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

bool failWith(QString *why, const QString &systemText)
{
    if (why)
        *why = files::chineseReason(systemText);
    return false;
}

// The old file is overwritten from its first byte, so room for the new content is taken first; a file
// that ends up shorter is cut to the new length last.
bool writeInPlace(const QString &path, const QByteArray &bytes, QString *why)
{
    QFile file;
    QString text;
    if (!files::openRegularFile(file, path, QIODevice::ReadWrite | QIODevice::Unbuffered, &text))
        return failWith(why, text);
    if (!files::reserveFileSpace(file, bytes.size(), &text))
        return failWith(why, text);
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            return failWith(why, file.errorString());
        written += n;
    }
    if (!file.resize(bytes.size()))
        return failWith(why, file.errorString());
    return true;
}

} // namespace

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *why)
{
    // Unbuffered, because a buffered QSaveFile takes a short write on a full disk for success and would
    // put the truncated file in place. Qt's own fallback to a direct write is not used: it truncates the
    // file before it knows whether the new content fits.
    QSaveFile file(path);
    auto fail = [&](const QString &reason) {
        file.cancelWriting();
        return failWith(why, reason);
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // A folder that forbids new files may still hold a file the user may change (system.ini in a
        // program folder): then the file is written in place, which beats not saving at all.
        if (QFileInfo::exists(path))
            return writeInPlace(path, bytes, why);
        return failWith(why, file.errorString());
    }
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            return fail(file.errorString());
        written += n;
    }
    if (!file.commit())
        return failWith(why, file.errorString());
    return true;
}
