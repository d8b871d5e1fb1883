#pragma once
// The test clock's read-out: hours, minutes and seconds of test time without leading zeros ("0:5:7").
#include <QString>

QString runClockText(float elapsedSeconds);
