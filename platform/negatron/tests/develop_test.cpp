// Development of colours: identity, saturation, the tone zones and the monotone tables.
#include "develop_tables.h"
#include "picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace negtest;

namespace {

// A grey ramp: pixel x of every row holds code x.
Picture Ramp()
{
    // One column per code: reading output column x gives what the settings make of code x, so
    // tests can sample the tone curve directly.
    Picture p(256, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x)
            p.Set(x, y, {x, x, x});
    return p;
}

// Takes the values in the order of the setter's array, which is not the order of brightness: darks
// come before shadows. The last three entries are the usual zone splits.
void Tone(void* h, int highlights, int lights, int darks, int shadows)
{
    const int v[7] = {highlights, lights, darks, shadows, 25, 50, 75};
    ispSetParamHighlightsShadows(h, v);
}

} // namespace

TEST(NegatronDevelop, IdentitySettingsGiveTheInputBytesBack)
{
    // Odd width: the row padding must come out as the input's (zero).
    const Picture in = Noise(37, 23, 1);
    // Different ways of saying "change nothing": no setter at all, every setter at its neutral
    // value, an explicit neutral white balance pair, and angles of 0 and 360, which is a full turn
    // and must not resample.
    const std::function<void(void*)> setups[] = {
        nullptr,
        [](void* h) {
            ispSetParamBrightness(h, 0, 0);
            ispSetParamContrast(h, 0, 0);
            ispSetParamSaturation(h, 0);
            ispSetParamTemperatureTint(h, 0, 5000, 10);
            Tone(h, 0, 0, 0, 0);
        },
        [](void* h) { ispSetParamTemperatureTint(h, 8, 5000, 10); },
        [](void* h) { ispSetParamRotation(h, 0.0f); },
        [](void* h) { ispSetParamRotation(h, 360.0f); },
    };
    for (size_t i = 0; i < std::size(setups); ++i) {
        const Pass pass = Develop(in, setups[i]);
        ASSERT_EQ(pass.result, ISP_OK) << i;
        EXPECT_EQ(pass.out.width, in.width);
        EXPECT_EQ(pass.out.height, in.height);
        // Compares whole rows with their padding: 37 pixels take 111 bytes and one more fills the
        // row to 112.
        EXPECT_EQ(pass.out.bytes, in.bytes) << "setup " << i;
    }
}

TEST(NegatronDevelop, SaturationMinus100GivesGreyAndPlus100MovesAwayFromIt)
{
    const Picture in = Noise(40, 30, 2);
    // Brightness and white balance make the channels differ before saturation is applied. At -100
    // the saturation scale is 256 - 256 = 0, so each channel's own value drops out and all three
    // get the same luma.
    const Pass grey = Develop(in, [](void* h) {
        ispSetParamSaturation(h, -100);
        ispSetParamBrightness(h, 20, 0);
        ispSetParamTemperatureTint(h, 8, 3000, 40);
    });
    ASSERT_EQ(grey.result, ISP_OK);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            const Bgr p = grey.out.Pixel(x, y);
            ASSERT_EQ(p[0], p[1]) << x << "," << y;
            ASSERT_EQ(p[1], p[2]) << x << "," << y;
        }
    // A muted colour gets further from its grey with +100.
    const Picture muted = Flat(8, 8, {100, 120, 150});
    // At +100 the scale is 512, which doubles the distance from luma. Here luma is about 125, so
    // blue goes from 100 to 75 and red from 150 to 175: their difference grows from 50 to 100.
    const Pass vivid = Develop(muted, [](void* h) { ispSetParamSaturation(h, 100); });
    ASSERT_EQ(vivid.result, ISP_OK);
    const Bgr p = vivid.out.Pixel(3, 3);
    EXPECT_GT(p[2] - p[0], 50);
}

TEST(NegatronDevelop, BrightnessAndContrastMoveMidTonesTheWayTheyShould)
{
    const Picture ramp = Ramp();
    // The bounds are inclusive and wide. They pin the direction and rough size of each change
    // through the public calls; the next test checks exact codes.
    struct Case {
        int brightness, contrast, code, lowest, highest;
    } cases[] = {
        {50, 0, 128, 145, 170},  // 0.5^(2^-0.5) = 0.61
        {-50, 0, 128, 85, 105},  // 0.5^(2^0.5) = 0.375
        {0, 100, 64, 30, 60},    // below mid grey darker
        {0, 100, 192, 196, 230}, // above brighter
        {0, 100, 128, 127, 129}, // mid grey stays
        {0, -100, 64, 68, 100},  // flatter
    };
    for (const Case& c : cases) {
        const Pass pass = Develop(ramp, [&](void* h) {
            ispSetParamBrightness(h, c.brightness, 0);
            ispSetParamContrast(h, c.contrast, 0);
        });
        ASSERT_EQ(pass.result, ISP_OK);
        // The ramp is grey and white balance stays neutral, so one channel speaks for all three.
        const int v = pass.out.Pixel(c.code, 0)[1];
        EXPECT_GE(v, c.lowest) << c.brightness << " " << c.contrast << " at " << c.code;
        EXPECT_LE(v, c.highest) << c.brightness << " " << c.contrast << " at " << c.code;
    }
}

