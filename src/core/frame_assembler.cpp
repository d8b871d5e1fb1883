#include "core/frame_assembler.h"

#include "core/instrument.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr qsizetype kFrame = InstrumentFrame::kSize;
constexpr char kStart = InstrumentFrame::kStartByte;

// The weights of a reading (see the header). A frame beats dropping its bytes by far; the in-step bonus is
// below the clear margin, the readings' closeness above it. A dropped byte weighs little against the
// readings: nine stray bytes that cut the line into one frame more must not outweigh frames whose readings
// carry on from the last. A reading out of its span rules a frame out altogether.
constexpr double kTaken = 2.0;        // a frame taken
constexpr double kDroppedByte = -0.5; // a byte dropped
constexpr double kInStep = 1.0;       // a frame that begins where the last one handed on ended
constexpr double kClose = 1.0;        // each reading close to the last frame's
constexpr double kClearly = 2.0;      // how much better the best reading must be than any that differs
constexpr double kNone = -std::numeric_limits<double>::infinity();

// Close to the last frame: displacement within 1.0 % of full scale (0.3 mm on the default table),
// temperature within 2 °C. Between frames half a second apart neither moves that far.
constexpr std::array<int, 4> kCloseWithin{164, 164, 33, 33};

std::array<int, 4> readingsAt(const QByteArray &b, qsizetype p)
{
    std::array<int, 4> r{};
    for (int k = 0; k < 4; ++k)
        r[size_t(k)] = uchar(b[p + 1 + 2 * k]) << 8 | uchar(b[p + 2 + 2 * k]);
    return r;
}

bool overlaps(int low, int high, int otherLow, int otherHigh) { return low <= otherHigh && otherLow <= high; }

// The score of a frame beginning at p (a start byte there), on the bytes so far. A reading half arrived
// counts at its best: in span and close where some value it may take is; one not arrived at all counts as
// in span but earns nothing for closeness (it would take a rest yet to come to earn it). kNone when a high
// byte is outside the format or a reading outside its span.
double frameScore(const QByteArray &b, qsizetype p, const FrameLimits &limits, const std::optional<std::array<int, 4>> &last,
                  bool inStep, bool unknownClose = false)
{
    const std::array<ReadingSpan, 4> spans{limits.disp1, limits.disp2, limits.temp1, limits.temp2};
    const qsizetype n = b.size();
    double score = kTaken + (p == 0 && inStep ? kInStep : 0.0);
    for (size_t k = 0; k < 4; ++k) {
        const qsizetype high = p + 1 + 2 * qsizetype(k);
        int low = 0, top = 32767;
        if (high < n) {
            if (uchar(b[high]) >= 128)
                return kNone;
            low = uchar(b[high]) << 8;
            top = high + 1 < n ? low | uchar(b[high + 1]) : low | 0xFF;
            if (high + 1 < n)
                low = top;
        }
        if (!overlaps(low, top, spans[k].low, spans[k].high))
            return kNone; // no measurement of this machine: a false cut, or a fault that gives no sample
        if (last && (high < n || unknownClose) && overlaps(low, top, (*last)[k] - kCloseWithin[k], (*last)[k] + kCloseWithin[k]))
            score += kClose;
    }
    return score;
}

// The best readings of the waiting bytes, forward and backward, and what each frame of the best one wins by.
// A reading is a path over the byte positions; from each position it drops one byte, takes a frame, or, at
// the start, drops a kept frame start whole.
class Readings {
public:
    // kept: the first bytes are a frame start kept over a quiet line. It is a fault whichever way it goes
    // (its rest late, or never coming), so dropping it whole costs one byte's worth, while a cut that joins
    // it to what came next must still account for every byte behind the joined frame.
    // openEnd: a frame start among the last 8 bytes counts as the frame it may become (its missing
    // readings in span, earning no closeness), instead of as dropped bytes.
    Readings(const QByteArray &b, const FrameLimits &limits, const std::optional<std::array<int, 4>> &last, bool inStep,
             qsizetype kept, bool openEnd)
        : m_n(b.size()), m_kept(std::min({kept, m_n, kFrame - 1})), m_frame(size_t(m_n), kNone), m_fwd(size_t(m_n) + 1, kNone),
          m_bwd(size_t(m_n) + 1, kNone), m_step(size_t(m_n) + 1, 1)
    {
        for (qsizetype p = 0; p < m_n; ++p)
            if (b[p] == kStart && (p + kFrame <= m_n || openEnd))
                m_frame[size_t(p)] = frameScore(b, p, limits, last, inStep);
        // fwd[i]: the best reading of bytes 0..i; bwd[i]: of bytes i..n. A byte at the end that may begin
        // a frame still to come costs as much as a dropped one, so both cuts of a stray 27 weigh alike.
        m_fwd[0] = 0.0;
        for (qsizetype i = 0; i < m_n; ++i) {
            relax(m_fwd[size_t(i + 1)], m_fwd[size_t(i)] + kDroppedByte);
            if (m_frame[size_t(i)] != kNone)
                relax(m_fwd[size_t(end(i))], m_fwd[size_t(i)] + m_frame[size_t(i)]);
            if (i == 0 && m_kept > 1)
                relax(m_fwd[size_t(m_kept)], kDroppedByte);
        }
        m_bwd[size_t(m_n)] = 0.0;
        for (qsizetype i = m_n - 1; i >= 0; --i) {
            m_bwd[size_t(i)] = m_bwd[size_t(i + 1)] + kDroppedByte;
            if (m_frame[size_t(i)] != kNone && m_frame[size_t(i)] + m_bwd[size_t(end(i))] > m_bwd[size_t(i)]) {
                m_bwd[size_t(i)] = m_frame[size_t(i)] + m_bwd[size_t(end(i))];
                m_step[size_t(i)] = end(i) - i;
            }
            if (i == 0 && m_kept > 1 && kDroppedByte + m_bwd[size_t(m_kept)] > m_bwd[0]) {
                m_bwd[0] = kDroppedByte + m_bwd[size_t(m_kept)];
                m_step[0] = m_kept;
            }
        }
    }

