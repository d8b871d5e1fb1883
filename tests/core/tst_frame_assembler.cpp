// The link's byte assembly without a port: reads of any size at chosen moments, and the frames that reach
// frame intake. Every whole frame is taken once, in order, piled or late; stray bytes cost no frame around
// them, and no frame is ever made of bytes from two.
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
// Frames whose last byte is 27 (temperature 2 at 4891): a stray 27 in front of one reads as a frame too.
const QByteArray E = encodeFrame({104, 114, 5454, 4891});
const QByteArray F = encodeFrame({105, 115, 5455, 5403});
const QByteArray kStray = bytes({0x41});
const QByteArray k27 = bytes({27});
const QByteArray kGarbage = bytes({0xF0, 0x01, 0x99});

struct Read {
    QByteArray bytes;
    qint64 atMs;
    // The bytes were on the line before the link decided on what it had; the program read them late.
    bool late = false;
};
using Reads = QList<Read>;
using Frames = QList<QByteArray>;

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

// Writes 100 ms apart, as a controller sends them.
Reads together(const QList<QByteArray> &writes)
{
    Reads reads;
    qint64 t = 0;
    for (const QByteArray &w : writes)
        reads.append({w, t += 100});
    return reads;
}

} // namespace

Q_DECLARE_METATYPE(Reads)

