// Reference-counted copy-on-write strings. Both widths share this one implementation; the
// per-width pieces (length, white space, the string table, conversions) are the small
// overloads at the top.
#include "core/zel_string.h"

#include <ctype.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "core/gv_strfunc.h"
#include "win/string_table.h"
#include "win/text.h"
#include "win/text_convert.h"
#include "win/wformat.h"

namespace {

// The shared empty strings: read-only, so a stray write faults at once instead of corrupting
// every empty string of the process.
template <class CharT> struct ZelNilBlock {
    ZelStringHeader header;
    CharT text[1];
};
const ZelNilBlock<wchar_t> g_nilW = {{-1, 0, 0}, {0}};
const ZelNilBlock<char> g_nilA = {{-1, 0, 0}, {0}};
static_assert(offsetof(ZelNilBlock<wchar_t>, text) == sizeof(ZelStringHeader));
static_assert(offsetof(ZelNilBlock<char>, text) == sizeof(ZelStringHeader));

wchar_t* NilText(wchar_t*)
{
    return const_cast<wchar_t*>(g_nilW.text);
}
char* NilText(char*)
{
    return const_cast<char*>(g_nilA.text);
}

size_t TextLength(const wchar_t* s)
{
    return wcslen(s);
}
size_t TextLength(const char* s)
{
    return strlen(s);
}
// iswspace with the answer the Windows runtime gives for wide characters: Unicode white
// space, whatever the process locale (glibc's "C" locale knows only ASCII).
bool IsSpace(wchar_t c)
{
    if (c < 0x80)
        return c == L' ' || (c >= L'\t' && c <= L'\r');
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
bool IsSpace(char c)
{
    return isspace(static_cast<unsigned char>(c)) != 0;
}
const wchar_t* NextChar(const wchar_t* p)
{
    return CharNextW(p);
}
// Narrow text is stepped a byte at a time: white space is ASCII, and a UTF-8 sequence never
// contains a byte that looks like a character of its own.
const char* NextChar(const char* p)
{
    return *p ? p + 1 : p;
}
int CompareText(const wchar_t* a, const wchar_t* b)
{
    return wcscmp(a, b);
}
int CompareText(const char* a, const char* b)
{
    return strcmp(a, b);
}
int CompareTextNoCase(const wchar_t* a, const wchar_t* b)
{
    return lstrcmpiW(a, b);
}
int CompareTextNoCase(const char* a, const char* b)
{
    return lstrcmpiA(a, b);
}
void ChangeCase(wchar_t* s, int n, bool upper)
{
    if (upper)
        CharUpperBuffW(s, static_cast<DWORD>(n));
    else
        CharLowerBuffW(s, static_cast<DWORD>(n));
}
// ASCII letters only: the bytes of longer UTF-8 characters are left as they are.
void ChangeCase(char* s, int n, bool upper)
{
    const char from = upper ? 'a' : 'A';
    for (int i = 0; i < n; ++i)
        if (s[i] >= from && s[i] <= from + 25)
            s[i] = static_cast<char>(s[i] + (upper ? 'A' - 'a' : 'a' - 'A'));
}
const wchar_t* FindChar(const wchar_t* s, wchar_t c)
{
    return wcschr(s, c);
}
const char* FindChar(const char* s, char c)
{
    return strchr(s, c);
}
const wchar_t* FindText(const wchar_t* s, const wchar_t* sought)
{
    return GVStrFindString(s, sought);
}
const char* FindText(const char* s, const char* sought)
{
    // The same walk as GVStrFindString, a byte at a time.
    if (!*sought)
        return s;
    for (const char* p = s; (p = strchr(p, *sought)) != nullptr; ++p)
        if (strncmp(p, sought, strlen(sought)) == 0)
            return p;
    return nullptr;
}
std::wstring VFormat(const wchar_t* format, va_list args, bool* ok)
{
    // Most texts fit the first try; only a text that does not fit is formatted again whole.
    wchar_t small[256];
    va_list copy;
    va_copy(copy, args);
    int n = _vsnwprintf(small, 256, format, copy);
    va_end(copy);
    if (n >= 0) {
        *ok = true;
        return std::wstring(small, static_cast<size_t>(n));
    }
    // Too long for the small buffer, or refused (then the whole text is empty as well).
    std::wstring text = NrVFormatW(format, args);
    *ok = !text.empty();
    return text;
}
std::string VFormat(const char* format, va_list args, bool* ok)
{
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    *ok = n >= 0;
    if (n <= 0)
        return std::string();
    std::string text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(n));
    return text;
}
int LoadTableString(UINT id, wchar_t* buffer, int size)
{
    return LoadStringW(nullptr, id, buffer, size);
}
int LoadTableString(UINT id, char* buffer, int size)
{
    return LoadStringA(nullptr, id, buffer, size);
}
// Characters a read may leave unused at the end of its buffer although the text goes on:
// the terminator, plus (narrow) the bytes of a UTF-8 character the read would not cut. The
// original's double-byte code pages needed 2 here; UTF-8 characters have up to 4 bytes.
constexpr int LoadMargin(wchar_t*)
{
    return 1;
}
constexpr int LoadMargin(char*)
{
    return 4;
}

// The largest count a block may have: 12 + size * (count + 1) must fit in 32 bits.
template <class CharT>
constexpr int64_t kMaxChars = (INT32_MAX - static_cast<int64_t>(sizeof(ZelStringHeader))) / sizeof(CharT) - 1;

// A block with count 1 and length = capacity = count (>= 0), terminated; null when it cannot
// be allocated.
template <class CharT> ZelStringHeader* AllocBlock(int64_t count)
{
    if (count < 0 || count > kMaxChars<CharT>)
        return nullptr;
    size_t bytes = sizeof(ZelStringHeader) + static_cast<size_t>(count + 1) * sizeof(CharT);
    auto* header = static_cast<ZelStringHeader*>(malloc(bytes));
    if (!header)
        return nullptr;
    header->nRefs = 1;
    header->nDataLength = static_cast<int32_t>(count);
    header->nAllocLength = static_cast<int32_t>(count);
    reinterpret_cast<CharT*>(header + 1)[count] = 0;
    return header;
}

std::atomic_ref<int32_t> RefsOf(ZelStringHeader* header)
{
    return std::atomic_ref<int32_t>(header->nRefs);
}

// Blocks with a negative count are the shared empty strings (ours, or another module's
// copy of the framework): never counted, never freed, never written.
bool IsNilBlock(ZelStringHeader* header)
{
    return RefsOf(header).load(std::memory_order_acquire) < 0;
}

void ReleaseBlock(ZelStringHeader* header)
{
    if (IsNilBlock(header))
        return;
    if (RefsOf(header).fetch_sub(1, std::memory_order_acq_rel) <= 1)
        free(header);
}

} // namespace

