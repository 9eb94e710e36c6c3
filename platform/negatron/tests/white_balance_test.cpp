// White balance: the mode-8 pair round trip, warm against cool, a picked grey card, grey
// world.
#include "picture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace negtest;

namespace {

std::pair<int, int> SetAndGet(int mode, int t, int n)
{
    IspImageRecord rec{};
    const Picture in = Flat(4, 4, {90, 100, 110});
    ispSetBGR24ImageColorSpace(&rec, in.bytes.data(), 4, 4, 0, 0);
    EXPECT_EQ(ispSetParamTemperatureTint(&rec, mode, t, n), ISP_OK);
    int gt = -1, gn = -1;
    EXPECT_EQ(ispGetParamTemperatureTint(&rec, mode, &gt, &gn), ISP_OK);
    ispDisposeRawImage(&rec);
    return {gt, gn};
}

// A grey card (sRGB 128 in every channel) under a cast, with some texture so that the 5 x 5
// mean is a real measurement; the bottom half is a saturated blue field.
Picture CardUnderCast()
{
    Picture p(60, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            if (y < 20) {
                const int t = ((x * 7 + y * 13) % 5) - 2;
                p.Set(x, y, {100 + t, 128 + t, 165 + t});
            } else {
                p.Set(x, y, {210, 90, 30});
            }
        }
    return p;
}

void ExpectNeutral(const Picture& p, int x0, int y0, int x1, int y1, const char* what)
{
    const auto m = Mean(p, x0, y0, x1, y1);
    EXPECT_NEAR(m[0], m[1], 2.0) << what << ": B " << m[0] << " G " << m[1] << " R " << m[2];
    EXPECT_NEAR(m[2], m[1], 2.0) << what << ": B " << m[0] << " G " << m[1] << " R " << m[2];
}

} // namespace

TEST(NegatronWhiteBalance, Mode8AnswersWhatWasSetInRangeAndClampsTheRest)
{
    for (int t : {2000, 2001, 3500, 4999, 5000, 6504, 9999, 12000})
        for (int n : {-150, -37, 0, 10, 11, 149, 150}) {
            EXPECT_EQ(SetAndGet(8, t, n), std::make_pair(t, n));
            EXPECT_EQ(SetAndGet(8, -t, n), std::make_pair(t, n)) << "the sign of the temperature is ignored";
        }
    struct Case {
        int t, n, wantT, wantN;
    } cases[] = {
        {1999, 0, 2000, 0},     {12001, 0, 12000, 0}, {90000, -151, 12000, -150},
        {5000, 400, 5000, 150}, {0, 0, 5000, 10}, // no temperature given: as shot
    };
    for (const Case& c : cases)
        EXPECT_EQ(SetAndGet(8, c.t, c.n), std::make_pair(c.wantT, c.wantN)) << c.t << " " << c.n;
    EXPECT_EQ(SetAndGet(0, 7000, 40), std::make_pair(5000, 10));
}

TEST(NegatronWhiteBalance, TwelveThousandKelvinIsWarmerThanTwoThousand)
{
    const Picture in = Scene(64, 48);
    auto warmth = [&](int t) {
        const Pass pass = Develop(in, [&](void* h) { ispSetParamTemperatureTint(h, 8, t, 10); });
        EXPECT_EQ(pass.result, ISP_OK);
        const auto m = Mean(pass.out, 0, 0, 64, 48);
        return m[2] - m[0];
    };
    const double cool = warmth(2000), neutral = warmth(5000), warm = warmth(12000);
    EXPECT_GT(warm, neutral + 20);
    EXPECT_LT(cool, neutral - 20);
    // Tint above neutral takes green away.
    const Pass magenta = Develop(in, [](void* h) { ispSetParamTemperatureTint(h, 8, 5000, 120); });
    const Pass green = Develop(in, [](void* h) { ispSetParamTemperatureTint(h, 8, 5000, -100); });
    EXPECT_LT(Mean(magenta.out, 0, 0, 64, 48)[1] + 10, Mean(green.out, 0, 0, 64, 48)[1]);
}