// Every table entry is the curve's value rounded to the nearest code: pinned where the value
// lies well off a half (a truncation or a half-level bias would move each by one). The values are
// the header's closed forms, x^(2^(-b/100)) and x - t sin(2 pi x) / (2 pi) with t = 0.75 c/100.
TEST(NegatronDevelop, TableEntriesAreTheCurveRoundedToTheNearestCode)
{
    struct Case {
        int brightness, contrast, code, out; // the exact value
    } cases[] = {
        {50, 0, 10, 26},     // 25.821
        {50, 0, 230, 237},   // 237.057
        {-50, 0, 10, 3},     // 2.615
        {-50, 0, 64, 36},    // 36.100
        {0, 100, 192, 222},  // 222.433
        {0, 100, 100, 81},   // 80.917
        {0, -100, 128, 128}, // 127.625
        {0, -100, 230, 212}, // 212.413
    };
    for (const Case& c : cases) {
        // Builds the tables directly, without a picture or saturation, so that only the curve and
        // its rounding are tested. For brightness 50 and code 10, (10/255)^0.7071 x 255 is 25.82:
        // rounding gives 26, where truncation would give 25.
        negatron::DevelopParams p;
        p.brightness = c.brightness;
        p.contrast = c.contrast;
        negatron::DevelopTables t;
        negatron::BuildDevelopTables(p, negatron::WbGains{}, true, &t);
        // Default gains are neutral, so the three tables must agree.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_EQ(t.lut[channel][c.code], c.out) << "b " << c.brightness << " c " << c.contrast
                                                     << " code " << c.code << " channel " << channel;
    }
}

TEST(NegatronDevelop, EachToneValueMovesItsOwnZoneMost)
{
    // Array positions: highlights, lights, darks, shadows; zones of the codes: darks 0-63,
    // shadows 64-127, lights 128-191, highlights 192-255.
    struct Case {
        // The slot is the position in the setter's array and the zone counts quarters of the code
        // range from black. The two orders differ: slot 2, darks, belongs to zone 0, while slot 0,
        // highlights, belongs to zone 3.
        int slot, zone;
    } cases[] = {{0, 3}, {1, 2}, {2, 0}, {3, 1}};
    const Picture ramp = Ramp();
    for (const Case& c : cases)
        for (int value : {-70, 70}) {
            // One value is set at a time and the other three stay at zero, so any shift comes from
            // that slot alone.
            const Pass pass = Develop(ramp, [&](void* h) {
                int v[7] = {0, 0, 0, 0, 25, 50, 75};
                v[c.slot] = value;
                ispSetParamHighlightsShadows(h, v);
            });
            ASSERT_EQ(pass.result, ISP_OK);
            // Signed sums of the change per zone. Each zone holds 64 codes, so the sums can be
            // compared without dividing.
            double shift[4] = {0, 0, 0, 0};
            for (int x = 0; x < 256; ++x)
                shift[x / 64] += pass.out.Pixel(x, 0)[1] - x;
            // Sizes are compared without sign, because -70 darkens. On a tie the darker zone wins,
            // since only a strictly larger shift replaces it.
            int most = 0;
            for (int z = 1; z < 4; ++z)
                if (std::abs(shift[z]) > std::abs(shift[most]))
                    most = z;
            EXPECT_EQ(most, c.zone) << "slot " << c.slot << " value " << value;
            // A positive value must lift its zone and a negative one must deepen it.
            EXPECT_EQ(shift[c.zone] > 0, value > 0) << "slot " << c.slot << " value " << value;
        }
}

TEST(NegatronDevelop, FillLightOffKeepsTheDarkHalfFromBeingLifted)
{
    const Picture ramp = Ramp();
    // Mean output over codes 0 to 127; untouched settings give 63.5.
    auto darkMean = [&](int darks, int shadows) {
        const Pass pass = Develop(ramp, [&](void* h) { Tone(h, 0, 0, darks, shadows); });
        EXPECT_EQ(pass.result, ISP_OK);
        double sum = 0;
        for (int x = 0; x < 128; ++x)
            sum += pass.out.Pixel(x, 0)[1];
        return sum / 128;
    };
    const double plain = darkMean(0, 0);
    // This switch takes no handle and affects every later pass, so it is turned on again as soon
    // as both measurements without it are done.
    ispSetParamIsFilllight(0);
    const double liftedWithout = darkMean(80, 80);
    const double deepenedWithout = darkMean(-80, -80);
    ispSetParamIsFilllight(1);
    const double liftedWith = darkMean(80, 80);
    // With fill light off the lift must vanish entirely, so the mean is compared for equality.
    // Both sums are whole numbers divided by 128, which a double holds exactly. Deepening must
    // still work.
    EXPECT_DOUBLE_EQ(liftedWithout, plain);
    EXPECT_LT(deepenedWithout, plain - 5);
    EXPECT_GT(liftedWith, plain + 5);
}

