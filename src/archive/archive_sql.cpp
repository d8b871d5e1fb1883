#include "archive/archive_sql.h"

#include <QDir>

namespace archive_sql {

QString driverName() { return QStringLiteral("QSQLITE"); }

QString connectOptions(int busyTimeoutMs, bool readOnly)
{
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
    if (readOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    return options;
}

QStringList connectionSetup()
{
    return {QStringLiteral("PRAGMA foreign_keys = ON")};
}

QString beginWrite() { return QStringLiteral("BEGIN IMMEDIATE"); }

QString newFileSetup() { return QStringLiteral("PRAGMA encoding = 'UTF-16le'"); }

QString probe() { return QStringLiteral("SELECT count(*) FROM sqlite_master"); }

QString idColumn() { return QStringLiteral("INTEGER PRIMARY KEY"); }

Fault classify(const QSqlError &error)
{
    if (error.type() == QSqlError::NoError)
        return Fault::None;
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff; // primary result code of an extended one
    if (!ok)
        return Fault::Other;
    switch (code) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
        return Fault::Busy;
    case 8:  // SQLITE_READONLY
        return Fault::ReadOnly;
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return Fault::NotADatabase;
    case 14: // SQLITE_CANTOPEN
        return Fault::CannotOpen;
    case 13: // SQLITE_FULL
        return Fault::Full;
    default:
        return Fault::Other;
    }
}

QString message(const QSqlError &error, const QString &path)
{
    const QString file = QDir::toNativeSeparators(path);
    switch (classify(error)) {
    case Fault::Busy:
        return QStringLiteral("试验记录库正被另一程序占用，请稍后再试。\n%1").arg(file);
    case Fault::ReadOnly:
        return QStringLiteral("试验记录库文件是只读的，无法写入。\n%1").arg(file);
    case Fault::NotADatabase:
        return QStringLiteral("试验记录库文件已损坏或不是试验记录库。\n%1").arg(file);
    case Fault::CannotOpen:
        return QStringLiteral("无法打开试验记录库文件。\n%1").arg(file);
    case Fault::Full:
        return QStringLiteral("磁盘已满，试验记录无法写入。\n%1").arg(file);
    case Fault::None:
    case Fault::Other:
        break;
    }
    return QStringLiteral("试验记录库出错：%1\n%2").arg(error.text(), file);
}

} // namespace archive_sql
