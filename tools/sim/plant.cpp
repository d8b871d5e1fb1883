/*
 * Models the chamber and the rut from model time and received commands, and turns them into noisy
 * readings. apply() changes settings but never moves the temperature itself; advance() lets
 * temperature and running time follow them, and frame() computes the rut from the running time.
 * Time must be advanced before a command is applied, otherwise the time already passed would count
 * under the new state.
 */
#include "sim/plant.h"

#include <algorithm>
#include <cmath>

int16_t displacementReading(double millimetres)
{
    // 3 mm gives 1638.3, sent as 1638. Clamping before the cast pins noise below zero to 0 and
    // anything past 30 mm to full scale.
    const double reading = std::round(millimetres / 30.0 * 16383.0);
    return int16_t(std::clamp(reading, 0.0, 16383.0));
}

int16_t temperatureReading(double celsius)
{
    const double reading = std::round((celsius + 273.0) * 16.38);
    return int16_t(std::clamp(reading, 0.0, 32767.0));
}

double setPointCelsius(int code) { return code / 16.382 - 273.0; }

Plant::Plant(const SimOptions &options)
    : m_options(options), m_noise(options.seed), m_temp(options.startTemp), m_setPoint(options.startTemp)
{
}

void Plant::advance(double seconds)
{
    if (seconds <= 0)
        return;
    // First-order approach, exact for any step, so a large time scale cannot make it overshoot.
    const double target = m_tempControl ? m_setPoint : m_options.roomTemp;
    const double tau = m_tempControl ? m_options.heatTau : m_options.coolTau;
    m_temp = target + (m_temp - target) * std::exp(-seconds / tau);
    if (wheelRunning())
        m_runSeconds += seconds;
}

void Plant::apply(const QByteArray &command)
{
    if (command.size() < 5)
        return;
    const int op = uchar(command[0]);
    const int arg = uchar(command[1]);
    const bool on = arg == cmd::kOn, off = arg == cmd::kOff;
    switch (op) {
    case 24:
        // Bytes 21 and 79 form code 5455, about 60 °C.
        m_setPoint = setPointCelsius(arg * 256 + uchar(command[2]));
        break;
    case 25:
        // The argument is inverted here: off sets the flag and on clears it.
        if (on || off)
            m_immersed = off;
        break;
    case 26:
        if (on || off)
            m_manualWheel = on;
        break;
    case 27:
        if (on || off)
            m_tempControl = on;
        break;
    case 28:
        if (off) // the wheel parks at its home position
            m_manualWheel = false;
        break;
    case 29:
        if (m_testStarted && (on || off))
            m_paused = on;
        break;
    case 30:
        // A repeated start is ignored, so it cannot wipe the running time of a test in progress.
        if (on && !m_testStarted) {
            // Every test runs on a fresh specimen pair.
            m_testStarted = true;
            m_paused = false;
            m_runSeconds = 0;
        } else if (off) {
            // The running time is kept, so the rut stays in the readings until the next start.
            m_testStarted = false;
            m_paused = false;
        }
        break;
    case 32:
        if (off) {
            m_testStarted = m_manualWheel = m_tempControl = false;
            m_shutdown = true;
        }
        break;
    case 33:
        if (command.size() >= 10)
            m_channelMask = arg; // the frame carries every channel anyway
        break;
    default:
        break;
    }
}

double Plant::depth(const RutCurve &curve) const
{
    if (curve.depthAt60 <= 0 || m_runSeconds <= 0)
        return 0;
    // Specimen 1 with its defaults after 15 min: 3.0 * 0.25 ^ 0.4, about 1.72 mm.
    return curve.depthAt60 * std::pow(m_runSeconds / 3600.0, curve.exponent);
}

InstrumentFrame Plant::frame()
{
    auto noisy = [this](double value, double sd) {
        if (sd <= 0)
            return value;
        return value + std::normal_distribution<double>(0.0, sd)(m_noise);
    };
    const double d1 = m_options.curve1.restMm + depth(m_options.curve1);
    const double d2 = m_options.curve2.restMm + depth(m_options.curve2);
    InstrumentFrame f;
    f.disp1 = displacementReading(noisy(d1, m_options.depthNoise));
    f.disp2 = displacementReading(noisy(d2, m_options.depthNoise));
    // The window is measured in wheel time, so it stands still whenever the wheel does. m_temp is
    // untouched, and the readings return by themselves when it ends.
    const bool drifting = m_testStarted && m_options.driftBy != 0 && m_runSeconds >= m_options.driftAt
        && m_runSeconds < m_options.driftAt + m_options.driftSeconds;
    const double chamber = m_temp + (drifting ? m_options.driftBy : 0.0);
    f.temp1 = temperatureReading(noisy(chamber, m_options.tempNoise));
    f.temp2 = temperatureReading(noisy(chamber + m_options.temp2Offset, m_options.tempNoise));
    return f;
}