// Equal neighbours are allowed, since a steep setting may flatten part of the range. A decrease
// would make a lighter input come out darker than its neighbour.
TEST(NegatronDevelop, RandomCombinationsKeepEveryTableNonDecreasing)
{
    // The fixed seed gives the same sequence of settings on each run, so a reported round can be
    // repeated.
    std::mt19937 rng(7);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 2000; ++round) {
        negatron::DevelopParams p;
        p.brightness = any(-100, 100);
        p.contrast = any(-100, 100);
        for (int& v : p.tone)
            v = any(-100, 100);
        // The splits must increase strictly, so each range starts one above the previous pick. The
        // upper limits leave room: a first split of 40 allows 41 to 70, and a second of 70 allows
        // 71 to 99.
        p.splits[0] = any(1, 40);
        p.splits[1] = any(p.splits[0] + 1, 70);
        p.splits[2] = any(p.splits[1] + 1, 99);
        // Spans the full temperature and tint ranges, where the gains are most extreme.
        const negatron::WbGains gains = negatron::GainsFromPair(any(2000, 12000), any(-150, 150));
        negatron::DevelopTables t;
        negatron::BuildDevelopTables(p, gains, any(0, 1) != 0, &t);
        for (int c = 0; c < 3; ++c)
            for (int v = 1; v < 256; ++v)
                ASSERT_LE(t.lut[c][v - 1], t.lut[c][v])
                    << "round " << round << " channel " << c << " code " << v << " b " << p.brightness
                    << " c " << p.contrast << " tone " << p.tone[0] << "," << p.tone[1] << "," << p.tone[2]
                    << "," << p.tone[3];
    }
}

TEST(NegatronDevelop, BadArgumentsAreRefusedAndLeaveTheRecordUsable)
{
    IspImageRecord rec{};
    const Picture in = Flat(4, 4, {1, 2, 3});
    // Refused in turn for null pixels, a zero width and a fifth argument other than zero.
    EXPECT_EQ(ispSetBGR24ImageColorSpace(&rec, nullptr, 4, 4, 0, 0), ISP_E_INVALID_ARG);
    EXPECT_EQ(ispSetBGR24ImageColorSpace(&rec, in.bytes.data(), 0, 4, 0, 0), ISP_E_INVALID_ARG);
    EXPECT_EQ(ispSetBGR24ImageColorSpace(&rec, in.bytes.data(), 4, 4, 1, 0), ISP_E_INVALID_ARG);
    unsigned char* bits = nullptr;
    int w, h, s;
    // None of the refused calls may have left a picture behind, and the failed conversion must not
    // hand out a pointer.
    EXPECT_EQ(ispConvertImageByParam(&rec, 0, &bits, &w, &h, &s), ISP_E_NO_IMAGE);
    EXPECT_EQ(bits, nullptr);
    // The splits 50, 25, 75 are out of order; the four tone values are valid, so the refusal can
    // only come from the splits.
    const int badSplits[7] = {0, 0, 0, 0, 50, 25, 75};
    EXPECT_EQ(ispSetParamHighlightsShadows(&rec, badSplits), ISP_E_INVALID_ARG);
    EXPECT_EQ(ispSetParamTemperatureTint(&rec, 5, 5000, 10), ISP_E_INVALID_ARG);
    EXPECT_EQ(ispSetParamCurrentIndex(&rec, 1), ISP_E_INVALID_ARG);
    EXPECT_EQ(ispSetParamWorkColorSpace(&rec, 2), ISP_E_INVALID_ARG);
    EXPECT_EQ(ispDisposeRawImage(&rec), ISP_OK);
    // A record that is neither zeroed nor ours is left alone.
    IspImageRecord junk{};
    // One non-zero byte is enough to make the record neither empty nor recognised. Both calls must
    // refuse it without writing, since its contents may belong to someone else.
    junk.u.bytes[0] = 0x5a;
    EXPECT_EQ(ispSetBGR24ImageColorSpace(&junk, in.bytes.data(), 4, 4, 0, 0), ISP_E_BAD_HANDLE);
    EXPECT_EQ(ispDisposeRawImage(&junk), ISP_E_BAD_HANDLE);
    EXPECT_EQ(junk.u.bytes[0], 0x5a);
    // Disposing twice, or an empty record, is fine; dispose zeroes the record.
    ASSERT_EQ(ispSetBGR24ImageColorSpace(&rec, in.bytes.data(), 4, 4, 0, 0), ISP_OK);
    // Converting first means that dispose has an output to give up as well as the picture.
    ASSERT_EQ(ispConvertImageByParam(&rec, 0, &bits, &w, &h, &s), ISP_OK);
    EXPECT_EQ(ispDisposeRawImage(&rec), ISP_OK);
    // The second call finds a zeroed record and counts as success, so callers need not track
    // whether they have disposed already.
    EXPECT_EQ(ispDisposeRawImage(&rec), ISP_OK);
    const IspImageRecord zero{};
    EXPECT_EQ(std::memcmp(&rec, &zero, sizeof rec), 0);
}
