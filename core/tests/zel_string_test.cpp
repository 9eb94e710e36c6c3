// Reference-counted copy-on-write strings: clamping, trimming, sharing, the shared empty
// string, buffers, appending, searching and loading from the string table.
#include <limits.h>
#include <sys/mman.h>
#include <wchar.h>

#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/zel_string.h"
#include "win/string_table.h"

namespace {

// Ids of the test string table. Id 1 also checks that a small pointer value is an id.
constexpr UINT kIdOne = 1;
// 0xFFFF is the largest pointer value read as an id; one more, 0x10000, is read as a text address.
// SmallPointerValuesAreResourceIds checks both sides of that border.
constexpr UINT kIdSmallMax = 0xFFFF;
constexpr UINT kIdLong300 = 41300;
constexpr UINT kIdLong255 = 41255;
constexpr UINT kIdLong256 = 41256;
constexpr UINT kIdLong700 = 41700;
constexpr UINT kIdNarrow = 41800;
// Registered with an empty text, which LoadString reports as false, the same answer as for an id
// that is not registered.
constexpr UINT kIdEmptyText = 41900;
// Must stay out of the table in RegisterTestTable, since the failing lookup depends on its
// absence.
constexpr UINT kIdMissing = 41999;

// Texts of a given length with a recognisable pattern (no two neighbours equal).
std::wstring Pattern(size_t n)
{
    // The letters repeat every 26 characters and 256 is not a multiple of 26 (256 = 9 * 26 + 22),
    // so a 256-character piece lost or read twice shifts the letters after it and shows up in a
    // comparison.
    std::wstring s;
    for (size_t i = 0; i < n; ++i)
        s.push_back(static_cast<wchar_t>(L'a' + i % 26));
    return s;
}

// The table keeps pointers, so the texts live as long as the process.
const std::wstring g_long300 = Pattern(300);
const std::wstring g_long255 = Pattern(255);
const std::wstring g_long256 = Pattern(256);
const std::wstring g_long700 = Pattern(700);
// 250 ASCII letters, then characters of 2 and 4 UTF-8 bytes across the 256-byte mark.
const std::wstring g_narrowText = Pattern(250) + L"\u00e9\U0001F600\u00e9\U0001F600xyz";

// SetUp calls this before each test, and the flag lets only the first call register the entries.
// The flag has no lock, which is enough because the tests run one after another.
void RegisterTestTable()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Static for the same reason as the texts: the array has to outlive this call. Its c_str()
    // pointers are taken on the first call, when the namespace-level strings are already built,
    // and stay good because those strings are const.
    static const NrStringEntry entries[] = {
        {kIdOne, L"resource one"},         {kIdSmallMax, L"resource ffff"},
        {kIdLong300, g_long300.c_str()},   {kIdLong255, g_long255.c_str()},
        {kIdLong256, g_long256.c_str()},   {kIdLong700, g_long700.c_str()},
        {kIdNarrow, g_narrowText.c_str()}, {kIdEmptyText, L""},
    };
    NrRegisterStringTable(entries, sizeof(entries) / sizeof(entries[0]));
}

class ZelString : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestTable(); }
};

// Gives the address of the shared empty string, taken from a default-constructed object. Tests
// compare addresses with it because an empty string that owns a block also reads as L"", so
// comparing text could not tell whether a block was taken.
const wchar_t* NilPointer()
{
    static const CZelStringW empty;
    return empty.GetString();
}

// ---- clamping ----

