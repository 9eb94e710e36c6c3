// Code-point decoders and encoders for UTF-8, UTF-16 and the 32-bit wide text.
#include "utf.h"

namespace nrutf {

// Needs n of at least 1, as the first byte is read unchecked. That byte fixes the length and the
// range of the second byte. E2 82 AC starts with cp 2, then becomes 0x82 and finally 0x20AC.
Decoded DecodeUtf8(const unsigned char* s, size_t n)
{
    unsigned char b = s[0];
    if (b < 0x80)
        return {b, 1, true};
    size_t len;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0; // overlong
        else if (b == 0xED)
            hi = 0x9F; // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        if (b == 0xF0)
            lo = 0x90; // overlong
        else if (b == 0xF4)
            hi = 0x8F; // above U+10FFFF
    } else {
        // Stray continuation bytes, 0xC0, 0xC1 and bytes from 0xF5 up cannot start a character, so
        // one byte is consumed.
        return {kReplacement, 1, false};
    }
    for (size_t i = 1; i < len; ++i) {
        if (i >= n)
            return {kReplacement, i, false};
        unsigned char c = s[i];
        unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        // The offending byte is not consumed, since it may start the next character: E2 82 41
        // yields one U+FFFD with 2 used, then 'A'.
        if (c < l || c > h)
            return {kReplacement, i, false};
        cp = (cp << 6) | (c & 0x3F);
    }
    return {cp, len, true};
}

Decoded DecodeUtf16(const char16_t* s, size_t n)
{
    char32_t c = s[0];
    if (!IsSurrogate(c))
        return {c, 1, true};
    // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200, which is 0x1F600.
    if (IsHigh(c) && n > 1 && IsLow(s[1]))
        return {0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(s[1]) - 0xDC00), 2, true};
    return {kReplacement, 1, false};
}

Decoded DecodeWide(const wchar_t* s, size_t n)
{
    char32_t c = static_cast<char32_t>(s[0]);
    // A negative wchar_t becomes a huge value in the unsigned cast, so this test rejects it too.
    if (c > 0x10FFFF)
        return {kReplacement, 1, false};
    if (!IsSurrogate(c))
        return {c, 1, true};
    // At the end of the input, 0 stands in for the next unit. It is no low surrogate, so a
    // trailing high surrogate falls through to the replacement.
    char32_t next = n > 1 ? static_cast<char32_t>(s[1]) : 0;
    if (IsHigh(c) && IsLow(next))
        return {0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00), 2, true};
    return {kReplacement, 1, false};
}

size_t Utf8Length(char32_t cp)
{
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Expects a value up to 0x10FFFF and does not check for surrogates, which the decoders have
// already replaced. U+00E9 takes the two-byte form: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    // A lone surrogate also passes here as one unit, which lets kept file-name escapes survive.
    // Above that, 0x1F600 less 0x10000 is 0xF600, split into 0xD83D and 0xDE00.
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

} // namespace nrutf
