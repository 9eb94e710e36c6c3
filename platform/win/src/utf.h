// Private code-point decoders and encoders shared by the conversion functions. Each decoder
// reads one code point from its input, answers how many units it used, and reports whether
// the input was valid there (an invalid sequence yields U+FFFD and consumes at least one unit).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace nrutf {

constexpr char32_t kReplacement = 0xFFFD;

inline bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}
inline bool IsHigh(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool IsLow(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

struct Decoded {
    char32_t cp;
    size_t used;
    bool valid;
};

// UTF-8 with the maximal-subpart rule: overlong forms, surrogates and values above
// U+10FFFF are invalid.
Decoded DecodeUtf8(const unsigned char* s, size_t n);
// UTF-16 code units (a well-formed pair joined).
Decoded DecodeUtf16(const char16_t* s, size_t n);
// UTF-32 wide units; a UTF-16 pair carried in two wide units is joined as well.
Decoded DecodeWide(const wchar_t* s, size_t n);

void AppendUtf8(std::string& out, char32_t cp);
void AppendUtf16(std::u16string& out, char32_t cp);
size_t Utf8Length(char32_t cp);

} // namespace nrutf
