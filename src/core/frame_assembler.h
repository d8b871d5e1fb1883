#pragma once
// The serial link's byte assembly, apart from any port so it can be driven byte by byte: received bytes are
// cut into whole frames, each handed to frame intake on its own, in the order they came.
//
// A frame has no checksum, and its readings are bytes like any other: a displacement in the band
// 0x1B00-0x1BFF, or a low byte of 27, puts a start byte inside a frame. A start byte alone therefore proves
// nothing, and the rule here is: no frame is ever handed on that may be made of bytes of two frames. Where
// the bytes cannot be told apart, they are dropped and counted, never guessed.
//
// How the bytes are read (design):
// - Every way of cutting the waiting bytes into frames and dropped bytes is a "reading". A reading is
//   scored: each frame it takes earns a little, each byte it drops costs a little (less than the readings
//   weigh), a frame that begins where the last frame handed on ended (in step) earns a little more, and
//   each reading close to the last frame handed on (displacements and temperatures change little between
//   frames) earns a little. A frame with a reading outside its channel's span (FrameLimits: the conversion
//   table's raw span, the temperature sensor's span) is no measurement and no cut may take it: a shifted
//   cut is refuted, and a frame from a faulty sensor or damaged bytes is dropped and counted. The best reading is found by one pass
//   forward and one backward over the byte positions.
// - A frame of the best reading is handed on only when it is clearly best: every reading that does not
//   take it (the same bytes cut at another place, or dropped) scores lower by a clear margin. Otherwise the
//   contest is dropped and counted: every frame of the best reading and of the nearest other one, up to
//   where the two agree again, whole; what follows is judged afresh (out of step). Dropping less would
//   leave a frame of the losing reading unopposed, or the rest of a frame as a stray run.
// - Bytes still to come: a frame is settled only when the 9 bytes after it have arrived, or the line is
//   quiet (nothing for a frame's time: decideAt, then expire). Even then it must be clearly best twice:
//   with a possible frame start at the end counted as dropped bytes, and counted as the frame it may become
//   (its missing readings in span, earning no closeness). Over a quiet line a frame that is not yet clearly
//   best waits for the next bytes (fewer than 18 bytes ever wait); a frame whose 27 may begin a frame still
//   to come therefore waits for the next frame when its readings do not tell.
// - Clean line: frames back to back have no competitor that scores near them (a shifted cut drops bytes at
//   both ends and decodes readings out of span or far from the last frame), so every frame is taken.
// - Stray bytes, 27 among them: a cut that begins at the stray 27 takes the same number of frames as the
//   true cut and drops the same number of bytes (at the other end), so the start bytes alone tie; the
//   readings decide, or the bytes are dropped. The in-step bonus alone is never a clear margin.
// - A pile (several frames in one read): judged the same way, handed on while it arrives.
// - A frame start with its rest late (18 ms, 500 ms, any time): the start is kept over a quiet line (at
//   most 8 bytes from a 27). When more bytes come, the joined frame competes with the cut that drops the
//   start; it is taken only when clearly best, so a stale start never joins the next frame, whatever the
//   clock says. A kept start is a fault either way, so dropping it whole costs one byte's worth: a joined
//   frame that leaves bytes behind it (the next frame cut short) loses to the whole frame they belong to.
// - No frame before to compare with (just after start-up): only start bytes and spans tell; frames whose
//   shifted cuts read as plausibly are dropped until one is clearly best. A temperature high byte of 27
//   is outside the sensor's span, so a start byte landing there refutes a cut.
// What is lost: a frame is dropped only when a competing cut of its bytes scores within the margin, which
// takes a fault next to it (stray bytes, a stale start) whose bytes decode to readings as plausible as its
// own: the frame before a stray run and the frame after it. What can still fool it: stray runs close
// together (9 stray bytes or more between frames that follow each other closely) that cut the line into one
// frame more whose readings are all in span and close to the last frame; no rule tells those bytes apart.
#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <array>
#include <optional>

