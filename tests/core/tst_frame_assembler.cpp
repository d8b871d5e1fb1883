// The link's byte assembly without a port: reads of any size at chosen moments, and the blocks that reach
// frame intake. Well-formed reads keep their old result; stray bytes cost no frame behind them, and a frame
// start that was left waiting is never joined to the next frame.
#include "core/frame_assembler.h"
#include "core/instrument.h"

#include "support/byte_strings.h"

#include <QtTest>

namespace {

using testui::bytes;

// Frames whose data hold no 27, so a start byte can only be a frame's.
const QByteArray A = encodeFrame({100, 110, 5454, 5451});
const QByteArray B = encodeFrame({101, 111, 5455, 5452});
const QByteArray C = encodeFrame({102, 112, 5456, 5453});
// A frame with 27 inside its data (the low byte of temperature 1), as real readings often have. Joined
// with the start of another frame at that 27, it would make a frame of valid readings.
const QByteArray D = encodeFrame({103, 113, 0x151B, 5450});
const QByteArray kStray = bytes({0x41});
const QByteArray kGarbage = bytes({0xF0, 0x01, 0x99});

struct Read {
    QByteArray bytes;
    qint64 atMs;
};
using Reads = QList<Read>;
using Blocks = QList<QByteArray>;

// One read per byte, 1 ms apart, starting at startMs.
Reads byteByByte(const QByteArray &stream, qint64 startMs = 0)
{
    Reads reads;
    for (qsizetype i = 0; i < stream.size(); ++i)
        reads.append({stream.mid(i, 1), startMs + i});
    return reads;
}

// The stream cut into reads of n bytes, 10 ms apart, wherever the cuts fall.
Reads chunks(const QByteArray &stream, int n)
{
    Reads reads;
    for (qsizetype i = 0; i < stream.size(); i += n)
        reads.append({stream.mid(i, n), i / n * 10});
    return reads;
}

Reads together(const QList<QByteArray> &writes)
{
    Reads reads;
    qint64 t = 0;
    for (const QByteArray &w : writes)
        reads.append({w, t += 10});
    return reads;
}

} // namespace

Q_DECLARE_METATYPE(Reads)

