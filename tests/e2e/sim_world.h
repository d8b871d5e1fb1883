#pragma once
// End-to-end set-up: the controller simulator as a child process on a pseudo-terminal, and a private world
// made from the demo files (settings folder, "C drive", a folder for saved tests). The simulator is always
// stopped by its owner's destructor, whatever the test did.
#include "app/form1.h"
#include "archive/archive_recorder.h"
#include "archive/archive_store.h"
#include "support/ui_actions.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

namespace e2e {

// A 60-minute test in about 36 s. One frame per 2 s of test time (the simulator's --rate 0.5) keeps the
// accelerated line at 50 frames a second, well below the 106 that 9600 baud carries.
constexpr double kTimeScale = 100;
inline const QStringList kRate = {QStringLiteral("--rate"), QStringLiteral("0.5")};
// A generous wait for a whole test: several times its accelerated length.
constexpr int kTestWaitMs = 300000;

inline QString demoFolder() { return QDir::cleanPath(QStringLiteral(RUTLAB_FIXTURES "/../../demo")); }

inline void clickOption(QRadioButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

// 文件 → 保存 of the test in memory under name through the save dialog, then, once the recorder is done, the
// rows the archive holds; nullopt (with a warning) when a step did not happen.
inline std::optional<std::vector<SpecimenRow>> savedRows(Form1 &w, const QString &name, const QString &archive)
{
    w.findChild<QAction *>(QStringLiteral("save"))->trigger();
    QWidget *save = testui::window(QStringLiteral("Form6"));
    if (!save) {
        qWarning("no save dialog");
        return std::nullopt;
    }
    save->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(name);
    QTest::mouseClick(save->findChild<QPushButton *>(QStringLiteral("Command1")), Qt::LeftButton);
    auto *service = w.findChild<ArchiveService *>(QStringLiteral("archiveService"));
    if (!QTest::qWaitFor([] { return !testui::window(QStringLiteral("Form6")); }, 5000) || !service
        || !QTest::qWaitFor([service] { return service->pending() == 0; }, 30000)) {
        qWarning("the save or its record did not end");
        return std::nullopt;
    }
    ArchiveStore store;
    QString error;
    std::optional<std::vector<SpecimenRow>> rows = store.open(archive, &error) ? store.specimens(&error) : std::nullopt;
    if (!rows)
        qWarning("%s", qPrintable(error));
    return rows;
}

class Simulator {
public:
    // --stay: the exit command is logged but does not end the simulator, so a restarted program finds it.
    explicit Simulator(const QStringList &options)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUTLAB_TIME_SCALE"), QString::number(kTimeScale));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(RUTLAB_SIM), QStringList{QStringLiteral("--log"), logPath(), QStringLiteral("--stay")} + options);
        if (!m_process.waitForStarted(10000))
            return;
        QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(100);
        const QByteArray line = m_process.readLine().trimmed();
        if (line.startsWith("PTY "))
            m_pty = QString::fromLocal8Bit(line.mid(4));
    }
    ~Simulator()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    QString pty() const { return m_pty; }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString logPath() const { return m_dir.filePath(QStringLiteral("commands.log")); }

    // Every command received so far, one "24, 21, 79, 0, 0" line each.
    QStringList commands() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                out << QString::fromLatin1(line.trimmed());
        return out;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_pty;
};

// Settings, "C drive" and a working folder of the program's own, filled from the demo files; COM2 is the
// simulator's pseudo-terminal. systemIni replaces the demo's system.ini when given.
struct DemoWorld {
    QTemporaryDir settingsDir;
    QTemporaryDir driveC;
    QTemporaryDir work;

    explicit DemoWorld(const QString &pty, const QByteArray &systemIni = {})
    {
        const QString cz = driveC.filePath(QStringLiteral("qumo/cz"));
        QDir().mkpath(cz);
        for (const char *name : {"zhb.txt", "dysz.txt"})
            QFile::copy(demoFolder() + QStringLiteral("/qumo/cz/") + QLatin1String(name), cz + QLatin1Char('/') + QLatin1String(name));
        const QString ini = settingsDir.filePath(QStringLiteral("system.ini"));
        if (systemIni.isEmpty()) {
            QFile::copy(demoFolder() + QStringLiteral("/system.ini"), ini);
        } else {
            QFile f(ini);
            if (f.open(QIODevice::WriteOnly))
                f.write(systemIni);
        }
        qputenv("RUTLAB_SETTINGS_DIR", settingsDir.path().toLocal8Bit());
        qputenv("RUTLAB_ARCHIVE", settingsDir.filePath(QStringLiteral("archive.sqlite")).toLocal8Bit());
        // Entries that wait for the archive are kept in the user's data folder: a private one.
        qputenv("XDG_DATA_HOME", settingsDir.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("RUTLAB_DRIVE_C", driveC.path().toLocal8Bit());
        qputenv("RUTLAB_JOURNAL_DIR", settingsDir.filePath(QStringLiteral("journal")).toLocal8Bit());
        qputenv("RUTLAB_COM2", pty.toLocal8Bit());
        qputenv("RUTLAB_TIME_SCALE", QByteArray::number(kTimeScale));
        QDir::setCurrent(work.path()); // the save and open dialogs start in the current folder
    }
    ~DemoWorld()
    {
        QDir::setCurrent(QDir::tempPath());
        for (const char *name : {"RUTLAB_SETTINGS_DIR", "RUTLAB_ARCHIVE", "XDG_DATA_HOME", "RUTLAB_DRIVE_C", "RUTLAB_COM2", "RUTLAB_TIME_SCALE", "RUTLAB_PRINT_PDF"})
            qunsetenv(name);
    }
    bool isValid() const { return settingsDir.isValid() && driveC.isValid() && work.isValid(); }
};

// The commands as the simulator logs them.
inline QString command(std::initializer_list<int> bytes)
{
    QStringList parts;
    for (int b : bytes)
        parts << QString::number(b);
    return parts.join(QStringLiteral(", "));
}

} // namespace e2e
