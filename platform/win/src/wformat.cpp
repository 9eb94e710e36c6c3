// The wide formatter: walks a Windows-style format, takes each argument with the width the
// Windows meaning of its conversion gives it, prints numbers through glibc's swprintf one
// conversion at a time and copies strings itself (narrow text decoded as UTF-8).
#include "win/wformat.h"

#include <stdint.h>
#include <string.h>
#include <sys/types.h>
#include <wchar.h>

#include <string>

#include "win/text_convert.h"

namespace {

enum class Size { Default, Char, Short, Long32, Int64, Ptr, LongDouble, Wide, Narrow };

struct Directive {
    std::wstring flags;
    int width = -1;
    int precision = -1;
    Size size = Size::Default;
    wchar_t conv = 0;
};

void Pad(std::wstring& out, const std::wstring& text, const Directive& dir)
{
    size_t width = dir.width > 0 ? static_cast<size_t>(dir.width) : 0;
    bool left = dir.flags.find(L'-') != std::wstring::npos;
    if (text.size() >= width) {
        out += text;
    } else if (left) {
        out += text;
        out.append(width - text.size(), L' ');
    } else {
        out.append(width - text.size(), L' ');
        out += text;
    }
}

// Prints one numeric conversion through glibc with width and precision already resolved.
template <typename T>
bool PrintNumber(std::wstring& out, const Directive& dir, const wchar_t* length, T value)
{
    std::wstring f = L"%" + dir.flags;
    if (dir.width >= 0)
        f += std::to_wstring(dir.width);
    if (dir.precision >= 0)
        f += L"." + std::to_wstring(dir.precision);
    f += length;
    f += dir.conv;
    size_t cap = 64 + (dir.width > 0 ? dir.width : 0) + (dir.precision > 0 ? dir.precision : 0);
    for (int tries = 0; tries < 8; ++tries, cap *= 4) {
        std::wstring buf(cap, L'\0');
        int n = swprintf(buf.data(), cap, f.c_str(), value);
        if (n >= 0) {
            out.append(buf.data(), static_cast<size_t>(n));
            return true;
        }
    }
    return false;
}

// Flags, width and precision of one directive, `p` just past the '%'; a '*' takes its int
// argument, a negative width meaning left-aligned. False beyond 100000 (refused as a whole).
bool ParseWidthAndPrecision(const wchar_t*& p, va_list* args, Directive* dir)
{
    while (*p && wcschr(L"-+ #0", *p))
        dir->flags += *p++;
    if (*p == L'*') {
        dir->width = va_arg(*args, int);
        if (dir->width < 0) {
            dir->flags += L'-';
            dir->width = -dir->width;
        }
        ++p;
    } else {
        while (*p >= L'0' && *p <= L'9')
            dir->width = (dir->width < 0 ? 0 : dir->width) * 10 + (*p++ - L'0');
    }
    if (*p == L'.') {
        ++p;
        dir->precision = 0;
        if (*p == L'*') {
            dir->precision = va_arg(*args, int);
            ++p;
        } else {
            while (*p >= L'0' && *p <= L'9')
                dir->precision = dir->precision * 10 + (*p++ - L'0');
        }
    }
    return dir->width <= 100000 && dir->precision <= 100000;
}

// The length prefix in Windows sizes (long is 32-bit there).
Size ParseLength(const wchar_t*& p)
{
    struct Prefix {
        const wchar_t* text;
        Size size;
    };
    // Longer prefixes first: "I64" before "I", "ll" before "l", "hh" before "h".
    static const Prefix prefixes[] = {
        {L"I64", Size::Int64}, {L"I32", Size::Long32}, {L"I", Size::Ptr},    {L"ll", Size::Int64},
        {L"hh", Size::Char},   {L"h", Size::Short},    {L"l", Size::Long32}, {L"w", Size::Long32},
        {L"z", Size::Ptr},     {L"t", Size::Ptr},      {L"j", Size::Int64},  {L"L", Size::LongDouble},
        {L"q", Size::Int64},
    };
    for (const Prefix& prefix : prefixes) {
        const size_t n = wcslen(prefix.text);
        if (wcsncmp(p, prefix.text, n) == 0) {
            p += n;
            return prefix.size;
        }
    }
    return Size::Default;
}

long long TakeSigned(Size size, va_list* args)
{
    switch (size) {
    case Size::Char:
        return static_cast<signed char>(va_arg(*args, int));
    case Size::Short:
        return static_cast<short>(va_arg(*args, int));
    case Size::Int64:
        return va_arg(*args, long long);
    case Size::Ptr:
        return va_arg(*args, ssize_t);
    default:
        return va_arg(*args, int);
    }
}

unsigned long long TakeUnsigned(Size size, va_list* args)
{
    switch (size) {
    case Size::Char:
        return static_cast<unsigned char>(va_arg(*args, unsigned));
    case Size::Short:
        return static_cast<unsigned short>(va_arg(*args, unsigned));
    case Size::Int64:
        return va_arg(*args, unsigned long long);
    case Size::Ptr:
        return va_arg(*args, size_t);
    default:
        return va_arg(*args, unsigned);
    }
}

// %c and %s are wide unless 'h' says narrow; %C and %S are narrow unless 'l' or 'w' says wide.
bool IsNarrowText(const Directive& dir)
{
    const bool upper = dir.conv == L'C' || dir.conv == L'S';
    return upper ? dir.size != Size::Long32 : dir.size == Size::Short;
}

void PutChar(std::wstring& out, const Directive& dir, va_list* args)
{
    int v = va_arg(*args, int);
    wchar_t c;
    if (IsNarrowText(dir)) {
        unsigned char b = static_cast<unsigned char>(v);
        c = b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(0xFFFD);
    } else {
        c = static_cast<wchar_t>(v);
    }
    Pad(out, std::wstring(1, c), dir);
}

void PutString(std::wstring& out, const Directive& dir, va_list* args)
{
    std::wstring text;
    if (IsNarrowText(dir)) {
        const char* s = va_arg(*args, const char*);
        text = s ? NrUtf8ToWide(s) : L"(null)";
    } else {
        const wchar_t* s = va_arg(*args, const wchar_t*);
        if (!s)
            text = L"(null)";
        else if (dir.precision >= 0)
            text.assign(s, wcsnlen(s, static_cast<size_t>(dir.precision)));
        else
            text = s;
    }
    if (dir.precision >= 0 && text.size() > static_cast<size_t>(dir.precision))
        text.resize(static_cast<size_t>(dir.precision));
    Pad(out, text, dir);
}

enum class Outcome { Printed, NotAConversion, Refused };

// Takes the directive's argument and prints it.
Outcome Convert(std::wstring& out, const Directive& dir, va_list* args)
{
    switch (dir.conv) {
    case L'd':
    case L'i':
        return PrintNumber(out, dir, L"ll", TakeSigned(dir.size, args)) ? Outcome::Printed : Outcome::Refused;
    case L'u':
    case L'o':
    case L'x':
    case L'X':
        return PrintNumber(out, dir, L"ll", TakeUnsigned(dir.size, args)) ? Outcome::Printed
                                                                          : Outcome::Refused;
    case L'f':
    case L'F':
    case L'e':
    case L'E':
    case L'g':
    case L'G':
    case L'a':
    case L'A':
        // long double is double on Windows: always a double argument.
        return PrintNumber(out, dir, L"", va_arg(*args, double)) ? Outcome::Printed : Outcome::Refused;
    case L'p':
        return PrintNumber(out, dir, L"", va_arg(*args, void*)) ? Outcome::Printed : Outcome::Refused;
    case L'c':
    case L'C':
        PutChar(out, dir, args);
        return Outcome::Printed;
    case L's':
    case L'S':
        PutString(out, dir, args);
        return Outcome::Printed;
    case L'n':
        // Writes through an argument: refused, as current Windows runtimes do by default.
        return Outcome::Refused;
    default:
        return Outcome::NotAConversion;
    }
}

// `args` points at a va_list of the caller's own (a va_copy), so that the helpers can take
// arguments from it in turn.
bool FormatInto(std::wstring& out, const wchar_t* fmt, va_list* args)
{
    const wchar_t* p = fmt;
    while (*p) {
        if (*p != L'%') {
            out += *p++;
            continue;
        }
        const wchar_t* start = p++;
        if (*p == L'%') {
            out += L'%';
            ++p;
            continue;
        }
        Directive dir;
        if (!ParseWidthAndPrecision(p, args, &dir))
            return false;
        dir.size = ParseLength(p);
        dir.conv = *p;
        if (!dir.conv) {
            out.append(start, p); // a '%' at the end is printed as written
            break;
        }
        ++p;
        const Outcome outcome = Convert(out, dir, args);
        if (outcome == Outcome::Refused)
            return false;
        if (outcome == Outcome::NotAConversion)
            out.append(start, p);
    }
    return true;
}

} // namespace