TEST(NegatronWhiteBalance, PickedGreyCardTurnsNeutralAndTheMeasuredPairReplays)
{
    const Picture in = CardUnderCast();
    int t = 0, n = 0;
    const Pass picked = Develop(in, [&](void* h) {
        // Rows counted from the top: (30, 8) lies on the card.
        ispRegionWhiteBalance(h, 28, 32, 6, 10);
        ASSERT_EQ(ispGetParamTemperatureTint(h, 8, &t, &n), ISP_OK);
    });
    ASSERT_EQ(picked.result, ISP_OK);
    EXPECT_NE(t, 5000);
    ExpectNeutral(picked.out, 0, 0, 60, 20, "picked");
    // The plug-in stores the pair with mode 8 and replays it on undo and redo.
    const Pass replayed = Develop(in, [&](void* h) { ispSetParamTemperatureTint(h, 8, t, n); });
    ASSERT_EQ(replayed.result, ISP_OK);
    ExpectNeutral(replayed.out, 0, 0, 60, 20, "replayed");
    int rt = 0, rn = 0;
    IspImageRecord rec{};
    ispSetBGR24ImageColorSpace(&rec, in.bytes.data(), in.width, in.height, 0, 0);
    ispSetParamTemperatureTint(&rec, 8, t, n);
    ispGetParamTemperatureTint(&rec, 8, &rt, &rn);
    ispDisposeRawImage(&rec);
    EXPECT_EQ(std::make_pair(rt, rn), std::make_pair(t, n));
}

TEST(NegatronWhiteBalance, ARegionBeyondThePictureIsClampedToIt)
{
    // The square around a point near the bottom-right corner reaches past the picture.
    const Picture in = CardUnderCast();
    int t = 0, n = 0, tc = 0, nc = 0;
    Develop(in, [&](void* h) {
        ispRegionWhiteBalance(h, 57, 61, 37, 41);
        ispGetParamTemperatureTint(h, 8, &t, &n);
        ispRegionWhiteBalance(h, 57, 59, 37, 39);
        ispGetParamTemperatureTint(h, 8, &tc, &nc);
    });
    EXPECT_EQ(std::make_pair(t, n), std::make_pair(tc, nc));
    EXPECT_GT(t, 5000) << "the blue field asks for a warmer setting";
}

TEST(NegatronWhiteBalance, AutomaticTurnsTheUnclippedAverageNeutral)
{
    // A scene under a warm cast with a clipped white block and a black block, which grey
    // world must leave out.
    Picture in = Scene(80, 60);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            uint8_t* p = in.At(x, y);
            const int v = (p[0] + p[1] + p[2]) / 3;
            p[0] = static_cast<uint8_t>(v * 0.7);
            p[1] = static_cast<uint8_t>(v * 0.9);
            p[2] = static_cast<uint8_t>(std::min(254.0, v * 1.2));
            if (x < 20 && y < 20)
                p[0] = 255, p[1] = 255, p[2] = 40;
        }
    int t = 0, n = 0;
    const Pass pass = Develop(in, [&](void* h) {
        ispSetParamTemperatureTint(h, 1, 0, 0);
        ispGetParamTemperatureTint(h, 1, &t, &n);
    });
    ASSERT_EQ(pass.result, ISP_OK);
    EXPECT_LT(t, 5000);
    // Linear-light grey world: compare in linear light over the unclipped part.
    double sum[3] = {0, 0, 0};
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            if (x < 20 && y < 20)
                continue;
            for (int c = 0; c < 3; ++c) {
                const double v = pass.out.At(x, y)[c] / 255.0;
                sum[c] += v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            }
        }
    EXPECT_NEAR(sum[0] / sum[1], 1.0, 0.03);
    EXPECT_NEAR(sum[2] / sum[1], 1.0, 0.03);
}
