// Threads must not change the output: worker rows against the calling thread alone, and two
// handles developing at once (as the two edit channels do) against one after the other.
#include "picture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace negtest;

namespace {

// Moves every group of settings away from neutral, so that a difference in any of them can show in
// the bytes. The bias gives two handles different settings: 5 means brightness 20, saturation 25
// and 7000 K.
void AllGroups(void* h, float angle, int bias)
{
    ispSetParamBrightness(h, 15 + bias, 0);
    ispSetParamContrast(h, 25, 0);
    ispSetParamSaturation(h, 30 - bias);
    ispSetParamTemperatureTint(h, 8, 6500 + 100 * bias, 20);
    const int tone[7] = {-30, 10, 20 + bias, -15, 25, 50, 75};
    ispSetParamHighlightsShadows(h, tone);
    ispSetParamRotation(h, angle);
}

// Changes the second byte only; the first keeps bilinear resampling, so both runs compare the same
// work. The setting applies to all handles.
void SetThreads(bool on)
{
    const unsigned char s[3] = {1, static_cast<unsigned char>(on), 0};
    ispSetParamGlobalSetting(s);
}

} // namespace

TEST(NegatronThreads, WorkerRowsGiveTheSameBytes)
{
    // Large enough for worker threads (2 MP and up).
    const Picture in = Scene(2003, 1101);
    // Zero takes the path without resampling; the other two turn in opposite directions.
    for (float angle : {0.0f, 10.0f, -3.25f}) {
        SetThreads(false);
        const Pass alone = Develop(in, [&](void* h) { AllGroups(h, angle, 0); });
        SetThreads(true);
        const Pass shared = Develop(in, [&](void* h) { AllGroups(h, angle, 0); });
        ASSERT_EQ(alone.result, ISP_OK);
        ASSERT_EQ(shared.result, ISP_OK);
        EXPECT_EQ(alone.out.bytes, shared.out.bytes) << angle;
    }
}

TEST(NegatronThreads, TwoHandlesAtOnceGiveWhatEachGivesAlone)
{
    ispStartSDK();
    const Picture a = Scene(640, 480), b = Noise(500, 400, 9);
    // The expected bytes are made before any thread starts, so they can't be affected by sharing.
    const Pass soloA = Develop(a, [](void* h) { AllGroups(h, 10.0f, 0); });
    const Pass soloB = Develop(b, [](void* h) { AllGroups(h, -7.0f, 5); });
    ASSERT_EQ(soloA.result, ISP_OK);
    ASSERT_EQ(soloB.result, ISP_OK);
    // Each thread writes only its own flag, and the flags are read after both joins, so they need
    // no lock.
    bool sameA = true, sameB = true;
    std::thread ta([&] {
        // One record serves all six passes, so state left from one pass would show in the next.
        IspImageRecord rec{};
        for (int i = 0; i < 6; ++i)
            sameA &= Develop(
                         a, [](void* h) { AllGroups(h, 10.0f, 0); }, nullptr, &rec)
                         .out.bytes == soloA.out.bytes;
    });
    std::thread tb([&] {
        IspImageRecord rec{};
        for (int i = 0; i < 6; ++i)
            sameB &= Develop(
                         b, [](void* h) { AllGroups(h, -7.0f, 5); }, nullptr, &rec)
                         .out.bytes == soloB.out.bytes;
    });
    ta.join();
    tb.join();
    EXPECT_TRUE(sameA);
    EXPECT_TRUE(sameB);
    ispFinishSDK();
}