std::wstring NrVFormatW(const wchar_t* fmt, va_list args)
{
    std::wstring out;
    if (!fmt)
        return out;
    va_list copy;
    va_copy(copy, args);
    bool ok = FormatInto(out, fmt, &copy);
    va_end(copy);
    if (!ok)
        out.clear();
    return out;
}

std::wstring NrFormatW(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::wstring out = NrVFormatW(fmt, args);
    va_end(args);
    return out;
}

int _vsnwprintf(wchar_t* buf, size_t count, const wchar_t* fmt, va_list args)
{
    if (!fmt || (count > 0 && !buf))
        return -1;
    std::wstring out;
    va_list copy;
    va_copy(copy, args);
    bool ok = FormatInto(out, fmt, &copy);
    va_end(copy);
    if (!ok) {
        if (count > 0)
            buf[0] = L'\0';
        return -1;
    }
    if (out.size() < count) {
        wmemcpy(buf, out.data(), out.size());
        buf[out.size()] = L'\0';
        return static_cast<int>(out.size());
    }
    if (count > 0) {
        wmemcpy(buf, out.data(), count - 1);
        buf[count - 1] = L'\0';
    }
    return -1;
}

int _snwprintf(wchar_t* buf, size_t count, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = _vsnwprintf(buf, count, fmt, args);
    va_end(args);
    return n;
}
