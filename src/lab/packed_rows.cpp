/*
 * Packs an archive entry's values into a run of bytes and unpacks them again, so that many rows
 * fit in memory. entryFields lists the fields once: addEntry runs it with an EntryWriter, entry()
 * with an EntryReader, so the bytes make sense only when read in the order they were written.
 * Specimen results stay unpacked and refer to their entry by index; row() unpacks that entry and
 * joined() lays the specimen's own values over it. Sorting reads three numbers at fixed offsets
 * through numberAt instead.
 */
#include "lab/packed_rows.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

namespace {

// The packed form of an entry: the numbers first at fixed places (sorting reads them without unpacking),
// then the texts as a length and UTF-8. One field list, walked by both directions, so a field added to
// SpecimenRow is added here once.
constexpr qsizetype kTemperatureAt = 8, kWorkingMinutesAt = 16, kC2At = 24;

// Holds only a reference to the array it appends to, which must outlive it. Numbers go in as raw
// bytes in the machine's own byte order.
class EntryWriter {
public:
    explicit EntryWriter(QByteArray &out) : m_out(out) {}
    void operator()(const qint64 &v) { raw(&v, sizeof v); }
    void operator()(const double &v) { raw(&v, sizeof v); }
    void operator()(const bool &v) { m_out.append(char(v ? 1 : 0)); }
    void operator()(const QByteArray &v)
    {
        quint32 n = quint32(v.size());
        // The length in 7-bit groups: one byte for everything shorter than 128 bytes.
        do {
            // The high bit says that another group follows. A length of 300 becomes 0xAC 0x02: the
            // low seven bits, 0x2C, marked with 0x80, then 300 >> 7 = 2. A length of 0 still
            // writes one zero byte, which length() needs.
            m_out.append(char((n & 0x7f) | (n > 0x7f ? 0x80 : 0)));
            n >>= 7;
        } while (n != 0);
        m_out.append(v);
    }
    // One byte holds the three cases: 0 for no value, 1 for false, 2 for true.
    void operator()(const std::optional<bool> &v) { m_out.append(char(v ? (*v ? 2 : 1) : 0)); }
    void operator()(const std::optional<double> &v)
    {
        m_out.append(char(v ? 1 : 0));
        if (v)
            (*this)(*v);
    }
    void operator()(const std::optional<SpecimenSource> &v) { m_out.append(char(v ? 1 + int(*v) : 0)); }
    // A text as its UTF-8 bytes.
    void operator()(const QString &v) { (*this)(v.toUtf8()); }

private:
    void raw(const void *p, size_t n) { m_out.append(static_cast<const char *>(p), qsizetype(n)); }
    QByteArray &m_out;
};

// Moves a pointer through the packed bytes, past each value as it is read. It keeps no end
// position, so the bytes must come from EntryWriter through the same field list, and the array
// must stay alive and unchanged meanwhile.
class EntryReader {
public:
    explicit EntryReader(const QByteArray &in) : m_p(in.constData()) {}
    void operator()(qint64 &v) { raw(&v, sizeof v); }
    void operator()(double &v) { raw(&v, sizeof v); }
    void operator()(bool &v) { v = *m_p++ != 0; }
    void operator()(QByteArray &v)
    {
        const quint32 n = length();
        v = QByteArray(m_p, qsizetype(n));
        m_p += n;
    }
    void operator()(std::optional<bool> &v)
    {
        const char c = *m_p++;
        v = c == 0 ? std::nullopt : std::optional<bool>(c == 2);
    }
    void operator()(std::optional<double> &v)
    {
        if (*m_p++ == 0) {
            v.reset();
            return;
        }
        double d = 0;
        (*this)(d);
        v = d;
    }
    void operator()(std::optional<SpecimenSource> &v)
    {
        const char c = *m_p++;
        v = c == 0 ? std::nullopt : std::optional<SpecimenSource>(SpecimenSource(c - 1));
    }
    void operator()(QString &v)
    {
        const quint32 n = length();
        v = QString::fromUtf8(m_p, qsizetype(n));
        m_p += n;
    }

private:
    quint32 length()
    {
        quint32 n = 0;
        int shift = 0;
        unsigned char c = 0;
        do {
            c = static_cast<unsigned char>(*m_p++);
            n |= quint32(c & 0x7f) << shift;
            shift += 7;
        } while (c & 0x80);
        return n;
    }
    void raw(void *p, size_t n)
    {
        std::memcpy(p, m_p, n);
        m_p += n;
    }
    const char *m_p;
};

// Every value of an entry a SpecimenRow carries; the numbers read by place come first, in that order.
template <class Io, class Row>
void entryFields(Io &io, Row &r)
{
    // testId fills bytes 0 to 7, so the temperature starts at 8, the working time at 16 and C2 at
    // 24. A field put before or between these four would make numberAt read the wrong bytes.
    io(r.testId);
    io(r.temperature);
    io(r.workingMinutes);
    io(r.c2);
    io(r.immersed);
    io(r.superseded);
    io(r.testDate);
    io(r.project);
    io(r.testNumber);
    io(r.specimenNumber);
    io(r.specimenSize);
    io(r.path);
    io(r.sha256);
    io(r.recordedAt);
    io(r.host);
    io(r.osUser);
    io(r.c2Correction);
    io(r.specimenData.mixtureType);
    io(r.specimenData.binder);
    io(r.specimenData.modifier);
    io(r.specimenData.sampleNumber);
    io(r.specimenData.asphaltContent);
    io(r.specimenData.airVoids);
    io(r.specimenData.density);
    io(r.specimenData.source);
    io(r.specimenData.requiredDs);
    io(r.validity);
    io(r.validityReasons);
    io(r.calibration);
}

#if defined(__GNUC__) && defined(__x86_64__)
// A value added to SpecimenRow must be carried in entryFields (an entry's) or in SpecimenValues (a
// specimen result's own), or the archive window silently shows it empty: this size changes with it.
static_assert(sizeof(SpecimenRow) == 608, "carry the new value of SpecimenRow in entryFields or SpecimenValues");
#endif

double numberAt(const QByteArray &packed, qsizetype at)
{
    double v = 0;
    // Copied out, because a double inside packed bytes need not be aligned for a direct read.
    std::memcpy(&v, packed.constData() + at, sizeof v);
    return v;
}

} // namespace

