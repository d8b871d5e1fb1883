// The reference for the CPU a frame costs on a real event loop: about the least a Qt Widgets program can
// do with the controller's frames. One QSerialPort, 9-byte frames found by their start byte, one read-out
// showing the latest first displacement, set and repainted at 25 Hz. Only Qt and the C++ library, nothing
// of the program: scripts/bench prints the program's CPU a frame beside this one's, in the same run.
#include "bench_support.h"

#include <QLineEdit>
#include <QSerialPort>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class ReferenceReader : public QWidget {
public:
    ReferenceReader(const QString &portName, long *framesTaken) : m_framesTaken(framesTaken)
    {
        auto *layout = new QVBoxLayout(this);
        m_readOut = new QLineEdit;
        m_readOut->setReadOnly(true);
        layout->addWidget(m_readOut);
        m_port.setPortName(portName);
        m_port.setBaudRate(9600);
        connect(&m_port, &QSerialPort::readyRead, this, &ReferenceReader::read);
        m_tick.setInterval(40);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            if (m_readOut->text() != m_latest)
                m_readOut->setText(m_latest);
        });
        m_tick.start();
    }
    bool open(QString *error)
    {
        if (m_port.open(QIODevice::ReadWrite))
            return true;
        *error = m_port.errorString();
        return false;
    }

private:
    void read()
    {
        m_buffer += m_port.readAll();
        qsizetype at = 0;
        while (true) {
            const qsizetype start = m_buffer.indexOf(char(27), at);
            if (start < 0 || m_buffer.size() - start < 9) {
                at = start < 0 ? m_buffer.size() : start;
                break;
            }
            const auto *b = reinterpret_cast<const uchar *>(m_buffer.constData() + start);
            const auto disp1 = int16_t(uint16_t(b[1] << 8 | b[2]));
            m_latest = QString::number(double(disp1) * 30.0 / 16383.0, 'f', 3);
            ++*m_framesTaken;
            at = start + 9;
        }
        m_buffer.remove(0, at);
    }

    QSerialPort m_port;
    QLineEdit *m_readOut = nullptr;
    QTimer m_tick;
    QByteArray m_buffer;
    QString m_latest;
    long *m_framesTaken;
};

} // namespace

namespace bench {

QWidget *newReferenceReader(const QString &portName, long *framesTaken, QString *error)
{
    auto *reader = new ReferenceReader(portName, framesTaken);
    if (reader->open(error))
        return reader;
    delete reader;
    return nullptr;
}

} // namespace bench
