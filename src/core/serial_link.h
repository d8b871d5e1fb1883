#pragma once
// The one serial connection to the controller: 9600,n,8,1, raw bytes, no handshake. Received bytes are
// assembled (FrameAssembler) until at least 9 wait; then the waiting block goes to frame intake in one piece.
#include "core/frame_assembler.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

class SerialLink : public QObject {
    Q_OBJECT
public:
    explicit SerialLink(QObject *parent = nullptr);
    ~SerialLink() override;

    // Closes any open port, then opens COM n with the line settings. False when it could not be opened.
    bool open(int portNumber);
    void close();
    bool isOpen() const;
    int portNumber() const { return m_portNumber; }

    // Writes one command in one write. A command while the link is closed is not sent (returns false).
    bool sendCommand(const QByteArray &bytes);
    // Waits briefly until written commands have left (used before the program ends).
    void flush();

    // After a lost device the link tries to reopen the same port every interval until it succeeds or is
    // opened or closed on purpose; 0 switches that off.
    void setReopenInterval(int milliseconds) { m_reopenInterval = milliseconds; }

    // Received bytes waiting for the rest of a frame, and those dropped as stale or stray so far.
    qsizetype waitingBytes() const { return m_assembler.waiting(); }
    qint64 droppedBytes() const { return m_assembler.dropped(); }
    void setStaleAfter(int milliseconds) { m_assembler.setStaleAfter(milliseconds); }

signals:
    // A block for frame intake: it begins with a whole frame (FrameAssembler::feed).
    void blockReceived(const QByteArray &block);
    // The device went away (adapter pulled, peer closed): the port has been closed; raised once per loss.
    void linkLost(const QString &reason);
    // The lost device is back and the port is open again.
    void linkRestored();

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    bool openPort();
    void tryReopen();

    QSerialPort m_port;
    FrameAssembler m_assembler;
    QElapsedTimer m_clock; // monotonic: a late event loop cannot make bytes look younger than they are
    int m_portNumber = 1;
    int m_reopenInterval = 0;
    QTimer m_reopenTimer;
};
