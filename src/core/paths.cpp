#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QtGlobal>
#include <cmath>

namespace paths {

QString portDeviceName(int portNumber)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    const QByteArray override = qgetenv(QStringLiteral("RUTLAB_COM%1").arg(portNumber).toLatin1().constData());
    if (!override.isEmpty())
        return QString::fromLocal8Bit(override);
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

QString settingsFilePath()
{
    const QByteArray dir = qgetenv("RUTLAB_SETTINGS_DIR");
    const QString folder = dir.isEmpty() ? QCoreApplication::applicationDirPath() : QString::fromLocal8Bit(dir);
    return joinPath(folder, QStringLiteral("system.ini"));
}

QString dataFolder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:\\qumo\\cz");
#else
    const QByteArray drive = qgetenv("RUTLAB_DRIVE_C");
    const QString root = drive.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(drive);
    return joinPath(joinPath(root, QStringLiteral("qumo")), QStringLiteral("cz"));
#endif
}

QString tableFilePath() { return joinPath(dataFolder(), QStringLiteral("zhb.txt")); }
QString headerFilePath() { return joinPath(dataFolder(), QStringLiteral("dysz.txt")); }

QChar separator()
{
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.endsWith(separator()) || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + separator() + name;
}

double timeScale()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("RUTLAB_TIME_SCALE").toDouble(&ok);
    return ok && scale > 0 && std::isfinite(scale) ? scale : 1.0;
}

int scaledInterval(int milliseconds)
{
    const double ms = milliseconds / timeScale();
    return ms < 1.0 ? 1 : int(std::lround(ms));
}

QString shortDate(const QDate &date) { return QLocale::system().toString(date, QLocale::ShortFormat); }
QString today() { return shortDate(QDate::currentDate()); }

} // namespace paths