    double frame(qsizetype p) const { return m_frame[size_t(p)]; }
    // The best reading takes a whole frame at p.
    bool takes(qsizetype p) const { return m_step[size_t(p)] == kFrame; }

    // The frames of the best reading, in order.
    std::vector<qsizetype> best() const
    {
        std::vector<qsizetype> frames;
        for (qsizetype i = 0; i < m_n; i += step(i))
            if (takes(i))
                frames.push_back(i);
        return frames;
    }

    // How much the best reading beats every reading that does not take the frame at p.
    double margin(qsizetype p) const { return m_bwd[0] - nearestWithout(p).first; }

    // Where the bytes of a contest end: the frame at p was not clearly best, so neither it nor any frame
    // of the reading that came nearest without it may be taken later from what is left. That reading
    // leaves the best one at p and rejoins it further on; every frame of either reading in between is
    // dropped whole. Dropping only the frame at p would leave a frame of the losing reading unopposed, and
    // the rest of a frame left behind would make a stray run that favours a shifted cut.
    qsizetype contestEnd(qsizetype p) const
    {
        std::vector<bool> onBest(size_t(m_n) + 1, false);
        for (qsizetype i = 0;; i += step(i)) {
            onBest[size_t(i)] = true;
            if (i >= m_n)
                break;
        }
        qsizetype lastEnd = p + kFrame;
        qsizetype i = nearestWithout(p).second;
        lastEnd = std::max(lastEnd, i);
        for (; i < m_n && !onBest[size_t(i)]; i += step(i))
            if (m_frame[size_t(i)] != kNone && step(i) > 1)
                lastEnd = std::max(lastEnd, end(i));
        for (qsizetype b = p; b < i; ++b) // frames of the best reading up to where the two rejoin
            if (onBest[size_t(b)] && takes(b))
                lastEnd = std::max(lastEnd, end(b));
        return std::min(m_n, lastEnd);
    }

private:
    static void relax(double &to, double via) { to = std::max(to, via); }
    qsizetype step(qsizetype i) const { return m_step[size_t(i)]; }
    qsizetype end(qsizetype i) const { return std::min(i + kFrame, m_n); } // a frame still to come ends here

    // The best reading that does not take the frame at p, and where the step that passes p ends. Each
    // reading passes the gap between bytes p and p + 1 once: by dropping byte p, by a frame that holds it,
    // or by dropping the kept start.
    std::pair<double, qsizetype> nearestWithout(qsizetype p) const
    {
        std::pair<double, qsizetype> nearest{m_fwd[size_t(p)] + kDroppedByte + m_bwd[size_t(p + 1)], p + 1};
        for (qsizetype q = std::max<qsizetype>(0, p - kFrame + 1); q < p; ++q) {
            const double via = m_frame[size_t(q)] == kNone ? kNone : m_fwd[size_t(q)] + m_frame[size_t(q)] + m_bwd[size_t(end(q))];
            if (via > nearest.first)
                nearest = {via, end(q)};
        }
        if (p < m_kept && m_kept > 1 && kDroppedByte + m_bwd[size_t(m_kept)] > nearest.first)
            nearest = {kDroppedByte + m_bwd[size_t(m_kept)], m_kept};
        return nearest;
    }

    qsizetype m_n;
    qsizetype m_kept;
    std::vector<double> m_frame; // score of a frame at each position, kNone where none can begin
    std::vector<double> m_fwd, m_bwd;
    std::vector<qsizetype> m_step; // the step the best reading of bytes i..n takes from i
};

} // namespace

ReadingSpan FrameLimits::displacementSpan(float tableLow, float tableHigh)
{
    // A table that says nothing of the sensor's range (all points equal, as a table never filled in) limits
    // nothing: dropping every frame for it would lose the whole test.
    if (!std::isfinite(tableLow) || !std::isfinite(tableHigh) || tableLow >= tableHigh)
        return kFullScale;
    const double low = std::floor((double(tableLow) - 1.0) * 16383.0 / 10.0);
    const double high = std::ceil((double(tableHigh) + 1.0) * 16383.0 / 10.0);
    return {int(std::clamp(low, 0.0, 32767.0)), int(std::clamp(high, 0.0, 32767.0))};
}