class TestFrameAssembler : public QObject {
    Q_OBJECT
private slots:
    void framesForIntake_data()
    {
        QTest::addColumn<Reads>("reads");
        QTest::addColumn<Frames>("frames"); // exactly the frames handed on, in order

        // What a clean line gives.
        QTest::newRow("one frame") << together({A}) << Frames{A};
        QTest::newRow("a frame in two reads") << together({A.left(4), A.mid(4)}) << Frames{A};
        QTest::newRow("frames byte by byte") << byteByByte(A + B + C) << Frames{A, B, C};
        QTest::newRow("a frame that is all 27s") << together({QByteArray(9, 27)}) << Frames{QByteArray(9, 27)};
        QTest::newRow("frames holding 27, reads of seven") << chunks(D + D + D + D, 7) << Frames{D, D, D, D};

        // The PC woke late and found several frames waiting: every one is a sample.
        QTest::newRow("two frames in one read") << together({A + B}) << Frames{A, B};
        QTest::newRow("three frames and a start in one read") << together({A + B + C.left(4), C.mid(4)}) << Frames{A, B, C};
        QTest::newRow("frames holding 27 piled") << together({D + D + D, D.left(2), D.mid(2)}) << Frames{D, D, D, D};
        QTest::newRow("piled behind a stray byte") << together({kStray + A + B + C}) << Frames{A, B, C};

        // The rest of a frame read long after its start. Read late or sent late, it is the same frame.
        QTest::newRow("rest 30 ms later") << Reads{{A.left(4), 0}, {A.mid(4), 30}} << Frames{A};
        QTest::newRow("rest 60 ms later") << Reads{{A.left(4), 0}, {A.mid(4), 60}} << Frames{A};
        QTest::newRow("rest 60 ms later, read late with the next frame")
            << Reads{{A.left(4), 0}, {A.mid(4) + B, 60, true}} << Frames{A, B};
        QTest::newRow("rest holding 27 read late, then a frame") << Reads{{D.left(6), 0}, {D.mid(6) + B, 100, true}} << Frames{D, B};
        QTest::newRow("rest holding 27 late, frames later") << Reads{{D.left(6), 0}, {D.mid(6), 100}, {B, 110}} << Frames{D, B};
        // A true stale fragment: the rest never came, the next frame does not go on from it.
        QTest::newRow("frame start left waiting, then a frame") << Reads{{A.left(4), 0}, {B, 60}} << Frames{B};
        QTest::newRow("frame start left waiting, then frames piled") << Reads{{A.left(4), 0}, {B + C, 200, true}} << Frames{B, C};
        QTest::newRow("frame start left waiting, then byte by byte") << Reads{{A.left(4), 0}} + byteByByte(B, 1000) << Frames{B};
        QTest::newRow("frame start left waiting, then a frame in two reads") << Reads{{A.left(4), 0}, {B.left(5), 60}, {B.mid(5), 63}} << Frames{B};
        QTest::newRow("frame start behind a stray byte, then a frame") << Reads{{kStray + A.left(8), 0}, {B, 100}} << Frames{B};

        // A stray 27 is no frame start unless what follows keeps step.
        QTest::newRow("27 in the write before a frame") << together({k27 + A, B}) << Frames{A, B};
        QTest::newRow("27 in its own write before a frame") << together({k27, A, B}) << Frames{A, B};
        QTest::newRow("27 before a frame, the next frame before the decision") << Reads{{k27 + A, 0}, {B, 5}} << Frames{A, B};
        QTest::newRow("27 before a frame, its last byte late") << Reads{{k27 + A.left(8), 0}, {A.mid(8), 5}, {B, 100}} << Frames{A, B};
        QTest::newRow("27, then 4 bytes, the rest 30 ms later") << Reads{{k27, 0}, {A.left(4), 5}, {A.mid(4), 35}} << Frames{A};
        QTest::newRow("27 in the write after a frame") << together({A + k27, B, C}) << Frames{A, B, C};
        QTest::newRow("27 in its own write after a frame") << together({A, k27, B}) << Frames{A, B};
        QTest::newRow("27 after a frame, the next frame in parts") << together({A + k27, B.left(4), B.mid(4)}) << Frames{A, B};
        QTest::newRow("27 between piled frames") << together({A + k27 + B + C}) << Frames{A, B, C};
        QTest::newRow("27 before a frame holding 27") << together({k27 + D, D}) << Frames{D, D};
        QTest::newRow("two 27s before a frame") << together({k27 + k27 + A}) << Frames{A};
        // A lone 27 that nothing followed within a frame's time is not where the next frame begins.
        QTest::newRow("27 alone, later a frame ending in 27") << Reads{{k27, 0}, {E, 500}} << Frames{E};
        QTest::newRow("27 alone, later frames ending in 27") << Reads{{k27, 0}, {E, 500}, {F, 1000}, {E, 1500}} << Frames{E, F, E};
        QTest::newRow("27 after a frame, later a frame ending in 27") << Reads{{A + k27, 0}, {E, 500}, {B, 1000}} << Frames{A, E, B};

        // Other stray bytes.
        QTest::newRow("stray byte, frames byte by byte") << byteByByte(kStray + A + B + C) << Frames{A, B, C};
        QTest::newRow("stray byte, reads of nine") << chunks(kStray + A + B + C, 9) << Frames{A, B, C};
        QTest::newRow("stray byte, reads of four") << chunks(kStray + A + B + C, 4) << Frames{A, B, C};
        QTest::newRow("garbage right behind a frame") << together({A + kGarbage, B}) << Frames{A, B};
        QTest::newRow("garbage between frames") << together({A, kGarbage, B, kGarbage, C}) << Frames{A, B, C};
        QTest::newRow("garbage of nine bytes and more") << together({A, QByteArray(12, char(0xEE)), B}) << Frames{A, B};
        QTest::newRow("garbage between frames, reads of five") << chunks(A + kGarbage + B + kGarbage + C, 5) << Frames{A, B, C};
        QTest::newRow("wrong start byte, then frames") << together({bytes({0x1C}) + A.mid(1), B}) << Frames{B};
        QTest::newRow("reading out of the format, then frames") << together({bytes({27, 0x80, 0, 0, 0, 0, 0, 0, 0}), B}) << Frames{B};
        QTest::newRow("stray byte before a frame holding 27, then more") << together({kStray + D + A}) << Frames{D, A};
        QTest::newRow("stray byte, frames holding 27, reads of five") << chunks(kStray + D + D + D + D, 5) << Frames{D, D, D, D};
        QTest::newRow("stray byte, frames holding 27, reads of seven") << chunks(kStray + D + D + D + D, 7) << Frames{D, D, D, D};
        QTest::newRow("read beginning at a 27 inside a frame") << together({D + D.left(6), D.mid(6) + D}) << Frames{D, D, D};
        QTest::newRow("bad frame holding 27, then the same frame") << together({bytes({0x1C}) + D.mid(1), D}) << Frames{D};
    }
    void framesForIntake()
    {
        QFETCH(Reads, reads);
        QFETCH(Frames, frames);
        FrameAssembler assembler;
        Frames out;
        qint64 fed = 0;
        auto handOn = [&](const QList<QByteArray> &taken) {
            for (const QByteArray &f : taken) {
                QCOMPARE(f.size(), InstrumentFrame::kSize);
                out << f;
            }
        };
        for (const Read &r : reads) {
            // The link's timer: a frame waiting for what follows is decided when its time is up, unless the
            // next bytes were already there.
            if (const auto at = assembler.decideAt(); at && *at <= r.atMs && !r.late)
                handOn(assembler.expire());
            fed += r.bytes.size();
            handOn(assembler.feed(r.bytes, r.atMs));
            QVERIFY(assembler.waiting() < 2 * InstrumentFrame::kSize);
        }
        handOn(assembler.expire()); // nothing more comes
        QVERIFY(!assembler.decideAt());
        QStringList got;
        for (const QByteArray &f : out)
            got << QString::fromLatin1(f.toHex(' '));
        QStringList want;
        for (const QByteArray &f : frames)
            want << QString::fromLatin1(f.toHex(' '));
        QCOMPARE(got, want);
        // Every byte read is handed on, dropped or still waiting: none is counted twice or lost unseen.
        QCOMPARE(out.size() * InstrumentFrame::kSize + assembler.dropped() + assembler.waiting(), fed);
    }

    // A whole frame with nothing behind it yet waits a frame's time on the line, no longer.
    void aLoneFrameIsDecidedWithinAFrameTime()
    {
        FrameAssembler assembler;
        QVERIFY(assembler.feed(A, 1000).isEmpty());
        QCOMPARE(assembler.decideAt(), std::optional<qint64>(1000 + FrameAssembler::kFollowWithinMs));
        QCOMPARE(assembler.expire(), Frames{A});
        QVERIFY(!assembler.decideAt());
        QCOMPARE(assembler.waiting(), 0);
    }

    void clearDropsWhatWaits()
    {
        FrameAssembler assembler;
        QVERIFY(assembler.feed(A.left(5), 0).isEmpty());
        assembler.clear(); // the port was closed: a reopened line starts afresh
        QCOMPARE(assembler.waiting(), 0);
        QVERIFY(assembler.feed(B, 1).isEmpty());
        QCOMPARE(assembler.expire(), Frames{B});
        QCOMPARE(assembler.dropped(), 5);
    }
};

QTEST_APPLESS_MAIN(TestFrameAssembler)
#include "tst_frame_assembler.moc"
