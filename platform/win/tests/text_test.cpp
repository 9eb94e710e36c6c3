// Text functions: comparisons, stepping, case mapping, number parsing and the logical order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "win/text.h"

namespace {
// Checks the wide and narrow text functions against tables of expected results and, for the two
// orders, against random texts. The comparison tables expect exactly -1, 0 or 1 and run most rows
// in both directions, so a wrong sign on swapped arguments shows up. The random test has no
// expected values; it checks the laws a sort needs, with Lower supplying an independent answer to
// which texts count as equal. Sgn serves _wcsicmp, where only the sign is compared.
int Sgn(int v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// Works on its own copy and maps one character at a time, so the length stays the same and the
// caller's text is untouched.
std::wstring Lower(std::wstring s)
{
    for (wchar_t& c : s)
        c = NrCharLower(c);
    return s;
}
} // namespace

TEST(Text, StrCmpLogicalTable)
{
    // Values longer than 64 bits must be compared as digit runs, not converted numbers. Leading
    // zeros add nothing to the value: the run ending in 2 still sorts after 1 despite its length.
    // A null text sorts before a text, and two nulls are equal.
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int want;
    } cases[] = {
        {L"IMG1", L"img2", -1},
        {L"img2", L"img10", -1},
        {L"IMG1", L"img10", -1},
        {L"img01", L"img1", -1}, // same value: the longer run (leading zero) first, never equal
        {L"img1", L"img01", 1},
        {L"img001", L"img01", -1},
        {L"IMG1", L"img1", 0}, // equal ignoring case
        {L"\u00c9t\u00e9", L"\u00e9T\u00c9", 0},
        {L"a", L"B", -1},
        {L"a", L"a1", -1},
        {L"a1", L"ab", -1},       // digits sort before letters
        {L"a-1", L"a1", -1},      // '-' is below the digits
        {L"a01b", L"a1c", -1},    // a later character decides before the run length
        {L"a01b1", L"a1b01", -1}, // two run-length differences: the first one decides
        {L"x99999999999999999999999999999", L"x100000000000000000000000000000", -1}, // no overflow
        {L"x18446744073709551617", L"x18446744073709551616", 1},
        {L"x000000000000000000000000000002", L"x1", 1},
        {L"", L"", 0},
        {L"", L"a", -1},
        {L"file 2 b", L"file 10 a", -1},
        {L"2 files", L"10 files", -1},
        {nullptr, L"a", -1},
        {L"a", nullptr, 1},
        {nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrCmpLogicalW(c.a, c.b), c.want)
            << (c.a ? c.a : L"(null)") << " vs " << (c.b ? c.b : L"(null)");
        EXPECT_EQ(StrCmpLogicalW(c.b, c.a), -c.want);
    }
}

TEST(Text, StrCmpLogicalAndLstrcmpAreStrictWeakOrdersOnRandomTexts)
{
    // Small alphabet so that equal values, case twins, leading zeros and digit/letter
    // boundaries meet often.
    const std::wstring alphabet = L"aAbB0012 9-\u00e9\u00c9";
    // The fixed seed and plain remainders give the same texts on every run, so a failure can be
    // repeated.
    std::mt19937 rng(1234);
    auto randomText = [&] {
        std::wstring s;
        // Lengths run from 0 to 5, so empty texts and duplicates turn up among the 160.
        size_t n = rng() % 6;
        for (size_t i = 0; i < n; ++i)
            s += alphabet[rng() % alphabet.size()];
        return s;
    };
    std::vector<std::wstring> texts;
    for (int i = 0; i < 160; ++i)
        texts.push_back(randomText());
    for (const auto& a : texts) {
        EXPECT_EQ(StrCmpLogicalW(a.c_str(), a.c_str()), 0); // irreflexive
        for (const auto& b : texts) {
            int ab = StrCmpLogicalW(a.c_str(), b.c_str());
            EXPECT_EQ(ab, -StrCmpLogicalW(b.c_str(), a.c_str()));        // antisymmetric
            // "a01" and "a1" have the same value but different lower-case copies, so the result
            // must not be 0.
            EXPECT_EQ(ab == 0, Lower(a) == Lower(b)) << a << " / " << b; // 0 only for case twins
            // Only equality has to agree here; the two functions may order unequal texts
            // differently.
            EXPECT_EQ(lstrcmpiW(a.c_str(), b.c_str()) == 0, ab == 0);
            int exact = lstrcmpW(a.c_str(), b.c_str());
            EXPECT_EQ(exact, -lstrcmpW(b.c_str(), a.c_str()));
            EXPECT_EQ(exact == 0, a == b); // lstrcmpW: 0 only for identical texts
        }
    }
    // Transitive over triples, including equivalence.
    for (size_t i = 0; i < 60; ++i)
        for (size_t j = 0; j < 60; ++j)
            for (size_t k = 0; k < 60; ++k) {
                int ab = StrCmpLogicalW(texts[i].c_str(), texts[j].c_str());
                int bc = StrCmpLogicalW(texts[j].c_str(), texts[k].c_str());
                int ac = StrCmpLogicalW(texts[i].c_str(), texts[k].c_str());
                // The loops also visit each triple reversed, so with antisymmetry two equal pairs
                // force the third to be equal too.
                if (ab <= 0 && bc <= 0) {
                    ASSERT_LE(ac, 0) << texts[i] << " " << texts[j] << " " << texts[k];
                }
                if (ab < 0 && bc <= 0) {
                    ASSERT_LT(ac, 0);
                }
                // The strict case is enough for lstrcmpW, since 0 is expected only for identical
                // texts.
                int xy = lstrcmpW(texts[i].c_str(), texts[j].c_str());
                int yz = lstrcmpW(texts[j].c_str(), texts[k].c_str());
                if (xy < 0 && yz < 0) {
                    ASSERT_LT(lstrcmpW(texts[i].c_str(), texts[k].c_str()), 0);
                }
            }
    // std::sort relies on the order being strict weak: the result must be sorted.
    std::sort(texts.begin(), texts.end(), [](const std::wstring& a, const std::wstring& b) {
        // Must be < 0, not <= 0: std::sort requires false for equivalent elements.
        return StrCmpLogicalW(a.c_str(), b.c_str()) < 0;
    });
    for (size_t i = 1; i < texts.size(); ++i)
        EXPECT_LE(StrCmpLogicalW(texts[i - 1].c_str(), texts[i].c_str()), 0);
}

