#include "core/frame_assembler.h"

#include "core/instrument.h"

#include <algorithm>
#include <vector>

namespace {

constexpr qsizetype kFrame = InstrumentFrame::kSize;
constexpr char kStart = InstrumentFrame::kStartByte;

// A whole frame begins at p: the start byte, 8 more bytes, and no reading outside the format (the same
// test frame intake makes).
bool frameAt(const QByteArray &b, qsizetype p)
{
    if (p < 0 || p + kFrame > b.size() || b[p] != kStart)
        return false;
    for (qsizetype at = p + 1; at < p + kFrame; at += 2)
        if (uchar(b[at]) >= 128)
            return false;
    return true;
}

// The first start byte among the last 8 bytes (at or after from): a frame that has not arrived whole yet.
qsizetype frameStartInTail(const QByteArray &b, qsizetype from)
{
    for (qsizetype p = std::max(from, b.size() - (kFrame - 1)); p < b.size(); ++p)
        if (b[p] == kStart)
            return p;
    return -1;
}

struct Choice {
    qsizetype at = -1; // the frame to take, or -1 when no whole frame can be taken
    bool wait = false; // it is the best reading of the bytes so far, but what follows it has not come yet
};

// Frame data can hold 27 too, so a start byte alone proves little; the bytes behind a frame decide. Of two
// readings of the same bytes, the one whose start bytes keep step further is taken.
class Reading {
public:
    explicit Reading(const QByteArray &b) : m_b(b), m_n(b.size()), m_reach(size_t(m_n))
    {
        // reach[q]: where the start bytes at q, q + 9, q + 18 ... first fail (a byte there is not 27), or
        // the end of the bytes when they keep step that far; q itself when b[q] is no start byte.
        for (qsizetype q = m_n - 1; q >= 0; --q) {
            const qsizetype next = q + kFrame;
            m_reach[size_t(q)] = b[q] != kStart ? q : next >= m_n ? m_n : m_reach[size_t(next)];
        }
    }

    // The first frame to take at or after base. The preferred start (where the last frame ended, or where
    // this read began: the controller writes whole frames) comes first, then the earliest frame. A frame is
    // passed over when a start byte inside it keeps step further; when that start byte's frame has not
    // arrived whole yet, or nothing follows the frame yet, the choice waits for the next bytes.
    Choice choose(qsizetype base, qsizetype preferred, bool timeUp) const
    {
        if (preferred >= base && frameAt(m_b, preferred)) {
            if (const Choice c = judge(preferred, timeUp); c.at >= 0)
                return c;
        }
        for (qsizetype q = base; q + kFrame <= m_n; ++q) {
            if (!frameAt(m_b, q))
                continue;
            if (const Choice c = judge(q, timeUp); c.at >= 0)
                return c;
        }
        return {};
    }

private:
    // The frame at q against the start bytes inside it: passed over (at = -1), taken, or waiting.
    Choice judge(qsizetype q, bool timeUp) const
    {
        bool open = false;
        for (qsizetype r = q + 1; r < q + kFrame; ++r) {
            if (m_reach[size_t(r)] <= m_reach[size_t(q)])
                continue;
            if (r + kFrame > m_n)
                open = true; // a frame that keeps step to the end but has not arrived whole
            else if (frameAt(m_b, r))
                return {};
        }
        const bool nothingFollows = q + kFrame == m_n;
        return Choice{q, (open || nothingFollows) && !timeUp};
    }

    const QByteArray &m_b;
    qsizetype m_n;
    std::vector<qsizetype> m_reach;
};

} // namespace

QList<QByteArray> FrameAssembler::feed(const QByteArray &bytes, qint64 nowMs)
{
    if (bytes.isEmpty())
        return {};
    const qsizetype readStart = m_pending.size();
    if (m_pending.isEmpty())
        m_inStep = true; // a read begins where the controller began a write, as far as anyone can tell
    m_pending += bytes;
    return take(readStart, nowMs, false);
}

QList<QByteArray> FrameAssembler::expire()
{
    if (m_startWaits) {
        m_startWaits = false;
        m_inStep = false;
    }
    if (!m_deciding)
        return {};
    return take(m_pending.size(), m_decideAt, true);
}

QList<QByteArray> FrameAssembler::take(qsizetype readStart, qint64 nowMs, bool timeUp)
{
    QList<QByteArray> frames;
    m_deciding = false;
    m_startWaits = false;
    const Reading reading(m_pending);
    qsizetype base = 0;
    qsizetype preferred = m_inStep ? 0 : readStart;
    bool inStep = m_inStep;
    for (;;) {
        const Choice c = reading.choose(base, preferred, timeUp);
        if (c.at < 0)
            break;
        m_dropped += c.at - base;
        base = c.at;
        if (c.wait) {
            inStep = true; // the frame chosen so far: the next bytes are judged from it
            m_deciding = true;
            m_decideAt = nowMs + kFollowWithinMs;
            break;
        }
        frames << m_pending.mid(c.at, kFrame);
        base = preferred = c.at + kFrame;
        inStep = true;
    }
    if (!m_deciding) {
        // No whole frame is left: only a frame start near the end may still complete.
        const qsizetype keep = frameStartInTail(m_pending, base);
        const qsizetype from = keep < 0 ? m_pending.size() : keep;
        m_dropped += from - base;
        inStep = inStep && from == base;
        base = from;
    }
    m_pending.remove(0, base);
    m_inStep = inStep;
    if (!m_deciding && m_inStep && m_pending.size() == 1 && !timeUp) {
        // A lone 27 kept in step would otherwise win every tie against the next frame for ever. A longer
        // frame start is kept in step: its rest may come late, and the start of the next read may be a 27
        // inside that rest.
        m_startWaits = true;
        m_decideAt = nowMs + kFollowWithinMs;
    }
    return frames;
}

void FrameAssembler::clear()
{
    m_dropped += m_pending.size();
    m_pending.clear();
    m_deciding = false;
    m_startWaits = false;
    m_inStep = false;
}