// The raw values a reading of one channel can take on this machine; a reading outside is no measurement.
struct ReadingSpan {
    int low = 0;
    int high = 32767;
    bool holds(int reading) const { return reading >= low && reading <= high; }
};

// What the readings of a frame can be. The defaults hold for any machine of this kind: displacement
// within the transducer's full scale, temperatures from -40 to 120 °C (the chamber works up to 85 °C; a
// high byte of 27 would read 149 °C or more, so no temperature reading of a real frame holds one there).
// The caller that knows the conversion tables and which channels exist narrows or widens them; a channel
// that is not fitted takes any value.
struct FrameLimits {
    ReadingSpan disp1 = kFullScale;
    ReadingSpan disp2 = kFullScale;
    ReadingSpan temp1 = kSensorSpan;
    ReadingSpan temp2 = kSensorSpan;

    static constexpr ReadingSpan kFullScale{0, 16383};
    static constexpr ReadingSpan kAnyValue{0, 32767};
    static const ReadingSpan kSensorSpan;
    // Raw readings of a conversion table from its lowest to its highest point on the 0..10 scale, widened
    // by 1.0 on that scale each way: the table extrapolates a little beyond its ends.
    static ReadingSpan displacementSpan(float tableLow, float tableHigh);
    // Raw readings of temperatures from low to high °C, 16.38 counts per kelvin.
    static constexpr ReadingSpan temperatureSpan(double low, double high)
    {
        return {int((low + 273.0) * 16.38), int((high + 273.0) * 16.38 + 1.0)};
    }
};
inline constexpr ReadingSpan FrameLimits::kSensorSpan = FrameLimits::temperatureSpan(-40.0, 120.0);

class FrameAssembler {
public:
    // At 9600 baud one 10-bit character takes 1.04 ms, a 9-byte frame 9.4 ms: a byte written with a frame
    // follows it within that time. This is line time, so the demo time scale does not divide it.
    static constexpr qint64 kFollowWithinMs = 10;

    // Takes the bytes of one read made at nowMs on a monotonic clock and returns the frames now settled,
    // 9 bytes each, in line order. Bytes that cannot be part of a frame, or not told apart, are dropped.
    QList<QByteArray> feed(const QByteArray &bytes, qint64 nowMs);
    // When bytes wait that the next read may still decide: the moment from which the line counts as quiet.
    std::optional<qint64> decideAt() const { return m_deciding ? std::optional<qint64>(m_decideAt) : std::nullopt; }
    // Nothing more came (the caller has read the port first): the bytes are cut on what is here; a possible
    // frame start at the end is kept for a late rest.
    QList<QByteArray> expire();

    void setLimits(const FrameLimits &limits) { m_limits = limits; }
    const FrameLimits &limits() const { return m_limits; }

    qsizetype waiting() const { return m_pending.size(); }
    // Bytes dropped before intake since the start: stray, a frame start that never completed, or bytes
    // whose frames could not be told apart.
    qint64 dropped() const { return m_dropped; }
    // Frames lost among the dropped bytes, as far as they can be counted: a frame that could not be told
    // from another cut of its bytes, a frame start whose rest never came, every 9 bytes of a dropped run.
    qint64 droppedFrames() const { return m_droppedFrames; }
    void clear();

private:
    QList<QByteArray> decide(bool quiet);
    void drop(qsizetype from, qsizetype to);

    QByteArray m_pending;
    FrameLimits m_limits;
    std::optional<std::array<int, 4>> m_last; // readings of the last frame handed on
    bool m_inStep = false;         // the waiting bytes begin where a frame handed on ended, or a read began
    bool m_deciding = false;       // bytes wait that a quiet line decides
    bool m_startKept = false;      // the waiting bytes begin with a frame start kept over a quiet line
    qsizetype m_keptLength = 0;    // its length
    qint64 m_decideAt = 0;
    qint64 m_dropped = 0;
    qint64 m_droppedFrames = 0;
};
