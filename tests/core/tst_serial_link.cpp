#include "core/instrument.h"
#include "core/serial_link.h"
#include "support/pty_peer.h"

#include <QSignalSpy>
#include <QtTest>

class TestSerialLink : public QObject {
    Q_OBJECT
private slots:
    void blocksAreHandedOnAtNineBytes()
    {
        PtyPeer peer;
        qputenv("RUTLAB_COM5", peer.slavePath().toLocal8Bit());
        SerialLink link;
        QVERIFY(link.open(5));
        QSignalSpy blocks(&link, &SerialLink::blockReceived);
        const QByteArray frame = encodeFrame({1, 2, 3, 4});

        // A frame arriving as 4 + 5 bytes is one block.
        peer.write(frame.left(4));
        pumpEvents(50);
        QCOMPARE(blocks.size(), 0);
        peer.write(frame.mid(4));
        QTRY_COMPARE(blocks.size(), 1);
        QCOMPARE(blocks.takeFirst().at(0).toByteArray(), frame);

        // Frames that piled up arrive as one block; intake then uses the first.
        peer.write(frame + encodeFrame({9, 9, 9, 9}));
        QTRY_COMPARE(blocks.size(), 1);
        const QByteArray piled = blocks.takeFirst().at(0).toByteArray();
        QCOMPARE(piled.size(), 18);
        QCOMPARE(takeFrame(piled)->disp1, int16_t(1));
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
