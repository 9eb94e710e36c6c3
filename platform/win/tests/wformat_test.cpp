// The wide formatter keeps Windows format meanings and _vsnwprintf's truncation rule.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "win/wformat.h"

TEST(WFormat, WindowsConversionMeanings)
{
    const wchar_t* wide = L"w\u00e9de";
    const char* narrow = "n\xC3\xA4rrow";
    EXPECT_EQ(NrFormatW(L"[%s]", wide), L"[w\u00e9de]");
    EXPECT_EQ(NrFormatW(L"[%ls|%ws]", wide, wide), L"[w\u00e9de|w\u00e9de]");
    EXPECT_EQ(NrFormatW(L"[%S|%hs]", narrow, narrow), L"[n\u00e4rrow|n\u00e4rrow]");
    EXPECT_EQ(NrFormatW(L"[%c%C%hc%lc]", L'\u00e9', 'x', 'y', L'z'), L"[\u00e9xyz]");
    EXPECT_EQ(NrFormatW(L"%I64d %I64u %lld", static_cast<long long>(-9000000000LL),
                        static_cast<unsigned long long>(18000000000ULL), 5LL),
              L"-9000000000 18000000000 5");
    EXPECT_EQ(NrFormatW(L"%I64x", 0x123456789abULL), L"123456789ab");
    // long is 32-bit on Windows: %ld takes a LONG.
    EXPECT_EQ(NrFormatW(L"%ld %lu %lx", static_cast<int32_t>(-5), 0xFFFFFFFFu, 0xABCDu),
              L"-5 4294967295 abcd");
    EXPECT_EQ(NrFormatW(L"%d%%", 50), L"50%");
    EXPECT_EQ(NrFormatW(L"%Iu", static_cast<size_t>(1) << 40), L"1099511627776");
}

TEST(WFormat, WidthPrecisionAndFlags)
{
    struct Case {
        std::wstring got, want;
    } cases[] = {
        {NrFormatW(L"%5d|%-5d|%05d", 42, 42, 42), L"   42|42   |00042"},
        {NrFormatW(L"%*d|%-*s|", 4, 7, 3, L"a"), L"   7|a  |"},
        {NrFormatW(L"%.2s|%5.1S|", L"abc", "xyz"), L"ab|    x|"},
        {NrFormatW(L"%04x|%#X|%o", 255u, 255u, 8u), L"00ff|0XFF|10"},
        {NrFormatW(L"%.3f|%e", 3.14159, 1000.0), L"3.142|1.000000e+03"},
        {NrFormatW(L"%+d|% d", 3, 3), L"+3| 3"},
        {NrFormatW(L"%hd|%hu", 70000, 70000), L"4464|4464"},
        {NrFormatW(L"%s|%S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)),
         L"(null)|(null)"},
        {NrFormatW(L"%d", INT_MIN), L"-2147483648"},
        {NrFormatW(L"100%"), L"100%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(WFormat, TruncationAnswersMinusOneAndTerminates)
{
    wchar_t buf[6];
    EXPECT_EQ(_snwprintf(buf, 6, L"%s", L"hello"), 5);
    EXPECT_STREQ(buf, L"hello");
    EXPECT_EQ(_snwprintf(buf, 6, L"%s!", L"hello"), -1);
    EXPECT_STREQ(buf, L"hello");
    EXPECT_EQ(_snwprintf(buf, 1, L"abc"), -1);
    EXPECT_STREQ(buf, L"");
    EXPECT_EQ(_snwprintf(nullptr, 0, L"abc"), -1);
    EXPECT_EQ(_snwprintf(buf, 6, nullptr), -1);
}

TEST(WFormat, WritingConversionIsRefused)
{
    int n = 0;
    wchar_t buf[16] = L"unchanged";
    EXPECT_EQ(_snwprintf(buf, 16, L"ab%n", &n), -1);
    EXPECT_EQ(n, 0);
    EXPECT_STREQ(buf, L"");
    EXPECT_EQ(NrFormatW(L"ab%n", &n), L"");
}

TEST(WFormat, LongOutputGrows)
{
    std::wstring big(10000, L'x');
    std::wstring out = NrFormatW(L"<%s>%d", big.c_str(), 1);
    EXPECT_EQ(out.size(), 10003u);
    EXPECT_EQ(out.substr(out.size() - 2), L">1");
    EXPECT_EQ(NrFormatW(L"%5000d", 1).size(), 5000u);
}
