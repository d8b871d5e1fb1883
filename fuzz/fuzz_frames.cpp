// The link's byte assembly, frame intake and the per-frame step. The input is read three times: as a line
// of frames, stray bytes and pauses through the link's assembly and its timer; whole, as one block from the port; then as a small
// scenario: its first 96 bytes set a record up as the working standard, correction and calibration dialogs
// can leave it, the rest is a script of idle and running frames, clock ticks, test starts and long
// stretches of frames.
#include "fuzz_support.h"

#include "core/frame_assembler.h"
#include "core/instrument.h"
#include "core/rut_record.h"
#include "files/conversion_table.h"
#include "core/results.h"
#include "run/acquisition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The assembly as the link drives it: reads of 1 to 40 bytes, each after a pause of 0 to 600 ms, and the
// link's timer that decides once the line has been quiet for a frame's time; a busy program reads the bytes
// that came meanwhile before its timer runs. Whatever the bytes and pauses: every frame handed on is 9 bytes
// that frame intake takes, comes from the bytes read, in order, without overlap; every byte is handed on,
// dropped or waiting, and fewer than 18 wait.
//
// The first input byte picks the line. 0: any bytes at all. 1 and 2: a controller's frames as a test sends
// them, rich in 27: displacements in the band 0x1B00-0x1BFF or with a low byte of 27, temperatures with a
// high or low byte of 27, all inside the default spans and changing little from frame to frame (at most 10
// counts of displacement, 3 of temperature: far less than the assembler's closeness). The reads cut them
// anywhere, a rest may come any time later. Line 1 is otherwise clean: every frame sent is handed on,
// exactly once, in order. Line 2 adds stray runs of 1 to 8 bytes between frames (27s, bytes of the band,
// any bytes), after the first two frames and with three clean frames between runs. Then no frame handed
// on is false: the frames handed on are frames that were sent, in the order sent. And the loss is bounded:
// a stray run touches the frame before it and the frame after it, so at most two frames are lost per run.
namespace line {

constexpr int kDisp = 0, kTemp = 1;
const ReadingSpan kSpan[2] = {FrameLimits::kFullScale, FrameLimits::kSensorSpan};
constexpr int kStep[2] = {10, 3};

// A reading rich in 27: in the band, with a low byte of 27, or any value of its span.
int16_t startReading(FuzzedDataProvider &in, int kind)
{
    const ReadingSpan span = kSpan[kind];
    int v = in.ConsumeIntegralInRange<int>(span.low, span.high);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: v = 0x1B00 | (v & 0xFF); break;
    case 1: v = (v & 0x7F00) | 0x1B; break;
    case 2: v = 0x1B1B; break;
    default: break;
    }
    return int16_t(std::clamp(v, span.low, span.high));
}

int16_t nextReading(FuzzedDataProvider &in, int16_t v, int kind)
{
    const int step = kStep[kind];
    return int16_t(std::clamp(int(v) + in.ConsumeIntegralInRange<int>(-step, step), kSpan[kind].low, kSpan[kind].high));
}

QByteArray strayRun(FuzzedDataProvider &in)
{
    QByteArray run(in.ConsumeIntegralInRange<int>(1, 8), '\0');
    for (auto &b : run) {
        switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
        case 1: b = InstrumentFrame::kStartByte; break;
        case 2: b = char(in.ConsumeIntegralInRange<int>(0x14, 0x1C)); break; // bytes of the band, of 60 °C
        default: b = char(in.ConsumeIntegral<uint8_t>()); break;
        }
    }
    return run;
}

} // namespace line

