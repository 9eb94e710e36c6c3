// The one conversion module between the process's wide text (UTF-32 wchar_t), UTF-16 (where
// bytes leave the process: SQLite, the command-line mapping, ciphers, .reg and INI files) and
// UTF-8 (narrow text, file names). Surrogate pairs are joined or split; invalid input becomes
// U+FFFD; nothing here throws or reads past its input.
#pragma once

#include <string>
#include <string_view>

#include "win/types.h"

// The ANSI and OEM code pages are UTF-8 on this platform.
#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

// Windows semantics: a source length of -1 means null-terminated, and the terminator is then
// converted and counted too; a destination size of 0 answers the size needed; a destination
// too small answers 0 with ERROR_INSUFFICIENT_BUFFER. With MB_ERR_INVALID_CHARS /
// WC_ERR_INVALID_CHARS invalid input answers 0 with ERROR_NO_UNICODE_TRANSLATION, otherwise it
// is replaced with U+FFFD. Code pages other than the ANSI/OEM/UTF-8 ones answer 0 with
// ERROR_INVALID_PARAMETER rather than a silently wrong text.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int cbSrc, wchar_t* dst, int cchDst);
// `usedDef` (when given) is set when a replacement character had to be used; `defChar` is
// ignored because every valid code point has a UTF-8 form.
int WideCharToMultiByte(UINT codePage, DWORD flags, const wchar_t* src, int cchSrc, char* dst, int cbDst,
                        const char* defChar, BOOL* usedDef);

// Whole-string helpers. Wide input may itself carry UTF-16 surrogate pairs (text that came
// from UTF-16 code units one by one): a well-formed pair is joined, a lone surrogate replaced;
// but between wide text and UTF-16 a file name's byte escape (U+DC80..U+DCFF, below) passes
// as it is, unless the caller asks for every lone surrogate replaced: text that is never a
// file name (a deciphered credential) must not carry escapes out of damaged input.
enum class NrLoneSurrogates { KeepNameEscapes, Replace };
std::u16string NrWideToUtf16(std::wstring_view text,
                             NrLoneSurrogates mode = NrLoneSurrogates::KeepNameEscapes);
std::wstring NrUtf16ToWide(std::u16string_view text,
                           NrLoneSurrogates mode = NrLoneSurrogates::KeepNameEscapes);
std::string NrWideToUtf8(std::wstring_view text);
std::wstring NrUtf8ToWide(std::string_view text);
std::string NrUtf16ToUtf8(std::u16string_view text);
std::u16string NrUtf8ToUtf16(std::string_view text);

// File names: Linux names are bytes, not necessarily UTF-8. A name is converted without loss:
// each byte that is not part of valid UTF-8 becomes the lone surrogate U+DC00 + byte (U+DC80
// to U+DCFF), which converts back to that byte, so a listed name opens and two names that
// differ stay apart. Valid UTF-8 never holds surrogates, so nothing else maps to them. A '\\'
// (0x5C) in a name becomes U+DC5C the same way: path helpers read '\\' as a separator, and an
// escaped one is an ordinary character of the name to them.
std::wstring NrFileNameToWide(std::string_view name);
std::string NrWideToFileName(std::wstring_view name);
// Text as it is shown to the user: as NrWideToUtf8, but a name's escaped '\\' (U+DC5C) shows
// as '\\'.
std::string NrWideToDisplayUtf8(std::wstring_view text);
