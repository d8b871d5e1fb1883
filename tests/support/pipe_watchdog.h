#pragma once
// Lets a reader stuck in opening one of the named pipes go after a generous deadline (a writer opens it), so
// a test that would hang fails instead; released() says whether it had to.
#include <QFile>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

class PipeWatchdog {
public:
    explicit PipeWatchdog(QStringList pipes) : m_pipes(std::move(pipes)), m_thread([this] { watch(); }) {}
    ~PipeWatchdog()
    {
        m_done = true;
        m_thread.join();
    }
    PipeWatchdog(const PipeWatchdog &) = delete;
    PipeWatchdog &operator=(const PipeWatchdog &) = delete;

    bool released() const { return m_released; }

private:
    void watch()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!m_done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!m_done) {
            for (const QString &pipe : m_pipes) {
                // Succeeds only while a reader has the pipe open, that is, is stuck in it.
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    m_released = true;
                    ::close(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    QStringList m_pipes;
    std::atomic_bool m_done{false};
    std::atomic_bool m_released{false};
    std::thread m_thread;
};
