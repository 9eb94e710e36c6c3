// The wide formatter keeps Windows format meanings and _vsnwprintf's truncation rule.
#include <gtest/gtest.h>

#include <sys/types.h>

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

// Every length prefix of each conversion class, the argument widths they take, and what is
// printed as written.
TEST(WFormat, EachDirectiveAndLength)
{
    const char* narrow = "n\xC3\xA4rrow";
    struct Case {
        std::wstring got, want;
    } cases[] = {
        // Signed: char, short, 32-bit, 64-bit and pointer-sized arguments.
        {NrFormatW(L"%i|%hhd|%hhd|%hi", 7, 300, 200, 40000), L"7|44|-56|-25536"},
        {NrFormatW(L"%I32d|%I64i|%qd|%jd", -5, -9000000000LL, -9000000000LL, -9000000000LL),
         L"-5|-9000000000|-9000000000|-9000000000"},
        {NrFormatW(L"%zd|%td|%Id", static_cast<ssize_t>(-3), static_cast<ptrdiff_t>(-4),
                   static_cast<ssize_t>(-5)),
         L"-3|-4|-5"},
        // Unsigned in every base and size.
        {NrFormatW(L"%hhu|%hhx|%hho|%hX", 300u, 0x1FFu, 0x1FFu, 0x12345u), L"44|ff|377|2345"},
        {NrFormatW(L"%I32u|%I64X|%llo|%qu", 0xFFFFFFFFu, 0xABCDEF012ULL, 8ULL, 7ULL),
         L"4294967295|ABCDEF012|10|7"},
        {NrFormatW(L"%zu|%zx|%jx", static_cast<size_t>(1) << 40, static_cast<size_t>(255), 0x10ULL),
         L"1099511627776|ff|10"},
        // Floating point: always a double, L included.
        {NrFormatW(L"%F|%E|%g|%G", 1.5, 1000.0, 0.0001, 1e-10), L"1.500000|1.000000E+03|0.0001|1E-10"},
        {NrFormatW(L"%a|%A|%Lf|%8.2f|%-8.1e|", 1.0, 1.0, 2.5, 3.14159, 2.0),
         L"0x1p+0|0X1P+0|2.500000|    3.14|2.0e+00 |"},
        {NrFormatW(L"%p", reinterpret_cast<void*>(0x1234)), L"0x1234"},
        // Characters: wide and narrow by conversion and prefix; narrow bytes above 0x7F unknown.
        {NrFormatW(L"%lC|%hC|%wc|%3c|%-3c|", L'\u00e9', 'x', L'\u00e9', 'a', 'b'),
         L"\u00e9|x|\u00e9|  a|b  |"},
        {NrFormatW(L"%hc|%C", 0xE9, 0xE9), L"\ufffd|\ufffd"},
        // Strings: wide and narrow by prefix, precision counts characters after decoding.
        {NrFormatW(L"%lS|%hS|%ws", L"wide", "narrow", L"w"), L"wide|narrow|w"},
        {NrFormatW(L"%.3S|%.3ls|%.*s|%-6.2s|", narrow, L"abcdef", 2, L"xyz", L"abc"),
         L"n\u00e4r|abc|xy|ab    |"},
        // Width and precision from arguments; a negative width means left-aligned.
        {NrFormatW(L"%*d|%-*d|%.*d|%*.*f", -4, 7, 3, 8, 3, 5, 6, 1, 2.25), L"7   |8  |005|   2.2"},
        // Not conversions: printed as written, arguments untouched.
        {NrFormatW(L"%k|%5y|%d", 9), L"%k|%5y|9"},
        {NrFormatW(L"%5%|%-%"), L"%5%|%-%"},
        {NrFormatW(L"abc%-5"), L"abc%-5"},
        {NrFormatW(L"abc%l"), L"abc%l"},
        // Widths and precisions beyond 100000 are refused as a whole.
        {NrFormatW(L"a%100001d", 1), L""},
        {NrFormatW(L"a%.100001f", 1.0), L""},
        {NrFormatW(L"a%*d", 100001, 1), L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}
