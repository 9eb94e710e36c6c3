// Windows text functions over a locale-independent Unicode case mapping.
#include "win/text.h"

#include <locale.h>
#include <string.h>
#include <wchar.h>
#include <wctype.h>

#include <climits>
#include <string>

#include "win/text_convert.h"

namespace {

// The C.UTF-8 locale's tables give Unicode simple case mapping whatever the process locale
// is; without it, ASCII only.
locale_t CaseLocale()
{
    // The initializer runs once even when several threads arrive first together. A null result is
    // kept as well, so the choice between Unicode and ASCII mapping stays fixed for the process.
    // The handle is not freed, since later calls return the same one.
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

inline bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

inline int Sign(long long v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Compares lower-cased characters until they differ, both strings end or limit is reached. A
// shared terminator returns before anything behind it is read. The difference is taken in long
// long and reduced to -1, 0 or 1.
int CompareFolded(const wchar_t* a, const wchar_t* b, size_t limit)
{
    for (size_t i = 0; i < limit; ++i) {
        wchar_t ca = NrCharLower(a[i]), cb = NrCharLower(b[i]);
        if (ca != cb)
            return Sign(static_cast<long long>(ca) - static_cast<long long>(cb));
        if (!ca)
            return 0;
    }
    return 0;
}

bool IsSpace(wchar_t c)
{
    return c == L' ' || (c >= L'\t' && c <= L'\r');
}

// Parses like the CRT's _wtoi family: clamps at the limits of [lo, hi].
long long ParseInteger(const wchar_t* s, long long lo, long long hi)
{
    if (!s)
        return 0;
    while (IsSpace(*s))
        ++s;
    bool negative = false;
    if (*s == L'+' || *s == L'-')
        negative = *s++ == L'-';
    unsigned long long v = 0;
    // The largest magnitude allowed for this sign. Adding 1 before negating avoids overflow when
    // lo is the smallest long long. For INT_MIN, -(lo + 1) is 2147483647 and the final + 1 gives
    // 2147483648.
    unsigned long long limit =
        negative ? static_cast<unsigned long long>(-(lo + 1)) + 1 : static_cast<unsigned long long>(hi);
    bool over = false;
    for (; IsDigit(*s); ++s) {
        if (over)
            continue;
        v = v * 10 + static_cast<unsigned long long>(*s - L'0');
        if (v > limit) {
            over = true;
        }
    }
    if (over)
        return negative ? lo : hi;
    return negative ? static_cast<long long>(0 - v) : static_cast<long long>(v);
}

// A pointer value up to 0xFFFF is a single character carried in the pointer itself: it is mapped
// and returned the same way, and must not be dereferenced. A larger value is a writable,
// zero-terminated string that is changed in place.
LPWSTR MapInPlace(LPWSTR s, wchar_t (*map)(wchar_t))
{
    if (!s)
        return s;
    auto value = reinterpret_cast<uintptr_t>(s);
    if (value <= 0xFFFF)
        return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(map(static_cast<wchar_t>(value))));
    for (wchar_t* p = s; *p; ++p)
        *p = map(*p);
    return s;
}

// Maps exactly count characters without stopping at a zero, so embedded terminators are passed
// over and s must have count writable elements.
DWORD MapBuffer(LPWSTR s, DWORD count, wchar_t (*map)(wchar_t))
{
    if (!s)
        return 0;
    for (DWORD i = 0; i < count; ++i)
        s[i] = map(s[i]);
    return count;
}

} // namespace

// ASCII is answered without the locale ('A' is 65, plus 32 is 97, 'a'), so it folds even when
// CaseLocale yields null. Other characters then come back unchanged.
wchar_t NrCharLower(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
    locale_t loc = CaseLocale();
    return loc ? static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

wchar_t NrCharUpper(wchar_t c)
{
    if (c < 0x80)
        return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
    locale_t loc = CaseLocale();
    return loc ? static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), loc)) : c;
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b)
{
    // Null sorts before a real string, even an empty one, and two nulls are equal.
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    return CompareFolded(a, b, static_cast<size_t>(-1));
}

// Case only breaks ties: the case-insensitive order decides first, so "a" precedes "B". "abc" and
// "aBc" tie there, then differ at index 1, where the lower-case 'b' puts "abc" first.
int lstrcmpW(LPCWSTR a, LPCWSTR b)
{
    int r = lstrcmpiW(a, b);
    if (r != 0 || !a || !b)
        return r;
    // Equal ignoring case: lower case first at the first difference, then code point.
    for (size_t i = 0; a[i]; ++i) {
        if (a[i] == b[i])
            continue;
        bool aLower = NrCharUpper(a[i]) != a[i];
        bool bLower = NrCharUpper(b[i]) != b[i];
        if (aLower != bLower)
            return aLower ? -1 : 1;
        return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

int lstrcmpA(LPCSTR a, LPCSTR b)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    // The converted temporaries live until the end of the full expression, so both c_str()
    // pointers stay valid throughout the call.
    return lstrcmpW(NrUtf8ToWide(a).c_str(), NrUtf8ToWide(b).c_str());
}

int lstrcmpiA(LPCSTR a, LPCSTR b)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    return lstrcmpiW(NrUtf8ToWide(a).c_str(), NrUtf8ToWide(b).c_str());
}

