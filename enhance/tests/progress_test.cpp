// Progress reports from the driver and the threshold meter of a stage's first worker.
#include <gtest/gtest.h>

#include <vector>

#include "progress.h"

namespace {

std::vector<int32_t> g_reports;
int32_t g_refuseAt = -1;

int32_t Record(int32_t percent, int32_t reserved, int32_t user)
{
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(user, 77);
    g_reports.push_back(percent);
    return percent == g_refuseAt ? 1 : 0;
}

TEST(Progress, ReportWithAndWithoutCallback)
{
    UfxProgress none = {nullptr, 0, 0, 0};
    EXPECT_EQ(UfxReportProgress(&none, 5), UFX_OK);
    g_reports.clear();
    g_refuseAt = 10;
    UfxProgress p = {Record, 77, 0, 0};
    EXPECT_EQ(UfxReportProgress(&p, 5), UFX_OK);
    EXPECT_EQ(UfxReportProgress(&p, 10), UFX_ERR_CANCELLED);
    EXPECT_EQ(g_reports, (std::vector<int32_t>{5, 10}));
}

TEST(Progress, MeterReportsEveryFiveAtMostOncePerUnit)
{
    struct Case {
        int32_t base, span, total;
        std::vector<int32_t> expected;
    };
    const std::vector<Case> cases = {
        // Fusion: 64 tiles over 30..75.
        {30, 45, 64, {35, 40, 45, 50, 55, 60, 65, 70, 75}},
        // Tile motion: 32 tiles over 10..25.
        {10, 15, 32, {15, 20, 25}},
        // Few units over a wide span: one report per unit, the rest never reached.
        {75, 25, 2, {80, 85}},
    };
    g_refuseAt = -1;
    for (const Case& c : cases) {
        g_reports.clear();
        UfxProgress p = {Record, 77, c.base, c.span};
        UfxProgressMeter meter;
        UfxStartMeter(&meter, &p);
        for (int32_t done = 1; done <= c.total; ++done)
            ASSERT_EQ(UfxAdvanceMeter(&meter, &p, done, c.total), UFX_OK);
        EXPECT_EQ(g_reports, c.expected) << c.base;
    }
}

TEST(Progress, MeterCountsBothWorkersAndStopsOnRefusal)
{
    g_reports.clear();
    g_refuseAt = 45;
    UfxProgress p = {Record, 77, 30, 45};
    UfxProgressMeter meter;
    UfxStartMeter(&meter, &p);
    // The other worker has finished 20 tiles already: the first own tile reaches 30 + 21 * 45 / 64 = 44.
    EXPECT_EQ(UfxAdvanceMeter(&meter, &p, 21, 64), UFX_OK);
    EXPECT_EQ(UfxAdvanceMeter(&meter, &p, 22, 64), UFX_OK);
    EXPECT_EQ(g_reports, (std::vector<int32_t>{35, 40}));
    EXPECT_EQ(UfxAdvanceMeter(&meter, &p, 23, 64), UFX_ERR_CANCELLED);
    EXPECT_EQ(g_reports.back(), 45);
    g_refuseAt = -1;
}

} // namespace
