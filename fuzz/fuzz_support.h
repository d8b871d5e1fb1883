#pragma once
// What every harness needs: a check that stops the run with a message (libFuzzer saves the input as a
// crash), and the number-text test shared by the frame and file targets.
#include "core/numbers.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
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

// Which inputs also go through a reader's way from disk: a file for every input, or a padded megabyte for
// many, would slow a target down tenfold. One input in 32 is read from disk as it is, and one in 128 each
// padded to one byte below, at and above the size limit, so the limit is met from both sides without
// megabyte inputs. The choice is a hash of the bytes, so an input found once always takes the same way.
enum class DiskRound { None, AsIs, BelowLimit, AtLimit, AboveLimit };
inline DiskRound diskRound(const QByteArray &bytes)
{
    const size_t h = qHash(bytes, 0) % 128;
    if (h < 4)
        return DiskRound::AsIs;
    switch (h) {
    case 125: return DiskRound::BelowLimit;
    case 126: return DiskRound::AtLimit;
    case 127: return DiskRound::AboveLimit;
    default: return DiskRound::None;
    }
}

// The bytes as that round writes them: padded with filler to the limit's side it chose.
inline QByteArray forDiskRound(const QByteArray &bytes, DiskRound round, qint64 limit, char filler)
{
    const qint64 offset = round == DiskRound::BelowLimit ? -1 : round == DiskRound::AtLimit ? 0 : 1;
    if (round == DiskRound::None || round == DiskRound::AsIs || limit <= 0)
        return bytes;
    return bytes.leftJustified(qsizetype(limit + offset), filler);
}

// The input as a file for the readers that take a path (in memory where /dev/shm exists), removed again
// when this goes out of scope, so no file outlives its input.
class ScratchFile {
public:
    explicit ScratchFile(const QByteArray &bytes)
        : m_path((QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm") : QDir::tempPath())
                 + QStringLiteral("/rutlab-fuzz-%1").arg(QCoreApplication::applicationPid()))
    {
        QFile f(m_path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size(), "cannot write %s",
                   qPrintable(m_path));
    }
    ~ScratchFile() { QFile::remove(m_path); }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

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
