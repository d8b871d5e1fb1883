#pragma once
// Code page 936 cases shared by the Qt suite (gbk::decode/encode, ICU on Linux) and the Windows check of
// Windows' own conversion (tests/windows): the same bytes must mean the same text on both. Free of Qt.
#include <string>
#include <vector>

namespace gbk_cases {

enum class Way { Both, Decode, Encode };

struct Case {
    const char *name;
    std::string bytes;
    std::u16string text;
    Way way;    // Both: bytes decode to text and text encodes to bytes
    bool valid; // false: refused (U+FFFD in the text, '?' in the bytes), so it does not read back as itself
};

inline const std::vector<Case> &all()
{
    using namespace std::string_literals;
    static const std::vector<Case> cases = {
        {"ASCII with CR LF", "rutlab 1.0\r\n", u"rutlab 1.0\r\n", Way::Both, true},
        {"header text", "\xCA\xD4\xD1\xE9\xB5\xA5\xCE\xBB", u"试验单位", Way::Both, true},
        {"euro sign is the one byte 0x80", "\x80" "5", u"€5", Way::Both, true},
        {"ideographic space", "\xA1\xA1", u"\u3000", Way::Both, true},
        {"middle dot", "\xA1\xA4", u"\u00B7", Way::Both, true},
        {"e acute", "\xA8\xA6", u"é", Way::Both, true},
        {"fullwidth tilde", "\xA1\xAB", u"\uFF5E", Way::Both, true},
        {"user-defined area", "\xAA\xA1", u"\uE000", Way::Both, true},
        {"0xFF alone", "a\xFF" "b", u"a\uF8F5b", Way::Both, true},
        {"empty", "", u"", Way::Both, true},
        // Bytes that are no character: the lead byte becomes U+FFFD and the byte after it is read again.
        {"lead byte before a quote", "\xB0\"", u"\uFFFD\"", Way::Decode, false},
        {"lead byte before 0x7F", "\xB0\x7F", u"\uFFFD\x7F", Way::Decode, false},
        {"lead byte before 0xFF", "\xB0\xFF", u"\uFFFD\uF8F5", Way::Decode, false},
        {"four-byte GB18030 code", "\x81\x30\x81\x30", u"\uFFFD0\uFFFD0", Way::Decode, false},
        {"lead byte cut off at the end", "a\xB0", u"a", Way::Decode, false},
        {"UTF-8 text read as GBK", "\xE8\xAF\x95", u"\u7487", Way::Decode, false},
        // Characters without a code: one '?' each, never a best-fit look-alike.
        {"a umlaut (best fit: a)", "?", u"ä", Way::Encode, false},
        {"yen sign", "?", u"¥", Way::Encode, false},
        {"no-break space (best fit: space)", "?", u"\u00A0", Way::Encode, false},
        {"katakana middle dot (best fit: middle dot)", "?", u"\u30FB", Way::Encode, false},
        {"wave dash (best fit: fullwidth tilde)", "?", u"\u301C", Way::Encode, false},
        {"C1 control U+0080", "?", u"\u0080", Way::Encode, false},
        {"character outside the BMP", "a?b", u"a\U0001F600b", Way::Encode, false},
        {"lone surrogate", "?x", u"\xD83Dx"s, Way::Encode, false},
        // Default-ignorable characters are left out, not written as '?'.
        {"soft hyphen", "ab", u"a\u00ADb", Way::Encode, false},
        {"zero width space and byte order mark", "ab", u"\uFEFFa\u200Bb", Way::Encode, false},
    };
    return cases;
}

} // namespace gbk_cases
