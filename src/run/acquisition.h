#pragma once
// What one accepted frame does to the record: idle frames refresh the read-outs and the zero references,
// running frames become one stored sample, its chart segments and possibly the end of the test.
#include "core/frame_assembler.h"
#include "core/instrument.h"
#include "core/rut_record.h"
#include "run/chart_geometry.h"

#include <optional>
#include <vector>

struct ChannelSwitches {
    bool temp2Enabled = false;
    bool disp2Enabled = false;
};

struct FrameOutcome {
    // New read-out texts; nullopt leaves the box as it is.
    std::optional<QString> text1, text2, text3, text4;
    std::vector<ChartLine> segments;
    bool testEnded = false;     // the sample reached the working time: the natural end follows
    bool rowsExhausted = false; // the last sample row was used before the working time
};

FrameOutcome onFrame(RutRecord &record, const InstrumentFrame &frame, ChannelSwitches switches);

// What the readings of a frame can be on this machine, for the link's frame intake: a displacement within
// its conversion table's raw span, a temperature within the sensor's; a channel that is switched off
// takes any value, since the controller still sends something for it.
FrameLimits frameLimits(const RutRecord &record, ChannelSwitches switches);
