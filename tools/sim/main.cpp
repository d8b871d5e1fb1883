// rutlab-sim: the wheel-tracking controller on a pseudo-terminal. The program under test opens the pty's
// slave as its serial port; this process holds the master, sends frames at the chosen rate and obeys the
// commands. All wall-clock timing is divided by RUTLAB_TIME_SCALE, the same scale the program's timers use.
#include "core/instrument.h"
#include "core/paths.h"
#include "sim/command_log.h"
#include "sim/line_faults.h"
#include "sim/options.h"
#include "sim/plant.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Unread bytes beyond this mean nobody is reading the port (the program is not running yet, or stalled):
// the stale frames are dropped so the queue never fills up and cuts a frame in two.
constexpr int kBacklogLimit = 2048;
// A command still incomplete after this long will not be completed; it is logged as it stands.
constexpr auto kStaleCommand = std::chrono::milliseconds(500);
// Before hanging up, the reader gets up to kHangupLinger to take the last frames, since a hang-up discards
// unread input. The pty hands written bytes on to the reading side a moment later, so the unread count is
// trusted only after kHangupSettle.
constexpr auto kHangupLinger = std::chrono::seconds(2);
constexpr auto kHangupSettle = std::chrono::milliseconds(50);
constexpr int kLingerPollMs = 5;

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &b, 1);
}

