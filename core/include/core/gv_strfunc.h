// Free text functions of the framework: formatting into a caller's buffer and searching.
#pragma once

#include <stddef.h>

#include <type_traits>

#include "core/zel_string.h"
#include "win/types.h"
#include "win/wformat.h"

// The first occurrence of `pattern` in `text`, stepping by characters (CharNextW);
// case-sensitive. Null when absent or for a null argument; an empty pattern is found at once.
const wchar_t* GVStrFindString(const wchar_t* text, const wchar_t* pattern);
inline wchar_t* GVStrFindString(wchar_t* text, const wchar_t* pattern)
{
    return const_cast<wchar_t*>(GVStrFindString(static_cast<const wchar_t*>(text), pattern));
}

// Strings are passed to the formatter as their text pointers, the way they were always
// printed with `%s`; every other argument goes through unchanged.
template <class T> inline T GVFormatArg(T value)
{
    static_assert(std::is_trivially_copyable_v<T>, "only plain values can be formatted");
    return value;
}
inline const wchar_t* GVFormatArg(const CZelStringW& s)
{
    return s.GetString();
}
inline const char* GVFormatArg(const CZelStringA& s)
{
    return s.GetString();
}

// swprintf into a caller's buffer, with the Windows meaning of the format (`%s` is a wide
// string, see win/wformat.h). The buffer's size always bounds the output: with an array it is
// taken from the array, otherwise the caller names it. Answers the characters written, or -1
// when the text was cut (the buffer then holds its first count-1 characters, terminated) or
// the format was refused.
template <class... Args>
int FormatStringW(wchar_t* buffer, size_t count, const wchar_t* format, const Args&... args)
{
    return _snwprintf(buffer, count, format, GVFormatArg(args)...);
}
template <size_t N, class... Args>
int FormatStringW(wchar_t (&buffer)[N], const wchar_t* format, const Args&... args)
{
    return _snwprintf(buffer, N, format, GVFormatArg(args)...);
}
