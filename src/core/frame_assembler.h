#pragma once
// The serial link's byte assembly, apart from any port so it can be driven byte by byte: received bytes are
// cut into whole frames, each handed to frame intake on its own, in the order they came. The faults of a
// real line are handled here and nowhere else: a late reader finds several frames in one read (each is a
// sample), the rest of a frame can be read long after its start (a busy machine must not cost the sample),
// and stray bytes, a 27 among them, must neither cost the frames around them nor join a frame's bytes to a
// frame of their own.
//
// A frame is believed when the bytes after it keep step: a start byte every 9 bytes up to the end of what
// arrived. A frame that ends just where the received bytes end has nothing after it yet; it waits for what
// comes next, at most a frame's own time on the line (decideAt, then expire).
#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <optional>

class FrameAssembler {
public:
    // At 9600 baud one 10-bit character takes 1.04 ms, a 9-byte frame 9.4 ms: a byte written with a frame
    // follows it within that time. This is line time, so the demo time scale does not divide it.
    static constexpr qint64 kFollowWithinMs = 10;

    // Takes the bytes of one read made at nowMs on a monotonic clock and returns the frames now believed,
    // 9 bytes each, in line order. Bytes that cannot be part of a frame are dropped.
    QList<QByteArray> feed(const QByteArray &bytes, qint64 nowMs);
    // When a whole frame waits for the bytes behind it, or a lone start byte is kept as the place where the
    // next frame begins: the moment from which the frame is taken as it stands, or the byte no longer preferred.
    std::optional<qint64> decideAt() const
    {
        return m_deciding || m_startWaits ? std::optional<qint64>(m_decideAt) : std::nullopt;
    }
    // Nothing more came (the caller has read the port first): the frame that waited is decided on what is here.
    // A lone start byte that nothing followed within a frame's time is a stray 27 as likely as a frame: it is
    // kept (a late rest still completes it) but no longer preferred over the start of the next read.
    QList<QByteArray> expire();

    qsizetype waiting() const { return m_pending.size(); }
    // Bytes dropped before intake since the start: stray, or a frame start that never completed.
    qint64 dropped() const { return m_dropped; }
    void clear();

private:
    QList<QByteArray> take(qsizetype readStart, qint64 nowMs, bool timeUp);

    QByteArray m_pending;
    bool m_inStep = false;   // the waiting bytes begin where a taken frame ended (or where a read began)
    bool m_deciding = false; // a whole frame waits for what follows it
    bool m_startWaits = false; // the one waiting byte is a start byte in step, with nothing behind it yet
    qint64 m_decideAt = 0;
    qint64 m_dropped = 0;
};
