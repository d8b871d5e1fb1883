#include "core/instrument.h"
#include "core/serial_link.h"
#include "support/pty_peer.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {
QList<QByteArray> received(const QSignalSpy &spy)
{
    QList<QByteArray> frames;
    for (const QList<QVariant> &args : spy)
        frames << args.at(0).toByteArray();
    return frames;
}
} // namespace

class TestSerialLink : public QObject {
    Q_OBJECT
private slots:
    void framesAreHandedOnOneByOne()
    {
        PtyPeer peer;
        qputenv("RUTLAB_COM5", peer.slavePath().toLocal8Bit());
        SerialLink link;
        QVERIFY(link.open(5));
        QSignalSpy blocks(&link, &SerialLink::blockReceived);
        const QByteArray frame = encodeFrame({1, 2, 5454, 5451}); // chamber temperatures, as every real frame has

        // A frame arriving as 4 + 5 bytes is one block.
        peer.write(frame.left(4));
        QTRY_COMPARE(link.waitingBytes(), 4);
        QCOMPARE(blocks.size(), 0);
        peer.write(frame.mid(4));
        QTRY_COMPARE(blocks.size(), 1);
        QCOMPARE(blocks.takeFirst().at(0).toByteArray(), frame);

        // Frames that piled up while the program was busy are each handed on, in order.
        const QByteArray second = encodeFrame({9, 9, 5455, 5452}), third = encodeFrame({5, 6, 5456, 5453});
        peer.write(frame + second + third);
        QTRY_COMPARE(blocks.size(), 3);
        QCOMPARE(received(blocks), (QList<QByteArray>{frame, second, third}));
        QCOMPARE(link.droppedBytes(), 0);
    }

    // The rest of a frame reaches the port while the program is busy and is read long after its start;
    // a 27 in front of a frame, the last byte of which is read later still, makes no frame of its own.
    void lateRestsAndStrayStartBytes()
    {
        PtyPeer peer;
        qputenv("RUTLAB_COM5", peer.slavePath().toLocal8Bit());
        SerialLink link;
        QVERIFY(link.open(5));
        QSignalSpy blocks(&link, &SerialLink::blockReceived);
        const QByteArray a = encodeFrame({100, 7, 5454, 5451}), b = encodeFrame({101, 8, 5455, 5452});
        // Runs events only until the link has read what was written, so none of its timers runs after that.
        auto readNow = [&](qsizetype waiting) {
            QDeadlineTimer deadline(5000);
            while (link.waitingBytes() != waiting && !deadline.hasExpired())
                QCoreApplication::processEvents();
            return link.waitingBytes() == waiting;
        };

        QVERIFY(peer.write(a.left(4)));
        QVERIFY(readNow(4));
        QVERIFY(peer.write(a.mid(4)));
        QThread::msleep(150); // busy: the rest waits in the port far longer than a frame takes
        QTRY_COMPARE(blocks.size(), 1);
        QCOMPARE(received(blocks), QList<QByteArray>{a});

        blocks.clear();
        QVERIFY(peer.write(QByteArray(1, 27) + b.left(8)));
        QVERIFY(readNow(9)); // nine bytes that look like a frame wait for what follows them
        QVERIFY(peer.write(b.mid(8)));
        QThread::msleep(50); // the link's wait is over by the time it looks again: the byte is there
        QTRY_COMPARE(blocks.size(), 1);
        QCOMPARE(received(blocks), QList<QByteArray>{b});
        QCOMPARE(link.droppedBytes(), 1);
        QCOMPARE(link.waitingBytes(), 0);
    }

    // The line delivers one byte per read, as a real 9600 baud line does, after one stray byte: every frame
    // behind it still comes through, each as its own block.
    void strayByteBeforeFramesReadByteByByte()
    {
        PtyPeer peer;
        qputenv("RUTLAB_COM5", peer.slavePath().toLocal8Bit());
        SerialLink link;
        QVERIFY(link.open(5));
        QSignalSpy blocks(&link, &SerialLink::blockReceived);
        QList<QByteArray> frames;
        QByteArray line("\x41");
        for (int16_t i = 0; i < 5; ++i) {
            frames << encodeFrame({int16_t(100 + i), 7, 5454, 5451});
            line += frames.back();
        }
        auto handedOn = [&] {
            qint64 n = 0;
            for (const QList<QVariant> &b : blocks)
                n += b.at(0).toByteArray().size();
            return n;
        };
        for (qsizetype i = 0; i < line.size(); ++i) {
            QVERIFY(peer.write(line.mid(i, 1)));
            // The link has read this byte when every byte so far is handed on, dropped or waiting.
            QTRY_COMPARE(handedOn() + link.droppedBytes() + link.waitingBytes(), qint64(i + 1));
        }
        QTRY_COMPARE(blocks.size(), frames.size()); // the last frame waits a moment for what follows it
        for (qsizetype i = 0; i < frames.size(); ++i)
            QCOMPARE(blocks[i].at(0).toByteArray(), frames[i]);
        QCOMPARE(link.droppedBytes(), 1);
    }

    // The controller sends part of a frame and falls silent; the next frame is taken whole, not joined to
    // the stale part (which made a row of 0, 0, 150.9, -271.1 once): it does not go on from that part.
    void staleFrameStartIsNotJoinedToTheNextFrame()
    {
        PtyPeer peer;
        qputenv("RUTLAB_COM5", peer.slavePath().toLocal8Bit());
        SerialLink link;
        QVERIFY(link.open(5));
        QSignalSpy blocks(&link, &SerialLink::blockReceived);
        const QByteArray first = encodeFrame({100, 7, 5454, 5451}), next = encodeFrame({101, 8, 5455, 5452});
        QVERIFY(peer.write(first.left(4)));
        QTRY_COMPARE(link.waitingBytes(), 4);
        pumpEvents(100);
        QVERIFY(peer.write(next));
        QTRY_COMPARE(blocks.size(), 1);
        QCOMPARE(blocks.takeFirst().at(0).toByteArray(), next);
        QCOMPARE(link.droppedBytes(), 4);
        QCOMPARE(link.waitingBytes(), 0);
    }

    void commandsGoOutInOneWrite()
    {
        PtyPeer peer;
        qputenv("RUTLAB_COM5", peer.slavePath().toLocal8Bit());
        SerialLink link;
        QVERIFY(!link.sendCommand(cmd::shutdown())); // closed: not sent
        QVERIFY(link.open(5));
        QVERIFY(link.sendCommand(cmd::channels(true, false)));
        QCOMPARE(peer.readAtLeast(10), cmd::channels(true, false));
    }

    void vanishedPeerClosesThePortOnce()
    {
        PtyPeer peer;
        qputenv("RUTLAB_COM5", peer.slavePath().toLocal8Bit());
        SerialLink link;
        QVERIFY(link.open(5));
        QSignalSpy lost(&link, &SerialLink::linkLost);
        peer.closeMaster();
        QTRY_COMPARE(lost.size(), 1);
        pumpEvents(100);
        QCOMPARE(lost.size(), 1);
        QVERIFY(!link.isOpen());
        QVERIFY(!link.sendCommand(cmd::shutdown()));
    }

    void missingDevice()
    {
        qputenv("RUTLAB_COM6", "/nonexistent/tty");
        SerialLink link;
        QVERIFY(!link.open(6));
        QVERIFY(!link.isOpen());
        QCOMPARE(link.portNumber(), 6);
    }
};

QTEST_GUILESS_MAIN(TestSerialLink)
#include "tst_serial_link.moc"
