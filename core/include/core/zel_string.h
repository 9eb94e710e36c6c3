// The system's strings: CZelStringW (wide text, UTF-32 code units here) and its narrow twin
// CZelStringA (UTF-8 bytes). A string object is one pointer to its text; a 12-byte header
// {references, length, capacity} sits right before the text in the same heap block, and copies
// share the block until one of them writes (copy on write). Every empty string points at one
// read-only shared block whose count stays -1.
#pragma once

#include <stdint.h>

#include <concepts>

#include "win/types.h"

// The header before every string's text. Counts are code units (bytes for CZelStringA).
struct ZelStringHeader {
    int32_t nRefs;        // objects sharing the block; negative: never shared, never counted
    int32_t nDataLength;  // characters in the text, terminator excluded
    int32_t nAllocLength; // characters the block holds, terminator excluded
};
static_assert(sizeof(ZelStringHeader) == 12, "the string header is 12 bytes");

template <class CharT> class CZelStringT {
public:
    // ---- construction ----
    CZelStringT() noexcept;
    // Null gives the empty string. A pointer value of at most 0xFFFF is a string-resource id
    // and is loaded from the program's string table (LoadString); otherwise the text is copied.
    CZelStringT(const CharT* text);
    // The first `count` characters of `text` (fewer when it ends sooner).
    CZelStringT(const CharT* text, int count);
    // Narrow (UTF-8) text converted to wide text; null or empty gives the empty string.
    CZelStringT(const char* narrow) requires std::same_as<CharT, wchar_t>;
    // Shares the source's block (one interlocked increment).
    CZelStringT(const CZelStringT& other);
    CZelStringT(CZelStringT&& other) noexcept;
    ~CZelStringT();

    CZelStringT& operator=(const CZelStringT& other);
    CZelStringT& operator=(CZelStringT&& other) noexcept;
    // Null counts as the empty text.
    CZelStringT& operator=(const CharT* text);
    CZelStringT& operator=(CharT ch);

    // ---- state ----
    int GetLength() const { return Header()->nDataLength; }
    int GetAllocLength() const { return Header()->nAllocLength; }
    bool IsEmpty() const { return GetLength() == 0; }
    void Empty();
    operator const CharT*() const { return m_pchData; }
    const CharT* GetString() const { return m_pchData; }
    // No bounds check beyond the terminator: index 0..GetLength().
    CharT GetAt(int index) const { return m_pchData[index]; }
    CharT operator[](int index) const { return m_pchData[index]; }
    // The header's reference count (-1 for the shared empty string), for tests and diagnostics.
    int32_t GetRefCount() const;

    // ---- new strings ----
    // Negative arguments count as 0; the result is clamped to the text.
    CZelStringT Mid(int first, int count) const;
    CZelStringT Mid(int first) const;
    CZelStringT Left(int count) const;
    CZelStringT Right(int count) const;

    // Both texts in order in a new block; two empty operands give the empty string.
    friend CZelStringT operator+(const CZelStringT& a, const CZelStringT& b)
    {
        return Concat(a.GetLength(), a.m_pchData, b.GetLength(), b.m_pchData);
    }
    friend CZelStringT operator+(const CZelStringT& a, const CharT* b)
    {
        return Concat(a.GetLength(), a.m_pchData, SafeLength(b), b);
    }
    friend CZelStringT operator+(const CharT* a, const CZelStringT& b)
    {
        return Concat(SafeLength(a), a, b.GetLength(), b.m_pchData);
    }
    friend CZelStringT operator+(const CZelStringT& a, CharT b)
    {
        return Concat(a.GetLength(), a.m_pchData, b ? 1 : 0, &b);
    }

    // ---- appending and editing in place ----
    CZelStringT& operator+=(const CZelStringT& other);
    CZelStringT& operator+=(const CharT* text);
    CZelStringT& operator+=(CharT ch);
    // Appends `count` characters of `text`; in place when the block is unshared and has room.
    // When a larger block cannot be had, the string is left empty.
    void ConcatInPlace(int count, const CharT* text);
    void TrimLeft();
    void TrimRight();
    void Trim()
    {
        TrimRight();
        TrimLeft();
    }
    void MakeLower();
    void MakeUpper();

    // ---- searching: character indexes, -1 when absent ----
    // Case-sensitive; an empty sought text is found at `start` (0).
    int Find(const CharT* text, int start = 0) const;
    int Find(CharT ch, int start = 0) const;
    int ReverseFind(CharT ch) const;

    // ---- comparison ----
    int Compare(const CharT* text) const;       // code-unit order, as wcscmp / strcmp
    int CompareNoCase(const CharT* text) const; // lstrcmpiW / lstrcmpiA
    friend bool operator==(const CZelStringT& a, const CZelStringT& b)
    {
        return a.GetLength() == b.GetLength() && a.Compare(b) == 0;
    }
    friend bool operator==(const CZelStringT& a, const CharT* b) { return a.Compare(b) == 0; }
    friend bool operator<(const CZelStringT& a, const CZelStringT& b) { return a.Compare(b) < 0; }

    // printf-style formatting with the Windows meaning of the format (see win/wformat.h);
    // false, and the string empty, for a refused format.
    bool Format(const CharT* format, ...);

    // ---- buffer management ----
    // Room for at least `count` characters to write into directly. Answers null when the
    // larger block cannot be allocated; the string is then unchanged, and callers must not
    // write. ReleaseBuffer sets the length afterwards.
    CharT* GetBuffer(int count);
    // Sets the length to `length`, or to the terminated text's length when negative (never
    // beyond the capacity), and terminates.
    void ReleaseBuffer(int length = -1);
    // Keeps an unshared block with room for `count`; otherwise a new block of `count`
    // characters. False when allocation fails: the string is then empty.
    bool AllocBeforeWrite(int count);
    // Gives a shared block's holder a copy of its own; on failure the string is left empty.
    void CopyBeforeWrite();
    // Lets go of the block and points at the shared empty string.
    void Release();
    // Loads a text of the program's string table; false (and empty) when the id is absent.
    bool LoadString(UINT id);

private:
    ZelStringHeader* Header() const { return reinterpret_cast<ZelStringHeader*>(m_pchData) - 1; }
    bool IsShared() const;
    void Init();
    bool AllocBuffer(int count);
    void AssignCopy(int count, const CharT* text);
    static CZelStringT Concat(int count1, const CharT* text1, int count2, const CharT* text2);
    static int SafeLength(const CharT* text); // 0 for null
    void SetLength(int length);

    CharT* m_pchData;
};

using CZelStringW = CZelStringT<wchar_t>;
using CZelStringA = CZelStringT<char>;
static_assert(sizeof(CZelStringW) == sizeof(void*), "a string object is one pointer");

extern template class CZelStringT<wchar_t>;
extern template class CZelStringT<char>;