// ---- construction ----

template <class CharT> void CZelStringT<CharT>::Init()
{
    m_pchData = NilText(static_cast<CharT*>(nullptr));
}

template <class CharT> CZelStringT<CharT>::CZelStringT() noexcept
{
    Init();
}

template <class CharT> CZelStringT<CharT>::CZelStringT(const CharT* text)
{
    Init();
    if (!text)
        return;
    if (reinterpret_cast<uintptr_t>(text) <= 0xFFFF) {
        LoadString(static_cast<UINT>(reinterpret_cast<uintptr_t>(text)));
        return;
    }
    int n = SafeLength(text);
    if (n > 0 && AllocBuffer(n))
        memcpy(m_pchData, text, static_cast<size_t>(n) * sizeof(CharT));
}

template <class CharT> CZelStringT<CharT>::CZelStringT(const CharT* text, int count)
{
    Init();
    if (!text || count <= 0)
        return;
    int n = 0;
    while (n < count && text[n])
        ++n;
    if (n > 0 && AllocBuffer(n))
        memcpy(m_pchData, text, static_cast<size_t>(n) * sizeof(CharT));
}

template <class CharT>
CZelStringT<CharT>::CZelStringT(const char* narrow) requires std::same_as<CharT, wchar_t>
{
    Init();
    if (!narrow || !*narrow)
        return;
    size_t bytes = strlen(narrow);
    if (bytes > static_cast<size_t>(kMaxChars<wchar_t>) || !AllocBuffer(static_cast<int>(bytes)))
        return;
    // UTF-8 never gives more wide characters than it has bytes, so the block is large enough.
    int produced =
        MultiByteToWideChar(CP_ACP, 0, narrow, static_cast<int>(bytes), m_pchData, static_cast<int>(bytes));
    if (produced <= 0)
        Release();
    else
        SetLength(produced);
}

