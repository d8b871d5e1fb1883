#pragma once
// What every harness needs: a check that stops the run with a message (libFuzzer saves the input as a
// crash), and the number-text test shared by the frame and file targets.
#include "core/numbers.h"

#include <QByteArray>
#include <QString>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

#define FUZZ_CHECK(cond, ...)                                                                                \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #cond);                   \
            std::fprintf(stderr, __VA_ARGS__);                                                               \
            std::fprintf(stderr, "\n");                                                                      \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace fuzz {

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QByteArray bytesOf(const std::vector<uint8_t> &v) { return bytesOf(v.data(), v.size()); }

// Several may appear in one message: each call keeps its text in its own slot of a small ring.
inline const char *show(const QString &s)
{
    static QByteArray keep[8];
    static unsigned next = 0;
    QByteArray &slot = keep[next++ % 8];
    slot = s.toUtf8();
    return slot.constData();
}

// A read-out or file number: the decimal text of a finite value (num::parse refuses "nan" and "inf").
inline bool isFiniteNumberText(const QString &text) { return num::parse(text).has_value(); }

// Whether two floats read from texts of the same value agree to the 7 significant digits a file keeps.
inline bool sameToSevenDigits(float a, float b)
{
    if (a == b)
        return true;
    const double scale = std::max(std::fabs(double(a)), std::fabs(double(b)));
    return std::fabs(double(a) - double(b)) <= scale * 1e-6 || scale < 1e-37;
}

} // namespace fuzz