void checkAssembly(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int kind = in.ConsumeIntegralInRange<int>(0, 2);
    FrameAssembler assembler;
    QByteArray line;                 // every byte read so far
    QList<QByteArray> sent, taken;   // frames written (lines 1 and 2); frames handed on
    qsizetype handedUpTo = 0;        // end of the last frame handed on within line
    qsizetype lastAt = -1;           // where the frame sent after the checked ones begins within line
    QList<QByteArray> story;         // what happened, told when a check fails
    int strayRuns = 0;
    qsizetype lastStrayBefore = -4; // the frame a stray run last came before
    qint64 now = 0;
    auto handOn = [&](const QList<QByteArray> &frames) {
        for (const QByteArray &f : frames) {
            FUZZ_CHECK(f.size() == InstrumentFrame::kSize && takeFrame(f), "a frame handed on that intake refuses: %s", f.toHex(' ').constData());
            const qsizetype at = line.indexOf(f, handedUpTo);
            FUZZ_CHECK(at >= 0, "a frame that was not read in that order: %s", f.toHex(' ').constData());
            handedUpTo = at + f.size();
            if (lastAt < 0 || at < lastAt)
                taken << f;
        }
    };

    QByteArray toWrite; // bytes of the line not yet read
    auto told = [&] {
        QByteArray all = "sent:";
        for (const QByteArray &f : sent)
            all += "\n  " + f.toHex(' ');
        all += "\nline:";
        for (const QByteArray &e : story)
            all += "\n  " + e;
        return all;
    };
    InstrumentFrame readings{line::startReading(in, line::kDisp), line::startReading(in, line::kDisp),
                             line::startReading(in, line::kTemp), line::startReading(in, line::kTemp)};
    if (kind != 0) {
        // The line has been running: its first frame comes whole, with a quiet line before and after, as
        // the idle frames before a test come. Later frames are judged against what it read.
        const QByteArray first = encodeFrame(readings);
        sent << first;
        line += first;
        story << "0 ms: " + first.toHex(' ');
        handOn(assembler.feed(first, 0));
        handOn(assembler.expire());
        now = 100;
    }
    while (in.remaining_bytes() > 0) {
        // Lines 1 and 2: the next frame (and stray bytes) once everything so far has been read.
        if (kind != 0 && toWrite.isEmpty()) {
            // Stray runs are apart: the line begins with two clean frames, and three clean frames come
            // between runs. (Runs closer than that, 27s among them, can cut the line into one frame more
            // whose readings are as plausible as the real ones: no rule tells those bytes apart.)
            if (kind == 2 && sent.size() >= 2 && sent.size() >= lastStrayBefore + 4 && in.ConsumeBool()) {
                toWrite += line::strayRun(in);
                ++strayRuns;
                lastStrayBefore = sent.size();
            }
            readings = {line::nextReading(in, readings.disp1, line::kDisp), line::nextReading(in, readings.disp2, line::kDisp),
                        line::nextReading(in, readings.temp1, line::kTemp), line::nextReading(in, readings.temp2, line::kTemp)};
            sent << encodeFrame(readings);
            toWrite += sent.back();
        }
        QByteArray read;
        if (kind == 0) {
            read = fuzz::bytesOf(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 40)));
            if (read.isEmpty())
                break;
        } else {
            read = toWrite.left(in.ConsumeIntegralInRange<qsizetype>(1, 40));
            toWrite.remove(0, read.size());
        }
        const bool busy = in.ConsumeBool();
        now += in.ConsumeIntegralInRange<int>(0, 600);
        if (const auto at = assembler.decideAt(); at && *at <= now && !busy) {
            story << "quiet";
            handOn(assembler.expire());
        }
        line += read;
        story << QByteArray::number(now) + " ms: " + read.toHex(' ');
        handOn(assembler.feed(read, now));
        FUZZ_CHECK(assembler.waiting() < 2 * InstrumentFrame::kSize, "%d bytes wait", int(assembler.waiting()));
        FUZZ_CHECK(taken.size() * InstrumentFrame::kSize + assembler.dropped() + assembler.waiting() == line.size(), "bytes lost or counted twice");
    }
    if (kind == 0)
        return;
    // The rest of the line arrives, then the next frame, as a controller goes on sending: a frame with a
    // 27 inside that waited for the bytes that tell is decided. That last frame may wait in its turn.
    readings = {line::nextReading(in, readings.disp1, line::kDisp), line::nextReading(in, readings.disp2, line::kDisp),
                line::nextReading(in, readings.temp1, line::kTemp), line::nextReading(in, readings.temp2, line::kTemp)};
    const QByteArray last = encodeFrame(readings);
    for (const QByteArray &rest : {toWrite, last}) {
        if (rest.isEmpty())
            continue;
        if (rest == last)
            lastAt = line.size();
        now += 100;
        if (assembler.decideAt())
            handOn(assembler.expire());
        line += rest;
        story << QByteArray::number(now) + " ms: " + rest.toHex(' ');
        handOn(assembler.feed(rest, now));
    }
    handOn(assembler.expire());
    if (kind == 1) {
        FUZZ_CHECK(taken == sent, "%d frames sent on a clean line, %d handed on, not the same\n%s", int(sent.size()),
                   int(taken.size()), told().constData());
        return;
    }
    // No false frame: each frame handed on is the next or a later frame sent.
    qsizetype next = 0;
    for (const QByteArray &f : taken) {
        const qsizetype j = sent.indexOf(f, next);
        FUZZ_CHECK(j >= 0, "a false frame handed on: %s\n%s", f.toHex(' ').constData(), told().constData());
        next = j + 1;
    }
    FUZZ_CHECK(sent.size() - taken.size() <= 2 * strayRuns, "%d of %d frames lost to %d stray runs\n%s",
               int(sent.size() - taken.size()), int(sent.size()), strayRuns, told().constData());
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

