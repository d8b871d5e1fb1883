#include "lab/archive_record.h"

#include "core/file_errors.h"
#include "core/numbers.h"
#include "report/report_layout.h"
#include "core/results.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QtEndian>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#ifdef RUTLAB_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

QString originName(EntryOrigin origin)
{
    switch (origin) {
    case EntryOrigin::Save: return QStringLiteral("save");
    case EntryOrigin::Open: return QStringLiteral("open");
    case EntryOrigin::Recovery: return QStringLiteral("recovery");
    case EntryOrigin::Import: break;
    }
    return QStringLiteral("import");
}

std::optional<double> reportedDs(float storedDs, float c2)
{
    if (!hasDynStability(storedDs))
        return std::nullopt;
    // The same product and rounding as the printed report, so the archive never disagrees with the paper.
    return double(num::roundTo(float(double(storedDs) * 1.0 * double(c2)), 3));
}

bool reportedDsFollows(double storedDs, double c2, const std::optional<double> &reported)
{
    if (storedDs == 0 || !reported)
        return storedDs == 0 && !reported;
    const double exact = storedDs * c2;
    return std::abs(*reported - exact) <= kReportedDsSlack + kReportedDsRelativeSlack * std::abs(exact);
}

QByteArray sha256Hex(const QByteArray &bytes)
{
#ifdef RUTLAB_HAVE_OPENSSL
    // Fetched once: looking the digest up by name costs more than hashing a small file.
    static EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (sha256 && EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, sha256, nullptr) == 1
        && length == 32)
        return QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex();
    // A libcrypto that cannot give the digest: Qt's gives the same one, only slower.
#endif
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

RecordedTest readRecordedTest(const QString &path, const QByteArray &sha256)
{
    RecordedTest out;
    const files::BoundedRead read = files::readBounded(path, kMaxDataFileBytes);
    if (read.status == files::ReadStatus::Missing) {
        out.why = QStringLiteral("试验文件已不存在");
        return out;
    }
    if (read.status != files::ReadStatus::Ok) {
        out.why = QStringLiteral("试验文件无法读取：%1").arg(read.reason);
        return out;
    }
    if (sha256Hex(read.bytes) != sha256) {
        out.changed = true;
        out.why = QStringLiteral("试验文件已改动");
        return out;
    }
    QString error;
    out.test = parseDataFile(read.bytes, &error);
    if (!out.test)
        out.why = QStringLiteral("试验文件不是有效的试验数据文件：%1").arg(error);
    return out;
}

QString currentHostName()
{
    const QString named = qEnvironmentVariable("RUTLAB_HOST_NAME");
    return named.isEmpty() ? QSysInfo::machineHostName() : named;
}

QString currentOsUser()
{
    QString user = qEnvironmentVariable("RUTLAB_OS_USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME"); // Windows
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    return user;
}

namespace {

const QRegularExpression &datePattern()
{
    // Year, month, day in that order with any of the separators short formats use.
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{4})\\s*[-/.年]\\s*(\\d{1,2})\\s*[-/.月]\\s*(\\d{1,2})\\s*日?\\s*$"));
    return re;
}

} // namespace

QString isoTestDate(const QString &text)
{
    const QRegularExpressionMatch m = datePattern().match(text);
    if (m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        return date.isValid() ? date.toString(Qt::ISODate) : text;
    }
    // A PC set to another language wrote its own short date ("17 Dec 2026" under a C or English locale).
    // Only forms that cannot be misread are taken: this PC's own short and long forms and the C locale's
    // (month names); "12/07/26" from a PC with another day-month order stays as it is.
    const QString trimmed = text.trimmed();
    for (const QLocale &locale : {QLocale::system(), QLocale::c()})
        for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
            QDate date = locale.toDate(trimmed, type);
            // A two-digit year is read as 19xx; test dates are of this century.
            if (date.isValid() && date.year() < 1970 && !locale.dateFormat(type).contains(QLatin1String("yyyy")))
                date = date.addYears(100);
            if (date.isValid())
                return date.toString(Qt::ISODate);
        }
    return text;
}

