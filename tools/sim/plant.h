#pragma once
// The test machine as the controller sees it: the chamber temperature and the rut in one or two
// specimens, driven by the controller commands. Time is model time in seconds.
#include "core/instrument.h"
#include "sim/options.h"

#include <QByteArray>
#include <random>

// Displacement reading of an absolute displacement: the conversion table scale runs 0..10 for 0..30 mm
// (the default table, and the demo table, are 0, 1, ..., 10), and full scale 16383 is 10.0 on it.
int16_t displacementReading(double millimetres);
// Temperature reading: (T + 273) * 16.38 counts.
int16_t temperatureReading(double celsius);
// The temperature a set-point code asks for: the inverse of code = (T + 273) * 16.382.
double setPointCelsius(int code);

class Plant {
public:
    explicit Plant(const SimOptions &options);

    void advance(double seconds);
    // Carries out one received command; unknown opcodes and arguments are ignored.
    void apply(const QByteArray &command);
    // The readings now, with measurement noise.
    InstrumentFrame frame();

    bool shutdownRequested() const { return m_shutdown; }
    double temperature() const { return m_temp; }
    double runSeconds() const { return m_runSeconds; }
    bool immersed() const { return m_immersed; }
    int channelMask() const { return m_channelMask; }

private:
    bool wheelRunning() const { return (m_testStarted && !m_paused) || m_manualWheel; }
    double depth(const RutCurve &curve) const;

    SimOptions m_options;
    std::mt19937 m_noise;
    double m_temp = 0;
    double m_setPoint = 0;
    bool m_tempControl = false;
    bool m_testStarted = false;
    bool m_paused = false;
    bool m_manualWheel = false;
    bool m_immersed = false;
    int m_channelMask = 3;
    double m_runSeconds = 0; // wheel running time on the current specimen
    bool m_shutdown = false;
};
