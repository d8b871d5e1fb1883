#include "core/instrument.h"
#include "core/serial_link.h"
#include "support/pty_peer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {
constexpr int kNeverStale = 600000;
}

class TestSerialLink : public QObject {
    Q_OBJECT
private slots:
    void blocksAreHandedOnAtNineBytes()
    {
        PtyPeer peer;
        qputenv("RUTLAB_COM5", peer.slavePath().toLocal8Bit());
        SerialLink link;
        link.setStaleAfter(kNeverStale);
        QVERIFY(link.open(5));
        QSignalSpy blocks(&link, &SerialLink::blockReceived);
        const QByteArray frame = encodeFrame({1, 2, 3, 4});

        // A frame arriving as 4 + 5 bytes is one block.
        peer.write(frame.left(4));
        QTRY_COMPARE(link.waitingBytes(), 4);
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

    // The line delivers one byte per read, as a real 9600 baud line does, after one stray byte: every frame
    // behind it still comes through, each as its own block.
    void strayByteBeforeFramesReadByteByByte()
    {
        PtyPeer peer;
        qputenv("RUTLAB_COM5", peer.slavePath().toLocal8Bit());
        SerialLink link;
        link.setStaleAfter(kNeverStale); // a busy machine may be slow between two bytes; this is not about time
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
        QCOMPARE(blocks.size(), frames.size());
        for (qsizetype i = 0; i < frames.size(); ++i)
            QCOMPARE(blocks[i].at(0).toByteArray(), frames[i]);
        QCOMPARE(link.droppedBytes(), 1);
    }

    // The controller sends part of a frame and falls silent; the next frame is taken whole, not joined to
    // the stale part (which made a row of 0, 0, 150.9, -271.1 once).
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
        // Longer than the stale time on the link's own clock, however late this loop runs.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() <= 2 * FrameAssembler::kStaleAfterMs)
            pumpEvents(10);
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
