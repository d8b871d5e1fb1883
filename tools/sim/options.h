#pragma once
// Command-line options of the controller simulator.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

struct RutCurve {
    double depthAt60 = 3.0; // mm of rut after 60 min of wheel running; 0 = no specimen on this channel
    double exponent = 0.4;  // depth = depthAt60 * (t / 60 min) ^ exponent
    double restMm = 1.5;    // absolute displacement the transducer shows on an untouched specimen
};

struct SimOptions {
    double rate = 2.0;          // frames per model second
    double startTemp = 59.5;    // chamber temperature at power-on, °C
    double roomTemp = 20.0;     // where the chamber drifts with control off
    double heatTau = 300.0;     // time constant towards the set-point with control on, model s
    double coolTau = 3600.0;    // time constant towards room temperature with control off, model s
    double temp2Offset = -0.2;  // second temperature sensor relative to the first, °C
    double tempNoise = 0.02;    // standard deviation, °C
    double depthNoise = 0.005;  // standard deviation, mm
    RutCurve curve1;
    RutCurve curve2{3.6, 0.35, 2.0};
    uint32_t seed = 1;

    QString logFile;  // empty: commands go to stdout
    QString pathFile;
    QString linkPath;
    bool stay = false;

    // Line faults, all off by default
    bool garbage = false;
    bool split = false;
    bool pile = false;
    bool badStart = false;
    bool highByte = false;
    double faultRate = 0.2;     // share of frames a per-frame fault hits
    double lateRestMs = 0;      // > 0: a share of frames is written in two parts, the rest this long after
    long pauseAfter = 0;        // frames, then silence for pauseSeconds (model time)
    double pauseSeconds = 10.0;
    double pauseAtRun = 0;      // > 0: silence for pauseSeconds once the wheel has run this long, s

    // A chamber fault: from driftAt seconds of wheel running, for driftSeconds, the chamber stands driftBy °C
    // off what its control holds (both sensors).
    double driftAt = 0;
    double driftSeconds = 0;
    double driftBy = 0;
    long hangupAfter = 0;       // frames, then the line is closed
};

// Parses the arguments (argv[0] first); on failure or --help prints to stderr/stdout and returns nullopt
// with exitCode set.
std::optional<SimOptions> parseOptions(const QStringList &arguments, int &exitCode);
