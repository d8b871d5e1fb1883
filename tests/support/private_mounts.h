#pragma once
// Linux tests that need a disk that fills up: a mount namespace of the test process alone (nothing outside
// sees its mounts) and a small tmpfs in it. Needs root; without it, or without namespaces, why() says so
// and the test skips.
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fixture {

class PrivateMounts {
public:
    // Enters a mount namespace of this process; false (with why()) when that is not possible here.
    bool enter()
    {
        if (geteuid() != 0)
            return fail(QStringLiteral("mounting a small file system to fill needs root"));
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return fail(QStringLiteral("no mount namespace here: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        return true;
    }
    // A tmpfs of the given size ("256k", "2m") on folder, taken down again by the destructor.
    bool mountTmpfs(const QString &folder, const char *size)
    {
        const QByteArray options = QByteArray("size=") + size + ",mode=0755";
        if (mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0)
            return fail(QStringLiteral("tmpfs cannot be mounted: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        m_tmpfs = folder;
        return true;
    }
    bool mounted() const { return !m_tmpfs.isEmpty(); }
    const QString &why() const { return m_why; }
    bool fail(const QString &why)
    {
        m_why = why;
        return false;
    }
    ~PrivateMounts()
    {
        if (mounted())
            umount2(QFile::encodeName(m_tmpfs).constData(), MNT_DETACH);
    }

private:
    QString m_tmpfs;
    QString m_why;
};

// Fills the file system that holds folder until it refuses another byte; the filler is the file returned.
inline QString fillUp(const QString &folder)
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

} // namespace fixture
