#pragma once
// The controller's byte formats: 9-byte frames in, 5-byte (and one 10-byte) commands out.
#include <QByteArray>
#include <cstdint>
#include <optional>

struct InstrumentFrame {
    static constexpr int kSize = 9;
    static constexpr char kStartByte = 27;
    int16_t disp1 = 0; // displacement 1 reading
    int16_t disp2 = 0;
    int16_t temp1 = 0; // temperature 1 reading
    int16_t temp2 = 0;
    bool operator==(const InstrumentFrame &) const = default;
};

// Frame intake: a block that starts with 27 yields its first 9 bytes as one frame, the rest is dropped.
// Blocks shorter than 9 bytes and readings with a high byte of 128 or more are dropped as well.
std::optional<InstrumentFrame> takeFrame(const QByteArray &block);

// The 9 bytes of a frame, for the simulator and tests.
QByteArray encodeFrame(const InstrumentFrame &frame);

// Builders for every command the system sends.
namespace cmd {
constexpr uint8_t kOn = 170;  // 0xAA
constexpr uint8_t kOff = 85;  // 0x55

int16_t setPointCode(float testTemperature, float tempZeroCorr);
// True when the set-point code for these values rounds to 0 ... 32767, the range the controller's two
// bytes carry (the working standard and the temperature correction both check it).
bool setPointFits(float testTemperature, float tempZeroCorr);
QByteArray setPoint(float testTemperature, float tempZeroCorr); // 24, code high, code low, 0, 0
QByteArray immersion(bool immersed);                             // 25, 85 immersed / 170 dry
QByteArray testWheel(bool on);                                   // 26, 170 on / 85 off
QByteArray temperatureControl(bool on);                          // 27, 170 on / 85 off
QByteArray homing();                                             // 28, 85
QByteArray pause(bool paused);                                   // 29, 170 pause / 85 resume
QByteArray testRun(bool start);                                  // 30, 170 start / 85 stop
QByteArray shutdown();                                           // 32, 85
QByteArray channels(bool temp2, bool disp2);                     // 33, mask, then eight zeros
} // namespace cmd
