// The link's byte assembly, frame intake and the per-frame step. The input is read three times: as reads
// of any size at any pause through the link's assembly; whole, as one block from the port; then as a small
// scenario: its first 96 bytes set a record up as the working standard, correction and calibration dialogs
// can leave it, the rest is a script of idle and running frames, clock ticks, test starts and long
// stretches of frames.
#include "fuzz_support.h"

#include "core/frame_assembler.h"
#include "core/instrument.h"
#include "core/test_record.h"
#include "files/conversion_table.h"
#include "core/results.h"
#include "run/acquisition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The assembly as the link drives it. Whatever the bytes and pauses: every block handed on begins with a
// whole frame and comes from the bytes read, in order, without overlap; every byte is handed on, dropped or
// waiting, and fewer than 9 wait; bytes that waited past the stale time reach no block; a frame read whole
// while nothing waits is handed on as it is. With the first input bit set the line is clean, every frame
// whole and valid (start bytes in the data included), and reads cut anywhere with short pauses: then each
// block follows the last on a frame boundary, so the assembly never loses step.
void checkAssembly(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool clean = in.ConsumeBool();
    FrameAssembler assembler;
    QByteArray line;            // every byte read so far
    qsizetype handedUpTo = 0;   // end of the last block within line
    qint64 now = 0, handedOn = 0;
    QByteArray frame;           // clean line: the frame being cut into reads
    while (in.remaining_bytes() > 0) {
        // A clean line pauses at most 5 ms: no byte can wait for 8 more reads longer than the stale time.
        const int pause = clean || in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 5) : in.ConsumeIntegralInRange<int>(0, 200);
        QByteArray read;
        if (clean) {
            for (int n = in.ConsumeIntegralInRange<int>(1, 40); n > 0; --n) {
                if (frame.isEmpty()) {
                    frame = fuzz::bytesOf(in.ConsumeBytes<uint8_t>(InstrumentFrame::kSize)).leftJustified(InstrumentFrame::kSize, '\0');
                    frame[0] = InstrumentFrame::kStartByte;
                    for (int at = 1; at < InstrumentFrame::kSize; at += 2)
                        frame[at] = char(uchar(frame[at]) & 0x7F);
                }
                read += frame.front();
                frame.remove(0, 1);
            }
        } else {
            read = fuzz::bytesOf(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 40)));
            if (read.isEmpty())
                break;
        }
        const bool stalePause = pause > FrameAssembler::kStaleAfterMs;
        now += pause;
        const bool nothingWaits = assembler.waiting() == 0 || stalePause;
        const qsizetype readAt = line.size();
        line += read;
        const auto block = assembler.feed(read, now);
        if (block) {
            FUZZ_CHECK(takeFrame(*block).has_value(), "a block of %d bytes does not begin with a frame", int(block->size()));
            if (clean) {
                // Nothing is dropped on a clean line: each block follows the last, on a frame boundary.
                FUZZ_CHECK(line.mid(handedUpTo, block->size()) == *block, "clean line: a block that does not follow the last");
                FUZZ_CHECK(handedUpTo % InstrumentFrame::kSize == 0, "clean line: a block at byte %d, out of step", int(handedUpTo));
            }
            // After a stale pause the block must lie within this read.
            const qsizetype at = clean ? handedUpTo : line.indexOf(*block, stalePause ? std::max(handedUpTo, readAt) : handedUpTo);
            FUZZ_CHECK(at >= 0, "%s", stalePause ? "a block took bytes from before a stale pause" : "a block that was not read in that order");
            handedUpTo = at + block->size();
            handedOn += block->size();
        }
        if (nothingWaits && read.size() == InstrumentFrame::kSize && takeFrame(read))
            FUZZ_CHECK(block && *block == read, "a whole frame read while nothing waited was not handed on");
        FUZZ_CHECK(assembler.waiting() < InstrumentFrame::kSize, "%d bytes wait", int(assembler.waiting()));
        FUZZ_CHECK(handedOn + assembler.dropped() + assembler.waiting() == line.size(), "bytes lost or counted twice");
    }
}

