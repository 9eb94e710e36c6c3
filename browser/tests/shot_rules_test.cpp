// The same-shot test, the 300-second window and the conversion to seconds since 1970.
#include <gtest/gtest.h>

#include <limits.h>

#include <functional>

#include "browser/shot_rules.h"
#include "browser_test_fixtures.h"

using namespace browsertest;

namespace {

// The target is the first element of a two-LONG rational such as ExposureTime or FNumber.
// Returning void still lets the cases join two calls with a comma inside one lambda.
void Set(LONG* pair, LONG numerator, LONG denominator)
{
    pair[0] = numerator;
    pair[1] = denominator;
}

} // namespace

// Each case starts from two equal records, alters one or both and names the expected answer. The
// exposure and aperture ratio is reference over candidate: 1/50 over 1/60 is 1.2 and passes, 1/30
// over 1/60 is 2.0 and fails, and f/4 over f/2.8 is about 1.43 and fails. Equal pairs pass even
// with a zero denominator, where no ratio exists. Focal length is compared as written, not as a
// quotient.
TEST(ShotRules, IsSameShot)
{
    struct Case {
        const char* name;
        // Receives both records by reference, candidate first. The order matters because the
        // tolerance is measured from the candidate: 10 against 13 is out at 1.3, while 13 against
        // 10 would be about 0.77.
        std::function<void(tagPHOTO_EXIF_INFO& candidate, tagPHOTO_EXIF_INFO& reference)> change;
        int expected;
    } cases[] = {
        {"identical", [](auto&, auto&) {}, 1},
        // Exposure time: within 0.7 to 1.3 times the candidate's, ends excluded.
        {"1/60 against 1/50",
         [](auto& c, auto& r) { Set(c.ExposureTime, 1, 60), Set(r.ExposureTime, 1, 50); }, 1},
        {"1/60 against 1/30",
         [](auto& c, auto& r) { Set(c.ExposureTime, 1, 60), Set(r.ExposureTime, 1, 30); }, 0},
        {"1/30 against 1/60",
         [](auto& c, auto& r) { Set(c.ExposureTime, 1, 30), Set(r.ExposureTime, 1, 60); }, 0},
        {"2/120 against 1/60 (same value)",
         [](auto& c, auto& r) { Set(c.ExposureTime, 2, 120), Set(r.ExposureTime, 1, 60); }, 1},
        {"exactly 0.7 times", [](auto& c, auto& r) { Set(c.ExposureTime, 10, 1), Set(r.ExposureTime, 7, 1); },
         0},
        {"just above 0.7 times",
         [](auto& c, auto& r) { Set(c.ExposureTime, 10, 1), Set(r.ExposureTime, 7000001, 1000000); }, 1},
        {"exactly 1.3 times",
         [](auto& c, auto& r) { Set(c.ExposureTime, 10, 1), Set(r.ExposureTime, 13, 1); }, 0},
        {"just below 1.3 times",
         [](auto& c, auto& r) { Set(c.ExposureTime, 10, 1), Set(r.ExposureTime, 12999999, 1000000); }, 1},
        {"zero denominators that differ",
         [](auto& c, auto& r) { Set(c.ExposureTime, 1, 0), Set(r.ExposureTime, 2, 0); }, 0},
        {"equal pairs with zero denominator",
         [](auto& c, auto& r) { Set(c.ExposureTime, 1, 0), Set(r.ExposureTime, 1, 0); }, 1},
        // F-number: the same rule.
        {"f/2.8 against f/3.2", [](auto& c, auto& r) { Set(c.FNumber, 28, 10), Set(r.FNumber, 32, 10); }, 1},
        {"f/2.8 against f/4", [](auto& c, auto& r) { Set(c.FNumber, 28, 10), Set(r.FNumber, 4, 1); }, 0},
        // Camera texts ignore letter case, and only letter case.
        {"maker in other case", [](auto& c, auto&) { c.strMaker = L"VANTREL"; }, 1},
        {"model in other case", [](auto&, auto& r) { r.strModel = L"nx-1"; }, 1},
        {"other maker", [](auto& c, auto&) { c.strMaker = L"Other"; }, 0},
        {"other model", [](auto& c, auto&) { c.strModel = L"NX-2"; }, 0},
        {"other software", [](auto& c, auto&) { c.strSoftware = L"1.1"; }, 0},
        // Exact fields.
        {"ISO speed", [](auto& c, auto&) { c.nISOSpeed = 801; }, 0},
        {"bias numerator", [](auto& c, auto&) { c.ExposureBias[0] = 1; }, 0},
        {"bias denominator", [](auto& c, auto&) { c.ExposureBias[1] = 3; }, 0},
        {"focal length numerator", [](auto& c, auto&) { c.FocalLength[0] = 44; }, 0},
        {"focal length denominator", [](auto& c, auto&) { c.FocalLength[1] = 1; }, 0},
        {"largest aperture numerator", [](auto& c, auto&) { c.MaxFNumber[0] = 20; }, 0},
        {"largest aperture denominator", [](auto& c, auto&) { c.MaxFNumber[1] = 1; }, 0},
        {"equal value written otherwise is still another focal length",
         [](auto& c, auto&) { Set(c.FocalLength, 86, 20); }, 0},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case, so a changed field cannot leak into the next one.
        tagPHOTO_EXIF_INFO candidate = Exif(), reference = Exif();
        c.change(candidate, reference);
        EXPECT_EQ(IsSameShot(&candidate, &reference), c.expected) << c.name;
    }
    // A null on either side answers 0, not a match.
    tagPHOTO_EXIF_INFO one = Exif();
    EXPECT_EQ(IsSameShot(nullptr, &one), 0);
    EXPECT_EQ(IsSameShot(&one, nullptr), 0);
}