void checkRow(const RutRecord &r, int i)
{
    for (size_t c = 0; c < 6; ++c)
        FUZZ_CHECK(std::isfinite(r.samples[size_t(i)][c]), "sample row %d column %d is %g", i, int(c),
                   double(r.samples[size_t(i)][c]));
    FUZZ_CHECK(r.samples[size_t(i)][0] >= 0 && r.samples[size_t(i)][1] >= 0, "negative rut depth in row %d", i);
}

void startTest(RutRecord &r)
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
    r.testRunning = RutRecord::kYes;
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
RutRecord &freshRecord()
{
    static RutRecord record;
    static const RutRecord blank = [] {
        RutRecord t;
        t.samples = {};
        t.disp1Series = t.disp2Series = t.temp1Series = t.temp2Series = {};
        return t;
    }();
    record = blank; // the tables become empty and keep their memory
    record.samples.resize(RutRecord::kRows);
    for (std::vector<float> *series : {&record.disp1Series, &record.disp2Series, &record.temp1Series, &record.temp2Series})
        series->resize(RutRecord::kRows);
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkAssembly(data, size);
    checkIntake(fuzz::bytesOf(data, size));

    const size_t setUpSize = std::min(size, kSetUpBytes);
    FuzzedDataProvider in(data, setUpSize);
    RutRecord &r = freshRecord();
    const ChannelSwitches sw{in.ConsumeBool(), in.ConsumeBool()};
    r.dispInverted = in.ConsumeBool() ? RutRecord::kYes : 0;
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
                r.sampleIndex = std::min(r.sampleIndex + float(skip), float(RutRecord::kRows - 1));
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
        FUZZ_CHECK(r.sampleIndex >= 0 && r.sampleIndex <= float(RutRecord::kRows - 1), "sample index %g",
                   double(r.sampleIndex));
        if (wasRunning) {
            FUZZ_CHECK(row >= 0 && row < RutRecord::kRows, "row %d", row);
            checkRow(r, row);
            FUZZ_CHECK(out.testEnded == !r.testRunning, "testEnded disagrees with the running flag");
            FUZZ_CHECK(!out.rowsExhausted || row == RutRecord::kRows - 1, "rows exhausted at row %d", row);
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