void checkIntake(const QByteArray &block)
{
    const auto frame = takeFrame(block);
    bool valid = block.size() >= InstrumentFrame::kSize && block[0] == InstrumentFrame::kStartByte;
    for (int at = 1; valid && at < InstrumentFrame::kSize; at += 2)
        valid = uchar(block[at]) < 128;
    FUZZ_CHECK(frame.has_value() == valid, "block of %d bytes accepted=%d", int(block.size()), int(frame.has_value()));
    if (frame) {
        // The frame is exactly the first nine bytes: nothing after them changes it.
        FUZZ_CHECK(encodeFrame(*frame) == block.left(InstrumentFrame::kSize), "frame does not re-encode to its bytes");
        FUZZ_CHECK(frame->disp1 >= 0 && frame->disp2 >= 0 && frame->temp1 >= 0 && frame->temp2 >= 0, "negative reading");
    }
}

float finiteFloat(FuzzedDataProvider &in)
{
    const float v = in.ConsumeFloatingPoint<float>();
    return std::isfinite(v) ? v : 0.0f;
}

// A table that rises strictly by construction: a start value and 10 positive steps of any magnitude.
ConversionTable risingTable(FuzzedDataProvider &in)
{
    ConversionTable t{};
    t[0] = in.ConsumeFloatingPointInRange<float>(-1e6f, 1e6f);
    for (size_t k = 1; k < t.size(); ++k) {
        const int exponent = in.ConsumeIntegralInRange<int>(-149, 40);
        const float step = std::ldexp(1.0f + in.ConsumeIntegral<uint8_t>() / 256.0f, exponent);
        float next = t[k - 1] + step;
        if (!(next > t[k - 1]))
            next = std::nextafter(t[k - 1], std::numeric_limits<float>::infinity());
        t[k] = next;
    }
    return t;
}

ConversionTable anyTable(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        return defaultConversionTables().table1;
    case 1:
        return risingTable(in);
    case 2: { // through the table file's 22 values, as start-up builds it
        TableValues v{};
        for (float &x : v)
            x = finiteFloat(in);
        return buildConversionTables(v).table1;
    }
    default: { // anything at all, NaN included: an uncalibrated channel shows nothing
        ConversionTable t{};
        for (float &x : t)
            x = in.ConsumeFloatingPoint<float>();
        if (in.ConsumeBool())
            t[in.ConsumeIntegralInRange<size_t>(0, 10)] = std::numeric_limits<float>::quiet_NaN();
        return t;
    }
    }
}

void checkText(const std::optional<QString> &text, const char *box, bool mustShowValue)
{
    if (!text)
        return;
    FUZZ_CHECK(text->isEmpty() || fuzz::isFiniteNumberText(*text), "%s shows \"%s\"", box, fuzz::show(*text));
    FUZZ_CHECK(!mustShowValue || !text->isEmpty(), "%s is empty although its table rises strictly", box);
}

void checkRow(const TestRecord &r, int i)
{
    for (size_t c = 0; c < 6; ++c)
        FUZZ_CHECK(std::isfinite(r.samples[size_t(i)][c]), "sample row %d column %d is %g", i, int(c),
                   double(r.samples[size_t(i)][c]));
    FUZZ_CHECK(r.samples[size_t(i)][0] >= 0 && r.samples[size_t(i)][1] >= 0, "negative rut depth in row %d", i);
}

void startTest(TestRecord &r)
{
    // The record steps of an accepted start and of sampling beginning 10 s later.
    r.t1Taken = 0;
    r.elapsedSeconds = 0;
    r.sampleIndex = 0;
    r.fileLoaded = 0;
    r.testMinutesWhole = num::toInt16(r.testMinutes);
    labelTimeAxis(r);
    r.fileHasDisp2 = 0;
    r.maxDisp1 = r.maxDisp2 = 0;
    resetCurvePens(r);
    r.testRunning = TestRecord::kYes;
}

