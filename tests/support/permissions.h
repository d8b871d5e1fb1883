#pragma once
// Folder permissions that bind the test even when it runs as root (CI does): root passes every mode check
// through CAP_DAC_OVERRIDE, so while a ModeChecksApply lives that capability is out of the effective set.
#include <QFile>
#include <QString>
#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

class ModeChecksApply {
public:
    ModeChecksApply()
    {
#ifdef Q_OS_LINUX
        if (geteuid() != 0)
            return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        m_lowered = syscall(SYS_capset, &header, lowered) == 0;
#endif
    }
    ~ModeChecksApply()
    {
#ifdef Q_OS_LINUX
        if (!m_lowered)
            return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        syscall(SYS_capset, &header, m_saved);
#endif
    }
    ModeChecksApply(const ModeChecksApply &) = delete;
    ModeChecksApply &operator=(const ModeChecksApply &) = delete;

    // Whether a folder without write permission now really refuses a new file.
    static bool inForce(const QString &readOnlyFolder)
    {
        QFile probe(readOnlyFolder + QStringLiteral("/.probe"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            return false;
        }
        return true;
    }

private:
#ifdef Q_OS_LINUX
    __user_cap_data_struct m_saved[2]{};
#endif
    bool m_lowered = false;
};