TEST_F(ZelString, MidLeftRightClampTable)
{
    const CZelStringW six(L"abcdef");
    const CZelStringW four(L"abcd");
    struct Case {
        const char* name;
        // Holds the call instead of its result, so the operation runs inside the loop. The lambdas
        // refer to six and four, which therefore have to outlive the table.
        std::function<CZelStringW()> make;
        const wchar_t* expected;
    };
    // The extreme arguments guard the clamping arithmetic. For Mid(2, INT_MAX), first + count does
    // not fit an int, while the count has to come down to 6 - 2 = 4. For Mid(INT_MIN), the length
    // minus first would not fit either. Mid(-2) asks for 6 + 2 = 8 characters from 0 and gets the
    // 6 that exist.
    const Case cases[] = {
        {"Mid(5,3) gives the last character", [&] { return six.Mid(5, 3); }, L"f"},
        {"Mid(7,1) beyond the end", [&] { return six.Mid(7, 1); }, L""},
        {"Mid(-2,3) counts first as 0", [&] { return six.Mid(-2, 3); }, L"abc"},
        {"Mid(2,-1) negative count", [&] { return six.Mid(2, -1); }, L""},
        {"Mid(6,1) at the end", [&] { return six.Mid(6, 1); }, L""},
        {"Mid(0,6) whole", [&] { return six.Mid(0, 6); }, L"abcdef"},
        {"Mid(2,INT_MAX) no overflow", [&] { return six.Mid(2, INT_MAX); }, L"cdef"},
        {"Mid(2)", [&] { return six.Mid(2); }, L"cdef"},
        {"Mid(-2) takes L+2 from 0", [&] { return six.Mid(-2); }, L"abcdef"},
        {"Mid(9)", [&] { return six.Mid(9); }, L""},
        {"Mid(INT_MIN)", [&] { return six.Mid(INT_MIN); }, L"abcdef"},
        {"Left(-1)", [&] { return six.Left(-1); }, L""},
        {"Left(0)", [&] { return six.Left(0); }, L""},
        {"Left(2)", [&] { return six.Left(2); }, L"ab"},
        {"Left(100) of four", [&] { return four.Left(100); }, L"abcd"},
        {"Right(-1)", [&] { return six.Right(-1); }, L""},
        {"Right(2)", [&] { return six.Right(2); }, L"ef"},
        {"Right(100) of four", [&] { return four.Right(100); }, L"abcd"},
        {"Left of empty", [&] { return CZelStringW().Left(3); }, L""},
        {"Mid of empty", [&] { return CZelStringW().Mid(0, 3); }, L""},
    };
    for (const Case& c : cases) {
        CZelStringW result = c.make();
        EXPECT_STREQ(result, c.expected) << c.name;
        // Checked apart from the text, because EXPECT_STREQ stops at the first terminator and
        // would accept a stored length that is wrong.
        EXPECT_EQ(result.GetLength(), static_cast<int>(wcslen(c.expected))) << c.name;
        if (!*c.expected) {
            EXPECT_EQ(result.GetString(), NilPointer()) << c.name << ": empty results take no block";
        }
    }
}

// ---- trimming ----

TEST_F(ZelString, TrimTable)
{
    enum Op { kLeft, kRight, kBoth };
    struct Case {
        Op op;
        const wchar_t* input;
        const wchar_t* expected;
    };
    // Blanks between words stay, and a one-sided trim leaves the other end alone. The no-break
    // space U+00A0 counts as white space here, although the C library's iswspace commonly leaves
    // it out.
    const Case cases[] = {
        {kRight, L"ab  ", L"ab"},
        {kRight, L"ab", L"ab"},
        {kRight, L"  ", L""},
        {kRight, L"a b \t\n", L"a b"},
        {kRight, L" a", L" a"},
        {kRight, L"", L""},
        {kLeft, L"  ", L""},
        {kLeft, L"\t x ", L"x "},
        {kLeft, L"x", L"x"},
        {kLeft, L"", L""},
        {kBoth, L"  a b  ", L"a b"},
        {kBoth, L"\u3000wide\u00a0", L"wide"}, // Unicode white space, whatever the locale
        {kBoth, L"\u00e9t\u00e9", L"\u00e9t\u00e9"},
    };
    for (const Case& c : cases) {
        // Trimming changes the string in place, so each case starts from a new one.
        CZelStringW s(c.input);
        if (c.op == kLeft)
            s.TrimLeft();
        else if (c.op == kRight)
            s.TrimRight();
        else
            s.Trim();
        EXPECT_STREQ(s, c.expected) << "op " << c.op << " on \""
                                    << testing::PrintToString(std::wstring(c.input));
        EXPECT_EQ(s.GetLength(), static_cast<int>(wcslen(c.expected)));
        EXPECT_EQ(s[s.GetLength()], L'\0') << "terminated at the length";
    }
}

// ---- sharing ----

