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

struct Spec {
    std::wstring flags;
    int width = -1;
    int precision = -1;
    Size size = Size::Default;
    wchar_t conv = 0;
};

void Pad(std::wstring& out, const std::wstring& text, const Spec& spec)
{
    size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    bool left = spec.flags.find(L'-') != std::wstring::npos;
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
template <typename T> bool PrintNumber(std::wstring& out, const Spec& spec, const wchar_t* length, T value)
{
    std::wstring f = L"%" + spec.flags;
    if (spec.width >= 0)
        f += std::to_wstring(spec.width);
    if (spec.precision >= 0)
        f += L"." + std::to_wstring(spec.precision);
    f += length;
    f += spec.conv;
    size_t cap = 64 + (spec.width > 0 ? spec.width : 0) + (spec.precision > 0 ? spec.precision : 0);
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

bool FormatInto(std::wstring& out, const wchar_t* fmt, va_list args)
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
        Spec spec;
        while (*p && wcschr(L"-+ #0", *p))
            spec.flags += *p++;
        if (*p == L'*') {
            spec.width = va_arg(args, int);
            if (spec.width < 0) {
                spec.flags += L'-';
                spec.width = -spec.width;
            }
            ++p;
        } else {
            while (*p >= L'0' && *p <= L'9')
                spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (*p++ - L'0');
        }
        if (*p == L'.') {
            ++p;
            spec.precision = 0;
            if (*p == L'*') {
                spec.precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9')
                    spec.precision = spec.precision * 10 + (*p++ - L'0');
            }
        }
        if (spec.width > 100000 || spec.precision > 100000)
            return false;
        // Length: Windows sizes (long is 32-bit there).
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            spec.size = Size::Int64;
            p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            spec.size = Size::Long32;
            p += 3;
        } else if (p[0] == L'I') {
            spec.size = Size::Ptr;
            p += 1;
        } else if (p[0] == L'l' && p[1] == L'l') {
            spec.size = Size::Int64;
            p += 2;
        } else if (p[0] == L'h' && p[1] == L'h') {
            spec.size = Size::Char;
            p += 2;
        } else if (*p == L'h') {
            spec.size = Size::Short;
            ++p;
        } else if (*p == L'l' || *p == L'w') {
            spec.size = Size::Long32;
            ++p;
        } else if (*p == L'z' || *p == L't' || *p == L'j') {
            spec.size = *p == L'j' ? Size::Int64 : Size::Ptr;
            ++p;
        } else if (*p == L'L' || *p == L'q') {
            spec.size = *p == L'L' ? Size::LongDouble : Size::Int64;
            ++p;
        }
        spec.conv = *p;
        if (!spec.conv) {
            out.append(start, p); // a '%' at the end is printed as written
            break;
        }
        ++p;
        switch (spec.conv) {
        case L'd':
        case L'i': {
            long long v;
            switch (spec.size) {
            case Size::Char:
                v = static_cast<signed char>(va_arg(args, int));
                break;
            case Size::Short:
                v = static_cast<short>(va_arg(args, int));
                break;
            case Size::Int64:
                v = va_arg(args, long long);
                break;
            case Size::Ptr:
                v = va_arg(args, ssize_t);
                break;
            default:
                v = va_arg(args, int);
                break;
            }
            if (!PrintNumber(out, spec, L"ll", v))
                return false;
            break;
        }
        case L'u':
        case L'o':
        case L'x':
        case L'X': {
            unsigned long long v;
            switch (spec.size) {
            case Size::Char:
                v = static_cast<unsigned char>(va_arg(args, unsigned));
                break;
            case Size::Short:
                v = static_cast<unsigned short>(va_arg(args, unsigned));
                break;
            case Size::Int64:
                v = va_arg(args, unsigned long long);
                break;
            case Size::Ptr:
                v = va_arg(args, size_t);
                break;
            default:
                v = va_arg(args, unsigned);
                break;
            }
            if (!PrintNumber(out, spec, L"ll", v))
                return false;
            break;
        }
        case L'f':
        case L'F':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
        case L'a':
        case L'A':
            // long double is double on Windows: always a double argument.
            if (!PrintNumber(out, spec, L"", va_arg(args, double)))
                return false;
            break;
        case L'p':
            if (!PrintNumber(out, spec, L"", va_arg(args, void*)))
                return false;
            break;
        case L'c':
        case L'C': {
            bool narrow = spec.conv == L'C' ? spec.size != Size::Long32 : spec.size == Size::Short;
            int v = va_arg(args, int);
            wchar_t c;
            if (narrow) {
                unsigned char b = static_cast<unsigned char>(v);
                c = b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(0xFFFD);
            } else {
                c = static_cast<wchar_t>(v);
            }
            Pad(out, std::wstring(1, c), spec);
            break;
        }
        case L's':
        case L'S': {
            bool narrow = spec.conv == L'S' ? spec.size != Size::Long32 : spec.size == Size::Short;
            std::wstring text;
            if (narrow) {
                const char* s = va_arg(args, const char*);
                text = s ? NrUtf8ToWide(s) : L"(null)";
            } else {
                const wchar_t* s = va_arg(args, const wchar_t*);
                if (!s)
                    text = L"(null)";
                else if (spec.precision >= 0)
                    text.assign(s, wcsnlen(s, static_cast<size_t>(spec.precision)));
                else
                    text = s;
            }
            if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision))
                text.resize(static_cast<size_t>(spec.precision));
            Pad(out, text, spec);
            break;
        }
        case L'n':
            // Writes through an argument: refused, as current Windows runtimes do by default.
            return false;
        default:
            // Not a conversion: printed as written.
            out.append(start, p);
            break;
        }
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
    bool ok = FormatInto(out, fmt, copy);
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
    bool ok = FormatInto(out, fmt, copy);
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