template <class CharT> CZelStringT<CharT>::CZelStringT(const CZelStringT& other)
{
    ZelStringHeader* source = other.Header();
    if (!IsNilBlock(source)) {
        RefsOf(source).fetch_add(1, std::memory_order_relaxed);
        m_pchData = other.m_pchData;
        return;
    }
    // A block that may not be shared is copied.
    Init();
    int n = source->nDataLength;
    if (n > 0 && AllocBuffer(n))
        memcpy(m_pchData, other.m_pchData, static_cast<size_t>(n) * sizeof(CharT));
}

template <class CharT> CZelStringT<CharT>::CZelStringT(CZelStringT&& other) noexcept
{
    m_pchData = other.m_pchData;
    other.Init();
}

template <class CharT> CZelStringT<CharT>::~CZelStringT()
{
    ReleaseBlock(Header());
}

// ---- assignment and state ----

template <class CharT> CZelStringT<CharT>& CZelStringT<CharT>::operator=(const CZelStringT& other)
{
    if (m_pchData == other.m_pchData)
        return *this;
    if (IsNilBlock(other.Header())) {
        // Emptying by assignment keeps an unshared block (and its capacity).
        AssignCopy(other.GetLength(), other.m_pchData);
        return *this;
    }
    ZelStringHeader* old = Header();
    RefsOf(other.Header()).fetch_add(1, std::memory_order_relaxed);
    m_pchData = other.m_pchData;
    ReleaseBlock(old);
    return *this;
}

template <class CharT> CZelStringT<CharT>& CZelStringT<CharT>::operator=(CZelStringT&& other) noexcept
{
    if (IsNilBlock(other.Header())) {
        AssignCopy(0, other.m_pchData); // empties an unshared block in place, as a copy does
        return *this;
    }
    if (this != &other) {
        ReleaseBlock(Header());
        m_pchData = other.m_pchData;
        other.Init();
    }
    return *this;
}

template <class CharT> CZelStringT<CharT>& CZelStringT<CharT>::operator=(const CharT* text)
{
    AssignCopy(SafeLength(text), text);
    return *this;
}

template <class CharT> CZelStringT<CharT>& CZelStringT<CharT>::operator=(CharT ch)
{
    AssignCopy(ch ? 1 : 0, &ch);
    return *this;
}

template <class CharT> void CZelStringT<CharT>::Empty()
{
    if (GetLength() == 0)
        return;
    Release();
}

template <class CharT> int32_t CZelStringT<CharT>::GetRefCount() const
{
    return RefsOf(Header()).load(std::memory_order_acquire);
}

template <class CharT> bool CZelStringT<CharT>::IsShared() const
{
    return RefsOf(Header()).load(std::memory_order_acquire) > 1;
}

template <class CharT> int CZelStringT<CharT>::SafeLength(const CharT* text)
{
    if (!text)
        return 0;
    size_t n = TextLength(text);
    return n > static_cast<size_t>(kMaxChars<CharT>) ? static_cast<int>(kMaxChars<CharT>)
                                                     : static_cast<int>(n);
}

// ---- buffer management ----

template <class CharT> bool CZelStringT<CharT>::AllocBuffer(int count)
{
    if (count == 0) {
        Init();
        return true;
    }
    ZelStringHeader* header = AllocBlock<CharT>(count);
    if (!header)
        return false;
    m_pchData = reinterpret_cast<CharT*>(header + 1);
    return true;
}

template <class CharT> void CZelStringT<CharT>::Release()
{
    ReleaseBlock(Header());
    Init();
}

template <class CharT> bool CZelStringT<CharT>::AllocBeforeWrite(int count)
{
    if (count < 0)
        count = 0;
    ZelStringHeader* header = Header();
    if (!IsShared() && count <= header->nAllocLength)
        return true;
    Release();
    return AllocBuffer(count);
}

template <class CharT> void CZelStringT<CharT>::CopyBeforeWrite()
{
    if (!IsShared())
        return;
    ZelStringHeader* old = Header();
    int n = old->nDataLength;
    ZelStringHeader* header = AllocBlock<CharT>(n);
    if (header)
        memcpy(header + 1, m_pchData, static_cast<size_t>(n) * sizeof(CharT));
    ReleaseBlock(old);
    if (header)
        m_pchData = reinterpret_cast<CharT*>(header + 1);
    else
        Init();
}

template <class CharT> void CZelStringT<CharT>::SetLength(int length)
{
    // The shared empty string already reads as length 0 and is never written.
    if (IsNilBlock(Header()))
        return;
    Header()->nDataLength = length;
    m_pchData[length] = 0;
}

