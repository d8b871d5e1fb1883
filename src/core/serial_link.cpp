#include "core/serial_link.h"

#include "core/paths.h"

#include <algorithm>

SerialLink::SerialLink(QObject *parent) : QObject(parent)
{
    connect(&m_port, &QSerialPort::readyRead, this, &SerialLink::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialLink::onError);
    connect(&m_reopenTimer, &QTimer::timeout, this, &SerialLink::tryReopen);
    m_decideTimer.setSingleShot(true);
    m_decideTimer.setTimerType(Qt::PreciseTimer); // a few milliseconds matter here
    connect(&m_decideTimer, &QTimer::timeout, this, &SerialLink::decide);
    m_clock.start();
}

SerialLink::~SerialLink() { close(); }

bool SerialLink::open(int portNumber)
{
    close();
    m_portNumber = portNumber;
    return openPort();
}

bool SerialLink::openPort()
{
    m_port.setPortName(paths::portDeviceName(m_portNumber));
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite))
        return false;
    m_port.clearError();
    return true;
}

void SerialLink::close()
{
    m_reopenTimer.stop();
    m_decideTimer.stop();
    if (m_port.isOpen())
        m_port.close();
    m_assembler.clear(); // what waited is counted; it is told with the next frames (never from the destructor)
}

bool SerialLink::isOpen() const { return m_port.isOpen(); }

bool SerialLink::sendCommand(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return false;
    return m_port.write(bytes) == bytes.size();
}

void SerialLink::flush()
{
    if (m_port.isOpen() && m_port.bytesToWrite() > 0)
        m_port.waitForBytesWritten(500);
}

void SerialLink::onReadyRead()
{
    if (m_limits)
        m_assembler.setLimits(m_limits());
    handOn(m_assembler.feed(m_port.readAll(), m_clock.elapsed()));
    armDecision();
}

void SerialLink::handOn(const QList<QByteArray> &frames)
{
    for (const QByteArray &frame : frames)
        emit blockReceived(frame);
    reportDrops();
}

void SerialLink::reportDrops()
{
    if (m_assembler.droppedFrames() == m_droppedReported)
        return;
    m_droppedReported = m_assembler.droppedFrames();
    emit framesDropped(m_droppedReported);
}

void SerialLink::armDecision()
{
    if (const auto at = m_assembler.decideAt())
        m_decideTimer.start(int(std::max<qint64>(0, *at - m_clock.elapsed())));
    else
        m_decideTimer.stop();
}

void SerialLink::decide()
{
    // A late timer must not decide on less than has arrived: what the port already holds is read first.
    if (m_port.isOpen() && m_port.waitForReadyRead(0))
        return; // onReadyRead ran and decided on the new bytes
    if (m_port.isOpen())
        m_port.clearError(); // the zero wait reports a time-out
    const auto at = m_assembler.decideAt();
    if (at && m_clock.elapsed() >= *at)
        handOn(m_assembler.expire());
    armDecision();
}

void SerialLink::onError(QSerialPort::SerialPortError error)
{
    // A vanished peer keeps raising errors at a furious rate while the port stays open: close at once.
    if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) && m_port.isOpen()) {
        const QString reason = m_port.errorString();
        handOn(m_assembler.expire()); // the last frame came whole; nothing more will follow it
        close();
        if (m_reopenInterval > 0)
            m_reopenTimer.start(m_reopenInterval);
        emit linkLost(reason);
    }
}

void SerialLink::tryReopen()
{
    if (m_port.isOpen() || !openPort())
        return;
    m_reopenTimer.stop();
    emit linkRestored();
}
