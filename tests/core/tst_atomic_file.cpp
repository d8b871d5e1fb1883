// Saving over an existing file: a failed save never leaves less than the old file, above all on a full disk
// in a folder where only the file itself may be changed (the in-place path).
#include "core/atomic_file.h"
#include "support/permissions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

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

// Fills the file system that holds folder until it refuses another byte; the filler is the file returned.
QString fillUp(const QString &folder)
{
    const QString filler = folder + QStringLiteral("/filler");
    QFile f(filler);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {};
    const QByteArray block(4096, 'f');
    while (f.write(block) == block.size()) {
    }
    while (f.write("f", 1) == 1) {
    }
    return filler;
}
} // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_mountPoint;
    bool m_mounted = false;
    QString m_why; // why the small file system is not there

private slots:
    // A small file system of its own, in a mount namespace of this process so nothing outside sees it.
    void initTestCase()
    {
        if (geteuid() != 0) {
            m_why = QStringLiteral("mounting a small file system to fill needs root");
            return;
        }
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            m_why = QStringLiteral("no mount namespace here: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return;
        }
        if (mount("tmpfs", QFile::encodeName(m_mountPoint.path()).constData(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
            m_why = QStringLiteral("tmpfs cannot be mounted: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return;
        }
        m_mounted = true;
    }

    void cleanupTestCase()
    {
        if (m_mounted)
            umount2(QFile::encodeName(m_mountPoint.path()).constData(), MNT_DETACH);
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
        if (!m_mounted)
            QSKIP(qPrintable(m_why));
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
        const QString filler = fillUp(m_mountPoint.path());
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
};

QTEST_APPLESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
