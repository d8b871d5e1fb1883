#pragma once
// Number conventions shared by every read-out, file and the report: 32-bit floats, rounding ties to even,
// the shortest text of a float and the report's print form.
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace num {

// Rounds v to n decimals: v * 10^n to the nearest integer (ties to even), divided by 10^n, as a float.
float roundTo(float v, int decimals);

// Nearest whole number, ties to even, saturated to the type's range.
int16_t toInt16(double v);
int32_t toInt32(double v);

// Shortest decimal text of a float with at most 7 significant digits ("60.2", "0.5", "-2", "331.579").
QString text(float v);

// The bytes of text(v) written at out, which has room for kMaxTextBytes; returns the end. For file writers:
// no QString per number.
constexpr int kMaxTextBytes = 16;
char *writeText(float v, char *out);

// The printed report's number form: " 60 ", " .8 ", "-1.25 " (sign or blank, no leading zero below 1, blank after).
QString printForm(float v);

// Parses a decimal number with optional blanks around it; nullopt for anything that is not a number.
// A number too large for the result type is refused like a non-number; one too small for it reads as 0,
// as any value rounds to the nearest the type holds. Every reader of numbers goes through these.
std::optional<double> parse(const QString &text);
std::optional<float> parseFloat(const QString &text);
// The same for bytes (file readers): no conversion to text on the way.
std::optional<double> parse(std::string_view text);
std::optional<float> parseFloat(std::string_view text);

// 10^0 … 10^15: exact doubles, so a decimal of at most 15 digits divided by one of them rounds correctly.
inline constexpr double kExactPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// A plain decimal ([sign] digits [. digits]) read from p on: where it stops, and its value when it has 1 to
// 15 digits (those are exact, and one division by an exact power of ten rounds as from_chars would).
struct PlainDecimal {
    const char *end;
    std::optional<float> value;
};
inline PlainDecimal scanPlainDecimal(const char *p, const char *const e)
{
    bool negative = false;
    if (p < e && (*p == '-' || *p == '+'))
        negative = *p++ == '-';
    uint64_t mantissa = 0;
    int digits = 0, fractionDigits = 0;
    while (p < e && unsigned(*p - '0') < 10u)
        mantissa = mantissa * 10 + uint64_t(*p++ - '0'), ++digits;
    if (p < e && *p == '.') {
        ++p;
        while (p < e && unsigned(*p - '0') < 10u)
            mantissa = mantissa * 10 + uint64_t(*p++ - '0'), ++digits, ++fractionDigits;
    }
    if (digits == 0 || digits > 15)
        return {p, std::nullopt};
    const double v = double(mantissa) / kExactPowersOfTen[fractionDigits];
    return {p, float(negative ? -v : v)};
}

// parseFloat for a token without blanks, with the usual case of a file's sample rows (a plain decimal of
// at most 15 digits, e.g. -12.345) worked out inline; anything else goes to parseFloat. The same result as
// parseFloat for every token: the file reader's loop calls this 120 000 times per file.
inline std::optional<float> parseFloatToken(std::string_view t)
{
    const char *const e = t.data() + t.size();
    const PlainDecimal plain = scanPlainDecimal(t.data(), e);
    return plain.end == e && plain.value ? plain.value : parseFloat(t);
}

} // namespace num