QString dateText(const QDate &date)
{
    // The C locale's short form spells the month in English ("17 Dec 2026"): ISO there instead.
    const QLocale locale = QLocale::system();
    return locale.language() == QLocale::C ? date.toString(Qt::ISODate) : locale.toString(date, QLocale::ShortFormat);
}

QString testDateText(const QString &stored)
{
    const QString iso = stored.size() == 10 ? stored : isoTestDate(stored);
    const QDate date = QDate::fromString(iso, Qt::ISODate);
    return date.isValid() ? dateText(date) : stored;
}

QString validityCode(validity::Verdict v)
{
    switch (v) {
    case validity::Verdict::Valid: return QStringLiteral("valid");
    case validity::Verdict::Questionable: return QStringLiteral("questionable");
    case validity::Verdict::Invalid: break;
    }
    return QStringLiteral("invalid");
}

QString validityText(const QString &code)
{
    for (validity::Verdict v : {validity::Verdict::Valid, validity::Verdict::Questionable, validity::Verdict::Invalid})
        if (code == validityCode(v))
            return validity::verdictText(v);
    return QStringLiteral("未核对");
}

TestEntry testEntryFromFile(const QString &path, const QByteArray &bytes, const LoadedTest &test, float c2,
                            EntryOrigin origin, std::optional<bool> immersed, const std::optional<validity::Thresholds> &limits)
{
    TestEntry e;
    e.path = QFileInfo(path).absoluteFilePath();
    e.sha256 = sha256Hex(bytes);
    e.recordedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    e.project = test.strings[8];
    e.testNumber = test.strings[9];
    e.specimenNumber = test.strings[10];
    e.specimenSize = test.strings[16];
    e.testDate = isoTestDate(test.strings[17]);
    e.temperature = test.fileTestTemperature;
    e.workingMinutes = test.fileTestMinutes;
    e.c2 = c2;
    e.origin = origin;
    e.host = currentHostName();
    e.osUser = currentOsUser();
    e.immersed = immersed;
    // A NUL byte in a header string is damage, not text: a server refuses it and a file keeps it invisibly.
    for (QString *text : {&e.project, &e.testNumber, &e.specimenNumber, &e.specimenSize, &e.testDate})
        text->remove(QChar(0));

    const SampleRow last = test.rows.empty() ? SampleRow{} : test.rows.back();
    auto specimen = [&](int channel, float d1, float d2, float ds) {
        SpecimenResult s;
        s.channel = channel;
        s.d1 = d1;
        s.d2 = d2;
        s.storedDs = ds;
        s.reportedDs = reportedDs(ds, c2);
        s.finalDepth = last[size_t(channel - 1)];
        s.curve = curveOfTest(test, channel);
        e.specimens.push_back(s);
    };
    specimen(1, test.disp1AtT1, test.disp1AtT2, test.dynStability1);
    if (test.fileHasDisp2 == 1)
        specimen(2, test.disp2AtT1, test.disp2AtT2, test.dynStability2);

    // Judged once, from the file's own samples and conditions; no calibrated span is known to the archive yet.
    // Without the archive's limits nothing is judged: a verdict under limits the lab did not set would be a guess.
    if (!limits) {
        e.validityReasons = QStringLiteral("试验记录库的有效性限值无法读取，未判定");
        return e;
    }
    validity::Conditions conditions;
    conditions.testMinutes = double(test.fileTestMinutes);
    conditions.testTemperature = double(test.fileTestTemperature);
    conditions.hasChannel2 = test.fileHasDisp2 == 1;
    const validity::Assessment judged = validity::assess(test.rows, conditions, *limits);
    e.validity = validityCode(judged.verdict);
    e.validityReasons = (judged.reasons + judged.notes).join(QStringLiteral("；"));
    return e;
}

QString filterHaystack(const SpecimenRow &row)
{
    const QChar sep(0x1f);
    // The mixture type too, so that typing "AC-13" lists one mixture (its trend, its evaluations).
    const QString date = row.testDate.size() == 10 ? row.testDate : isoTestDate(row.testDate);
    return (row.project + sep + row.testNumber + sep + row.specimenNumber + sep + date + sep
            + row.specimenData.mixtureType + sep)
        .toCaseFolded();
}