TEST_F(ZelString, CopiesShareUntilOneIsWritten)
{
    CZelStringW source(L"  shared  ");
    CZelStringW copy(source);
    EXPECT_EQ(copy.GetString(), source.GetString());
    EXPECT_EQ(source.GetRefCount(), 2);

    // Trimming writes a terminator, so the copy first needs a block of its own. The count of 2
    // then splits into 1 and 1, checked below.
    copy.TrimRight();
    EXPECT_STREQ(source, L"  shared  ") << "the source is untouched";
    EXPECT_STREQ(copy, L"  shared");
    EXPECT_NE(copy.GetString(), source.GetString());
    EXPECT_EQ(source.GetRefCount(), 1);
    EXPECT_EQ(copy.GetRefCount(), 1);

    CZelStringW assigned;
    assigned = source;
    EXPECT_EQ(assigned.GetString(), source.GetString());
    assigned += L"!";
    EXPECT_STREQ(source, L"  shared  ");
    EXPECT_STREQ(assigned, L"  shared  !");

    CZelStringW third(source);
    // Asks for 2 characters while the text has 10. The private copy must still hold the whole
    // text, or the characters after the changed one would be lost.
    wchar_t* buffer = third.GetBuffer(2);
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(buffer, source.GetString()) << "a shared block is copied before writing";
    buffer[0] = L'X';
    // Without an argument the length comes from the terminator, so the 10 characters stay with
    // only the first one changed.
    third.ReleaseBuffer();
    EXPECT_STREQ(source, L"  shared  ");
    EXPECT_STREQ(third, L"X shared  ");
}

TEST_F(ZelString, SharedEmptyStringIsNeverCounted)
{
    {
        // Each object here reaches emptiness another way: default construction, an empty literal,
        // a null pointer, copying, assignment, Empty(), concatenation and a zero-length Left. All
        // must end at the same address.
        CZelStringW a, b, c(L""), d(static_cast<const wchar_t*>(nullptr));
        CZelStringW e(a);
        b = a;
        c = d;
        e.Empty();
        CZelStringW f = a + b;
        CZelStringW g = CZelStringW(L"x").Left(0);
        for (const CZelStringW* s : {&a, &b, &c, &d, &e, &f, &g}) {
            EXPECT_EQ(s->GetString(), NilPointer());
            // -1 marks the shared block. It must stay at -1 however many strings point to it,
            // because a block that was counted could reach zero and be freed while others still
            // use it.
            EXPECT_EQ(s->GetRefCount(), -1);
        }
    }
    EXPECT_EQ(CZelStringW().GetRefCount(), -1);
    EXPECT_EQ(CZelStringA().GetRefCount(), -1);
    EXPECT_STREQ(CZelStringA().GetString(), "");
}

TEST_F(ZelString, AssigningTheEmptyStringEmptiesAnUnsharedBlockInPlace)
{
    CZelStringW s(L"hello");
    const wchar_t* block = s.GetString();
    // The block is unshared and has room for zero characters, so it is kept and only the length
    // changes. An empty string may therefore own a block, and being empty does not imply the
    // NilPointer() address.
    s = CZelStringW();
    EXPECT_EQ(s.GetString(), block);
    EXPECT_EQ(s.GetLength(), 0);
    // Capacity counts characters without the terminator: 5 for "hello".
    EXPECT_EQ(s.GetAllocLength(), 5);
    // Empty() on an already empty string keeps the block too.
    s.Empty();
    EXPECT_EQ(s.GetString(), block);
    // Assigning text that fits reuses it.
    s = L"hi";
    EXPECT_EQ(s.GetString(), block);
    EXPECT_STREQ(s, L"hi");
    // Empty() of a non-empty string lets the block go.
    s.Empty();
    EXPECT_EQ(s.GetString(), NilPointer());
}

TEST_F(ZelString, AssignmentFromItsOwnText)
{
    CZelStringW s(L"abcdef");
    // The source lies inside the block being written: 4 characters move from index 2 to index 0
    // and overlap their target, so the copy has to cope with overlap.
    s = s.GetString() + 2;
    EXPECT_STREQ(s, L"cdef");
    CZelStringW t(L"xy");
    // The operand is the string itself. If growing from 2 to 4 characters takes a new block, the
    // old one must live until its text has been copied.
    t += t;
    EXPECT_STREQ(t, L"xyxy");
    // The source starts at index 1, "yxyx", and the count takes "yx" from it, giving "xyxy" +
    // "yx".
    t.ConcatInPlace(2, t.GetString() + 1);
    EXPECT_STREQ(t, L"xyxyyx");
    // Self-assignment must not release the block before taking hold of it again, since this is its
    // only owner.
    t = t;
    EXPECT_STREQ(t, L"xyxyyx");
}