int lstrlenW(LPCWSTR s)
{
    return s ? static_cast<int>(wcslen(s)) : 0;
}

int lstrlenA(LPCSTR s)
{
    return s ? static_cast<int>(strlen(s)) : 0;
}

LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int max)
{
    if (!dst || !src)
        return nullptr;
    if (max <= 0)
        return dst;
    int i = 0;
    // max counts the terminator too: with max 4, "hello" is cut to "hel" plus the zero.
    for (; i < max - 1 && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = L'\0';
    return dst;
}

int _wcsicmp(const wchar_t* a, const wchar_t* b)
{
    return _wcsnicmp(a, b, static_cast<size_t>(-1));
}

int _wcsnicmp(const wchar_t* a, const wchar_t* b, size_t count)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    for (size_t i = 0; i < count; ++i) {
        wchar_t ca = NrCharLower(a[i]), cb = NrCharLower(b[i]);
        // Returns the raw difference of the folded characters, not just -1 or 1. Testing ca alone
        // for the end is enough, because cb equals it whenever that test is reached.
        if (ca != cb || !ca)
            return static_cast<int>(ca) - static_cast<int>(cb);
    }
    return 0;
}

LPWSTR CharNextW(LPCWSTR p)
{
    if (!p)
        return nullptr;
    // At the terminator the pointer stays where it is, so repeated calls cannot step past the end
    // of the string.
    return const_cast<LPWSTR>(*p ? p + 1 : p);
}

LPWSTR CharPrevW(LPCWSTR start, LPCWSTR p)
{
    if (!p)
        return nullptr;
    return const_cast<LPWSTR>(start && p > start ? p - 1 : p);
}

LPWSTR CharLowerW(LPWSTR s)
{
    return MapInPlace(s, NrCharLower);
}

LPWSTR CharUpperW(LPWSTR s)
{
    return MapInPlace(s, NrCharUpper);
}

DWORD CharLowerBuffW(LPWSTR s, DWORD count)
{
    return MapBuffer(s, count, NrCharLower);
}

DWORD CharUpperBuffW(LPWSTR s, DWORD count)
{
    return MapBuffer(s, count, NrCharUpper);
}

BOOL IsCharAlphaW(WCHAR c)
{
    locale_t loc = CaseLocale();
    if (!loc || c < 0x80)
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    return iswalpha_l(static_cast<wint_t>(c), loc) ? TRUE : FALSE;
}

BOOL IsCharAlphaNumericW(WCHAR c)
{
    return (IsCharAlphaW(c) || IsDigit(c)) ? TRUE : FALSE;
}

int _wtoi(const wchar_t* s)
{
    return static_cast<int>(ParseInteger(s, INT_MIN, INT_MAX));
}

LONG _wtol(const wchar_t* s)
{
    return static_cast<LONG>(ParseInteger(s, INT32_MIN, INT32_MAX));
}

INT64 _wtoi64(const wchar_t* s)
{
    return ParseInteger(s, INT64_MIN, INT64_MAX);
}

int StrCmpLogicalW(LPCWSTR a, LPCWSTR b)
{
    if (!a || !b)
        return a == b ? 0 : (a ? 1 : -1);
    // The first difference in digit-run length (leading zeros), decided only when everything
    // else is equal; more leading zeros sort first.
    int runTie = 0;
    size_t i = 0, j = 0;
    while (a[i] && b[j]) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t ia = i, jb = j;
            while (IsDigit(a[i]))
                ++i;
            while (IsDigit(b[j]))
                ++j;
            size_t za = ia, zb = jb; // first significant digit
            while (za < i && a[za] == L'0')
                ++za;
            while (zb < j && b[zb] == L'0')
                ++zb;
            size_t sigA = i - za, sigB = j - zb;
            // With leading zeros skipped, more significant digits mean a larger number: "file10"
            // has two against one in "file9" and sorts after it. No integer is built, so long runs
            // cannot overflow.
            if (sigA != sigB)
                return sigA < sigB ? -1 : 1;
            for (size_t k = 0; k < sigA; ++k) {
                if (a[za + k] != b[zb + k])
                    return a[za + k] < b[zb + k] ? -1 : 1;
            }
            // "a007" and "a07" both hold 7, but their runs of 3 and 2 digits set runTie to -1. A
            // later difference in the text still overrides it.
            if (!runTie && (i - ia) != (j - jb))
                runTie = (i - ia) > (j - jb) ? -1 : 1;
            continue;
        }
        // A digit run against another character sorts as its digit would: digits are one
        // block, so the comparison does not depend on which digit it is.
        wchar_t ca = NrCharLower(a[i]), cb = NrCharLower(b[j]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // At least one string has ended. The one with text left sorts after the other, ahead of any
    // runTie.
    if (a[i] || b[j])
        return a[i] ? 1 : -1;
    return runTie;
}