QList<QByteArray> FrameAssembler::feed(const QByteArray &bytes, qint64 nowMs)
{
    if (bytes.isEmpty())
        return {};
    if (m_pending.isEmpty())
        m_inStep = true; // a read begins where the controller began a write, as far as anyone can tell
    m_pending += bytes;
    m_deciding = true;
    m_decideAt = nowMs + kFollowWithinMs;
    return decide(false);
}

QList<QByteArray> FrameAssembler::expire()
{
    if (!m_deciding)
        return {};
    m_deciding = false;
    return decide(true);
}

void FrameAssembler::drop(qsizetype from, qsizetype to)
{
    if (to <= from)
        return;
    m_dropped += to - from;
    m_droppedFrames += (to - from) / kFrame;
    m_inStep = false;
}

QList<QByteArray> FrameAssembler::decide(bool quiet)
{
    QList<QByteArray> frames;
    const qsizetype n = m_pending.size();
    const qsizetype kept = m_startKept ? m_keptLength : 0;
    const Readings readings(m_pending, m_limits, m_last, m_inStep, kept, false);
    // The bytes still to come may complete a frame start at the end: a frame is taken only when it is
    // clearly best whether that start counts as dropped bytes or as the frame it may become.
    const Readings open(m_pending, m_limits, m_last, m_inStep, kept, true);
    // A frame is settled when the line is quiet or the 9 bytes after it are here; bytes that no unsettled
    // frame can reach are settled too, so fewer than 18 bytes ever wait.
    const qsizetype settledEnd = quiet ? n : n - kFrame;
    qsizetype base = 0;
    qsizetype undecided = -1; // the first frame of the best reading that waits for more bytes
    for (const qsizetype p : readings.best()) {
        if (p < base)
            continue; // dropped with a contest before it
        bool clearly = readings.margin(p) >= kClearly && open.takes(p) && open.margin(p) >= kClearly;
        // A 27 inside the frame may begin a frame whose rest has not come: counted at its very best (every
        // missing reading close), it must still lose clearly, or the frame waits for the bytes that tell.
        // Stray bytes that read as the first 8 bytes of a frame, then a frame whose rest is late, would
        // otherwise pass for a frame.
        for (qsizetype q = std::max(p + 1, n - kFrame + 1); clearly && q < p + kFrame; ++q)
            if (m_pending[q] == kStart)
                clearly = readings.frame(p) - frameScore(m_pending, q, m_limits, m_last, false, true) >= kClearly;
        // Over a quiet line a frame not yet clearly best waits for the next bytes, which may tell (a frame
        // in step behind it, or the shifted cut running out), as long as the waiting stays under 18 bytes.
        if (p + kFrame > settledEnd || (!clearly && quiet && n - p < 2 * kFrame)) {
            undecided = p;
            break;
        }
        drop(base, p);
        if (p == 0)
            m_startKept = false; // the kept start is judged with its rest
        if (clearly) {
            frames << m_pending.mid(p, kFrame);
            m_last = readingsAt(m_pending, p);
            m_inStep = true;
            base = p + kFrame;
        } else {
            // Another cut of these bytes was as likely: a frame lost, and none of the contest is taken later.
            base = std::max(readings.contestEnd(p), open.takes(p) ? open.contestEnd(p) : p + kFrame);
            drop(p, base);
            if (base > p + kFrame)
                ++m_droppedFrames;
        }
    }
    if (m_startKept && base > 0) {
        m_startKept = false;
        ++m_droppedFrames; // the start kept for a late rest went with no frame of its own
    }
    qsizetype keepFrom = undecided >= 0 ? undecided : n;
    if (!quiet)
        keepFrom = std::min(keepFrom, std::max(base, n - (2 * kFrame - 1)));
    else if (undecided < 0) {
        // Only a possible frame start at the end waits, for a rest that may come late.
        for (qsizetype p = std::max(base, n - (kFrame - 1)); p < n; ++p) {
            if (m_pending[p] == kStart) {
                keepFrom = p;
                break;
            }
        }
    }
    drop(base, keepFrom);
    m_pending.remove(0, keepFrom);
    if (quiet) {
        // A start alone is cheap to drop later; a whole frame that waits is judged as any other.
        m_startKept = !m_pending.isEmpty() && m_pending.size() < kFrame;
        m_keptLength = m_pending.size();
        m_deciding = false;
    } else {
        m_deciding = !m_pending.isEmpty();
    }
    return frames;
}

void FrameAssembler::clear()
{
    m_dropped += m_pending.size();
    if (!m_pending.isEmpty())
        ++m_droppedFrames;
    m_pending.clear();
    m_deciding = false;
    m_startKept = false;
    m_inStep = false;
    m_last.reset();
}
