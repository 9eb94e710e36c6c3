// MultiByteToWideChar / WideCharToMultiByte and the whole-string conversions, all over the
// decoders of utf.cpp.
#include "win/text_convert.h"

#include <string.h>

#include <climits>

#include "utf.h"
#include "win/error.h"

namespace {

// The ANSI, OEM, Mac and thread code pages are all treated as UTF-8. Another number, such as 1252,
// makes both conversions fail.
bool IsUtf8CodePage(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_MACCP || codePage == CP_THREAD_ACP ||
           codePage == CP_UTF8;
}

// Lets a conversion set the error and return in one statement. 0 is unambiguous as a failure,
// because empty input is rejected and other input yields at least one unit.
int Fail(DWORD error)
{
    SetLastError(error);
    return 0;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int cbSrc, wchar_t* dst, int cchDst)
{
    if (!IsUtf8CodePage(codePage) || !src || cbSrc == 0 || cbSrc < -1 || cchDst < 0 || (cchDst > 0 && !dst))
        return Fail(ERROR_INVALID_PARAMETER);
    // With -1 the terminator is converted and counted: "é" is two bytes plus the zero, so n is 3
    // and the result is 2. An explicit length adds no terminator to the output.
    size_t n = cbSrc == -1 ? strlen(src) + 1 : static_cast<size_t>(cbSrc);
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    size_t written = 0;
    for (size_t i = 0; i < n;) {
        nrutf::Decoded d = nrutf::DecodeUtf8(s + i, n - i);
        if (!d.valid && (flags & MB_ERR_INVALID_CHARS))
            return Fail(ERROR_NO_UNICODE_TRANSLATION);
        // A cchDst of 0 only counts, so a caller can measure first and allocate afterwards. When a
        // real buffer runs out, the characters already stored stay in dst although the call
        // returns 0.
        if (cchDst > 0) {
            if (written >= static_cast<size_t>(cchDst))
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            dst[written] = static_cast<wchar_t>(d.cp);
        }
        ++written;
        if (written > INT_MAX)
            return Fail(ERROR_INVALID_PARAMETER);
        i += d.used;
    }
    return static_cast<int>(written);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* src, int cchSrc, char* dst, int cbDst,
                        const char* defChar, BOOL* usedDef)
{
    (void)defChar;
    if (!IsUtf8CodePage(codePage) || !src || cchSrc == 0 || cchSrc < -1 || cbDst < 0 || (cbDst > 0 && !dst))
        return Fail(ERROR_INVALID_PARAMETER);
    size_t n = cchSrc == -1 ? wcslen(src) + 1 : static_cast<size_t>(cchSrc);
    bool replaced = false;
    size_t written = 0;
    std::string unit;
    for (size_t i = 0; i < n;) {
        nrutf::Decoded d = nrutf::DecodeWide(src + i, n - i);
        if (!d.valid) {
            if (flags & WC_ERR_INVALID_CHARS)
                return Fail(ERROR_NO_UNICODE_TRANSLATION);
            replaced = true;
        }
        unit.clear();
        nrutf::AppendUtf8(unit, d.cp);
        // The whole encoded character must fit before it is copied, so dst does not end in a
        // partial sequence. U+20AC needs three bytes, and with two left the call fails.
        if (cbDst > 0) {
            if (written + unit.size() > static_cast<size_t>(cbDst))
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            memcpy(dst + written, unit.data(), unit.size());
        }
        written += unit.size();
        if (written > INT_MAX)
            return Fail(ERROR_INVALID_PARAMETER);
        i += d.used;
    }
    // Reached on success only, so a failed call leaves *usedDef as it was. The replacement is the
    // decoder's U+FFFD; defChar plays no part.
    if (usedDef)
        *usedDef = replaced ? TRUE : FALSE;
    return static_cast<int>(written);
}

namespace {

// Decodes every code point of `text` and appends it in the output's encoding.
template <typename Out, typename In, typename Decode, typename Append>
Out Convert(In text, Decode decode, Append append)
{
    // The input's unit count is just a starting capacity; the output grows when its encoding needs
    // more units. The loop ends because the decoders use at least one unit per call, even on
    // invalid input.
    Out out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        nrutf::Decoded d = decode(text.data() + i, text.size() - i);
        append(out, d.cp);
        i += d.used;
    }
    return out;
}

nrutf::Decoded DecodeBytes(const char* s, size_t n)
{
    return nrutf::DecodeUtf8(reinterpret_cast<const unsigned char*>(s), n);
}

void AppendWide(std::wstring& out, char32_t cp)
{
    out += static_cast<wchar_t>(cp);
}

// An escape is this base plus the byte, so 0xFF becomes 0xDCFF. The values are low surrogates,
// which valid UTF-8 never decodes to, so an escape cannot collide with a real character of the
// name.
constexpr char32_t kByteEscape = 0xDC00;
// A '\\' inside a listed name: every path helper reads '\\' as a separator, so the name
// carries it escaped and only the conversion back to bytes makes it '\\' again.
constexpr char32_t kBackslashEscape = kByteEscape + '\\';

// Accepts 0xDC80 to 0xDCFF and 0xDC5C. Other lone low surrogates, such as 0xDC41, are not escapes
// and are still replaced by U+FFFD.
bool IsByteEscape(char32_t c)
{
    return (c >= kByteEscape + 0x80 && c <= kByteEscape + 0xFF) || c == kBackslashEscape;
}

// A file name's byte escapes pass between wide text and UTF-16 as the same lone unit, so a
// name keeps them through SQLite and the command-line mapping.
template <typename Unit> nrutf::Decoded KeepEscape(nrutf::Decoded d, const Unit* s)
{
    // Only a unit the decoder rejected is considered. In the pair 0xD83D 0xDC80 the second unit
    // looks like an escape, but the decoder has already joined both into one character.
    if (!d.valid && IsByteEscape(static_cast<char32_t>(s[0])))
        return {static_cast<char32_t>(s[0]), 1, true};
    return d;
}

} // namespace