QStringList filterWords(const QString &filter)
{
    // A date typed in the operator's way becomes the start of the stored ISO date: "2019/1" is January,
    // never October to December; "2019/" or "2019年" is the year, so that typing a date key by key never
    // empties the list on the way.
    static const QRegularExpression partial(
        QStringLiteral("^(\\d{4})[-/.年](?:(\\d{1,2})(?:[-/.月](?:(\\d{1,2})日?)?|月)?)?$"));
    QStringList words = filter.toCaseFolded().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (QString &w : words) {
        const QRegularExpressionMatch m = partial.match(w);
        if (!m.hasMatch())
            continue;
        const int month = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
        const int day = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
        if ((!m.captured(2).isEmpty() && (month < 1 || month > 12)) || day > 31 || (!m.captured(3).isEmpty() && day < 1))
            continue;
        w = m.captured(1) + QLatin1Char('-');
        if (month > 0)
            w += QStringLiteral("%1-").arg(month, 2, 10, QLatin1Char('0'));
        if (day > 0)
            w += QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0')) + QChar(0x1f);
    }
    return words;
}

bool filterNarrows(const QStringList &before, const QStringList &after)
{
    // Every row the new words keep is among the rows the old ones kept when each old word lies within a
    // new one. Typing on does not always do that: "2026-1" (January) extended to "2026-12" is December.
    for (const QString &old : before)
        if (std::none_of(after.begin(), after.end(), [&](const QString &w) { return w.contains(old); }))
            return false;
    return true;
}

bool matchesFilter(const QString &haystack, const QStringList &words)
{
    for (const QString &w : words)
        if (!haystack.contains(w))
            return false;
    return true;
}

QString numberText(double v) { return num::text(float(v)); }

QString reportedDsText(const std::optional<double> &ds) { return ds ? numberText(*ds) : report::kNotComputable; }

bool hasNonStandardDs(const SpecimenRow &row) { return isShortTest(float(row.workingMinutes)); }

QString dsNoteText(const SpecimenRow &row)
{
    return hasNonStandardDs(row) ? QStringLiteral("非标准动稳定度（工作时间不足15分钟）") : QString();
}

QString versionText(const SpecimenRow &row) { return row.superseded ? QStringLiteral("旧版本") : QStringLiteral("当前版本"); }

RutCurve decimateCurve(const RutCurve &points)
{
    if (points.size() <= size_t(kMaxCurvePoints))
        return points;
    // Runs of equal length between the first and the last sample; each gives its lowest and highest sample,
    // in the order they were measured.
    const size_t inner = points.size() - 2;
    const size_t buckets = size_t(kMaxCurvePoints - 2) / 2;
    RutCurve out;
    out.reserve(size_t(kMaxCurvePoints));
    out.push_back(points.front());
    for (size_t b = 0; b < buckets; ++b) {
        const size_t begin = 1 + b * inner / buckets;
        const size_t end = 1 + (b + 1) * inner / buckets;
        if (begin >= end)
            continue;
        size_t lo = begin, hi = begin;
        for (size_t i = begin; i < end; ++i) {
            if (points[i].depth < points[lo].depth)
                lo = i;
            if (points[i].depth > points[hi].depth)
                hi = i;
        }
        out.push_back(points[std::min(lo, hi)]);
        if (lo != hi)
            out.push_back(points[std::max(lo, hi)]);
    }
    out.push_back(points.back());
    return out;
}

RutCurve curveOfTest(const LoadedTest &test, int channel)
{
    RutCurve points;
    points.reserve(test.rows.size());
    const size_t column = channel == 2 ? 1 : 0;
    for (const SampleRow &row : test.rows)
        points.push_back({double(row[5] / 60.0f), double(row[column])});
    return decimateCurve(points);
}