TEST(Text, LstrcmpOrdersIgnoringCaseThenLowerFirst)
{
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        // cmp is the lstrcmpW result and icmp the lstrcmpiW one. "Abc" against "abc" gives 1 and
        // 0: case only breaks a tie.
        int cmp, icmp;
    } cases[] = {
        {L"a", L"B", -1, -1},     {L"a", L"A", -1, 0},     {L"Abc", L"abc", 1, 0},
        {L"abc", L"abd", -1, -1}, {L"ab", L"abc", -1, -1}, {L"\u00e9", L"\u00c9", -1, 0},
        {L"same", L"same", 0, 0}, {nullptr, L"", -1, -1},  {nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lstrcmpW(c.a, c.b), c.cmp);
        EXPECT_EQ(lstrcmpW(c.b, c.a), -c.cmp);
        EXPECT_EQ(lstrcmpiW(c.a, c.b), c.icmp);
    }
    EXPECT_EQ(lstrcmpA("a", "B"), -1);
    // The bytes are UTF-8, so the accented letters match only if they are decoded before case is
    // mapped.
    EXPECT_EQ(lstrcmpiA("\xC3\xA9T\xC3\xA9", "\xC3\x89t\xC3\x89"), 0);
    EXPECT_EQ(Sgn(_wcsicmp(L"ABC", L"abd")), -1);
    // The count of 3 stops before x and y, which differ.
    EXPECT_EQ(_wcsnicmp(L"ABCx", L"abcy", 3), 0);
}

TEST(Text, StepCopyAndLength)
{
    const wchar_t* s = L"ab";
    EXPECT_EQ(CharNextW(s), s + 1);
    EXPECT_EQ(CharNextW(s + 2), s + 2); // stays on the terminator
    EXPECT_EQ(CharNextW(nullptr), nullptr);
    EXPECT_EQ(CharPrevW(s, s), s);
    EXPECT_EQ(CharPrevW(s, s + 2), s + 1);
    EXPECT_EQ(lstrlenW(nullptr), 0);
    EXPECT_EQ(lstrlenW(L"abc"), 3);
    wchar_t buf[4] = L"zzz";
    // The count includes the terminator: 4 leaves room for "hel".
    EXPECT_EQ(lstrcpynW(buf, L"hello", 4), buf);
    EXPECT_STREQ(buf, L"hel");
    // A count of 0 writes nothing, not even a terminator, so the earlier text remains; a count of
    // 1 leaves just the terminator.
    lstrcpynW(buf, L"x", 0);
    EXPECT_STREQ(buf, L"hel");
    lstrcpynW(buf, L"x", 1);
    EXPECT_STREQ(buf, L"");
    EXPECT_EQ(lstrcpynW(nullptr, L"x", 4), nullptr);
}

TEST(Text, CaseMappingInPlaceAndSingleCharacter)
{
    // An array, not a pointer to a literal, because the mapping writes into it.
    wchar_t s[] = L"Hello \u00c9T\u00c9 \u0414";
    EXPECT_EQ(CharLowerW(s), s);
    EXPECT_STREQ(s, L"hello \u00e9t\u00e9 \u0434");
    CharUpperW(s);
    EXPECT_STREQ(s, L"HELLO \u00c9T\u00c9 \u0414");
    // A pointer value <= 0xFFFF is one character.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharLowerW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(L'Q')))),
              static_cast<uintptr_t>(L'q'));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(0xE9)))),
              0xC9u);
    EXPECT_EQ(CharLowerW(nullptr), nullptr);
    wchar_t b[] = L"ABCD";
    // Only the first two characters change, and the answer is the number processed.
    EXPECT_EQ(CharLowerBuffW(b, 2), 2u);
    EXPECT_STREQ(b, L"abCD");
    EXPECT_TRUE(IsCharAlphaW(L'\u00e9'));
    EXPECT_FALSE(IsCharAlphaW(L'1'));
    EXPECT_TRUE(IsCharAlphaNumericW(L'1'));
}

TEST(Text, WtoiTable)
{
    // Leading blanks and one sign are accepted and parsing stops at the first non-digit, so "- 5"
    // gives 0. Values out of range clamp to the nearest limit instead of wrapping.
    struct Case {
        const wchar_t* s;
        int want;
    } cases[] = {
        {L"42", 42},
        {L"  \t-17xyz", -17},
        {L"+8", 8},
        {L"abc", 0},
        {L"", 0},
        {L"- 5", 0},
        {L"99999999999", INT_MAX},
        {L"-99999999999", INT_MIN},
        {L"2147483647", INT_MAX},
        {L"-2147483648", INT_MIN},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_wtoi(c.s), c.want) << (c.s ? c.s : L"(null)");
    EXPECT_EQ(_wtoi64(L"-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(_wtoi64(L"99999999999999999999"), INT64_MAX);
    EXPECT_EQ(_wtol(L"123"), 123);
}
