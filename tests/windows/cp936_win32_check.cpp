// Windows' own code page 936 conversion (core/gbk_win32) against the table the Qt suite runs on Linux with
// ICU: the same bytes must mean the same text on both. Built with MinGW and run under Wine or on Windows;
// no Qt. Exits with the number of failed cases.
#include "core/gbk_cases.h"
#include "core/gbk_win32.h"

#include <cstdio>
#include <string>

namespace {

std::string hex(const std::string &bytes)
{
    std::string s;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    return s.empty() ? "(none)" : s;
}

std::string hex(const std::u16string &text)
{
    std::string s;
    char b[8];
    for (char16_t c : text) {
        std::snprintf(b, sizeof b, "%04X ", unsigned(c));
        s += b;
    }
    return s.empty() ? "(none)" : s;
}

} // namespace

int main()
{
    if (!gbk::win32::available()) {
        std::printf("FAIL: code page 936 is not installed\n");
        return 1;
    }
    int failed = 0;
    int run = 0;
    for (const gbk_cases::Case &c : gbk_cases::all()) {
        ++run;
        bool ok = true;
        if (c.way != gbk_cases::Way::Encode) {
            bool valid = true;
            const std::u16string text = gbk::win32::decode(c.bytes, &valid);
            if (text != c.text || valid != c.valid) {
                std::printf("FAIL decode %s: got %s(valid %d), want %s(valid %d)\n", c.name, hex(text).c_str(), valid,
                            hex(c.text).c_str(), c.valid);
                ok = false;
            }
        }
        if (c.way != gbk_cases::Way::Decode) {
            bool valid = true;
            const std::string bytes = gbk::win32::encode(c.text, &valid);
            if (bytes != c.bytes || valid != c.valid) {
                std::printf("FAIL encode %s: got %s(valid %d), want %s(valid %d)\n", c.name, hex(bytes).c_str(), valid,
                            hex(c.bytes).c_str(), c.valid);
                ok = false;
            }
        }
        if (!ok)
            ++failed;
    }
    std::printf("cp936 (Windows conversion): %d cases, %d passed, %d failed\n", run, run - failed, failed);
    return failed;
}