// Reads the script bytes in order; past the end every read gives zero.
class Script {
public:
    Script(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    int byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    int word() { return byte() << 8 | byte(); }
    QByteArray bytes(size_t n)
    {
        n = std::min(n, m_size - std::min(m_pos, m_size));
        const QByteArray b = fuzz::bytesOf(m_data + m_pos, n);
        m_pos += n;
        return b;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

constexpr size_t kSetUpBytes = 96;

// The 800 KB record is made once per process; each input starts from the same fresh state: every field at
// its start value and every row zero, without allocating the tables again.
TestRecord &freshRecord()
{
    static TestRecord record;
    static const TestRecord blank = [] {
        TestRecord t;
        t.samples = {};
        t.disp1Series = t.disp2Series = t.temp1Series = t.temp2Series = {};
        return t;
    }();
    record = blank; // the tables become empty and keep their memory
    record.samples.resize(TestRecord::kRows);
    for (std::vector<float> *series : {&record.disp1Series, &record.disp2Series, &record.temp1Series, &record.temp2Series})
        series->resize(TestRecord::kRows);
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkAssembly(data, size);
    checkIntake(fuzz::bytesOf(data, size));

    const size_t setUpSize = std::min(size, kSetUpBytes);
    FuzzedDataProvider in(data, setUpSize);
    TestRecord &r = freshRecord();
    const ChannelSwitches sw{in.ConsumeBool(), in.ConsumeBool()};
    r.dispInverted = in.ConsumeBool() ? TestRecord::kYes : 0;
    r.testTemperature = in.ConsumeFloatingPointInRange<float>(0.0f, 85.0f);
    r.testMinutes = in.ConsumeFloatingPointInRange<float>(0.0f, 32767.0f);
    r.tempZeroCorr = in.ConsumeFloatingPointInRange<float>(-2000.0f, 250.0f);
    r.tempSlopeCorr = finiteFloat(in);
    r.convTable1 = anyTable(in);
    r.convTable2 = anyTable(in);
    const bool rises1 = risesStrictly(r.convTable1), rises2 = risesStrictly(r.convTable2);

    Script script(data + setUpSize, size - setUpSize);
    while (!script.atEnd()) {
        const int op = script.byte();
        switch (op % 8) {
        case 0: // the clock runs on while no frame comes
            r.elapsedSeconds += float(script.word() % 3600 + 1);
            continue;
        case 1:
            if (!r.testRunning && r.testMinutes >= 1.0f)
                startTest(r);
            continue;
        case 2: // a long stretch of frames, so a short input can reach the last rows
            if (r.testRunning) {
                const int skip = script.word() % 20000 + 1;
                r.sampleIndex = std::min(r.sampleIndex + float(skip), float(TestRecord::kRows - 1));
                r.elapsedSeconds += float(skip);
            }
            continue;
        default:
            break;
        }
        const auto frame = takeFrame(script.bytes(size_t(InstrumentFrame::kSize + op % 3)));
        if (!frame)
            continue;
        const bool wasRunning = r.testRunning != 0;
        const int row = rowIndex(r.sampleIndex);
        const FrameOutcome out = onFrame(r, *frame, sw);
        checkText(out.text1, "Text1", true);
        checkText(out.text2, "Text2", sw.temp2Enabled);
        checkText(out.text3, "Text3", rises1);
        checkText(out.text4, "Text4", sw.disp2Enabled && rises2);
        FUZZ_CHECK(sw.temp2Enabled || !out.text2, "Text2 written while temperature 2 is off");
        FUZZ_CHECK(sw.disp2Enabled || !out.text4, "Text4 written while displacement 2 is off");
        FUZZ_CHECK(r.sampleIndex >= 0 && r.sampleIndex <= float(TestRecord::kRows - 1), "sample index %g",
                   double(r.sampleIndex));
        if (wasRunning) {
            FUZZ_CHECK(row >= 0 && row < TestRecord::kRows, "row %d", row);
            checkRow(r, row);
            FUZZ_CHECK(out.testEnded == !r.testRunning, "testEnded disagrees with the running flag");
            FUZZ_CHECK(!out.rowsExhausted || row == TestRecord::kRows - 1, "rows exhausted at row %d", row);
            if (out.testEnded) {
                const ResultTexts results = computeResults(r, sw.disp2Enabled);
                FUZZ_CHECK(results.text8.isEmpty() || fuzz::isFiniteNumberText(results.text8), "Text8 \"%s\"",
                           fuzz::show(results.text8));
                FUZZ_CHECK(results.text10.isEmpty() || fuzz::isFiniteNumberText(results.text10), "Text10 \"%s\"",
                           fuzz::show(results.text10));
            }
        } else {
            FUZZ_CHECK(out.segments.empty() && !out.testEnded, "an idle frame drew or ended a test");
        }
    }
    return 0;
}
