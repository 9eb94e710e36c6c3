// Fusion weight tables: class steps at the strengths of levels 1, 7, 9 and 10, the lookup
// scale of luma and chroma sums, and the copy for the second worker.
#include <gtest/gtest.h>

#include <string.h>
#include <vector>

#include "engine.h"
#include "weight_tables.h"

namespace {

// Checks that table[0..] starts at class 8 and drops by one class at each listed index.
void ExpectSteps(const std::vector<int32_t>& table, const std::vector<int32_t>& steps, int32_t lastClass = 0)
{
    int32_t expected = 8;
    size_t next = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(table.size()); ++i) {
        if (next < steps.size() && i == steps[next]) {
            --expected;
            ++next;
        }
        ASSERT_EQ(table[i], expected) << "index " << i;
    }
    EXPECT_EQ(next, steps.size());
    EXPECT_EQ(expected, lastClass);
}

struct Tables {
    std::vector<int32_t> classes = std::vector<int32_t>(kUfxClassTableEntries);
    std::vector<int32_t> weights = std::vector<int32_t>(kUfxWeightTableEntries);
    Tables(float strength, bool luma) { BuildWeightTable(classes.data(), strength, weights.data(), luma); }
};

TEST(WeightTables, Strength140Steps)
{
    const Tables y(140.0f, true);
    ExpectSteps(y.classes, {9, 106, 207, 323, 412, 515, 601, 720});
    ExpectSteps(y.weights, {75, 275, 375, 450, 525, 575, 625, 675});
    const Tables c(140.0f, false);
    ExpectSteps(c.weights, {47, 171, 233, 280, 326, 357, 388, 419});
}

TEST(WeightTables, Strength20LumaSteps)
{
    const Tables y(20.0f, true);
    ExpectSteps(y.weights, {50, 100, 150, 175, 200, 225, 250, 275});
}

TEST(WeightTables, SmallSumsKeepTheReferenceWeightAtEveryLevel)
{
    for (float s : {20.0f, 30.0f, 40.0f, 50.0f, 70.0f, 100.0f, 140.0f, 190.0f, 250.0f, 320.0f}) {
        const Tables y(s, true);
        EXPECT_EQ(y.classes[0], 8) << s;
        for (int32_t k = 0; k < 50; ++k)
            ASSERT_EQ(y.weights[k], 8) << s << " sum " << k;
    }
}

TEST(WeightTables, StrongestLevelsNeverReachClassZero)
{
    EXPECT_EQ(Tables(250.0f, true).classes[999], 2);
    EXPECT_EQ(Tables(320.0f, true).classes[999], 3);
    // Luma sums from 800 and chroma sums from 497 all read the last class entry.
    const Tables y(250.0f, true);
    const Tables c(250.0f, false);
    EXPECT_EQ(y.weights[799], y.classes[(41 * 799 >> 10) * (41 * 799 >> 10)]);
    for (int32_t k = 800; k < kUfxWeightTableEntries; ++k)
        ASSERT_EQ(y.weights[k], 2);
    for (int32_t k = 497; k < kUfxWeightTableEntries; ++k)
        ASSERT_EQ(c.weights[k], 2);
}

TEST(WeightTables, EngineSetsAndSecondWorkerCopy)
{
    UfxEngine* engine = nullptr;
    ASSERT_EQ(UFX_Init(nullptr, &engine), UFX_OK);
    // Leftovers of an earlier call with another level must not survive.
    memset(engine->weightIndexTables2, 0x7F, kUfxWeightIndexEntries * sizeof(int32_t));
    engine->lumaStrength = 140;
    engine->chromaStrength = 20;
    BuildWeightTables(engine);
    const Tables y(140.0f, true);
    const Tables c(20.0f, false);
    EXPECT_EQ(0, memcmp(engine->weightIndexTables, y.weights.data(), y.weights.size() * 4));
    EXPECT_EQ(0, memcmp(engine->weightIndexTables + kUfxWeightTableEntries, c.weights.data(),
                        c.weights.size() * 4));
    EXPECT_EQ(0, memcmp(engine->classTables + kUfxClassTableEntries, c.classes.data(), c.classes.size() * 4));
    EXPECT_EQ(0, memcmp(engine->weightIndexTables, engine->weightIndexTables2, kUfxWeightIndexEntries * 4));
    EXPECT_EQ(0, memcmp(engine->classTables, engine->classTables2, kUfxClassEntries * 4));
    UFX_Uninit(&engine);
}

} // namespace
