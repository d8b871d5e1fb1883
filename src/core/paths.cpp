#include "core/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QLocale>
#include <QtGlobal>
#include <cmath>

namespace paths {

QString portDeviceName(int portNumber)
{
    // RUTLAB_COM<n> names another device for COM n: a pseudo-terminal on Linux, another COM port on Windows
    // (the Windows suite under Wine gives each test a line of its own that way).
    const QByteArray override = qgetenv(QStringLiteral("RUTLAB_COM%1").arg(portNumber).toLatin1().constData());
    if (!override.isEmpty())
        return QString::fromLocal8Bit(override);
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(portNumber);
#else
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

namespace {
// Permission bits and access() say yes to root whatever the folder allows; creating a file is the honest test.
bool canCreateFileIn(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(joinPath(folder, QStringLiteral(".rutlab-probe-XXXXXX")));
    return probe.open();
}
} // namespace

QString settingsFilePath(const QString &programFolder)
{
    const QByteArray dir = qgetenv("RUTLAB_SETTINGS_DIR");
    if (!dir.isEmpty())
        return joinPath(QString::fromLocal8Bit(dir), QStringLiteral("system.ini"));
    // Beside the executable where it is or can be kept (the lab PC, a portable copy); an installed program
    // whose folder the operator cannot write keeps it in the operator's configuration folder instead.
    const QString beside = joinPath(programFolder, QStringLiteral("system.ini"));
    if (QFileInfo::exists(beside) || canCreateFileIn(programFolder))
        return beside;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (config.isEmpty())
        return beside;
    QDir().mkpath(config);
    return joinPath(config, QStringLiteral("system.ini"));
}

QString settingsFilePath() { return settingsFilePath(QCoreApplication::applicationDirPath()); }

QString dataFolder()
{
    // RUTLAB_DRIVE_C stands in for the C drive: a demo's or a test's own folder, on Windows as well.
    const QByteArray drive = qgetenv("RUTLAB_DRIVE_C");
#ifdef Q_OS_WIN
    if (drive.isEmpty())
        return QStringLiteral("c:\\qumo\\cz");
    const QString root = QString::fromLocal8Bit(drive);
#else
    const QString root = drive.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(drive);
#endif
    return joinPath(joinPath(root, QStringLiteral("qumo")), QStringLiteral("cz"));
}

QString journalFilePath()
{
    const QByteArray dir = qgetenv("RUTLAB_JOURNAL_DIR");
    const QString folder = !dir.isEmpty() ? QString::fromLocal8Bit(dir)
                                          : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(folder); // local, not roaming: written every second, never copied to a server at log-off
    return joinPath(folder, QStringLiteral("running-test.journal"));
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
