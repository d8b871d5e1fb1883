#include "core/frame_assembler.h"

#include "core/instrument.h"

#include <algorithm>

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
// alone proves little: a frame that ends with the bytes read (the controller writes a frame whole) is the
// best sign, then a frame followed by the next start byte, then any whole frame.
qsizetype resyncPoint(const QByteArray &b)
{
    const qsizetype last = b.size() - kFrame;
    if (frameAt(b, last))
        return last;
    qsizetype any = -1;
    for (qsizetype p = 0; p < last; ++p) {
        if (!frameAt(b, p))
            continue;
        if (b[p + kFrame] == InstrumentFrame::kStartByte)
            return p;
        if (any < 0)
            any = p;
    }
    return any;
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
    m_pending += bytes;
    if (m_pending.size() < kFrame)
        return std::nullopt;

    const qsizetype start = !m_resyncing && frameAt(m_pending, 0) ? 0 : resyncPoint(m_pending);
    if (start < 0) {
        const qsizetype keep = frameStartInTail(m_pending, 0);
        const qsizetype from = keep < 0 ? m_pending.size() : keep;
        m_dropped += from;
        keepFrom(from, bytes.size(), nowMs);
        return std::nullopt;
    }

    // The block is the frame and whatever piled up behind it, which intake drops. Only a frame start at the
    // very end that has not arrived whole stays waiting: dropping it would cost the frame it begins and put
    // the stream out of step. Whole frames piled behind keep the rule that only the first one counts.
    qsizetype end = m_pending.size();
    if ((end - start) % kFrame != 0) {
        const qsizetype tail = frameStartInTail(m_pending, start + kFrame);
        if (tail >= 0)
            end = tail;
    }
    QByteArray block = m_pending.mid(start, end - start);
    m_dropped += start;
    keepFrom(end, bytes.size(), nowMs);
    return block;
}

void FrameAssembler::keepFrom(qsizetype from, qsizetype newBytes, qint64 nowMs)
{
    m_pending.remove(0, from);
    m_resyncing = !m_pending.isEmpty();
    if (m_pending.size() <= newBytes)
        m_since = nowMs; // everything still waiting came with this read
}

void FrameAssembler::clear()
{
    m_dropped += m_pending.size();
    m_pending.clear();
    m_resyncing = false;
}
