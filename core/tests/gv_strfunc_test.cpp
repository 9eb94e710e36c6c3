// Formatting into caller buffers and searching texts.
#include <wchar.h>

#include <string>

#include <gtest/gtest.h>

#include "core/gv_strfunc.h"

namespace {

// The search answers a pointer to the first match, which the table turns into an index. In "aab"
// the try at 0 fails on the second letter and the one at 1 succeeds; an empty pattern matches at
// 0, even in an empty text.
TEST(GVStrFindString, Table)
{
    struct Case {
        const wchar_t* text;
        const wchar_t* pattern;
        int expected; // index, -1 for null
    };
    const Case cases[] = {
        {L"-runtype {MediaImport}", L"-runtype {", 0},
        {L"x -cmd { y", L"-cmd {", 2},
        {L"aab", L"ab", 1},
        {L"abc", L"", 0},
        {L"abc", L"abcd", -1},
        {L"abc", L"ABC", -1}, // case-sensitive
        {L"", L"a", -1},
        {L"", L"", 0},
        {L"ab\U0001F600cd", L"\U0001F600c", 2},
    };
    for (const Case& c : cases) {
        const wchar_t* found = GVStrFindString(c.text, c.pattern);
        int index = found ? static_cast<int>(found - c.text) : -1;
        EXPECT_EQ(index, c.expected) << testing::PrintToString(std::wstring(c.text)) << " / "
                                     << testing::PrintToString(std::wstring(c.pattern));
    }
    // The cast picks the const overload; a bare nullptr would fit the writable one as well.
    EXPECT_EQ(GVStrFindString(static_cast<const wchar_t*>(nullptr), L"a"), nullptr);
    EXPECT_EQ(GVStrFindString(L"a", nullptr), nullptr);
    wchar_t editable[] = L"key=value";
    wchar_t* eq = GVStrFindString(editable, L"=");
    ASSERT_NE(eq, nullptr);
    *eq = L'\0'; // the writable overload answers a writable pointer
    EXPECT_STREQ(editable, L"key");
}

TEST(FormatStringW, PrintsWideStringsNumbersAndStrings)
{
    wchar_t buffer[260];
    CZelStringW name(L"IMG_0001.JPG");
    // The result counts characters without the terminator: 8 for "/photos/" and 12 for the name
    // make 20.
    EXPECT_EQ(FormatStringW(buffer, L"%s%s", L"/photos/", name), 20);
    EXPECT_STREQ(buffer, L"/photos/IMG_0001.JPG");
    EXPECT_EQ(FormatStringW(buffer, L"%d of %d", 3, 9), 6);
    EXPECT_STREQ(buffer, L"3 of 9");
    // %S takes a narrow text and converts it from UTF-8, so the two bytes C3 A4 become one
    // character.
    CZelStringA narrow("n\xC3\xA4");
    FormatStringW(buffer, L"[%S]", narrow);
    EXPECT_STREQ(buffer, L"[n\u00e4]");
}

TEST(FormatStringW, TheBufferSizeAlwaysBoundsTheOutput)
{
    wchar_t small[8];
    // The filler shows a missing terminator or a write too far. Eight places hold seven characters
    // and the terminator, and a cut is reported as -1.
    wmemset(small, L'#', 8);
    EXPECT_EQ(FormatStringW(small, L"%s", L"0123456789"), -1);
    EXPECT_STREQ(small, L"0123456") << "cut and terminated inside the buffer";

    wchar_t big[16];
    wmemset(big, L'#', 16);
    // The given size wins over the array's own 16: three digits and the terminator fill places 0
    // to 3, so place 4 must keep its filler.
    EXPECT_EQ(FormatStringW(big, 4, L"%d", 123456), -1);
    EXPECT_STREQ(big, L"123");
    EXPECT_EQ(big[4], L'#') << "nothing written past the given size";
    EXPECT_EQ(FormatStringW(big, 16, L"%d", 123), 3);
}

} // namespace
