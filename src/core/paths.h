#pragma once
// The platform mapping: serial port names, the settings file, the fixed data folder, timer scaling and
// the path rule of the open and save dialogs. Environment overrides serve tests and demos.
#include <QDate>
#include <QString>

namespace paths {

QString portDeviceName(int portNumber);     // RUTLAB_COM<n> if set, else COMn on Windows, /dev/ttyS<n-1> elsewhere
QString settingsFilePath();                 // system.ini beside the executable, or in RUTLAB_SETTINGS_DIR
// RUTLAB_SETTINGS_DIR, else beside the program where system.ini exists or the folder takes new files, else
// the user's configuration folder (an installed program in a folder the operator cannot write).
QString settingsFilePath(const QString &programFolder);
QString dataFolder();                       // <RUTLAB_DRIVE_C>/qumo/cz if set, else c:\qumo\cz (Windows) or ~/qumo/cz; never created
QString tableFilePath();                    // zhb.txt in the data folder
QString headerFilePath();                   // dysz.txt in the data folder
QChar separator();
QString joinPath(const QString &folder, const QString &name); // no doubled separator at a root

double timeScale();                         // RUTLAB_TIME_SCALE, default 1
int scaledInterval(int milliseconds);       // a timer interval divided by the time scale, at least 1 ms

QString shortDate(const QDate &date);       // the system's short date format
QString today();

// The journal of the running test: RUTLAB_JOURNAL_DIR if set, else the operator's data folder (never the
// program's folder, which an operator may not write). The folder is made when missing.
QString journalFilePath();

} // namespace paths
