// Saving over an existing file: a failed save never leaves less than the old file, above all on a full disk
// in a folder where only the file itself may be changed (the in-place path); a save through a link reaches
// only a regular file; and the operator's reason comes from the error code while Qt speaks Chinese.
#include "core/atomic_file.h"
#include "core/file_errors.h"
#include "core/settings_store.h"
#include "core/ui_helpers.h"
#include "support/private_mounts.h"
#include "support/permissions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_mountPoint;
    fixture::PrivateMounts m_mounts; // the small file system, and why it is not there
    bool m_nullGuarded = false; // /dev/null a mount point of this process (root only)

private slots:
    // A small file system of its own, in a mount namespace of this process so nothing outside sees it.
    void initTestCase()
    {
        if (!m_mounts.enter())
            return;
        // /dev/null a mount point of its own for this process alone: a save that wrongly renamed over it
        // fails here (a mount point cannot be renamed over) and shows in the reason, instead of replacing
        // the machine's /dev/null.
        if (mount("/dev/null", "/dev/null", nullptr, MS_BIND, nullptr) != 0) {
            m_mounts.fail(QStringLiteral("/dev/null cannot be guarded: %1").arg(QString::fromLocal8Bit(strerror(errno))));
            return;
        }
        m_nullGuarded = true;
        m_mounts.mountTmpfs(m_mountPoint.path(), "256k");
    }

    // The folder forbids new files, the file may be changed, the disk is full: what does not fit is refused
    // before the first old byte is touched; what fits in the space the file had or the disk still has is written.
    void inPlaceOnAFullDisk_data()
    {
        QTest::addColumn<int>("oldSize");
        QTest::addColumn<int>("newSize");
        QTest::addColumn<int>("freedAfterFilling"); // bytes of the filler removed again
        QTest::addColumn<bool>("saved");
        QTest::newRow("grows beyond the free space") << 20000 << 69632 << 0 << false;
        QTest::newRow("grows within the free space") << 20000 << 30000 << 16384 << true;
        QTest::newRow("shrinks on a full disk") << 20000 << 5000 << 0 << true;
        QTest::newRow("same size on a full disk") << 20000 << 20000 << 0 << true;
    }

    void inPlaceOnAFullDisk()
    {
        if (!m_mounts.mounted())
            QSKIP(qPrintable(m_mounts.why()));
        QFETCH(int, oldSize);
        QFETCH(int, newSize);
        QFETCH(int, freedAfterFilling);
        QFETCH(bool, saved);

        const QString folder = m_mountPoint.path() + QStringLiteral("/program");
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/t.txt");
        QByteArray old(oldSize, 'o');
        old.prepend("old\r\n");
        QVERIFY(writeBytes(path, old));
        const QString filler = fixture::fillUp(m_mountPoint.path());
        QVERIFY(!filler.isEmpty());
        if (freedAfterFilling > 0)
            QVERIFY(QFile::resize(filler, QFileInfo(filler).size() - freedAfterFilling));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

        const QByteArray fresh = QByteArray("new\r\n") + QByteArray(newSize, 'n');
        bool ok = false;
        QString why;
        {
            ModeChecksApply modes;
            if (!ModeChecksApply::inForce(folder)) {
                QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QSKIP("folder permissions do not bind here");
            }
            ok = writeFileAtomically(path, fresh, &why);
        }
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QCOMPARE(ok, saved);
        QCOMPARE(readBytes(path), saved ? fresh : old);
        if (!saved)
            QCOMPARE(why, QStringLiteral("磁盘已满"));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("t.txt")});
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::remove(filler));
    }

    // A save or a settings write whose path is, or links to, a device or a pipe is refused with the reason:
    // the device keeps its node, the pipe stays a pipe and gets no byte, the link stays. A link to a regular
    // file is saved through: the file gets the content, the link stays a link.
    void savesReachOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("at");     // what the saved path is
        QTest::addColumn<bool>("settings"); // written by SettingsStore, else by writeFileAtomically
        QTest::addColumn<bool>("saved");
        QTest::newRow("link to /dev/null") << "link to /dev/null" << false << false;
        QTest::newRow("link to a pipe") << "link to pipe" << false << false;
        QTest::newRow("a pipe itself") << "pipe" << false << false;
        QTest::newRow("settings through a link to /dev/null") << "link to /dev/null" << true << false;
        QTest::newRow("settings through a link to a pipe") << "link to pipe" << true << false;
        QTest::newRow("link to a regular file") << "link to file" << false << true;
        QTest::newRow("link to a link to a regular file") << "link to link to file" << false << true;
        QTest::newRow("settings through a link to a regular file") << "link to file" << true << true;
    }

    void savesReachOnlyRegularFiles()
    {
        QFETCH(QString, at);
        QFETCH(bool, settings);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString pipe = dir.filePath(QStringLiteral("pipe"));
        const QString file = dir.filePath(QStringLiteral("real.ini"));
        const QString path = dir.filePath(QStringLiteral("system.ini"));
        QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        QVERIFY(writeBytes(file, "[Record]\r\nvalue=1\r\n"));
        QString linked; // where the saved path's link points
        if (at == QLatin1String("link to /dev/null"))
            linked = QStringLiteral("/dev/null");
        else if (at == QLatin1String("link to pipe"))
            linked = pipe;
        else if (at == QLatin1String("link to file"))
            linked = file;
        else if (at == QLatin1String("link to link to file")) {
            linked = dir.filePath(QStringLiteral("middle"));
            QVERIFY(QFile::link(file, linked));
        }
        if (linked == QLatin1String("/dev/null") && geteuid() == 0 && !m_nullGuarded)
            QSKIP("root could replace the machine's /dev/null if this failed, and it cannot be guarded here");
        const QString saving = linked.isEmpty() ? pipe : path;
        if (!linked.isEmpty())
            QVERIFY(QFile::link(linked, path));
        // A reader on the pipe, so a byte wrongly written into it would arrive here (and no write waits).
        const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        struct stat nullBefore {};
        QCOMPARE(::stat("/dev/null", &nullBefore), 0);

        QString why;
        const bool ok = settings ? SettingsStore(saving).writeSetting(QStringLiteral("value"), QStringLiteral("2"), &why)
                                 : writeFileAtomically(saving, "new content\r\n", &why);
        char got = 0;
        const ssize_t arrived = ::read(reader, &got, 1);
        ::close(reader);

        QCOMPARE(ok, saved);
        QCOMPARE(arrived, ssize_t(0)); // nothing in the pipe (0: no writer left, no byte)
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(pipe).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QCOMPARE(::stat("/dev/null", &st), 0);
        QVERIFY(S_ISCHR(st.st_mode));
        QCOMPARE(st.st_rdev, nullBefore.st_rdev);
        if (!linked.isEmpty()) {
            QVERIFY(QFileInfo(path).isSymLink());
            QCOMPARE(QFileInfo(path).symLinkTarget(), linked);
        }
        if (saved) {
            QVERIFY(why.isEmpty());
            const QByteArray content = readBytes(file);
            QVERIFY2(content.contains(settings ? "value=2" : "new content"), content.constData());
        } else {
            QCOMPARE(why, QStringLiteral("不是普通文件（是设备、管道或指向它们的链接），不能读写"));
            QCOMPARE(readBytes(file), QByteArray("[Record]\r\nvalue=1\r\n"));
        }
        // No temporary file left behind, neither beside the link nor beside what it points to.
        QStringList expected{QStringLiteral("pipe"), QStringLiteral("real.ini")};
        if (!linked.isEmpty())
            expected << QStringLiteral("system.ini");
        if (at == QLatin1String("link to link to file"))
            expected << QStringLiteral("middle");
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                 expected);
    }

    // The reason the operator reads comes from the system's error code where the failure happened, also
    // while Qt's own texts are Chinese (the program installs Qt's Chinese translations at every start, which
    // turns a file's error text into Chinese before any table of English texts could read it). The failures
    // every platform can make are in tst_file_reasons.
    void reasonsWhileQtSpeaksChinese_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no permission to make a file") << "read-only folder" << QStringLiteral("没有权限");
        QTest::newRow("no permission to read a file") << "unreadable file" << QStringLiteral("没有权限");
        QTest::newRow("full disk, new file") << "full disk" << QStringLiteral("磁盘已满");
        QTest::newRow("full disk, replacing a file") << "full disk, old file" << QStringLiteral("磁盘已满");
    }

    void reasonsWhileQtSpeaksChinese()
    {
        QFETCH(QString, failure);
        QFETCH(QString, reason);
        QVERIFY(ui::installChineseTranslations());
        // Qt's own text for the failure is Chinese now: what the old table of English texts missed.
        QCOMPARE_NE(QCoreApplication::translate("QIODevice", "Permission denied"), QStringLiteral("Permission denied"));

        const QByteArray bytes(40000, 'n');
        QString why;
        bool ok = true;
        if (failure.startsWith(QLatin1String("full disk"))) {
            if (!m_mounts.mounted())
                QSKIP(qPrintable(m_mounts.why()));
            const QString folder = m_mountPoint.path() + QStringLiteral("/reasons");
            QVERIFY(QDir().mkpath(folder));
            const QString path = folder + QStringLiteral("/t.txt");
            if (failure.endsWith(QLatin1String("old file")))
                QVERIFY(writeBytes(path, "old\r\n"));
            const QString filler = fixture::fillUp(m_mountPoint.path());
            QVERIFY(!filler.isEmpty());
            ok = writeFileAtomically(path, bytes, &why);
            if (failure.endsWith(QLatin1String("old file")))
                QCOMPARE(readBytes(path), QByteArray("old\r\n"));
            QVERIFY(QFile::remove(filler));
            QVERIFY(QDir(folder).removeRecursively());
        } else if (failure == QLatin1String("read-only folder") || failure == QLatin1String("unreadable file")) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("t.txt"));
            const bool reading = failure == QLatin1String("unreadable file");
            if (reading) {
                QVERIFY(writeBytes(path, "x"));
                QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
            } else {
                QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            }
            {
                ModeChecksApply modes;
                if (!reading && !ModeChecksApply::inForce(dir.path())) {
                    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                    QSKIP("folder permissions do not bind here");
                }
                if (reading) {
                    const files::BoundedRead read = files::readBounded(path, 1024);
                    ok = read.status == files::ReadStatus::Ok;
                    why = read.reason;
                } else {
                    ok = writeFileAtomically(path, bytes, &why);
                }
            }
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            if (reading && ok)
                QSKIP("file permissions do not bind here");
        }
        QVERIFY(!ok);
        QCOMPARE(why, reason);
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
