#pragma once
// Shared set-up for tests that construct the main window: a private settings folder, a private "C drive",
// the controller's end of a pseudo-terminal mapped to a COM port, and helpers to find message boxes.
#include "support/pty_peer.h"
#include "support/ui_actions.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

namespace fixture {

using testui::bytes;
using testui::closeMessages;
using testui::findMessage;
using testui::window;

inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The default calibration 0..10 as the file holds it (30 mm first, shifted by -5).
inline QByteArray linearTable()
{
    QByteArray out;
    for (int ch = 0; ch < 2; ++ch)
        for (int v = 5; v >= -5; --v)
            out += QByteArray::number(v) + "\r\n";
    return out;
}

// One private world per test: settings, data folder and COM2 on a fresh pseudo-terminal.
struct World {
    QTemporaryDir settingsDir;
    QTemporaryDir driveC;
    PtyPeer peer;

    explicit World(bool withTable = true)
    {
        qputenv("RUTLAB_SETTINGS_DIR", settingsDir.path().toLocal8Bit());
        // Saves and opens are recorded in the results archive: a private one, never the user's.
        qputenv("RUTLAB_ARCHIVE", settingsDir.filePath(QStringLiteral("archive.sqlite")).toLocal8Bit());
        // Entries that wait for an unusable archive go to the user's data folder: a private one as well.
        qputenv("XDG_DATA_HOME", settingsDir.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("RUTLAB_DRIVE_C", driveC.path().toLocal8Bit());
        // The running test's journal: a private one, so no test is offered another test's recovery.
        qputenv("RUTLAB_JOURNAL_DIR", settingsDir.filePath(QStringLiteral("journal")).toLocal8Bit());
        qputenv("RUTLAB_COM2", peer.slavePath().toLocal8Bit());
        QDir().mkpath(dataFolder());
        if (withTable)
            writeFile(dataFolder() + QStringLiteral("/zhb.txt"), linearTable());
    }
    ~World()
    {
        closeMessages();
        for (int n = 1; n <= 6; ++n)
            qunsetenv(QStringLiteral("RUTLAB_COM%1").arg(n).toLatin1().constData());
    }
    QString dataFolder() const { return driveC.filePath(QStringLiteral("qumo/cz")); }
    QString settingsFile() const { return settingsDir.filePath(QStringLiteral("system.ini")); }
};

} // namespace fixture