class TestFrameAssembler : public QObject {
    Q_OBJECT
private slots:
    void blocksForIntake_data()
    {
        QTest::addColumn<Reads>("reads");
        // What each block handed on begins with; bytes behind that are what intake drops.
        QTest::addColumn<Blocks>("blocks");

        // What a clean line gives, as before.
        QTest::newRow("one frame") << together({A}) << Blocks{A};
        QTest::newRow("a frame in two reads") << together({A.left(4), A.mid(4)}) << Blocks{A};
        QTest::newRow("frames byte by byte") << byteByByte(A + B + C) << Blocks{A, B, C};
        QTest::newRow("piled frames go on together; intake uses the first") << together({A + B + C}) << Blocks{A + B + C};
        QTest::newRow("a frame that is all 27s") << together({QByteArray(9, 27)}) << Blocks{QByteArray(9, 27)};

        // One stray byte: before, every read of nine began one byte early and not one frame came through.
        QTest::newRow("stray byte, frames in one read") << together({kStray + A}) << Blocks{A};
        QTest::newRow("stray byte, frames byte by byte") << byteByByte(kStray + A + B + C) << Blocks{A, B, C};
        QTest::newRow("stray byte, reads of nine") << chunks(kStray + A + B + C, 9) << Blocks{A, B, C};
        QTest::newRow("stray byte, reads of four") << chunks(kStray + A + B + C, 4) << Blocks{A, B, C};
        QTest::newRow("garbage between frames") << together({A, kGarbage, B, kGarbage, C}) << Blocks{A, B, C};
        QTest::newRow("garbage of nine bytes and more") << together({A, QByteArray(12, char(0xEE)), B}) << Blocks{A, B};
        QTest::newRow("garbage between frames, reads of five") << chunks(A + kGarbage + B + kGarbage + C, 5) << Blocks{A, B, C};
        QTest::newRow("wrong start byte, then frames") << together({bytes({0x1C}) + A.mid(1), B}) << Blocks{B};
        QTest::newRow("reading out of the format, then frames") << together({bytes({27, 0x80, 0, 0, 0, 0, 0, 0, 0}), B}) << Blocks{B};
        QTest::newRow("frame start kept behind piled frames") << together({A + B + C.left(4), C.mid(4)}) << Blocks{A + B, C};

        // A 27 inside the data is no frame start: frames that go on in step are.
        QTest::newRow("stray byte before a frame holding 27, then more") << together({kStray + D + A}) << Blocks{D + A};
        QTest::newRow("stray byte, frames holding 27, reads of five") << chunks(kStray + D + D + D + D, 5) << Blocks{D, D, D, D};
        QTest::newRow("stray byte, frames holding 27, reads of seven") << chunks(kStray + D + D + D + D, 7) << Blocks{D, D, D, D};
        // A frame start kept in step behind a frame is trusted even when the next read begins at a 27 of
        // its data.
        QTest::newRow("read beginning at a 27 inside a frame") << together({D + D.left(6), D.mid(6) + D}) << Blocks{D, D + D};
        QTest::newRow("bad frame holding 27, then the same frame") << together({bytes({0x1C}) + D.mid(1), D}) << Blocks{D};

        // The controller sent part of a frame and fell silent.
        QTest::newRow("frame start left waiting, then a frame") << Reads{{A.left(4), 0}, {B, 60}} << Blocks{B};
        QTest::newRow("frame start left waiting, then frames piled") << Reads{{A.left(4), 0}, {B + C, 200}} << Blocks{B + C};
        QTest::newRow("frame start left waiting, then byte by byte") << Reads{{A.left(4), 0}} + byteByByte(B, 1000) << Blocks{B};
        QTest::newRow("rest of a frame within the stale time") << Reads{{A.left(4), 0}, {A.mid(4), 50}} << Blocks{A};
        QTest::newRow("rest of a frame too late") << Reads{{A.left(4), 0}, {A.mid(4), 51}} << Blocks{};
        // The late rest begins with a 27 of the data: still not a frame start.
        QTest::newRow("late rest holding 27, then a frame") << Reads{{D.left(6), 0}, {D.mid(6) + B, 100}} << Blocks{B};
        QTest::newRow("late rest holding 27, frames later") << Reads{{D.left(6), 0}, {D.mid(6), 100}, {B, 110}} << Blocks{B};
        QTest::newRow("kept frame start goes stale") << Reads{{kStray + A.left(8), 0}, {B, 100}} << Blocks{B};
    }
    void blocksForIntake()
    {
        QFETCH(Reads, reads);
        QFETCH(Blocks, blocks);
        FrameAssembler assembler;
        Blocks out;
        qint64 fed = 0, handedOn = 0;
        for (const Read &r : reads) {
            fed += r.bytes.size();
            if (const auto block = assembler.feed(r.bytes, r.atMs)) {
                out << *block;
                handedOn += block->size();
                QVERIFY2(takeFrame(*block), qPrintable(block->toHex(' ')));
            }
            QVERIFY(assembler.waiting() < InstrumentFrame::kSize);
        }
        QCOMPARE(out.size(), blocks.size());
        for (qsizetype i = 0; i < out.size(); ++i)
            QVERIFY2(out[i].startsWith(blocks[i]), qPrintable(QStringLiteral("block %1: %2").arg(i).arg(QString::fromLatin1(out[i].toHex(' ')))));
        // Every byte read is handed on, dropped or still waiting: none is counted twice or lost unseen.
        QCOMPARE(handedOn + assembler.dropped() + assembler.waiting(), fed);
    }

    void clearDropsWhatWaits()
    {
        FrameAssembler assembler;
        QVERIFY(!assembler.feed(A.left(5), 0));
        assembler.clear(); // the port was closed: a reopened line starts afresh
        QCOMPARE(assembler.waiting(), 0);
        QCOMPARE(assembler.feed(B, 1), std::optional<QByteArray>(B));
        QCOMPARE(assembler.dropped(), 5);
    }
};

QTEST_APPLESS_MAIN(TestFrameAssembler)
#include "tst_frame_assembler.moc"