template <class CharT> CharT* CZelStringT<CharT>::GetBuffer(int count)
{
    if (count < 0)
        count = 0;
    ZelStringHeader* old = Header();
    // The shared empty string is never handed out for writing, not even for 0 characters:
    // callers write at least a terminator.
    if (!IsNilBlock(old) && !IsShared() && count <= old->nAllocLength)
        return m_pchData;
    int length = old->nDataLength;
    ZelStringHeader* header = AllocBlock<CharT>(std::max(count, length));
    if (!header)
        return nullptr;
    memcpy(header + 1, m_pchData, static_cast<size_t>(length + 1) * sizeof(CharT));
    header->nDataLength = length;
    ReleaseBlock(old);
    m_pchData = reinterpret_cast<CharT*>(header + 1);
    return m_pchData;
}

template <class CharT> void CZelStringT<CharT>::ReleaseBuffer(int length)
{
    CopyBeforeWrite();
    int capacity = Header()->nAllocLength;
    if (length < 0) {
        length = 0;
        while (length < capacity && m_pchData[length])
            ++length;
    }
    SetLength(std::min(length, capacity));
}

template <class CharT> void CZelStringT<CharT>::AssignCopy(int count, const CharT* text)
{
    if (!AllocBeforeWrite(count))
        return;
    // The text may lie inside this string's own block (an unshared block is kept).
    if (count > 0)
        memmove(m_pchData, text, static_cast<size_t>(count) * sizeof(CharT));
    SetLength(count);
}

template <class CharT> bool CZelStringT<CharT>::LoadString(UINT id)
{
    constexpr int kChunk = 256;
    constexpr int kMargin = LoadMargin(static_cast<CharT*>(nullptr));
    CharT local[kChunk];
    int read = LoadTableString(id, local, kChunk);
    if (read <= 0) {
        read = 0;
        local[0] = 0;
    }
    if (kChunk - read > kMargin) {
        AssignCopy(read, local);
        return read > 0;
    }
    // The text may have been cut: read again into ever larger buffers until it fits.
    int size = kChunk;
    do {
        size += kChunk;
        CharT* buffer = GetBuffer(size - 1);
        if (!buffer) {
            Release();
            return false;
        }
        read = LoadTableString(id, buffer, size);
        if (read <= 0) {
            read = 0;
            buffer[0] = 0;
        }
    } while (size - read <= kMargin);
    ReleaseBuffer();
    return read > 0;
}

// ---- new strings ----

template <class CharT> CZelStringT<CharT> CZelStringT<CharT>::Mid(int first, int count) const
{
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    int length = GetLength();
    if (length < first)
        count = 0;
    else if (static_cast<int64_t>(length) < static_cast<int64_t>(first) + count)
        count = length - first;
    return CZelStringT(m_pchData + (count > 0 ? first : 0), count);
}

template <class CharT> CZelStringT<CharT> CZelStringT<CharT>::Mid(int first) const
{
    // The count comes from the first the caller gave, before it is clamped.
    int64_t count = static_cast<int64_t>(GetLength()) - first;
    return Mid(first, static_cast<int>(std::clamp<int64_t>(count, 0, INT32_MAX)));
}

template <class CharT> CZelStringT<CharT> CZelStringT<CharT>::Left(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CZelStringT(m_pchData, count);
}

template <class CharT> CZelStringT<CharT> CZelStringT<CharT>::Right(int count) const
{
    count = std::clamp(count, 0, GetLength());
    return CZelStringT(m_pchData + GetLength() - count, count);
}

template <class CharT>
CZelStringT<CharT> CZelStringT<CharT>::Concat(int count1, const CharT* text1, int count2, const CharT* text2)
{
    CZelStringT result;
    int64_t total = static_cast<int64_t>(count1) + count2;
    if (total == 0 || total > kMaxChars<CharT> || !result.AllocBuffer(static_cast<int>(total)))
        return result;
    // A null text comes with a count of 0 and is not read.
    if (count1 > 0)
        memcpy(result.m_pchData, text1, static_cast<size_t>(count1) * sizeof(CharT));
    if (count2 > 0)
        memcpy(result.m_pchData + count1, text2, static_cast<size_t>(count2) * sizeof(CharT));
    return result;
}

// ---- appending and editing ----

