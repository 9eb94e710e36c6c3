// The conversion module: Windows call semantics, surrogate pairs, invalid input, round trips.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "win/error.h"
#include "win/text_convert.h"

TEST(TextConvert, MultiByteCountsTheTerminatorWithMinusOne)
{
    const char* text = "h\xC3\xA9llo"; // "héllo"
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0), 6);
    wchar_t buf[8];
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, buf, 8), 6);
    EXPECT_STREQ(buf, L"h\u00e9llo");
    // An explicit length converts exactly those bytes, no terminator added.
    wmemset(buf, L'#', 8);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 3, buf, 8), 2);
    EXPECT_EQ(buf[2], L'#');
}

TEST(TextConvert, TooSmallBufferFailsWithInsufficientBuffer)
{
    wchar_t buf[3];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, buf, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char nbuf[2];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", -1, nbuf, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(TextConvert, BadArgumentsAnswerZeroWithInvalidParameter)
{
    wchar_t buf[4];
    struct Case {
        UINT cp;
        const char* src;
        int cb;
        wchar_t* dst;
        int cch;
    } cases[] = {
        {CP_UTF8, nullptr, -1, buf, 4}, // null source
        {CP_UTF8, "a", 0, buf, 4},      // empty source
        {CP_UTF8, "a", -2, buf, 4},     // bad length
        {CP_UTF8, "a", -1, nullptr, 4}, // null destination with a size
        {CP_UTF8, "a", -1, buf, -1},    // negative size
        {1252, "a", -1, buf, 4},        // a code page this platform does not have
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(c.cp, 0, c.src, c.cb, c.dst, c.cch), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(TextConvert, FileNamesConvertWithoutLoss)
{
    struct Case {
        std::string bytes;
        std::wstring wide;
    };
    const Case cases[] = {
        {"caf\xC3\xA9.jpg", L"caf\u00e9.jpg"},                     // valid UTF-8 as it is
        {"caf\xE9.jpg", L"caf\xDCE9.jpg"},                         // Latin-1
        {"caf\xE8.jpg", L"caf\xDCE8.jpg"},                         // and another: apart
        {"\xE2\x82", L"\xDCE2\xDC82"},                             // truncated: each byte
        {"\xED\xB2\x80", L"\xDCED\xDCB2\xDC80"},                   // an encoded escape stays bytes
        {"\xC0\xAF\xFF\x80", L"\xDCC0\xDCAF\xDCFF\xDC80"},         // overlong, never-valid bytes
        {"a\xF0\x9F\x98\x80\xF0\x9F", L"a\U0001F600\xDCF0\xDC9F"}, // a valid then a cut four-byte form
        {"DCIM\\IMG_0001.JPG", L"DCIM\xDC5CIMG_0001.JPG"},             // '\\' is part of the name
        {"..\\..\\home\xE9", L"..\xDC5C..\xDC5Chome\xDCE9"},
        {"", L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NrFileNameToWide(c.bytes), c.wide) << c.bytes;
        EXPECT_EQ(NrWideToFileName(c.wide), c.bytes) << c.bytes;
    }
    // Every byte after every lead: back to the same bytes.
    for (int lead = 0x80; lead <= 0xFF; ++lead)
        for (int next = 0; next <= 0xFF; ++next) {
            const std::string bytes{'x', static_cast<char>(lead), static_cast<char>(next), 'y'};
            ASSERT_EQ(NrWideToFileName(NrFileNameToWide(bytes)), bytes) << lead << " " << next;
        }
    // Through UTF-16 (the cache, the command-line mapping) the escapes stay; in UTF-8 text
    // they are replaced as any lone surrogate.
    const std::wstring two[] = {L"caf\xDCE9.jpg", L"caf\xDCE8.jpg"};
    for (const std::wstring& name : two) {
        EXPECT_EQ(NrWideToUtf16(name), std::u16string(name.begin(), name.end()));
        EXPECT_EQ(NrUtf16ToWide(NrWideToUtf16(name)), name);
    }
    EXPECT_EQ(NrWideToUtf8(two[0]), "caf\xEF\xBF\xBD.jpg");
    const std::wstring escaped = L"DCIM\xDC5CIMG.JPG";
    EXPECT_EQ(NrUtf16ToWide(NrWideToUtf16(escaped)), escaped);
    // Shown to the user, an escaped '\\' is '\\'; the other escapes show as any lone surrogate.
    EXPECT_EQ(NrWideToDisplayUtf8(escaped + L"\xDCE9"), "DCIM\\IMG.JPG\xEF\xBF\xBD");
    EXPECT_EQ(NrWideToDisplayUtf8(L"\\UI\\caf\u00e9"), "\\UI\\caf\xC3\xA9");
    // Other lone surrogates and a UTF-16 pair carried in two units convert as text does.
    EXPECT_EQ(NrWideToFileName(L"\xDC7F\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(NrWideToFileName(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
}

TEST(TextConvert, TheReplacingModeTakesNoEscapeThroughUtf16)
{
    // Text that is never a file name asks for every lone surrogate replaced, the escapes'
    // range included; the default keeps the escapes for file names.
    const struct {
        std::u16string units;
        std::wstring replaced;
        std::wstring kept;
    } cases[] = {
        {u"\xDC80", L"\uFFFD", L"\xDC80"},
        {u"a\xDCFF!", L"a\uFFFD!", L"a\xDCFF!"},
        {u"\xDC5C", L"\uFFFD", L"\xDC5C"},
        {u"\xDC7F", L"\uFFFD", L"\uFFFD"}, // below the escapes: replaced either way
        {u"\xD83D", L"\uFFFD", L"\uFFFD"},
        {u"\xD83D\xDE00", L"\U0001F600", L"\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NrUtf16ToWide(c.units, NrLoneSurrogates::Replace), c.replaced);
        EXPECT_EQ(NrUtf16ToWide(c.units), c.kept);
        EXPECT_EQ(NrWideToUtf16(c.kept, NrLoneSurrogates::Replace), NrWideToUtf16(c.replaced));
    }
}

TEST(TextConvert, InvalidUtf8IsReplacedOrRefused)
{
    struct Case {
        std::string in;
        std::wstring out;
    } cases[] = {
        {"a\x80"
         "b",
         L"a\uFFFD"
         "b"},                                             // lone continuation byte
        {"\xC3", L"\uFFFD"},                               // truncated sequence
        {"\xE2\x82", L"\uFFFD"},                           // truncated three-byte form: one replacement
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                     // overlong '/'
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xFF"
         "x",
         L"\uFFFD"
         "x"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"}, // valid four-byte form
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NrUtf8ToWide(c.in), c.out) << c.in;
        std::wstring buf(16, L'\0');
        int n = MultiByteToWideChar(CP_UTF8, 0, c.in.data(), static_cast<int>(c.in.size()), buf.data(), 16);
        EXPECT_EQ(std::wstring(buf.data(), static_cast<size_t>(n)), c.out);
    }
    wchar_t buf[8];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", -1, buf, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(TextConvert, WideToNarrowReplacesLoneSurrogatesAndReportsIt)
{
    char buf[32];
    BOOL used = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"ok", -1, buf, 32, nullptr, &used), 3);
    EXPECT_FALSE(used);
    const wchar_t bad[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, bad, -1, buf, 32, nullptr, &used), 6);
    EXPECT_TRUE(used);
    EXPECT_STREQ(buf, "a\xEF\xBF\xBD"
                      "b");
    const wchar_t big[] = {static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(NrWideToUtf8(std::wstring_view(big, 1)), "\xEF\xBF\xBD");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, bad, -1, buf, 32, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(TextConvert, SurrogatePairsAreSplitAndJoined)
{
    std::wstring wide = L"x\U0001F600y";
    std::u16string utf16 = NrWideToUtf16(wide);
    EXPECT_EQ(utf16, (std::u16string{u'x', 0xD83D, 0xDE00, u'y'}));
    EXPECT_EQ(NrUtf16ToWide(utf16), wide);
    // A pair carried in two wide units (text copied unit by unit from UTF-16) is joined.
    const wchar_t pair[] = {0xD83D, 0xDE00};
    EXPECT_EQ(NrWideToUtf8(std::wstring_view(pair, 2)), "\xF0\x9F\x98\x80");
    // Lone or reversed surrogates are replaced, one replacement each.
    EXPECT_EQ(NrUtf16ToWide(std::u16string{0xDE00, 0xD83D}), L"\uFFFD\uFFFD");
    EXPECT_EQ(NrUtf16ToWide(std::u16string{u'a', 0xD800}), L"a\uFFFD");
    EXPECT_EQ(NrUtf16ToUtf8(std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(NrUtf8ToUtf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(TextConvert, RandomValidTextRoundTripsThroughEveryForm)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> pick(0, 0x10FFFF);
    for (int round = 0; round < 200; ++round) {
        std::wstring text;
        for (int i = 0; i < 20; ++i) {
            uint32_t c = pick(rng);
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xE000;
            if (c == 0)
                c = 1;
            text += static_cast<wchar_t>(c);
        }
        EXPECT_EQ(NrUtf8ToWide(NrWideToUtf8(text)), text);
        EXPECT_EQ(NrUtf16ToWide(NrWideToUtf16(text)), text);
        EXPECT_EQ(NrUtf8ToUtf16(NrUtf16ToUtf8(NrWideToUtf16(text))), NrWideToUtf16(text));
        int need = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string narrow(static_cast<size_t>(need), '\0');
        ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), need, nullptr, nullptr),
                  need);
        std::wstring back(static_cast<size_t>(need), L'\0');
        int got = MultiByteToWideChar(CP_UTF8, 0, narrow.c_str(), -1, back.data(), need);
        ASSERT_GT(got, 0);
        EXPECT_EQ(std::wstring(back.c_str()), text);
    }
}

TEST(TextConvert, RandomBytesNeverCrashAndGiveValidText)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 500; ++round) {
        std::string bytes(static_cast<size_t>(rng() % 40), '\0');
        for (char& b : bytes)
            b = static_cast<char>(rng());
        std::wstring wide = NrUtf8ToWide(bytes);
        // Whatever came in, the result is valid and survives a round trip unchanged.
        EXPECT_EQ(NrUtf8ToWide(NrWideToUtf8(wide)), wide);
        for (wchar_t c : wide)
            EXPECT_FALSE(c >= 0xD800 && c <= 0xDFFF);
    }
}
