#pragma once
// The serial link's byte assembly, apart from any port so it can be driven byte by byte: bytes are
// collected until at least 9 wait, then the waiting block goes to frame intake. Two faults of a real line
// are handled here and nowhere else: bytes that waited too long belong to no coming frame, and stray bytes
// in front of a frame must not cost the frames behind them.
#include <QByteArray>
#include <QtGlobal>
#include <optional>

class FrameAssembler {
public:
    // At 9600 baud one 10-bit character takes 1.04 ms, a 9-byte frame 9.4 ms. Bytes that have waited about
    // five frame times are stale: the rest of their frame is not coming. This is line time, so it is not
    // divided by the demo time scale, which only shortens the controller's pause between frames.
    static constexpr qint64 kStaleAfterMs = 50;

    explicit FrameAssembler(qint64 staleAfterMs = kStaleAfterMs) : m_staleAfterMs(staleAfterMs) {}
    void setStaleAfter(qint64 milliseconds) { m_staleAfterMs = milliseconds; }

    // Takes the bytes of one read made at nowMs on a monotonic clock. Returns the block for frame intake
    // when at least 9 bytes wait: it begins with a whole frame (a block that begins with 27 and holds a
    // valid frame keeps the usual rule, its first frame counts and what piled behind it is dropped by
    // intake). Otherwise the bytes in front of the next whole frame are dropped; nothing is returned when
    // no whole frame waits.
    std::optional<QByteArray> feed(const QByteArray &bytes, qint64 nowMs);

    qsizetype waiting() const { return m_pending.size(); }
    // Bytes dropped before intake since the start: stale, stray, or a frame start that never completed.
    qint64 dropped() const { return m_dropped; }
    void clear();

private:
    void keepFrom(qsizetype from, qsizetype newBytes, qint64 nowMs, bool inStep);

    QByteArray m_pending;
    qint64 m_since = 0;          // when the oldest waiting byte was read
    bool m_resyncing = false;    // the waiting bytes begin with a start byte that may be data
    qint64 m_staleAfterMs;
    qint64 m_dropped = 0;
};
