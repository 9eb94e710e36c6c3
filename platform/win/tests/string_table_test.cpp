// The compiled-in string table behind LoadStringW / LoadStringA.
#include <gtest/gtest.h>

#include <string>

#include "win/string_table.h"

namespace {
// The table below keeps a bare pointer into this string, so it must be defined first and live as
// long as the table. Being longer than the 256 buffer used below, it forces a cut.
const std::wstring kLong = std::wstring(299, L'x') + L"\u00e9"; // 300 characters

const NrStringEntry kTable[] = {
    {101, L"Hello"},
    {102, L""},
    {103, L"\u00e9t\u00e9"},
    {104, kLong.c_str()},
};
} // namespace

TEST(StringTable, LoadStringCopiesAtMostSizeMinusOne)
{
    NrRegisterStringTable(kTable, sizeof kTable / sizeof kTable[0]);
    wchar_t buf[512];
    struct Case {
        UINT id;
        int size;
        std::wstring want;
    } cases[] = {
        {101, 512, L"Hello"}, {101, 6, L"Hello"},
        {101, 3, L"He"},      {101, 1, L""},
        {102, 512, L""},      {103, 512, L"\u00e9t\u00e9"},
        {104, 512, kLong},    {104, 256, kLong.substr(0, 255)},
        {999, 512, L""}, // absent
    };
    for (const Case& c : cases) {
        // Filler without a null makes a missing terminator show up in the comparison.
        std::fill(std::begin(buf), std::end(buf), L'#');
        int n = LoadStringW(nullptr, c.id, buf, c.size);
        EXPECT_EQ(n, static_cast<int>(c.want.size())) << c.id << "/" << c.size;
        EXPECT_EQ(std::wstring(buf), c.want);
    }
    // The read-only form hands out a pointer to the text.
    const wchar_t* text = nullptr;
    // With size 0 the buffer argument is really the address of a pointer, hence the cast.
    EXPECT_EQ(LoadStringW(nullptr, 101, reinterpret_cast<LPWSTR>(&text), 0), 5);
    EXPECT_STREQ(text, L"Hello");
    EXPECT_EQ(LoadStringW(nullptr, 101, nullptr, 10), 0);
}

TEST(StringTable, NarrowFormNeverCutsACharacter)
{
    NrRegisterStringTable(kTable, sizeof kTable / sizeof kTable[0]);
    char buf[16];
    EXPECT_EQ(LoadStringA(nullptr, 103, buf, 16), 5);
    EXPECT_STREQ(buf, "\xC3\xA9t\xC3\xA9");
    // Sizes count bytes here. Five leave four for text: "ét" takes three, and the second é would
    // need two more. A size of 2 leaves one byte, too few for the first é.
    EXPECT_EQ(LoadStringA(nullptr, 103, buf, 5), 3); // "ét" fits, the second é does not
    EXPECT_STREQ(buf, "\xC3\xA9t");
    EXPECT_EQ(LoadStringA(nullptr, 103, buf, 2), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(LoadStringA(nullptr, 999, buf, 16), 0);
}

TEST(StringTable, LaterRegistrationsAddAndReplace)
{
    static const NrStringEntry more[] = {{101, L"Replaced"}, {200, L"Added"}, {201, nullptr}};
    NrRegisterStringTable(kTable, sizeof kTable / sizeof kTable[0]);
    NrRegisterStringTable(more, 3);
    // A null table is ignored whatever its count, and the entries registered before it remain.
    NrRegisterStringTable(nullptr, 5);
    wchar_t buf[32];
    EXPECT_EQ(LoadStringW(nullptr, 101, buf, 32), 8);
    EXPECT_EQ(LoadStringW(nullptr, 200, buf, 32), 5);
    EXPECT_EQ(LoadStringW(nullptr, 201, buf, 32), 0);
    EXPECT_EQ(LoadStringW(nullptr, 103, buf, 32), 3);
    // Registrations outlast the test, so id 101 gets its first text back.
    NrRegisterStringTable(kTable, sizeof kTable / sizeof kTable[0]);
}
