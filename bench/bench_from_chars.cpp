// The parsing limit for opening a test data file: its bytes read in one go and its rows taken with
// std::from_chars, nothing checked or converted beyond that. scripts/bench prints the program's open
// beside it.
#include "bench_support.h"

#include <QFile>
#include <charconv>

namespace bench {

qsizetype readRowsFromChars(const QString &path, std::vector<float> &values)
{
    values.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    for (int skip = 0; skip < 2 && p < end; ++skip) { // the two header lines
        while (p < end && *p != '\n')
            ++p;
        ++p;
    }
    constexpr int kRows = 20001, kColumns = 6;
    values.reserve(size_t(kRows) * kColumns);
    qsizetype rows = 0;
    for (; rows < kRows && p < end; ++rows) {
        for (int c = 0; c < kColumns; ++c) {
            while (p < end && (*p == ' ' || *p == ',' || *p == '\t'))
                ++p;
            float v = 0;
            const auto [next, ec] = std::from_chars(p, end, v);
            if (ec != std::errc())
                return -1;
            values.push_back(v);
            p = next;
        }
        while (p < end && *p != '\n')
            ++p;
        ++p;
    }
    return rows;
}

} // namespace bench
