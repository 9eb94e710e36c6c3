// UTF-8 <-> UTF-32 conversion for metadata texts and paths.
#include "text_convert.h"

namespace zel {

// Converts text between UTF-8 bytes and wide strings that hold one code point per element, with no
// shared state. The decoder steps through the bytes by sequence length and, on bad input, moves on
// by one byte, so the text after the damage still decodes. The encoder picks one to four bytes by
// the size of the code point.
std::wstring Utf8ToWide(const std::string& s)
{
    std::wstring out;
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > n) {
            out.push_back(len == 0 && c >= 0x80 ? wchar_t(c) : wchar_t(0xFFFD)); // Latin-1 bytes pass
            ++i;
            continue;
        }
        // Strips the length marker from the lead byte. For C3 A9 the mask is 0x7F >> 2 = 0x1F,
        // which leaves 3, and the loop then gives (3 << 6) | 0x29 = 0xE9.
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(wchar_t(0xFFFD));
            ++i;
            continue;
        }
        out.push_back(wchar_t(cp));
        i += len;
    }
    return out;
}

std::string WideToUtf8(const std::wstring& w)
{
    std::string out;
    for (wchar_t wc : w) {
        char32_t c = char32_t(wc);
        // Surrogates and values above 0x10FFFF have no UTF-8 form, so they are written as EF BF
        // BD.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace zel
