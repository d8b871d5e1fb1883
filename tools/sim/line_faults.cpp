/*
 * Damages the frame itself first, then decides how its bytes reach the line: after some junk, held
 * back to join later frames, or cut in two. A corrupted frame therefore stays corrupted inside a
 * pile, and a cut may fall anywhere in the piled bytes. The held frames and the random generator
 * carry over from one call to the next.
 */
#include "sim/line_faults.h"

#include "core/instrument.h"

namespace {
// Long enough for the reader to see the two parts as two arrivals, short against any frame period.
constexpr double kSplitGapMs = 3.0;
} // namespace

// A separate generator from the plant's noise, so switching a fault on leaves the curves unchanged.
LineFaults::LineFaults(const SimOptions &options) : m_options(options), m_rng(options.seed ^ 0x5eedfa17u) {}

bool LineFaults::hit() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_rng) < m_options.faultRate; }

int LineFaults::between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_rng); }

QByteArray LineFaults::takePile()
{
    m_pileFrames = m_pileTarget = 0;
    QByteArray rest;
    rest.swap(m_pile);
    return rest;
}

std::vector<LineWrite> LineFaults::shape(QByteArray frame)
{
    if (m_options.badStart && hit())
        frame[0] = char(InstrumentFrame::kStartByte + between(1, 200)); // anything but 27
    if (m_options.highByte && hit()) {
        const int reading = between(0, 3);
        // Bytes 1, 3, 5 and 7 lead the four readings, so a draw of 2 marks byte 5.
        frame[1 + 2 * reading] = char(uchar(frame[1 + 2 * reading]) | 0x80);
    }

    std::vector<LineWrite> writes;
    if (m_options.garbage && hit()) {
        QByteArray junk(between(1, 12), '\0');
        for (auto &b : junk)
            b = char(between(0, 255));
        writes.push_back({junk, 0});
    }

    QByteArray payload = frame;
    if (m_options.pile) {
        if (m_pileTarget == 0)
            m_pileTarget = between(2, 4);
        m_pile += frame;
        // Junk drawn for this frame still goes out while the frame itself waits.
        if (++m_pileFrames < m_pileTarget)
            return writes;
        payload = m_pile;
        m_pile.clear();
        m_pileFrames = m_pileTarget = 0;
    }

    const bool lateRest = m_options.lateRestMs > 0 && hit();
    if (m_options.split || lateRest) {
        // Both parts stay non-empty: a single 9-byte frame is cut after byte 1 to 8.
        const int cut = between(1, int(payload.size()) - 1);
        writes.push_back({payload.left(cut), writes.empty() ? 0 : 1.0});
        writes.push_back({payload.mid(cut), lateRest ? m_options.lateRestMs : kSplitGapMs});
    } else {
        writes.push_back({payload, writes.empty() ? 0 : 1.0});
    }
    return writes;
}
