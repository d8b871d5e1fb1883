#include "core/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <charconv>
#include <cstring>

namespace num {

namespace {
template <typename T> T nearestSaturated(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = std::nearbyint(v); // default rounding mode: to nearest, ties to even
    if (r <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (r >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(r);
}

// The power of ten of a checked number's first significant digit (1 for "5", 0 for ".5", 400 for "1" and
// 399 zeros, 399 for "1" and 400 zeros "e-1"). Only its sign is used, for numbers beyond a double, so the
// exponent saturates far beyond that range instead of overflowing.
long long decimalMagnitude(std::string_view number)
{
    const size_t expAt = number.find_first_of("eE");
    long long exponent = 0;
    if (expAt != std::string_view::npos) {
        std::string_view digits = number.substr(expAt + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        for (char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), 1000000000000LL);
        if (negative)
            exponent = -exponent;
    }
    const std::string_view mantissa = number.substr(0, expAt);
    const size_t point = mantissa.find('.');
    const std::string_view whole = mantissa.substr(0, point);
    long long magnitude = 0;
    if (const size_t first = whole.find_first_not_of('0'); first != std::string_view::npos) {
        magnitude = (long long)(whole.size() - first);
    } else {
        const std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
        const size_t leadingZeros = fraction.find_first_not_of('0');
        if (leadingZeros == std::string_view::npos)
            return 0; // all zeros: not beyond any range
        magnitude = -(long long)leadingZeros;
    }
    return magnitude + exponent;
}

QString trimZeros(QString s)
{
    const int e = s.indexOf(QLatin1Char('e'));
    QString mantissa = e >= 0 ? s.left(e) : s;
    const QString exponent = e >= 0 ? s.mid(e) : QString();
    if (mantissa.contains(QLatin1Char('.'))) {
        while (mantissa.endsWith(QLatin1Char('0')))
            mantissa.chop(1);
        if (mantissa.endsWith(QLatin1Char('.')))
            mantissa.chop(1);
    }
    return mantissa + exponent;
}
} // namespace

float roundTo(float v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const int32_t whole = toInt32(double(v) * scale);
    return float(double(whole) / scale);
}

int16_t toInt16(double v) { return nearestSaturated<int16_t>(v); }
int32_t toInt32(double v) { return nearestSaturated<int32_t>(v); }

QString text(float v)
{
    if (v == 0.0f)
        return QStringLiteral("0");
    return trimZeros(QString::number(double(v), 'g', 7));
}

namespace {
// When |v| lies exactly halfway between two 7-digit decimals, those 8 digits (the last a 5); else 0.
// |v| = m * 2^e with m odd: a half needs e = 0 (an odd whole number) or e < 0 with m * 5^-e
// having 8 digits; an even whole number cannot end in 5, nor in 5 and zeros within a float's 24 bits.
// *exponent gets the power of ten of the first digit.
uint32_t exactHalfway(float v, int *exponent)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int field = int((bits >> 23) & 0xFF);
    uint64_t m = bits & 0x7FFFFF;
    int e = -149;
    if (field != 0) {
        m |= 0x800000;
        e = field - 150;
    }
    while ((m & 1) == 0) {
        m >>= 1;
        ++e;
    }
    if (e > 0)
        return 0;
    *exponent = 7 + e; // m * 5^-e * 10^e
    for (; e < 0; ++e) {
        m *= 5;
        if (m >= 100000000)
            return 0;
    }
    return (m >= 10000000 && m % 10 == 5) ? uint32_t(m) : 0;
}
// Parses to_chars' scientific form "d[.ddd]e±XX": the digits and the exponent.
int scientificDigits(const char *begin, const char *end, char *digits, int *count)
{
    const char *p = begin;
    *count = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.')
            digits[(*count)++] = *p;
    ++p; // 'e'
    const bool negative = *p++ == '-';
    int x = 0;
    for (; p < end; ++p)
        x = x * 10 + (*p - '0');
    return negative ? -x : x;
}

// Seven significant digits of a positive finite float's exact value, correctly rounded with halves up as
// Qt does, and the power of ten of the first.
int sevenDigits(float magnitude, char *digits)
{
    // Fast way: P = |v| * 10^(6 - E) in doubles is within a few units in 2^-53 of its exact value (below
    // 10^7), so rounding it to a whole number is exact unless P lies within a hair of a half.
    static const auto powersOfTen = [] {
        std::array<double, 100> t{};
        for (int i = 0; i < 100; ++i)
            t[size_t(i)] = std::pow(10.0, i - 50);
        return t;
    }();
    auto scaled = [](double x, int e) { // x * 10^(6 - e), dividing where 10^(e - 6) is exact
        return e - 6 >= 0 && e - 6 <= 22 ? x / powersOfTen[size_t(e - 6 + 50)] : x * powersOfTen[size_t(6 - e + 50)];
    };
    auto nearHalf = [](double p) { // p is positive and below 2 * 10^7: a cast truncates it
        const double f = p - double(uint32_t(p));
        return std::fabs(f - 0.5) < 1e-6;
    };
    uint32_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int field = int(bits >> 23);
    int exponent;
    if (field != 0) { // denormals take the exact way
        // floor(log10 |v|) is floor(e2 * log10 2) or one more.
        exponent = ((field - 127) * 78913) >> 18;
        const double x = double(magnitude);
        double p = scaled(x, exponent);
        if (!nearHalf(p) && p > 9999999.5) {
            ++exponent;
            p = scaled(x, exponent);
        }
        if (!nearHalf(p)) {
            auto n = uint32_t(p + 0.5);
            if (n >= 10000000) {
                n /= 10;
                ++exponent;
            }
            for (int i = 6; i >= 0; --i, n /= 10)
                digits[i] = char('0' + n % 10);
            return exponent;
        }
    }

    // Exact way.
    if (const uint32_t half = exactHalfway(magnitude, &exponent)) {
        // Qt rounds an exact half up (away from zero); to_chars may round it to even.
        uint32_t seven = half / 10 + 1;
        if (seven == 10000000) {
            seven = 1000000;
            ++exponent;
        }
        for (int i = 6; i >= 0; --i, seven /= 10)
            digits[i] = char('0' + seven % 10);
        return exponent;
    }
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, double(magnitude), std::chars_format::scientific, 6);
    int count;
    return scientificDigits(buffer, r.ptr, digits, &count);
}

} // namespace

char *writeText(float v, char *out)
{
    if (v == 0.0f) {
        *out = '0';
        return out + 1;
    }
    if (!std::isfinite(v)) {
        const QByteArray t = text(v).toLatin1();
        std::memcpy(out, t.constData(), size_t(t.size()));
        return out + t.size();
    }
    if (std::signbit(v))
        *out++ = '-';

    char digits[7];
    const int exponent = sevenDigits(std::fabs(v), digits);
    int count = 7;
    while (count > 1 && digits[count - 1] == '0')
        --count;

    if (exponent < -4 || exponent >= 7) {
        // d[.ddd]e±XX, at least two exponent digits
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, size_t(count - 1));
            out += count - 1;
        }
        *out++ = 'e';
        *out++ = exponent < 0 ? '-' : '+';
        const int x = std::abs(exponent);
        if (x >= 100)
            *out++ = char('0' + x / 100);
        *out++ = char('0' + x / 10 % 10);
        *out++ = char('0' + x % 10);
    } else if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int i = -1; i > exponent; --i)
            *out++ = '0';
        std::memcpy(out, digits, size_t(count));
        out += count;
    } else {
        for (int i = 0; i <= exponent; ++i)
            *out++ = i < count ? digits[i] : '0';
        if (count > exponent + 1) {
            *out++ = '.';
            std::memcpy(out, digits + exponent + 1, size_t(count - exponent - 1));
            out += count - exponent - 1;
        }
    }
    return out;
}

