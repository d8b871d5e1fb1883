/*
 * Translates between typed values and the controller's bytes: received blocks become four
 * readings, readings become frame bytes, and requests become zero-padded command packets. Nothing
 * here keeps state, so the functions can be called in any order. Multi-byte values go high byte
 * first in both directions.
 */
#include "core/instrument.h"

#include "core/numbers.h"

#include <cmath>

namespace {
std::optional<int16_t> reading(const QByteArray &b, int at)
{
    const auto high = uchar(b[at]);
    // A high byte of 128 or more would overflow int16_t; the largest accepted pair, 127 and 255,
    // gives 32767.
    if (high >= 128)
        return std::nullopt;
    return int16_t(high * 256 + uchar(b[at + 1]));
}

QByteArray five(uint8_t op, uint8_t a1, uint8_t a2 = 0)
{
    QByteArray b(5, '\0');
    b[0] = char(op);
    b[1] = char(a1);
    b[2] = char(a2);
    return b;
}
} // namespace

std::optional<InstrumentFrame> takeFrame(const QByteArray &block)
{
    // Only the front of the block is read: bytes beyond the first frame are ignored, not refused.
    if (block.size() < InstrumentFrame::kSize || block[0] != InstrumentFrame::kStartByte)
        return std::nullopt;
    const auto d1 = reading(block, 1), d2 = reading(block, 3), t1 = reading(block, 5), t2 = reading(block, 7);
    if (!d1 || !d2 || !t1 || !t2)
        return std::nullopt;
    return InstrumentFrame{*d1, *d2, *t1, *t2};
}

QByteArray encodeFrame(const InstrumentFrame &f)
{
    QByteArray b(InstrumentFrame::kSize, '\0');
    b[0] = InstrumentFrame::kStartByte;
    const int16_t values[] = {f.disp1, f.disp2, f.temp1, f.temp2};
    for (int i = 0; i < 4; ++i) {
        // Going through uint16_t keeps the shift well defined for negatives, but -1 becomes FF FF,
        // which takeFrame refuses.
        const auto v = uint16_t(values[i]);
        b[1 + 2 * i] = char(v >> 8);
        b[2 + 2 * i] = char(v & 0xFF);
    }
    return b;
}

namespace cmd {

int16_t setPointCode(float testTemperature, float tempZeroCorr)
{
    // One kelvin is 16.382 counts, so 25 °C with no correction gives about 4881.8.
    const float code = float((double(testTemperature) + 273.0 - double(tempZeroCorr)) * 81.91 / 5.0);
    return num::toInt16(code);
}

bool setPointFits(float testTemperature, float tempZeroCorr)
{
    // Must stay the same formula as in setPointCode, or the check would judge another code than
    // the one sent.
    const float code = float((double(testTemperature) + 273.0 - double(tempZeroCorr)) * 81.91 / 5.0);
    const double whole = std::nearbyint(double(code));
    return std::isfinite(whole) && whole >= 0 && whole <= 32767;
}

QByteArray setPoint(float testTemperature, float tempZeroCorr)
{
    const int code = setPointCode(testTemperature, tempZeroCorr);
    // Integer quotient and remainder as the controller expects; a negative code cannot occur for
    // temperatures the working standard accepts, but keep the bytes well defined anyway.
    const int clamped = code < 0 ? 0 : code;
    // Code 4882 goes out as 19 and 18, since 19 * 256 + 18 = 4882.
    return five(24, uint8_t(clamped / 256), uint8_t(clamped % 256));
}

// The flag is inverted here, unlike the other switches: immersed sends kOff.
QByteArray immersion(bool immersed) { return five(25, immersed ? kOff : kOn); }
QByteArray testWheel(bool on) { return five(26, on ? kOn : kOff); }
QByteArray temperatureControl(bool on) { return five(27, on ? kOn : kOff); }
QByteArray homing() { return five(28, kOff); }
QByteArray pause(bool paused) { return five(29, paused ? kOn : kOff); }
QByteArray testRun(bool start) { return five(30, start ? kOn : kOff); }
QByteArray shutdown() { return five(32, kOff); }

QByteArray channels(bool temp2, bool disp2)
{
    QByteArray b(10, '\0');
    b[0] = char(33);
    // A bit mask: both channels give 3, neither gives 0.
    b[1] = char((temp2 ? 1 : 0) + (disp2 ? 2 : 0));
    return b;
}

} // namespace cmd
