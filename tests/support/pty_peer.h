#pragma once
// The controller's end of a real pseudo-terminal: the program under test opens slavePath() as its serial
// port; the test writes frames into the master and reads the commands the program sent. On Windows (the
// suite under Wine) it is the far end of a null-modem pair of COM ports and slavePath() is "COMn".
#include <QByteArray>
#include <QString>

class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    bool isValid() const { return m_master >= 0; }
    // Whether closeMaster() is a hang-up the program sees (not through Wine's null-modem pairs).
    static constexpr bool canHangUp()
    {
#ifdef Q_OS_WIN
        return false;
#else
        return true;
#endif
    }
    QString slavePath() const { return m_slavePath; }

    bool write(const QByteArray &bytes);
    // Everything the program has written so far, processing events for up to waitMs to let writes flush.
    QByteArray readAll(int waitMs = 200);
    // Reads until at least count bytes arrived or timeoutMs passed (events are processed meanwhile).
    QByteArray readAtLeast(int count, int timeoutMs = 3000);
    // The adapter is pulled: the program's side of the line sees a hang-up.
    void closeMaster();

private:
    QByteArray readNow();
    int m_master = -1; // the peer's COM number on Windows
#ifdef Q_OS_WIN
    void *m_port = nullptr;
    void *m_lock = nullptr;
#endif
    int m_slave = -1;
    QString m_slavePath;
};

// Processes events for the given time (the program's timers and serial notifications run meanwhile).
void pumpEvents(int ms);
