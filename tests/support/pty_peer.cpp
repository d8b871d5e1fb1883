#include "support/pty_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#ifdef Q_OS_WIN
#include <QDir>
#include <windows.h>

// Under Wine there is no pseudo-terminal for the test to hold. The suite's runner (scripts/windows-suite)
// starts tests/support/null-modem on the Linux side: pairs of pseudo-terminals whose masters it joins like a
// null-modem cable, mapped by Wine to COM<base+2k> (the program's end) and COM<base+2k+1> (this end). So the
// program's bytes cross Wine's serial layer as they would a real port. A lock file takes one pair for one
// peer, since tests run side by side.
PtyPeer::PtyPeer()
{
    const int pairs = qEnvironmentVariableIntValue("RUTLAB_TEST_LINES");
    const int base = qEnvironmentVariableIsSet("RUTLAB_TEST_LINE_BASE") ? qEnvironmentVariableIntValue("RUTLAB_TEST_LINE_BASE") : 21;
    const QString temp = QDir::tempPath();
    for (int k = 0; k < pairs && !isValid(); ++k) {
        const std::wstring lock = QDir::toNativeSeparators(temp + QStringLiteral("/rutlab-line-%1.lock").arg(k)).toStdWString();
        HANDLE held = CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (held == INVALID_HANDLE_VALUE)
            continue; // another test holds this pair
        const auto open = [](int com) {
            const std::wstring name = QStringLiteral("\\\\.\\COM%1").arg(com).toStdWString();
            HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE)
                return h;
            COMMTIMEOUTS none{MAXDWORD, 0, 0, 0, 0}; // a read returns at once with what is there
            SetCommTimeouts(h, &none);
            return h;
        };
        // What an earlier test left on either end of this pair goes first.
        HANDLE programEnd = open(base + 2 * k);
        HANDLE ours = open(base + 2 * k + 1);
        if (ours == INVALID_HANDLE_VALUE || programEnd == INVALID_HANDLE_VALUE) {
            if (ours != INVALID_HANDLE_VALUE)
                CloseHandle(ours);
            if (programEnd != INVALID_HANDLE_VALUE)
                CloseHandle(programEnd);
            CloseHandle(held);
            continue;
        }
        m_lock = held;
        m_port = ours;
        QThread::msleep(30);
        for (HANDLE h : {programEnd, ours}) {
            PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
            char buf[4096];
            DWORD n = 0;
            while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) {
            }
        }
        CloseHandle(programEnd);
        m_master = base + 2 * k + 1;
        m_slavePath = QStringLiteral("COM%1").arg(base + 2 * k);
    }
}

PtyPeer::~PtyPeer()
{
    closeMaster();
    if (m_lock)
        CloseHandle(static_cast<HANDLE>(m_lock));
}

bool PtyPeer::write(const QByteArray &bytes)
{
    if (!m_port)
        return false;
    DWORD written = 0;
    return WriteFile(static_cast<HANDLE>(m_port), bytes.constData(), DWORD(bytes.size()), &written, nullptr)
        && written == DWORD(bytes.size());
}

QByteArray PtyPeer::readNow()
{
    QByteArray out;
    if (!m_port)
        return out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(static_cast<HANDLE>(m_port), buf, sizeof buf, &n, nullptr) && n > 0)
        out.append(buf, int(n));
    return out;
}

// The relay keeps both ends open, so the program's end sees no hang-up: tests of a pulled adapter skip
// under Wine (PtyPeer::canHangUp).
void PtyPeer::closeMaster()
{
    if (m_port) {
        CloseHandle(static_cast<HANDLE>(m_port));
        m_port = nullptr;
    }
    m_master = -1;
}

#else
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer()
{
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    termios raw{};
    tcgetattr(m_slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(m_slave, TCSANOW, &raw);
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyPeer::~PtyPeer()
{
    closeMaster();
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyPeer::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

QByteArray PtyPeer::readNow()
{
    QByteArray out;
    if (m_master < 0)
        return out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, int(n));
    }
    return out;
}

void PtyPeer::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

#endif

QByteArray PtyPeer::readAll(int waitMs)
{
    pumpEvents(waitMs);
    return readNow();
}

QByteArray PtyPeer::readAtLeast(int count, int timeoutMs)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    while (out.size() < count && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        out += readNow();
        if (out.size() < count)
            QThread::msleep(1);
    }
    return out;
}

void pumpEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    } while (t.elapsed() < ms);
}
