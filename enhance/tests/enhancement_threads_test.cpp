// The whole enhancement call with every stage in place, on all eight formats, with and without
// an output record: less noise than the reference, inputs only read, in place equal to a
// separate output, the complete progress sequence, and cancellation at every value reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string.h>
#include <vector>

#include "burst.h"
#include "engine_fixture.h"
#include "formats.h"
#include "stage_helpers.h"

namespace {

using ufxtest::CTestFrame;

// 288 rows: spatial noise reduction's second worker has rows of its own (the split is at 240).
constexpr int32_t kW = 256;
constexpr int32_t kH = 288;

std::vector<CTestFrame> NoisyBurst(uint32_t format)
{
    ufxtest::SBurstSpec spec;
    spec.format = format;
    spec.width = kW;
    spec.height = kH;
    spec.count = 5;
    spec.padding = 6;
    spec.noiseSigma = 8;
    spec.shifts = {{0, 0}, {3, -5}, {-7, 4}, {5, 9}, {-3, -2}};
    return ufxtest::MakeBurst(spec);
}

std::vector<std::vector<uint8_t>> Snapshot(const std::vector<CTestFrame>& frames)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto& f : frames)
        out.push_back(f.Visible());
    return out;
}

// Writes Snapshot's bytes back into the frames.
void Restore(std::vector<CTestFrame>& frames, const std::vector<std::vector<uint8_t>>& bytes)
{
    for (size_t k = 0; k < frames.size(); ++k) {
        UfxImage* im = frames[k].Image();
        const uint8_t* from = bytes[k].data();
        for (int32_t p = 0; p < UfxPlaneCount(im->format); ++p) {
            const size_t row = UfxPlaneRowBytes(im->format, p, im->width);
            for (int32_t y = 0; y < UfxPlaneRows(im->format, p, im->height); ++y, from += row)
                memcpy(im->planes[p] + static_cast<size_t>(y) * im->pitches[p], from, row);
        }
    }
}

class Enhancement : public ufxtest::CEngineTest {
protected:
    int32_t Run(std::vector<CTestFrame>& frames, CTestFrame* output, int32_t cancelAt = -1)
    {
        m_log.values.clear();
        m_log.cancelAt = cancelAt;
        UfxFrameList list = ufxtest::FrameList(frames);
        UfxParam p = {0, 7, 0, 0};
        return UFX_Enhancement(m_engine, &list, output ? output->Image() : nullptr, &p, ufxtest::RecordProgress, 0);
    }
};

TEST_F(Enhancement, EveryFormatWithAndWithoutOutput)
{
    for (uint32_t format : ufxtest::kAllFormats) {
        SCOPED_TRACE(::testing::Message() << std::hex << format);
        auto frames = NoisyBurst(format);
        const auto inputs = Snapshot(frames);
        const double noisy = ufxtest::LumaPsnr(frames[0], true);
        CTestFrame out(format, kW, kH, 5);
        ASSERT_EQ(Run(frames, &out), UFX_OK);
        EXPECT_EQ(Snapshot(frames), inputs); // with an output the frames are only read
        EXPECT_TRUE(out.PaddingIntact());
        // About +2 dB here: the scene's fine texture is partly taken for noise.
        EXPECT_GT(ufxtest::LumaPsnr(out, true), noisy + 1.5);

        // The complete sequence: the driver's 5, registration's 10, 25 and 30, fusion workers
        // from 35, spatial noise-reduction workers from 80, the driver's 100; rising, never
        // beyond 100.
        const std::vector<int32_t> v = m_log.values;
        ASSERT_GE(v.size(), 6u);
        EXPECT_EQ(v.front(), 5);
        EXPECT_EQ(v.back(), 100);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        for (int32_t p : v)
            EXPECT_EQ(p % 5, 0) << p;
        for (int32_t expected : {10, 25, 30, 80})
            EXPECT_NE(std::find(v.begin(), v.end(), expected), v.end()) << expected;
        EXPECT_TRUE(std::any_of(v.begin(), v.end(), [](int32_t p) { return p >= 35 && p <= 75; }));

        // In place the reference frame (index 0) gets the same bytes.
        ASSERT_EQ(Run(frames, nullptr), UFX_OK);
        EXPECT_EQ(frames[0].Visible(), out.Visible());
        for (size_t k = 1; k < frames.size(); ++k)
            EXPECT_EQ(frames[k].Visible(), inputs[k]);
        EXPECT_EQ(m_log.values.back(), 100);
        ExpectHandlesClosed();
    }
}

TEST_F(Enhancement, CancellationAtEveryReportedValue)
{
    // Every value of a full run for one packed and one planar format; for the others the
    // first report of spatial noise reduction's worker and the driver's last.
    for (uint32_t format : ufxtest::kAllFormats) {
        for (bool withOutput : {true, false}) {
            SCOPED_TRACE(::testing::Message() << std::hex << format << (withOutput ? " output" : " in place"));
            std::set<int32_t> reported = {80, 100};
            auto frames = NoisyBurst(format);
            const auto inputs = Snapshot(frames);
            CTestFrame out(format, kW, kH, 5);
            if (format == UFX_FMT_YUYV || format == UFX_FMT_PLANAR420) {
                ASSERT_EQ(Run(frames, withOutput ? &out : nullptr), UFX_OK);
                reported.insert(m_log.values.begin(), m_log.values.end());
            }
            for (int32_t cancelAt : reported) {
                Restore(frames, inputs);
                out.Fill(7);
                const int32_t result = Run(frames, withOutput ? &out : nullptr, cancelAt);
                const auto& v = m_log.values;
                ExpectHandlesClosed();
                // A value reported by a worker may be skipped in another run; then nothing
                // refused the call.
                if (std::find(v.begin(), v.end(), cancelAt) == v.end()) {
                    EXPECT_EQ(result, UFX_OK) << cancelAt;
                    continue;
                }
                EXPECT_EQ(result, UFX_ERR_CANCELLED) << cancelAt;
                EXPECT_EQ(v.back(), cancelAt); // nothing reported after the refusal
                EXPECT_TRUE(out.PaddingIntact());
                if (withOutput) {
                    EXPECT_EQ(Snapshot(frames), inputs) << cancelAt;
                } else {
                    for (size_t k = 1; k < frames.size(); ++k)
                        EXPECT_EQ(frames[k].Visible(), inputs[k]) << cancelAt;
                }
                if (cancelAt <= 30) {
                    // Refused before fusion: nothing written anywhere.
                    const auto o = out.Visible();
                    EXPECT_EQ(std::count(o.begin(), o.end(), 7), static_cast<ptrdiff_t>(o.size())) << cancelAt;
                    EXPECT_EQ(frames[0].Visible(), inputs[0]) << cancelAt;
                }
            }
            // The engine stays usable after all of them.
            Restore(frames, inputs);
            EXPECT_EQ(Run(frames, nullptr), UFX_OK);
        }
    }
}

} // namespace