// ---- appending and building ----

TEST_F(ZelString, AppendInPlaceOnlyWhenUnsharedWithRoom)
{
    CZelStringW s(L"ab");
    ASSERT_NE(s.GetBuffer(10), nullptr);
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetAllocLength(), 10);
    const wchar_t* block = s.GetString();

    s += L"cd";
    EXPECT_EQ(s.GetString(), block) << "room left: appended in place";
    EXPECT_STREQ(s, L"abcd");

    CZelStringW other(s);
    // The 5 characters would fit the capacity of 10, but writing in place would also change other.
    // Sharing has to be checked as well as room.
    s += L'e';
    EXPECT_NE(s.GetString(), block) << "shared: a new block";
    EXPECT_STREQ(s, L"abcde");
    EXPECT_STREQ(other, L"abcd");

    // A zero count adds nothing whatever the text says, and a null text below counts as empty.
    s.ConcatInPlace(0, L"zzz");
    EXPECT_STREQ(s, L"abcde");
    s += static_cast<const wchar_t*>(nullptr);
    EXPECT_STREQ(s, L"abcde");
}

TEST_F(ZelString, ConcatenationTable)
{
    const CZelStringW ab(L"ab"), empty;
    EXPECT_STREQ(ab + CZelStringW(L"cd"), L"abcd");
    EXPECT_STREQ(ab + L"cd", L"abcd");
    EXPECT_STREQ(L"cd" + ab, L"cdab");
    EXPECT_STREQ(ab + L'c', L"abc");
    EXPECT_STREQ(empty + ab, L"ab");
    EXPECT_STREQ(ab + static_cast<const wchar_t*>(nullptr), L"ab");
    CZelStringW both = empty + empty;
    EXPECT_EQ(both.GetString(), NilPointer()) << "no allocation for two empty operands";
}

TEST_F(ZelString, AllocationFailuresLeaveTheEmptyStringAndNeverOverrun)
{
    CZelStringW s(L"keep");
    // GetBuffer cannot give this much: it answers null and leaves the string as it was.
    EXPECT_EQ(s.GetBuffer(INT_MAX), nullptr);
    EXPECT_STREQ(s, L"keep");

    EXPECT_FALSE(s.AllocBeforeWrite(INT_MAX));
    EXPECT_EQ(s.GetString(), NilPointer());

    // An append that cannot get its block leaves the string empty (the count is refused
    // before any of the text is read).
    CZelStringW t(L"old");
    // 3 + INT_MAX does not fit an int. A wrapped, negative sum could pass for a length that fits,
    // so the count has to be refused before the addition is relied on.
    t.ConcatInPlace(INT_MAX, L"x");
    EXPECT_EQ(t.GetString(), NilPointer());
}

TEST_F(ZelString, GetBufferNeverHandsOutTheSharedEmptyString)
{
    CZelStringW s;
    wchar_t* p = s.GetBuffer(0);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, NilPointer());
    p[0] = 0; // must be writable
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 0);

    wchar_t* q = s.GetBuffer(8);
    // Writes 9 characters with the terminator into a buffer requested for 8, so GetBuffer has to
    // reserve the extra place itself.
    wcscpy(q, L"12345678");
    s.ReleaseBuffer(3);
    EXPECT_STREQ(s, L"123");
    EXPECT_EQ(s.GetBuffer(4), s.GetString()) << "an unshared block with room is kept";
    // Without the clamp the terminator would be written at index 100, past the end of the block.
    s.ReleaseBuffer(100); // clamped to the capacity
    EXPECT_EQ(s.GetLength(), s.GetAllocLength());
}

// ---- searching ----