bool installSignalHandlers()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (const int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

double millisecondsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

class PtyLine {
public:
    bool open()
    {
        char name[256] = {};
        if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return false;
        termios raw{};
        tcgetattr(m_slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(m_slave, TCSANOW, &raw);
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        fcntl(m_master, F_SETFD, FD_CLOEXEC);
        fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        m_path = QString::fromLocal8Bit(name);
        return true;
    }
    ~PtyLine() { close(); }

    // The slave stays open here as well: the line never hangs up when the program closes its port, and
    // the unread backlog can be measured.
    void close()
    {
        for (int *fd : {&m_master, &m_slave}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    int master() const { return m_master; }
    QString path() const { return m_path; }

    void write(const QByteArray &bytes)
    {
        if (unread() > kBacklogLimit)
            tcflush(m_slave, TCIFLUSH);
        [[maybe_unused]] const auto n = ::write(m_master, bytes.constData(), size_t(bytes.size()));
    }

    int unread() const
    {
        int waiting = 0;
        return ioctl(m_slave, FIONREAD, &waiting) == 0 ? waiting : 0;
    }

    QByteArray readAvailable()
    {
        QByteArray out;
        char buf[512];
        for (;;) {
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, int(n));
        }
        return out;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

bool writeTextFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

class Simulator {
public:
    explicit Simulator(const SimOptions &options)
        : m_options(options), m_plant(options), m_faults(options), m_scale(paths::timeScale()),
          m_framePeriodMs(1000.0 / options.rate / m_scale)
    {
    }

    int run()
    {
        if (!m_log.open(m_options.logFile)) {
            std::fprintf(stderr, "rutlab-sim: cannot write %s\n", qPrintable(m_options.logFile));
            return 1;
        }
        if (!m_line.open()) {
            std::perror("rutlab-sim: openpty");
            return 1;
        }
        if (!m_options.pathFile.isEmpty() && !writeTextFile(m_options.pathFile, m_line.path().toLocal8Bit() + '\n'))
            std::fprintf(stderr, "rutlab-sim: cannot write %s\n", qPrintable(m_options.pathFile));
        if (!m_options.linkPath.isEmpty()) {
            const QByteArray link = QFile::encodeName(m_options.linkPath);
            ::unlink(link.constData()); // a link left over by an earlier run
            if (::symlink(m_line.path().toLocal8Bit().constData(), link.constData()) != 0)
                std::perror("rutlab-sim: symlink");
        }
        // Announced last: whoever reads this line may use the path file and the link at once.
        std::printf("PTY %s\n", qPrintable(m_line.path()));
        std::fflush(stdout);
        loop();
        if (!m_options.linkPath.isEmpty())
            ::unlink(QFile::encodeName(m_options.linkPath).constData());
        m_line.close();
        return 0;
    }

private:
    void loop()
    {
        m_lastAdvance = m_nextFrame = Clock::now();
        for (;;) {
            pollfd fds[2] = {{m_line.master(), POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
            ::poll(fds, 2, timeoutMs());
            if (fds[1].revents & POLLIN)
                return;
            const auto now = Clock::now();
            advanceModel(now);
            if ((fds[0].revents & POLLIN) && !receive(now))
                return;
            if (m_splitter.hasRest() && now - m_lastReceived > kStaleCommand)
                m_log.write(m_splitter.takeRest());
            if (now >= m_nextFrame)
                sendFrame(now);
            flushDueWrites(now);
            if (m_hangupDue && m_pending.empty() && now > m_hangupAt + kHangupSettle
                && (m_line.unread() == 0 || now > m_hangupAt + kHangupLinger))
                return; // the adapter is pulled: the program sees the line go dead
        }
    }

    int timeoutMs() const
    {
        auto next = m_nextFrame;
        if (!m_pending.empty() && m_pending.front().due < next)
            next = m_pending.front().due;
        if (m_splitter.hasRest())
            next = std::min(next, m_lastReceived + kStaleCommand);
        const double ms = millisecondsBetween(Clock::now(), next);
        const int timeout = ms <= 0 ? 0 : int(std::ceil(ms));
        return m_hangupDue ? std::min(timeout, kLingerPollMs) : timeout;
    }

    void advanceModel(Clock::time_point now)
    {
        m_plant.advance(millisecondsBetween(m_lastAdvance, now) / 1000.0 * m_scale);
        m_lastAdvance = now;
    }

    // Returns false when the shutdown command ends the run.
    bool receive(Clock::time_point now)
    {
        const QByteArray bytes = m_line.readAvailable();
        if (bytes.isEmpty())
            return true;
        m_lastReceived = now;
        for (const QByteArray &command : m_splitter.feed(bytes)) {
            m_log.write(command);
            m_plant.apply(command);
            if (m_plant.shutdownRequested() && !m_options.stay)
                return false;
        }
        return true;
    }

    void sendFrame(Clock::time_point now)
    {
        m_nextFrame += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(m_framePeriodMs));
        // After a stall, carry on from now instead of sending the missed frames in a burst.
        if (now - m_nextFrame > std::chrono::milliseconds(50))
            m_nextFrame = now;
        if (m_hangupDue || now < m_silentUntil)
            return;

        auto due = now;
        for (const LineWrite &w : m_faults.shape(encodeFrame(m_plant.frame()))) {
            due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(w.delayMs));
            m_pending.push_back({due, w.bytes});
        }
        ++m_framesSent;
        const bool atRun = m_options.pauseAtRun > 0 && !m_pausedAtRun && m_plant.runSeconds() >= m_options.pauseAtRun;
        m_pausedAtRun = m_pausedAtRun || atRun;
        if ((m_options.pauseAfter > 0 && m_framesSent == m_options.pauseAfter) || atRun)
            m_silentUntil = now + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(m_options.pauseSeconds / m_scale));
        if (m_options.hangupAfter > 0 && m_framesSent >= m_options.hangupAfter) {
            if (const QByteArray rest = m_faults.takePile(); !rest.isEmpty())
                m_pending.push_back({due, rest});
            m_hangupDue = true;
            m_hangupAt = now;
        }
    }

    void flushDueWrites(Clock::time_point now)
    {
        while (!m_pending.empty() && m_pending.front().due <= now) {
            m_line.write(m_pending.front().bytes);
            m_pending.pop_front();
        }
    }

    struct PendingWrite {
        Clock::time_point due;
        QByteArray bytes;
    };

    SimOptions m_options;
    Plant m_plant;
    LineFaults m_faults;
    PtyLine m_line;
    CommandLog m_log;
    CommandSplitter m_splitter;
    const double m_scale;
    const double m_framePeriodMs;
    std::deque<PendingWrite> m_pending;
    Clock::time_point m_lastAdvance, m_nextFrame, m_lastReceived, m_silentUntil, m_hangupAt;
    long m_framesSent = 0;
    bool m_hangupDue = false;
    bool m_pausedAtRun = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int exitCode = 0;
    const auto options = parseOptions(QCoreApplication::arguments(), exitCode);
    if (!options)
        return exitCode;
    if (!installSignalHandlers()) {
        std::perror("rutlab-sim: pipe");
        return 1;
    }
    return Simulator(*options).run();
}
