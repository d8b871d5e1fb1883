// The link's byte assembly without a port: reads of any size at chosen moments, and the frames that reach
// frame intake. Every whole frame is taken once, in order, piled or late; no frame is ever made of bytes
// from two; where stray bytes and frames holding 27 cannot be told apart, the frames next to the strays are
// dropped, and no other.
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
// A steady frame with a 27 at one data offset (1 to 8): displacement 1 or 2 in the band 0x1B00-0x1BFF or
// with a low byte of 27, a temperature (149 °C) or its low byte 27. A real test meets each of them.
QByteArray with27At(int offset)
{
    InstrumentFrame f{100, 110, 5454, 5451};
    int16_t *reading[] = {&f.disp1, &f.disp2, &f.temp1, &f.temp2};
    int16_t &r = *reading[(offset - 1) / 2];
    r = offset % 2 ? int16_t(0x1B00 | (r & 0xFF)) : int16_t((r & 0x7F00) | 0x1B);
    return encodeFrame(f);
}
// Displacement 1 in the band with both its bytes 27, and temperature 1's low byte 27 as well.
const QByteArray G = encodeFrame({0x1B1B, 110, 0x151B, 5451});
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
    FrameLimits m_limits; // of the machine the table's rows run on

private slots:
    void framesForIntake_data()
    {
        QTest::addColumn<Reads>("reads");
        QTest::addColumn<Frames>("frames"); // exactly the frames handed on, in order

        // What a clean line gives.
        QTest::newRow("one frame") << together({A}) << Frames{A};
        QTest::newRow("a frame in two reads") << together({A.left(4), A.mid(4)}) << Frames{A};
        QTest::newRow("frames byte by byte") << byteByByte(A + B + C) << Frames{A, B, C};
        // Its temperatures (150.6 °C) lie outside the sensor's span: no measurement.
        QTest::newRow("a frame that is all 27s") << together({QByteArray(9, 27)}) << Frames{};
        QTest::newRow("a frame that is all 27s, then a frame") << together({QByteArray(9, 27), A}) << Frames{A};
        QTest::newRow("a frame all 27s but one temperature, then a frame")
            << together({QByteArray(7, 27) + bytes({0x15, 0x4B}), A}) << Frames{A};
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
        // Eight bytes from a 27 after a stray byte may be a frame start whose last byte is late; joined with
        // the next frame's first byte (27) they make readings all in span, but leave that frame's 8 bytes.
        QTest::newRow("frame start behind a stray byte, then a frame") << Reads{{kStray + A.left(8), 0}, {B, 100}} << Frames{B};
        QTest::newRow("frame start behind a stray byte, then frames") << Reads{{A, 0}, {kStray + A.left(8), 100}, {B, 200}, {C, 300}} << Frames{A, B, C};
        QTest::newRow("frame start behind a stray byte, rest joins out of span") << Reads{{kStray + A.left(4), 0}, {B, 100}} << Frames{B};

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
        QTest::newRow("27 alone, later a frame ending in 27, then a frame") << Reads{{k27, 0}, {E, 500}, {B, 1000}} << Frames{E, B};
        // With no frame before it to compare with, its last 27 may begin a frame whose rest is late: it
        // waits, and the controller's next frame decides it.
        QTest::newRow("27 alone, later a frame ending in 27, decided by the next") << Reads{{k27, 0}, {E, 500}} << Frames{E};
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
        QTest::newRow("bad frame holding 27, then the same frame") << together({bytes({0x1C}) + D.mid(1), D, A}) << Frames{D, A};
    }
    // A 27 inside the data at every offset, behind a run of the same steady frame: whatever the line
    // does around it, no frame of bytes from two is handed on, and no frame the fault did not touch is lost.
    void framesHolding27_data()
    {
        QTest::addColumn<Reads>("reads");
        QTest::addColumn<Frames>("frames");
        for (int offset = 1; offset <= 8; ++offset) {
            const QByteArray X = with27At(offset);
            const auto row = [offset](const QString &what) { return QStringLiteral("27 at %1: %2").arg(offset).arg(what).toUtf8(); };
            QTest::newRow(row(QStringLiteral("frames")).constData()) << together({X, X, X}) << Frames{X, X, X};
            QTest::newRow(row(QStringLiteral("frames piled")).constData()) << together({X + X + X + X}) << Frames{X, X, X, X};
            QTest::newRow(row(QStringLiteral("byte by byte")).constData()) << byteByByte(X + X + X) << Frames{X, X, X};
            QTest::newRow(row(QStringLiteral("stray 27 before a frame")).constData()) << together({X, k27 + X, X}) << Frames{X, X, X};
            QTest::newRow(row(QStringLiteral("stray 27 after a frame")).constData()) << together({X, X + k27, X}) << Frames{X, X, X};
            QTest::newRow(row(QStringLiteral("stray 27 in a pile")).constData()) << together({X, X + k27 + X + X + X}) << Frames{X, X, X, X, X};
            QTest::newRow(row(QStringLiteral("stray 27s in a pile")).constData()) << together({X, X + k27 + X + k27 + X}) << Frames{X, X, X, X};
            QTest::newRow(row(QStringLiteral("stray 27 alone, then frames")).constData()) << Reads{{X, 0}, {k27, 100}, {X, 600}, {X, 700}} << Frames{X, X, X};
            QTest::newRow(row(QStringLiteral("stray byte in a pile")).constData()) << together({X, X + kStray + X + X}) << Frames{X, X, X, X};
            QTest::newRow(row(QStringLiteral("garbage before a frame")).constData()) << together({X, kGarbage + X, X}) << Frames{X, X, X};
            // The controller goes on sending: a last frame whose 27 may begin a frame still to come is
            // decided by the bytes after it.
            QTest::newRow(row(QStringLiteral("bad start byte")).constData()) << together({X, bytes({0x1C}) + X.mid(1), X, X}) << Frames{X, X, X};
            QTest::newRow(row(QStringLiteral("reads of seven after a stray byte")).constData()) << chunks(X + kStray + X + X + X, 7) << Frames{X, X, X, X};
            for (const int late : {18, 30, 100, 500}) {
                for (const int cut : {1, 4, 8}) {
                    const QString split = QStringLiteral("split after %1, rest %2 ms late").arg(cut).arg(late);
                    const Reads reads{{X, 0}, {X.left(cut), 100}, {X.mid(cut), 100 + late}, {X, 200 + late}};
                    QTest::newRow(row(split).constData()) << reads << Frames{X, X, X};
                    // The rest and the frames behind it in one read: the program was busy meanwhile.
                    const Reads piled{{X, 0}, {X.left(cut), 100}, {X.mid(cut) + X + X, 100 + late, true}};
                    QTest::newRow(row(split + QStringLiteral(", frames behind it")).constData()) << piled << Frames{X, X, X, X};
                    const Reads stray{{X, 0}, {k27 + X.left(cut), 100}, {X.mid(cut) + X, 100 + late}};
                    QTest::newRow(row(QStringLiteral("stray 27, ") + split).constData()) << stray << Frames{X, X, X};
                }
            }
            // The rest never comes; the next frame is not joined to the stale start.
            for (const int cut : {1, 4, 8})
                QTest::newRow(row(QStringLiteral("start of %1 left waiting").arg(cut)).constData())
                    << Reads{{X, 0}, {X.left(cut), 100}, {X, 600}, {X, 700}} << Frames{X, X, X};
        }
    }
    void framesHolding27()
    {
        // A temperature high byte of 27 reads 149 °C or more: only a sensor that reaches 200 °C has it in span.
        const QByteArray tag(QTest::currentDataTag());
        if (tag.startsWith("27 at 5") || tag.startsWith("27 at 7"))
            m_limits.temp1 = m_limits.temp2 = FrameLimits::temperatureSpan(-40.0, 200.0);
        framesForIntake();
        m_limits = {};
    }

    // The faults the program met on a real line, each as it was seen.
    void faultsSeen_data()
    {
        QTest::addColumn<Reads>("reads");
        QTest::addColumn<Frames>("frames");
        // A stray 27 and a frame whose last byte is 27 in one read made t1 = 1510 °C.
        QTest::newRow("stray 27 and a frame ending in 27") << together({A, k27 + E}) << Frames{A, E};
        QTest::newRow("A 27 E E E") << together({A + k27 + E + E + E}) << Frames{A, E, E, E};
        QTest::newRow("A 27 E E E, no frame before") << together({k27 + E + E + E}) << Frames{E, E, E};
        // Split after its first byte, the rest 500 ms later, displacement 1's high byte 27: every frame after
        // it was misread.
        QTest::newRow("split after the start byte, displacement in the band")
            << Reads{{G, 0}, {G.left(1), 100}, {G.mid(1) + G, 600}, {G, 700}, {G + G, 800}} << Frames{G, G, G, G, G, G};
        QTest::newRow("split after the start byte, rest read late with frames")
            << Reads{{G, 0}, {G.left(1), 100}, {G.mid(1) + G + G, 600, true}, {G, 700}} << Frames{G, G, G, G, G};
        QTest::newRow("stray 27 before frames in the band") << together({G, k27 + G, G, G}) << Frames{G, G, G, G};
        QTest::newRow("stray 27 in a pile in the band") << together({G + k27 + G + G + G}) << Frames{G, G, G, G};
        QTest::newRow("stray 27 and a split in the band")
            << Reads{{G, 0}, {k27 + G.left(3), 100}, {G.mid(3) + G, 200}, {G, 300}} << Frames{G, G, G, G};
    }
    void faultsSeen() { framesForIntake(); }

    void framesForIntake()
    {
        QFETCH(Reads, reads);
        QFETCH(Frames, frames);
        FrameAssembler assembler;
        assembler.setLimits(m_limits);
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
        handOn(assembler.expire());
        // The controller goes on sending: a frame that waits because its 27 may begin a frame still to
        // come is decided by the next frame, which is not part of the row.
        const qsizetype before = out.size();
        const QByteArray next = encodeFrame({100, 110, 5454, 5451});
        fed += next.size();
        handOn(assembler.feed(next, reads.isEmpty() ? 0 : reads.back().atMs + 1000));
        handOn(assembler.expire());
        const bool nextTaken = out.size() > before && out.back() == next;
        if (nextTaken)
            out.removeLast();
        QVERIFY(!assembler.decideAt());
        QStringList got;
        for (const QByteArray &f : out)
            got << QString::fromLatin1(f.toHex(' '));
        QStringList want;
        for (const QByteArray &f : frames)
            want << QString::fromLatin1(f.toHex(' '));
        QCOMPARE(got.join(QLatin1String(" | ")), want.join(QLatin1String(" | ")));
        // Every byte read is handed on, dropped or still waiting: none is counted twice or lost unseen.
        QCOMPARE((out.size() + (nextTaken ? 1 : 0)) * InstrumentFrame::kSize + assembler.dropped() + assembler.waiting(), fed);
    }

    // The spans decide between two cuts the bytes alone cannot tell apart. A frame of temperatures out of
    // the span, alone in step, is no measurement either.
    void readingsOutOfSpan()
    {
        // Frame start of 8 bytes behind a stray byte, then a frame: joined, temperature 2 reads 0x151B,
        // 56.8 °C. With the sensor's span from 58 to 62 °C that frame cannot be.
        FrameLimits narrow;
        narrow.temp1 = narrow.temp2 = FrameLimits::temperatureSpan(58.0, 62.0);
        FrameAssembler assembler;
        assembler.setLimits(narrow);
        QVERIFY(assembler.feed(kStray + A.left(8), 0).isEmpty());
        QVERIFY(assembler.expire().isEmpty());
        QVERIFY(assembler.feed(B, 100).isEmpty());
        QCOMPARE(assembler.expire(), Frames{B});

        FrameAssembler fresh;
        const QByteArray cold = encodeFrame({100, 110, 100, 100}); // -267 °C twice
        QVERIFY(fresh.feed(cold, 0).isEmpty());
        QVERIFY(fresh.expire().isEmpty());
        QCOMPARE(fresh.dropped(), 9);
        QCOMPARE(fresh.droppedFrames(), 1);
        // One reading out of span is enough: no temperature outside the sensor's span is ever stored.
        const QByteArray oneCold = encodeFrame({100, 110, 5454, 100});
        QVERIFY(fresh.feed(oneCold, 100).isEmpty());
        QVERIFY(fresh.expire().isEmpty());
        QCOMPARE(fresh.droppedFrames(), 2);
        // A channel that is not fitted takes any value.
        FrameLimits noTemp2;
        noTemp2.temp2 = FrameLimits::kAnyValue;
        fresh.setLimits(noTemp2);
        QVERIFY(fresh.feed(oneCold, 200).isEmpty());
        QCOMPARE(fresh.expire(), Frames{oneCold});
    }

    void displacementSpanOfATable_data()
    {
        QTest::addColumn<float>("low");
        QTest::addColumn<float>("high");
        QTest::addColumn<int>("spanLow");
        QTest::addColumn<int>("spanHigh");
        QTest::newRow("default table") << 0.0f << 10.0f << 0 << 18022;
        QTest::newRow("narrow table") << 2.0f << 4.0f << 1638 << 8192;
        QTest::newRow("falling table") << 4.0f << 2.0f << 0 << 16383;
        QTest::newRow("not a number") << std::nanf("") << 2.0f << 0 << 16383;
        // A table whose points are all equal (never filled in) tells nothing of the sensor: no frame is
        // dropped for it, or a whole test would be lost.
        QTest::newRow("all points equal") << 0.0f << 0.0f << 0 << 16383;
    }
    void displacementSpanOfATable()
    {
        QFETCH(float, low);
        QFETCH(float, high);
        QFETCH(int, spanLow);
        QFETCH(int, spanHigh);
        const ReadingSpan span = FrameLimits::displacementSpan(low, high);
        QCOMPARE(span.low, spanLow);
        QCOMPARE(span.high, spanHigh);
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