QString printForm(float v)
{
    QString magnitude = text(std::fabs(v));
    if (magnitude.startsWith(QLatin1String("0.")))
        magnitude.remove(0, 1);
    return (std::signbit(v) && v != 0.0f ? QStringLiteral("-") : QStringLiteral(" ")) + magnitude + QLatin1Char(' ');
}

std::optional<double> parse(std::string_view t)
{
    // Grammar: blanks, optional sign, digits with an optional point (at least one digit), optional
    // exponent, blanks. Checked by hand, then converted by from_chars: this runs for every number of a file.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    size_t b = 0, e = t.size();
    while (b < e && blank(t[b]))
        ++b;
    while (e > b && blank(t[e - 1]))
        --e;
    size_t i = b;
    bool negative = false;
    if (i < e && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    const size_t numberStart = i;
    size_t digits = 0, fractionDigits = 0;
    uint64_t mantissa = 0; // exact while digits <= 19
    while (i < e && t[i] >= '0' && t[i] <= '9')
        mantissa = mantissa * 10 + uint64_t(t[i++] - '0'), ++digits;
    if (i < e && t[i] == '.') {
        ++i;
        while (i < e && t[i] >= '0' && t[i] <= '9')
            mantissa = mantissa * 10 + uint64_t(t[i++] - '0'), ++digits, ++fractionDigits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i == e && digits <= 15) {
        // A plain decimal of at most 15 digits: the digits and 10^fraction are exact doubles, so one
        // division rounds correctly, as from_chars would (the usual case in files, and much faster).
        const double v = double(mantissa) / kExactPowersOfTen[fractionDigits];
        return negative ? -v : v;
    }
    if (i < e && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < e && (t[i] == '+' || t[i] == '-'))
            ++i;
        size_t expDigits = 0;
        while (i < e && t[i] >= '0' && t[i] <= '9')
            ++i, ++expDigits;
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != e)
        return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data() + numberStart, t.data() + e, v);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here. Far too large is no number; far too small rounds to 0.
        if (decimalMagnitude(t.substr(numberStart, e - numberStart)) > 0)
            return std::nullopt;
        v = 0.0;
    } else if (ec != std::errc() || end != t.data() + e) {
        return std::nullopt;
    }
    if (!std::isfinite(v))
        return std::nullopt;
    return negative ? -v : v;
}

std::optional<float> parseFloat(std::string_view text)
{
    // Too large is what does not round to a finite float: from half a step above the largest float on
    // (2^103 there) it would round to infinity. So 3.4028235e38, the largest float's own text, is a number.
    constexpr double kFloatLimit = double(std::numeric_limits<float>::max()) + 0x1p103;
    const auto v = parse(text);
    if (!v || std::fabs(*v) >= kFloatLimit)
        return std::nullopt;
    return float(*v);
}

std::optional<double> parse(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    const QByteArray bytes = text.toLatin1();
    return parse(std::string_view(bytes.constData(), size_t(bytes.size())));
}

std::optional<float> parseFloat(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return std::nullopt;
    return parseFloat(std::string_view(bytes.constData(), size_t(bytes.size())));
}

} // namespace num
