#pragma once
// The one serial connection to the controller: 9600,n,8,1, raw bytes, no handshake. Received bytes are
// cut into whole frames (FrameAssembler); each frame goes to frame intake on its own, in line order.
#include "core/frame_assembler.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTimer>

#include <functional>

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

    // Received bytes waiting for the rest of a frame or for what follows one, and those dropped as stray.
    qsizetype waitingBytes() const { return m_assembler.waiting(); }
    qint64 droppedBytes() const { return m_assembler.dropped(); }
    // Frames lost to a damaged line since the start (FrameAssembler::droppedFrames).
    qint64 droppedFrames() const { return m_assembler.droppedFrames(); }
    // What the readings of a frame can be, from the caller that knows the tables, sensors and channels;
    // asked before every read, so a changed table or channel counts from the next byte on.
    void setFrameLimits(std::function<FrameLimits()> limits) { m_limits = std::move(limits); }

signals:
    // One whole frame for frame intake, 9 bytes (FrameAssembler::feed); several frames of one read come
    // one after another.
    void blockReceived(const QByteArray &block);
    // The device went away (adapter pulled, peer closed): the port has been closed; raised once per loss.
    void linkLost(const QString &reason);
    // The lost device is back and the port is open again.
    void linkRestored();
    // More frames were lost to a damaged line; total since the start.
    void framesDropped(qint64 total);

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    bool openPort();
    void tryReopen();
    void handOn(const QList<QByteArray> &frames);
    void reportDrops();
    void armDecision();
    void decide();

    QSerialPort m_port;
    FrameAssembler m_assembler;
    QElapsedTimer m_clock; // monotonic: a late event loop cannot make bytes look younger than they are
    int m_portNumber = 1;
    int m_reopenInterval = 0;
    QTimer m_reopenTimer;
    QTimer m_decideTimer; // a whole frame waits at most its own time on the line for the bytes behind it
    qint64 m_droppedReported = 0;
    std::function<FrameLimits()> m_limits;
};