std::u16string NrWideToUtf16(std::wstring_view text, NrLoneSurrogates mode)
{
    // Replace turns lone surrogates into U+FFFD, escapes included; the other path keeps the
    // escapes and replaces the remaining lone surrogates.
    if (mode == NrLoneSurrogates::Replace)
        return Convert<std::u16string>(text, nrutf::DecodeWide, nrutf::AppendUtf16);
    return Convert<std::u16string>(
        text, [](const wchar_t* s, size_t n) { return KeepEscape(nrutf::DecodeWide(s, n), s); },
        nrutf::AppendUtf16);
}

std::wstring NrUtf16ToWide(std::u16string_view text, NrLoneSurrogates mode)
{
    if (mode == NrLoneSurrogates::Replace)
        return Convert<std::wstring>(text, nrutf::DecodeUtf16, AppendWide);
    return Convert<std::wstring>(
        text, [](const char16_t* s, size_t n) { return KeepEscape(nrutf::DecodeUtf16(s, n), s); },
        AppendWide);
}

std::string NrWideToUtf8(std::wstring_view text)
{
    return Convert<std::string>(text, nrutf::DecodeWide, nrutf::AppendUtf8);
}

std::wstring NrUtf8ToWide(std::string_view text)
{
    return Convert<std::wstring>(text, DecodeBytes, AppendWide);
}

std::string NrUtf16ToUtf8(std::u16string_view text)
{
    return Convert<std::string>(text, nrutf::DecodeUtf16, nrutf::AppendUtf8);
}

std::u16string NrUtf8ToUtf16(std::string_view text)
{
    return Convert<std::u16string>(text, DecodeBytes, nrutf::AppendUtf16);
}

std::wstring NrFileNameToWide(std::string_view name)
{
    std::wstring out;
    out.reserve(name.size());
    const auto* s = reinterpret_cast<const unsigned char*>(name.data());
    for (size_t i = 0; i < name.size();) {
        nrutf::Decoded d = nrutf::DecodeUtf8(s + i, name.size() - i);
        if (d.valid) {
            // The name bytes 'a', 0xFF, '\\' become 'a', 0xDCFF, 0xDC5C, and NrWideToFileName
            // turns them back into the same three bytes. Valid characters other than the backslash
            // are stored unescaped.
            out += static_cast<wchar_t>(d.cp == '\\' ? kBackslashEscape : d.cp);
        } else {
            // An invalid sequence is bytes from 0x80 up: each is kept as its own escape.
            for (size_t k = 0; k < d.used; ++k)
                out += static_cast<wchar_t>(kByteEscape + s[i + k]);
        }
        i += d.used;
    }
    return out;
}

std::string NrWideToFileName(std::wstring_view name)
{
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        nrutf::Decoded d = nrutf::DecodeWide(name.data() + i, name.size() - i);
        const char32_t c = static_cast<char32_t>(name[i]);
        // Subtracting the base restores the single original byte, 0xDCFF giving 0xFF. Running it
        // through AppendUtf8 instead would produce several bytes and name a different file.
        // Invalid units that are no escape become U+FFFD.
        if (!d.valid && IsByteEscape(c))
            out += static_cast<char>(c - kByteEscape);
        else
            nrutf::AppendUtf8(out, d.cp);
        i += d.used;
    }
    return out;
}

std::string NrWideToDisplayUtf8(std::wstring_view text)
{
    return Convert<std::string>(
        text,
        [](const wchar_t* s, size_t n) {
            nrutf::Decoded d = nrutf::DecodeWide(s, n);
            // Only the backslash is restored for display. Escapes of raw bytes stay invalid and
            // appear as U+FFFD, because writing the bytes themselves would make the result invalid
            // UTF-8.
            if (!d.valid && static_cast<char32_t>(s[0]) == kBackslashEscape)
                return nrutf::Decoded{U'\\', 1, true};
            return d;
        },
        nrutf::AppendUtf8);
}
