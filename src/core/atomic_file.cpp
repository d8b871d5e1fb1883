#include "core/atomic_file.h"

#include "core/file_errors.h"

#include <QSaveFile>

bool writeFileAtomically(const QString &path, const QByteArray &bytes, QString *why)
{
    // Unbuffered, because a buffered QSaveFile takes a short write on a full disk for success and would
    // put the truncated file in place.
    QSaveFile file(path);
    // A folder that forbids new files may still hold a file the user may change (system.ini in a program
    // folder): then the file is written in place, which beats not saving at all.
    file.setDirectWriteFallback(true);
    auto fail = [&](const QString &reason) {
        if (why)
            *why = files::chineseReason(reason);
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            return fail(file.errorString());
        written += n;
    }
    if (!file.commit()) {
        if (why)
            *why = files::chineseReason(file.errorString());
        return false;
    }
    return true;
}