template <class CharT> void CZelStringT<CharT>::ConcatInPlace(int count, const CharT* text)
{
    if (count <= 0 || !text)
        return;
    ZelStringHeader* old = Header();
    int length = old->nDataLength;
    int64_t total = static_cast<int64_t>(length) + count;
    if (!IsNilBlock(old) && !IsShared() && total <= old->nAllocLength) {
        memmove(m_pchData + length, text, static_cast<size_t>(count) * sizeof(CharT));
        SetLength(static_cast<int>(total));
        return;
    }
    // The appended text may lie in the old block: it is released only after the copy.
    ZelStringHeader* header = AllocBlock<CharT>(total);
    if (header) {
        CharT* data = reinterpret_cast<CharT*>(header + 1);
        memcpy(data, m_pchData, static_cast<size_t>(length) * sizeof(CharT));
        memcpy(data + length, text, static_cast<size_t>(count) * sizeof(CharT));
    }
    ReleaseBlock(old);
    if (header)
        m_pchData = reinterpret_cast<CharT*>(header + 1);
    else
        Init();
}

template <class CharT> CZelStringT<CharT>& CZelStringT<CharT>::operator+=(const CZelStringT& other)
{
    ConcatInPlace(other.GetLength(), other.m_pchData);
    return *this;
}

template <class CharT> CZelStringT<CharT>& CZelStringT<CharT>::operator+=(const CharT* text)
{
    ConcatInPlace(SafeLength(text), text);
    return *this;
}

template <class CharT> CZelStringT<CharT>& CZelStringT<CharT>::operator+=(CharT ch)
{
    ConcatInPlace(ch ? 1 : 0, &ch);
    return *this;
}

template <class CharT> void CZelStringT<CharT>::TrimLeft()
{
    CopyBeforeWrite();
    const CharT* p = m_pchData;
    while (IsSpace(*p))
        p = NextChar(p);
    int skipped = static_cast<int>(p - m_pchData);
    if (skipped == 0)
        return;
    int length = GetLength() - skipped;
    memmove(m_pchData, p, static_cast<size_t>(length + 1) * sizeof(CharT));
    SetLength(length);
}

template <class CharT> void CZelStringT<CharT>::TrimRight()
{
    CopyBeforeWrite();
    const CharT* lastRun = nullptr; // start of the white space run the text ends in, so far
    for (const CharT* p = m_pchData; *p; p = NextChar(p)) {
        if (IsSpace(*p)) {
            if (!lastRun)
                lastRun = p;
        } else {
            lastRun = nullptr;
        }
    }
    if (lastRun)
        SetLength(static_cast<int>(lastRun - m_pchData));
}

template <class CharT> void CZelStringT<CharT>::MakeLower()
{
    CopyBeforeWrite();
    if (!IsNilBlock(Header()))
        ChangeCase(m_pchData, GetLength(), false);
}

template <class CharT> void CZelStringT<CharT>::MakeUpper()
{
    CopyBeforeWrite();
    if (!IsNilBlock(Header()))
        ChangeCase(m_pchData, GetLength(), true);
}

// ---- searching and comparison ----

template <class CharT> int CZelStringT<CharT>::Find(const CharT* text, int start) const
{
    if (!text || start < 0 || start > GetLength())
        return -1;
    const CharT* found = FindText(m_pchData + start, text);
    return found ? static_cast<int>(found - m_pchData) : -1;
}

template <class CharT> int CZelStringT<CharT>::Find(CharT ch, int start) const
{
    // The terminator is not part of the text.
    if (ch == 0 || start < 0 || start >= GetLength())
        return -1;
    const CharT* found = FindChar(m_pchData + start, ch);
    return found ? static_cast<int>(found - m_pchData) : -1;
}

template <class CharT> int CZelStringT<CharT>::ReverseFind(CharT ch) const
{
    if (ch == 0)
        return -1;
    for (int i = GetLength() - 1; i >= 0; --i)
        if (m_pchData[i] == ch)
            return i;
    return -1;
}

template <class CharT> int CZelStringT<CharT>::Compare(const CharT* text) const
{
    const CharT empty[1] = {0};
    return CompareText(m_pchData, text ? text : empty);
}

template <class CharT> int CZelStringT<CharT>::CompareNoCase(const CharT* text) const
{
    const CharT empty[1] = {0};
    return CompareTextNoCase(m_pchData, text ? text : empty);
}

template <class CharT> bool CZelStringT<CharT>::Format(const CharT* format, ...)
{
    if (!format) {
        Empty();
        return false;
    }
    va_list args;
    va_start(args, format);
    bool ok = false;
    auto text = VFormat(format, args, &ok);
    va_end(args);
    AssignCopy(static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(kMaxChars<CharT>))),
               text.c_str());
    return ok;
}

template class CZelStringT<wchar_t>;
template class CZelStringT<char>;
