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

} // namespace num