TEST_F(ZelString, FindTable)
{
    const CZelStringW s(L"abcabcd");
    struct Case {
        const wchar_t* sought;
        int start;
        int expected;
    };
    // "bcd" first matches "bc" at 1, fails on the next letter and is found at 4, so the search has
    // to resume after a partial match. "abcdx" runs into the end of the text after matching "abcd"
    // at 3. Start 7 equals the length and leaves nothing to search; -1 and 8 lie outside the text.
    const Case cases[] = {
        {L"abc", 0, 0},    {L"bcd", 0, 4},  {L"abc", 1, 3}, {L"", 0, 0},    {L"x", 0, -1},
        {L"abcdx", 0, -1}, {L"ABC", 0, -1}, {L"d", 7, -1},  {L"a", -1, -1}, {L"a", 8, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.Find(c.sought, c.start), c.expected) << testing::PrintToString(std::wstring(c.sought));
    // Null is not treated like the empty text: it gives -1, where L"" gives 0.
    EXPECT_EQ(s.Find(static_cast<const wchar_t*>(nullptr)), -1);
    EXPECT_EQ(s.Find(L'c'), 2);
    EXPECT_EQ(s.Find(L'c', 3), 5);
    EXPECT_EQ(s.Find(L'z'), -1);
    // The terminator is not part of the text, so it cannot be found.
    EXPECT_EQ(s.Find(L'\0'), -1);
    // From the end, down to the first character.
    const std::pair<const wchar_t*, int> reverse[] = {
        {L"abcabcd", 3}, {L"abc", 0}, {L"a", 0}, {L"bcd", -1}, {L"", -1}};
    for (const auto& [text, at] : reverse)
        EXPECT_EQ(CZelStringW(text).ReverseFind(L'a'), at) << testing::PrintToString(std::wstring(text));
    EXPECT_EQ(CZelStringW().Find(L"a"), -1);
    EXPECT_EQ(CZelStringW().Find(L""), 0);
}

TEST_F(ZelString, ComparisonAndCase)
{
    CZelStringW s(L"Folder");
    EXPECT_TRUE(s == L"Folder");
    EXPECT_FALSE(s == L"folder");
    EXPECT_EQ(s.CompareNoCase(L"FOLDER"), 0);
    EXPECT_LT(CZelStringW(L"a"), CZelStringW(L"b"));
    CZelStringW copy(s);
    copy.MakeUpper();
    EXPECT_STREQ(copy, L"FOLDER");
    EXPECT_STREQ(s, L"Folder");
    copy.MakeLower();
    EXPECT_STREQ(copy, L"folder");
    // Wide case mapping reaches beyond ASCII, in contrast to the narrow string below, where
    // changing one byte of a UTF-8 sequence would break the character.
    CZelStringW accents(L"\u00c9t\u00e9");
    accents.MakeUpper();
    EXPECT_STREQ(accents, L"\u00c9T\u00c9");
    CZelStringA narrow("ab\xC3\xA9Z");
    narrow.MakeUpper();
    EXPECT_STREQ(narrow, "AB\xC3\xA9Z") << "UTF-8 bytes are left alone";
    narrow.MakeLower();
    EXPECT_STREQ(narrow, "ab\xC3\xA9z");
}

TEST_F(ZelString, FormatPrintsWideStringsAndLongTexts)
{
    CZelStringW s;
    // In this wide Format, %s takes a wide argument. Standard wprintf reads a narrow one there and
    // needs %ls for wide text.
    EXPECT_TRUE(s.Format(L"%s=%d", L"width", 640));
    EXPECT_STREQ(s, L"width=640");
    std::wstring longText = Pattern(1000);
    EXPECT_TRUE(s.Format(L"[%s]", longText.c_str()));
    EXPECT_EQ(s.GetLength(), 1002);
    // An empty result still counts as success, so the return value says nothing about the length.
    EXPECT_TRUE(s.Format(L"%s", L""));
    EXPECT_TRUE(s.IsEmpty());
    CZelStringA a;
    EXPECT_TRUE(a.Format("%s-%d", "n", 7));
    EXPECT_STREQ(a, "n-7");
}

// ---- construction from other texts ----

TEST_F(ZelString, NarrowTextIsConvertedFromUtf8)
{
    CZelStringW s("h\xC3\xA9llo \xF0\x9F\x98\x80"); // "héllo 😀"
    EXPECT_STREQ(s, L"h\u00e9llo \U0001F600");
    // The emoji counts as one character, which holds where wchar_t has 32 bits. The 11 bytes are 5
    // ASCII characters with 1 each, 2 for the accented letter and 4 for the emoji. UTF-8 does not
    // yield more characters than bytes, so the byte length is enough capacity.
    EXPECT_EQ(s.GetLength(), 7);
    EXPECT_EQ(s.GetAllocLength(), 11) << "capacity is the narrow length in bytes";
    EXPECT_EQ(CZelStringW("").GetString(), NilPointer());
    EXPECT_EQ(CZelStringW(static_cast<const char*>(nullptr)).GetString(), NilPointer());
    // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
    // the \xFF escape.
    CZelStringW bad("a\xFF"
                    "b");
    EXPECT_STREQ(bad, L"a\uFFFDb") << "invalid bytes are replaced, never a crash";
}

TEST_F(ZelString, CountedConstructionStopsAtTheTerminator)
{
    EXPECT_STREQ(CZelStringW(L"abcdef", 3), L"abc");
    EXPECT_STREQ(CZelStringW(L"ab", 10), L"ab");
    EXPECT_EQ(CZelStringW(L"ab", -1).GetString(), NilPointer());
}

// ---- string table ----

TEST_F(ZelString, LoadStringTable)
{
    struct Case {
        UINT id;
        std::wstring expected;
        bool found;
    };
    // 255 and 256 stand on either side of the first buffer's edge: with the terminator they need
    // 256 and 257 characters.
    const Case cases[] = {
        {kIdOne, L"resource one", true},
        {kIdLong255, g_long255, true}, // fits the first buffer with its terminator
        {kIdLong256, g_long256, true}, // fills it exactly: read again
        {kIdLong300, g_long300, true}, // first read fills 256, the second with 512 fits
        {kIdLong700, g_long700, true}, // several rounds
        {kIdEmptyText, L"", false},
        {kIdMissing, L"", false},
    };
    for (const Case& c : cases) {
        // Starts with a text so that a failed load is seen to clear it and not leave the old value
        // behind.
        CZelStringW s(L"previous");
        EXPECT_EQ(s.LoadString(c.id), c.found) << c.id;
        EXPECT_EQ(std::wstring(s.GetString()), c.expected) << c.id;
        EXPECT_EQ(s.GetLength(), static_cast<int>(c.expected.size())) << c.id;
    }
}

TEST_F(ZelString, NarrowLoadStringNeverLosesTheEndOfAUtf8Text)
{
    // The 256-byte first read stops before a 4-byte character near its end; the text must
    // still be read again, not taken as complete.
    CZelStringA s;
    // The 250 letters and the first accented letter take 252 bytes. The emoji would bring them to
    // 256 and leave no place for the terminator, so a first read can return 252 bytes, short of a
    // full buffer although text remains.
    EXPECT_TRUE(s.LoadString(kIdNarrow));
    CZelStringW back(s.GetString());
    EXPECT_EQ(std::wstring(back.GetString()), g_narrowText);

    // The narrow constructor treats small pointer values as ids too, and converts the wide table
    // text.
    CZelStringA shortText(reinterpret_cast<const char*>(static_cast<uintptr_t>(kIdOne)));
    EXPECT_STREQ(shortText, "resource one");
}

TEST_F(ZelString, SmallPointerValuesAreResourceIds)
{
    CZelStringW one(reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(0x0001)));
    EXPECT_STREQ(one, L"resource one");
    CZelStringW top(reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(0xFFFF)));
    EXPECT_STREQ(top, L"resource ffff");

    // 0x10000 is the first value read as a text pointer. Map a page there when the system
    // allows it, and put a text at that address.
    void* page = mmap(reinterpret_cast<void*>(0x10000), 4096, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // MAP_FIXED_NOREPLACE fails if something is already mapped there, and a kernel that does not
    // know the flag may take the address as a mere hint and map elsewhere. Comparing with the
    // exact address covers both.
    if (page != reinterpret_cast<void*>(0x10000)) {
        if (page != MAP_FAILED)
            munmap(page, 4096);
        GTEST_SKIP() << "address 0x10000 cannot be mapped here";
    }
    wcscpy(static_cast<wchar_t*>(page), L"text at 0x10000");
    CZelStringW text(reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(0x10000)));
    EXPECT_STREQ(text, L"text at 0x10000");
    // The string is destroyed after the page is gone, so it has to hold its own copy of the text.
    munmap(page, 4096);
}

} // namespace