// The window includes both ends, 300 seconds before and after. The signed difference is other
// minus reference, and it is reported even when the answer is 0.
TEST(ShotRules, ShootingTimeWindow)
{
    // The largest count of seconds a DWORD holds, reached in 2106.
    const long long kMaxSeconds = 0xFFFFFFFFll;
    struct Case {
        const char* name;
        long long reference, other;
        int expected;
        // Held to the int range when the real gap does not fit: 4294967196 seconds is reported as
        // INT_MAX, and the reverse as INT_MIN.
        int difference;
    } cases[] = {
        {"300 s later", 10000, 10300, 1, 300},
        {"301 s later", 10000, 10301, 0, 301},
        {"300 s earlier", 10000, 9700, 1, -300},
        {"301 s earlier", 10000, 9699, 0, -301},
        {"same second", 10000, 10000, 1, 0},
        // 1970 against 2106: a 32-bit difference would wrap to -100 and fall in the window.
        {"2^32 - 100 s apart", 0, kMaxSeconds - 99, 0, INT_MAX},
        {"the other way round", kMaxSeconds - 99, 0, 0, INT_MIN},
        {"both at the last second", kMaxSeconds, kMaxSeconds - 1, 1, -1},
    };
    for (const Case& c : cases) {
        FILETIME reference = TimeAt(c.reference), other = TimeAt(c.other);
        // A start value that no case expects, so a call that left the difference unwritten would
        // show.
        int difference = 12345;
        EXPECT_EQ(IsWithinShotWindow(&reference, &other, &difference), c.expected) << c.name;
        EXPECT_EQ(difference, c.difference) << c.name;
    }

    // Times the conversion refuses: no membership, the difference untouched.
    FILETIME ok = TimeAt(10000);
    FILETIME before1970 = TimeAt(0);
    // FILETIME counts 100-nanosecond ticks, so 10,000,000 make a second. The low half at 1970 is
    // larger than that, so no borrow from the high half is needed.
    before1970.dwLowDateTime -= 10000000; // one second earlier
    FILETIME past2106 = TimeAt(kMaxSeconds + 1);
    // Shared by the four refused calls below and checked once after them.
    int difference = 7;
    EXPECT_EQ(IsWithinShotWindow(&ok, nullptr, &difference), 0);
    EXPECT_EQ(IsWithinShotWindow(nullptr, &ok, &difference), 0);
    EXPECT_EQ(IsWithinShotWindow(&ok, &before1970, &difference), 0);
    EXPECT_EQ(IsWithinShotWindow(&past2106, &ok, &difference), 0);
    EXPECT_EQ(difference, 7);
}

// Both ends of the DWORD range convert, and the first second past it is refused. The all-zero
// FILETIME lies in 1601, before the range starts, and is refused too.
TEST(ShotRules, SecondsSince1970)
{
    struct Case {
        FILETIME time;
        BOOL ok;
        DWORD seconds;
    } cases[] = {
        {TimeAt(0), TRUE, 0},
        {TimeAt(1234567890), TRUE, 1234567890u},
        {TimeAt(0xFFFFFFFFll), TRUE, 0xFFFFFFFFu},
        {TimeAt(0x100000000ll), FALSE, 0},
        {FILETIME{0, 0}, FALSE, 0},
    };
    for (const Case& c : cases) {
        DWORD seconds = 0;
        EXPECT_EQ(SGVTimeToSecondsSince1970(&c.time, &seconds), c.ok);
        // For a refused time only the return value is checked, so the table's 0 there is a filler.
        if (c.ok) {
            EXPECT_EQ(seconds, c.seconds);
        }
    }
    // Ticks below a whole second round down.
    FILETIME partial = TimeAt(5);
    // One tick short of the sixth second, which must still give 5. The addition stays within the
    // low half, so no carry is lost.
    partial.dwLowDateTime += 9999999;
    DWORD seconds = 0;
    EXPECT_TRUE(SGVTimeToSecondsSince1970(&partial, &seconds));
    EXPECT_EQ(seconds, 5u);
    // Either pointer being null is refused, even when the other argument is usable.
    EXPECT_FALSE(SGVTimeToSecondsSince1970(nullptr, &seconds));
    EXPECT_FALSE(SGVTimeToSecondsSince1970(&partial, nullptr));
}