namespace {

// The stored curve's forms, by its first byte; a CRC-32 of everything before it closes every form.
//   kGridForm:   a byte (time decimals << 4 | depth decimals), the count of points, and for each point the
//                change of its time (in 10^-decimals s) and of its depth (in 10^-decimals mm) from the point
//                before, each a zig-zag varint: a test's seconds and thousandths take one or two bytes.
//   kFloatForm:  the count, then each point as two single precision numbers (little-endian).
//   kDoubleForm: the count, then each point as two double precision numbers (little-endian).
enum CurveForm : uchar { kGridForm = 1, kFloatForm = 2, kDoubleForm = 3 };
constexpr int kMaxTimeDecimals = 3, kMaxDepthDecimals = 6;
// Steps further from zero lie on no grid of a test's numbers; the bound keeps every change between two of
// them far inside 64 bits.
constexpr double kMaxGridSteps = 1e15;
constexpr qsizetype kChecksumBytes = 4;

uint32_t crc32(const char *data, qsizetype size)
{
    static constexpr auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xffffffffu;
    for (qsizetype i = 0; i < size; ++i)
        c = table[(c ^ uchar(data[i])) & 0xffu] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// A value of the grid of 10^-decimals: a time in minutes as curveOfTest makes it from a file's seconds (read
// as a float, divided in single precision), a depth as a file's number or a rounded reading gives it.
double gridValue(int64_t steps, int decimals, bool time)
{
    const float v = float(double(steps) / num::kExactPowersOfTen[decimals]);
    return double(time ? v / 60.0f : v);
}

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// The coarsest grid every time (or every depth) of the curve is exactly a value of, and the steps of each;
// none when no grid is. Exactly: the same bits, so not even a negative zero becomes a zero.
struct Grid {
    int decimals = 0;
    std::vector<int64_t> steps;
};
std::optional<Grid> gridOf(const RutCurve &curve, bool time)
{
    Grid g;
    g.steps.resize(curve.size());
    for (; g.decimals <= (time ? kMaxTimeDecimals : kMaxDepthDecimals); ++g.decimals) {
        const double scale = num::kExactPowersOfTen[g.decimals] * (time ? 60.0 : 1.0);
        bool all = true;
        for (size_t i = 0; i < curve.size() && all; ++i) {
            const double v = time ? curve[i].minutes : curve[i].depth;
            const double scaled = v * scale;
            all = false;
            if (!(std::abs(scaled) < kMaxGridSteps))
                break;
            const auto near = int64_t(std::llround(scaled));
            for (int64_t k : {near, near - 1, near + 1}) {
                if (sameBits(gridValue(k, g.decimals, time), v)) {
                    g.steps[i] = k;
                    all = true;
                    break;
                }
            }
        }
        if (all)
            return g;
    }
    return std::nullopt;
}

void putVarint(QByteArray &out, uint64_t v)
{
    for (; v >= 0x80; v >>= 7)
        out.append(char(uchar(v) | 0x80));
    out.append(char(v));
}
void putSigned(QByteArray &out, int64_t v) { putVarint(out, (uint64_t(v) << 1) ^ uint64_t(v >> 63)); }
template <typename T> void putFixed(QByteArray &out, T v)
{
    const auto bits = qToLittleEndian(std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(v));
    out.append(reinterpret_cast<const char *>(&bits), qsizetype(sizeof bits));
}

// Reads the bytes between a form's first byte and its checksum; ok turns false at the first thing missing.
struct CurveReader {
    const uchar *p, *end;
    bool ok = true;
    uint64_t varint()
    {
        uint64_t v = 0;
        for (int shift = 0; shift < 64 && p < end; shift += 7) {
            const uchar b = *p++;
            v |= uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
        ok = false;
        return 0;
    }
    int64_t signedVarint()
    {
        const uint64_t z = varint();
        return int64_t(z >> 1) ^ -int64_t(z & 1);
    }
    template <typename T> T fixed()
    {
        using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        if (end - p < qsizetype(sizeof(Bits))) {
            ok = false;
            return T();
        }
        const Bits bits = qFromLittleEndian<Bits>(p);
        p += sizeof(Bits);
        return std::bit_cast<T>(bits);
    }
};

} // namespace

QByteArray curveBytes(const RutCurve &curve)
{
    QByteArray out;
    const std::optional<Grid> times = gridOf(curve, true);
    const std::optional<Grid> depths = times ? gridOf(curve, false) : std::nullopt;
    if (times && depths) {
        out.reserve(qsizetype(curve.size()) * 3 + 16);
        out.append(char(kGridForm));
        out.append(char(times->decimals << 4 | depths->decimals));
        putVarint(out, curve.size());
        int64_t t = 0, d = 0;
        for (size_t i = 0; i < curve.size(); ++i) {
            putSigned(out, times->steps[i] - t);
            putSigned(out, depths->steps[i] - d);
            t = times->steps[i];
            d = depths->steps[i];
        }
    } else {
        // Off every grid: a file written by hand or by another program. Every value of a test is a float;
        // anything else is kept whole.
        const bool floats = std::all_of(curve.begin(), curve.end(), [](const RutPoint &p) {
            return sameBits(double(float(p.minutes)), p.minutes) && sameBits(double(float(p.depth)), p.depth);
        });
        out.append(char(floats ? kFloatForm : kDoubleForm));
        putVarint(out, curve.size());
        for (const RutPoint &p : curve) {
            if (floats) {
                putFixed(out, float(p.minutes));
                putFixed(out, float(p.depth));
            } else {
                putFixed(out, p.minutes);
                putFixed(out, p.depth);
            }
        }
    }
    const uint32_t check = qToLittleEndian(crc32(out.constData(), out.size()));
    out.append(reinterpret_cast<const char *>(&check), kChecksumBytes);
    return out;
}

std::optional<RutCurve> curveFromBytes(const QByteArray &bytes, QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<RutCurve> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const qsizetype body = bytes.size() - kChecksumBytes;
    if (body < 1 || crc32(bytes.constData(), body) != qFromLittleEndian<uint32_t>(bytes.constData() + body))
        return refuse(QStringLiteral("保存的曲线数据不完整或已损坏"));
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const uchar form = data[0];
    if (form != kGridForm && form != kFloatForm && form != kDoubleForm)
        return refuse(QStringLiteral("保存的曲线数据格式未知（%1）").arg(form));
    CurveReader in{data + 1, data + body};
    const uchar decimals = form == kGridForm && in.p < in.end ? *in.p++ : 0;
    const int timeDecimals = decimals >> 4, depthDecimals = decimals & 0x0f;
    const uint64_t count = in.varint();
    // Each point takes at least two bytes: a count beyond that is damage, not a reason to allocate.
    const uint64_t room = uint64_t(in.end - in.p) / (form == kGridForm ? 2 : form == kFloatForm ? 8 : 16);
    if (!in.ok || count > room || timeDecimals > kMaxTimeDecimals || depthDecimals > kMaxDepthDecimals)
        return refuse(QStringLiteral("保存的曲线数据已损坏"));
    RutCurve curve;
    curve.reserve(size_t(count));
    // Unsigned sums: damaged changes wrap instead of overflowing, and the bound below refuses them.
    uint64_t t = 0, d = 0;
    for (uint64_t i = 0; i < count && in.ok; ++i) {
        if (form == kGridForm) {
            t += uint64_t(in.signedVarint());
            d += uint64_t(in.signedVarint());
            if (!(std::abs(double(int64_t(t))) < kMaxGridSteps && std::abs(double(int64_t(d))) < kMaxGridSteps))
                in.ok = false;
            curve.push_back({gridValue(int64_t(t), timeDecimals, true), gridValue(int64_t(d), depthDecimals, false)});
        } else if (form == kFloatForm) {
            const float minutes = in.fixed<float>();
            curve.push_back({double(minutes), double(in.fixed<float>())});
        } else {
            const double minutes = in.fixed<double>();
            curve.push_back({minutes, in.fixed<double>()});
        }
    }
    if (!in.ok || in.p != in.end)
        return refuse(QStringLiteral("保存的曲线数据已损坏"));
    return curve;
}

std::optional<RutCurve> curveFromText(const QString &text)
{
    RutCurve curve;
    if (text.isEmpty())
        return curve;
    const QStringList points = text.split(QLatin1Char(';'));
    curve.reserve(size_t(points.size()));
    for (const QString &point : points) {
        const qsizetype blank = point.indexOf(QLatin1Char(' '));
        bool okT = false, okD = false;
        const double t = blank < 0 ? 0 : point.left(blank).toDouble(&okT);
        const double d = blank < 0 ? 0 : point.mid(blank + 1).toDouble(&okD);
        if (!okT || !okD || !std::isfinite(t) || !std::isfinite(d))
            return std::nullopt;
        curve.push_back({double(float(t)), double(float(d))}); // single precision, as recorded
    }
    return curve;
}

QString specimenFieldName(SpecimenField field)
{
    switch (field) {
    case SpecimenField::MixtureType: return QStringLiteral("mixture_type");
    case SpecimenField::Binder: return QStringLiteral("binder");
    case SpecimenField::Modifier: return QStringLiteral("modifier");
    case SpecimenField::SampleNumber: return QStringLiteral("sample_number");
    case SpecimenField::AsphaltContent: return QStringLiteral("asphalt_content");
    case SpecimenField::AirVoids: return QStringLiteral("air_voids");
    case SpecimenField::Density: return QStringLiteral("density");
    case SpecimenField::Source: return QStringLiteral("specimen_source");
    case SpecimenField::RequiredDs: break;
    }
    return QStringLiteral("required_ds");
}

std::optional<SpecimenField> specimenFieldNamed(const QString &name)
{
    for (SpecimenField f : kSpecimenFields)
        if (specimenFieldName(f) == name)
            return f;
    return std::nullopt;
}

QString specimenFieldLabel(SpecimenField field)
{
    switch (field) {
    case SpecimenField::MixtureType: return QStringLiteral("混合料类型");
    case SpecimenField::Binder: return QStringLiteral("沥青");
    case SpecimenField::Modifier: return QStringLiteral("改性剂");
    case SpecimenField::SampleNumber: return QStringLiteral("配合比设计或样品编号");
    case SpecimenField::AsphaltContent: return QStringLiteral("沥青含量（%）");
    case SpecimenField::AirVoids: return QStringLiteral("空隙率（%）");
    case SpecimenField::Density: return QStringLiteral("密度（g/cm³）");
    case SpecimenField::Source: return QStringLiteral("试件来源");
    case SpecimenField::RequiredDs: break;
    }
    return QStringLiteral("动稳定度要求（次/mm）");
}

bool isNumberField(SpecimenField field)
{
    return field == SpecimenField::AsphaltContent || field == SpecimenField::AirVoids
        || field == SpecimenField::Density || field == SpecimenField::RequiredDs;
}

namespace {

// The field's member, for reading (const data) and writing alike; nullptr for a field of another kind.
template <typename Data> auto numberOf(Data &data, SpecimenField field) -> decltype(&data.airVoids)
{
    switch (field) {
    case SpecimenField::AsphaltContent: return &data.asphaltContent;
    case SpecimenField::AirVoids: return &data.airVoids;
    case SpecimenField::Density: return &data.density;
    case SpecimenField::RequiredDs: return &data.requiredDs;
    default: return nullptr;
    }
}

template <typename Data> auto textOf(Data &data, SpecimenField field) -> decltype(&data.binder)
{
    switch (field) {
    case SpecimenField::MixtureType: return &data.mixtureType;
    case SpecimenField::Binder: return &data.binder;
    case SpecimenField::Modifier: return &data.modifier;
    case SpecimenField::SampleNumber: return &data.sampleNumber;
    default: return nullptr;
    }
}

struct Range {
    double low, high;
    bool lowIncluded;
};

// What a number of the field can be: beyond it is a typing error. The requirement stops at 6000 次/mm,
// above which a dynamic stability is not measured as a number, so a higher one could never be met.
Range rangeOf(SpecimenField field)
{
    switch (field) {
    case SpecimenField::AsphaltContent: return {0, 20, false};
    case SpecimenField::AirVoids: return {0, 40, true};
    case SpecimenField::Density: return {1, 3.5, true};
    default: return {0, 6000, false};
    }
}

QString rangeProblem(SpecimenField field, double v)
{
    const Range r = rangeOf(field);
    if (std::isfinite(v) && (r.lowIncluded ? v >= r.low : v > r.low) && v <= r.high)
        return QString();
    return QStringLiteral("%1应%2 %3 且不大于 %4，输入的是 %5。")
        .arg(specimenFieldLabel(field), r.lowIncluded ? QStringLiteral("不小于") : QStringLiteral("大于"),
             numberText(r.low), numberText(r.high), QString::number(v));
}

} // namespace


QString specimenFieldText(const SpecimenData &data, SpecimenField field)
{
    if (const QString *text = textOf(data, field))
        return *text;
    if (const std::optional<double> *number = numberOf(data, field))
        return *number ? numberText(**number) : QString();
    return data.source ? sourceText(*data.source) : QString();
}

bool setSpecimenField(SpecimenData &data, SpecimenField field, const QString &typed, QString *error)
{
    QString text = typed.trimmed();
    text.remove(QChar(0)); // damage, not text: a server refuses it
    if (QString *t = textOf(data, field)) {
        *t = text;
        return true;
    }
    if (std::optional<double> *number = numberOf(data, field)) {
        if (text.isEmpty()) {
            number->reset();
            return true;
        }
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok) {
            if (error)
                *error = QStringLiteral("%1应为数字，输入的是“%2”。").arg(specimenFieldLabel(field), text);
            return false;
        }
        const QString problem = rangeProblem(field, v);
        if (!problem.isEmpty()) {
            if (error)
                *error = problem;
            return false;
        }
        *number = double(float(v)); // as the archive shows numbers: what is typed is what reads back
        return true;
    }
    if (text.isEmpty()) {
        data.source.reset();
        return true;
    }
    for (SpecimenSource s : {SpecimenSource::LabMoulded, SpecimenSource::FieldCore})
        if (text == sourceText(s) || text.compare(sourceName(s), Qt::CaseInsensitive) == 0) {
            data.source = s;
            return true;
        }
    if (error)
        *error = QStringLiteral("试件来源应为“室内成型”或“现场芯样”，输入的是“%1”。").arg(text);
    return false;
}

QString specimenDataProblem(const SpecimenData &data)
{
    for (SpecimenField f : kSpecimenFields)
        if (const std::optional<double> *number = numberOf(data, f); number && *number) {
            const QString problem = rangeProblem(f, **number);
            if (!problem.isEmpty())
                return problem;
        }
    return QString();
}

QString sourceText(SpecimenSource source)
{
    return source == SpecimenSource::FieldCore ? QStringLiteral("现场芯样") : QStringLiteral("室内成型");
}

QString sourceName(SpecimenSource source)
{
    return source == SpecimenSource::FieldCore ? QStringLiteral("field") : QStringLiteral("lab");
}

std::optional<SpecimenSource> sourceNamed(const QString &name)
{
    for (SpecimenSource s : {SpecimenSource::LabMoulded, SpecimenSource::FieldCore})
        if (name == sourceName(s))
            return s;
    return std::nullopt;
}

QString mixtureDesignation(const QString &text)
{
    // The usual asphalt mixture codes and nominal maximum sizes; a Chinese character beside one still
    // leaves it a word of its own ("AC-13上面层"), a Latin letter or digit does not ("XAC-13", "AC-135").
    static const QRegularExpression re(
        QStringLiteral("(?<![A-Za-z0-9])(AC|SMA|OGFC|ATB|ATPB|AM|LSPM|SAC)-(5|10|13|16|20|25|30|40)([CF]?)(?![A-Za-z0-9]|\\.\\d)"),
        QRegularExpression::CaseInsensitiveOption);
    QString found;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QString one = it.next().captured(0).toUpper();
        if (!found.isEmpty() && found != one)
            return QString(); // two different mixtures named: nothing is guessed
        found = one;
    }
    return found;
}

QString calibrationOfEntry(const TestEntry &entry, const std::vector<calibration::Record> &records,
                           const calibration::Use &run)
{
    calibration::Use use = run;
    use.testDate = QDate::fromString(entry.testDate, Qt::ISODate);
    use.disp2 = std::any_of(entry.specimens.begin(), entry.specimens.end(), [](const SpecimenResult &s) { return s.channel == 2; });
    return calibration::snapshotText(calibration::atTest(records, use));
}
