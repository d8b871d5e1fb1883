#pragma once
// Code page 936 through Windows' own conversion, for a Qt without ICU (which has no code page 936 codec).
// Free of Qt, so that it builds and is tested on its own with MinGW under Wine.
#include <string>

namespace gbk::win32 {

// True when the system has code page 936 installed.
bool available();

// Bytes to text, read as ICU's code page 936 converter reads them, so that both builds see the same text: a
// byte that starts no character, or a lead byte whose next byte is no trail byte, becomes U+FFFD (the next
// byte is then read on its own); a lead byte cut off at the very end is dropped. *valid is false after any
// of these.
std::u16string decode(const std::string &bytes, bool *valid = nullptr);

// Text to bytes: a character without a code of its own becomes one '?' and *valid is false; a best-fit
// stand-in (such as 'a' for 'ä') is never written, so what is written reads back as itself.
std::string encode(const std::u16string &text, bool *valid = nullptr);

} // namespace gbk::win32
