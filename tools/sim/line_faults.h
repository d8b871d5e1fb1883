#pragma once
// Turns each frame into the writes that carry it, damaged as the fault options ask, so the program's
// frame intake meets the same broken streams as on a noisy line.
#include "sim/options.h"

#include <QByteArray>
#include <random>
#include <vector>

struct LineWrite {
    QByteArray bytes;
    double delayMs = 0; // wall time after the previous write
};

class LineFaults {
public:
    explicit LineFaults(const SimOptions &options);

    // The writes for one frame, in order; empty while frames are being piled up.
    std::vector<LineWrite> shape(QByteArray frame);
    // Frames still held back for a pile, when the line is about to go.
    QByteArray takePile();

private:
    bool hit();
    int between(int low, int high);

    SimOptions m_options;
    std::mt19937 m_rng;
    QByteArray m_pile;
    int m_pileFrames = 0;
    int m_pileTarget = 0;
};
