#include "core/frame_assembler.h"

#include "core/instrument.h"

#include <algorithm>
#include <vector>

namespace {

constexpr qsizetype kFrame = InstrumentFrame::kSize;

// A whole frame begins at p: the start byte, 8 more bytes, and no reading outside the format (the same
// test frame intake makes).
bool frameAt(const QByteArray &b, qsizetype p)
{
    if (p < 0 || p + kFrame > b.size() || b[p] != InstrumentFrame::kStartByte)
        return false;
    for (qsizetype at = p + 1; at < p + kFrame; at += 2)
        if (uchar(b[at]) >= 128)
            return false;
    return true;
}

// Where the frame is when the bytes do not begin with one. Frame data can hold 27 too, so a start byte
// alone proves little. A frame is believed when the bytes after it go on in step: a start byte every 9
// bytes to the end, where the rest is empty or a frame start. Of those, one that begins where this read
// begins comes first (the controller writes whole frames), then the earliest; failing that, any frame.
qsizetype resyncPoint(const QByteArray &b, qsizetype readStart)
{
    const qsizetype n = b.size();
    // inStep[q]: from q on, the bytes are frame starts every 9 bytes up to a possibly partial last frame.
    std::vector<bool> inStep(size_t(n) + 1, true);
    for (qsizetype q = n - 1; q >= 0; --q)
        inStep[size_t(q)] = b[q] == InstrumentFrame::kStartByte && (q + kFrame > n || inStep[size_t(q + kFrame)]);
    auto believed = [&](qsizetype p) { return frameAt(b, p) && inStep[size_t(p + kFrame)]; };
    if (believed(readStart))
        return readStart;
    for (qsizetype p = 0; p + kFrame <= n; ++p)
        if (believed(p))
            return p;
    for (qsizetype p = 0; p + kFrame <= n; ++p)
        if (frameAt(b, p))
            return p;
    return -1;
}

// The first start byte among the last 8 bytes (at or after from): a frame that has not arrived whole yet.
qsizetype frameStartInTail(const QByteArray &b, qsizetype from)
{
    for (qsizetype p = std::max(from, b.size() - (kFrame - 1)); p < b.size(); ++p)
        if (b[p] == InstrumentFrame::kStartByte)
            return p;
    return -1;
}

} // namespace

std::optional<QByteArray> FrameAssembler::feed(const QByteArray &bytes, qint64 nowMs)
{
    if (!m_pending.isEmpty() && nowMs - m_since > m_staleAfterMs) {
        m_dropped += m_pending.size();
        m_pending.clear();
        // The next bytes may be the late rest of the dropped frame: a 27 in front of them proves nothing.
        m_resyncing = true;
    }
    if (m_pending.isEmpty())
        m_since = nowMs;
    const qsizetype readStart = m_pending.size();
    m_pending += bytes;
    if (m_pending.size() < kFrame)
        return std::nullopt;

    const qsizetype start = !m_resyncing && frameAt(m_pending, 0) ? 0 : resyncPoint(m_pending, readStart);
    if (start < 0) {
        const qsizetype keep = frameStartInTail(m_pending, 0);
        const qsizetype from = keep < 0 ? m_pending.size() : keep;
        m_dropped += from;
        keepFrom(from, bytes.size(), nowMs, false);
        return std::nullopt;
    }

    // The block is the frame and whatever piled up behind it, which intake drops. Only a frame start at the
    // very end that has not arrived whole stays waiting: dropping it would cost the frame it begins and put
    // the stream out of step. Whole frames piled behind keep the rule that only the first one counts.
    qsizetype end = m_pending.size();
    bool inStep = true;
    if (const qsizetype partial = (end - start) % kFrame; partial != 0) {
        const qsizetype next = end - partial;
        inStep = m_pending[next] == InstrumentFrame::kStartByte;
        const qsizetype tail = inStep ? next : frameStartInTail(m_pending, start + kFrame);
        if (tail >= 0)
            end = tail;
    }
    QByteArray block = m_pending.mid(start, end - start);
    m_dropped += start;
    keepFrom(end, bytes.size(), nowMs, inStep);
    return block;
}

void FrameAssembler::keepFrom(qsizetype from, qsizetype newBytes, qint64 nowMs, bool inStep)
{
    m_pending.remove(0, from);
    // A frame start in step with the frame just taken is as good as the start of a read; any other kept
    // start byte may be data.
    m_resyncing = !m_pending.isEmpty() && !inStep;
    if (m_pending.size() <= newBytes)
        m_since = nowMs; // everything still waiting came with this read
}

void FrameAssembler::clear()
{
    m_dropped += m_pending.size();
    m_pending.clear();
    m_resyncing = false;
}
