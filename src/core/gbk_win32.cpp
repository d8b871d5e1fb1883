#include "core/gbk_win32.h"

#include <windows.h>

#include <climits>

namespace gbk::win32 {

namespace {

constexpr UINT kCodePage = 936;
constexpr char16_t kReplacement = 0xFFFD;

// Strict: fails on any byte sequence that is no character of the code page.
bool decodeStrict(const char *bytes, int size, std::u16string &out)
{
    if (size == 0)
        return true;
    const int n = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, size, nullptr, 0);
    if (n <= 0)
        return false;
    const size_t start = out.size();
    out.resize(start + size_t(n));
    if (MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, size, reinterpret_cast<wchar_t *>(&out[start]), n) != n) {
        out.resize(start);
        return false;
    }
    return true;
}

// Strict: fails when a character has no code of its own (best fit and the default character are refused).
bool encodeStrict(const char16_t *text, int size, std::string &out)
{
    if (size == 0)
        return true;
    const auto *wide = reinterpret_cast<const wchar_t *>(text);
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, size, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0 || usedDefault)
        return false;
    const size_t start = out.size();
    out.resize(start + size_t(n));
    if (WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, wide, size, &out[start], n, nullptr, &usedDefault) != n || usedDefault) {
        out.resize(start);
        return false;
    }
    return true;
}

bool isLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Unicode's default-ignorable code points (soft hyphen, zero-width and direction marks, variation selectors,
// byte order mark, ...): ICU leaves them out rather than write '?' for them.
bool isDefaultIgnorable(char32_t c)
{
    return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5)
           || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF
           || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3)
           || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

} // namespace

bool available() { return IsValidCodePage(kCodePage) != 0; }

std::u16string decode(const std::string &bytes, bool *valid)
{
    std::u16string out;
    bool ok = true;
    // Almost every file is valid as a whole; only a faulty one is read character by character.
    if (bytes.size() > size_t(INT_MAX) || !decodeStrict(bytes.data(), int(bytes.size()), out)) {
        out.clear();
        const size_t n = bytes.size();
        for (size_t i = 0; i < n;) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if (b < 0x80) {
                out += char16_t(b);
                ++i;
                continue;
            }
            if (isLeadByte(b)) {
                if (i + 1 == n) { // cut off at the end: dropped
                    ok = false;
                    break;
                }
                if (decodeStrict(&bytes[i], 2, out)) {
                    i += 2;
                    continue;
                }
            } else if (b == 0xFF) {
                // Windows and ICU read it as U+F8F5 (and write that back as 0xFF); Wine's table lacks it.
                out += char16_t(0xF8F5);
                ++i;
                continue;
            } else if (decodeStrict(&bytes[i], 1, out)) { // the euro sign 0x80
                ++i;
                continue;
            }
            out += kReplacement;
            ok = false;
            ++i;
        }
    }
    if (valid)
        *valid = ok;
    return out;
}

std::string encode(const std::u16string &text, bool *valid)
{
    std::string out;
    bool ok = true;
    if (text.size() > size_t(INT_MAX) || !encodeStrict(text.data(), int(text.size()), out)) {
        // One character (a surrogate pair counts as one) at a time, each without a code becoming one '?'
        // unless it is default-ignorable.
        out.clear();
        const size_t n = text.size();
        for (size_t i = 0; i < n;) {
            const char16_t c = text[i];
            const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
            const size_t length = pair ? 2 : 1;
            const char32_t codePoint = pair ? 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00) : c;
            if (c < 0x80) {
                out += char(c);
            } else if (!encodeStrict(&text[i], int(length), out)) {
                if (!isDefaultIgnorable(codePoint))
                    out += '?';
                ok = false;
            }
            i += length;
        }
    }
    if (valid)
        *valid = ok;
    return out;
}

} // namespace gbk::win32