int SpecimenTable::addEntry(const SpecimenRow &row)
{
    QByteArray packed;
    packed.reserve(64 + row.path.size() + row.project.size() * 3 + row.testNumber.size() + row.recordedAt.size());
    EntryWriter writer(packed);
    entryFields(writer, row);
    packed.squeeze();
    m_entries.push_back(std::move(packed));
    return int(m_entries.size() - 1);
}

SpecimenTable SpecimenTable::fromRows(const std::vector<SpecimenRow> &rows)
{
    SpecimenTable table;
    for (size_t i = 0; i < rows.size(); ++i) {
        const SpecimenRow &r = rows[i];
        // Only neighbouring rows share an entry, filled from the first of them: test ids 7, 7, 9
        // give entries 0, 0, 1, while 7, 9, 7 would pack test 7 twice.
        const int entry = i > 0 && rows[i - 1].testId == r.testId ? int(table.entryCount() - 1) : table.addEntry(r);
        table.addSpecimen({r.id, r.testId, entry, r.channel, r.d1, r.d2, r.storedDs, r.reportedDs, r.finalDepth});
    }
    return table;
}

SpecimenRow SpecimenTable::entry(size_t e) const
{
    SpecimenRow r;
    EntryReader reader(m_entries[e]);
    entryFields(reader, r);
    return r;
}

SpecimenRow SpecimenTable::joined(SpecimenRow r, const SpecimenValues &v)
{
    // testId is not set here: it comes with the entry's values.
    r.id = v.id;
    r.channel = v.channel;
    r.d1 = v.d1;
    r.d2 = v.d2;
    r.storedDs = v.storedDs;
    r.reportedDs = v.reportedDs;
    r.finalDepth = v.finalDepth;
    return r;
}

SpecimenRow SpecimenTable::row(size_t i) const
{
    const SpecimenValues &v = m_specimens[i];
    return joined(entry(size_t(v.entry)), v);
}

std::vector<SpecimenRow> SpecimenTable::rows() const
{
    std::vector<SpecimenRow> out;
    out.reserve(m_specimens.size());
    for (size_t i = 0; i < m_specimens.size(); ++i)
        out.push_back(row(i));
    return out;
}

void SpecimenTable::sortByEntry()
{
    auto order = [](const SpecimenValues &a, const SpecimenValues &b) {
        return a.entry != b.entry ? a.entry < b.entry : a.channel < b.channel;
    };
    // The linear check spares the sort when the results are in order already.
    if (!std::is_sorted(m_specimens.begin(), m_specimens.end(), order))
        std::sort(m_specimens.begin(), m_specimens.end(), order);
}

double SpecimenTable::temperature(size_t e) const { return numberAt(m_entries[e], kTemperatureAt); }
double SpecimenTable::workingMinutes(size_t e) const { return numberAt(m_entries[e], kWorkingMinutesAt); }
double SpecimenTable::c2(size_t e) const { return numberAt(m_entries[e], kC2At); }
