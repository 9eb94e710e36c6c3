// Validation of the frame list and output record: a table of refused and accepted cases.
#include <gtest/gtest.h>

#include <functional>
#include <limits.h>
#include <string>
#include <vector>

#include "burst.h"
#include "engine.h"
#include "stage_helpers.h"
#include "validate.h"

namespace {

using ufxtest::CTestFrame;

// Feeds ValidateFrames frame lists that are well formed except for what a test changes, and
// compares the returned code. Check allocates three frames and an output at a workable size, lets
// a callback edit the records, then validates, so a record can claim a size, pitch or format its
// buffers were not made for. The engine from SetUp is passed to each call, and an accepted call
// leaves the format and size in it.
class Validate : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(UFX_Init(nullptr, &m_engine), UFX_OK); }
    void TearDown() override { UFX_Uninit(&m_engine); }

    // Runs ValidateFrames on three frames (and an output) after `change` edits the records.
    int32_t Check(uint32_t format, int32_t w, int32_t h, bool withOutput,
                  const std::function<void(UfxFrameList&, UfxImage&)>& change = {}, uint32_t outFormat = 0)
    {
        std::vector<CTestFrame> frames;
        for (int i = 0; i < 3; ++i)
            frames.emplace_back(format, w, h, 4);
        CTestFrame out(outFormat ? outFormat : format, w, h, 4);
        // The list refers to the frames through pointers, so it is built after the vector has
        // stopped growing and is used only while the vector lives.
        UfxFrameList list = ufxtest::FrameList(frames);
        if (change)
            change(list, *out.Image());
        return ValidateFrames(m_engine, &list, withOutput ? out.Image() : nullptr);
    }

    // Starts null because gtest runs TearDown even when the assertion in SetUp fails.
    UfxEngine* m_engine = nullptr;
};

TEST_F(Validate, EveryFormatAcceptedWithAndWithoutOutput)
{
    for (uint32_t f : ufxtest::kAllFormats) {
        EXPECT_EQ(Check(f, 256, 192, false), UFX_OK) << std::hex << f;
        EXPECT_EQ(Check(f, 256, 192, true), UFX_OK) << std::hex << f;
        EXPECT_EQ(m_engine->format, f);
        EXPECT_EQ(m_engine->width, 256);
        EXPECT_EQ(m_engine->height, 192);
    }
}

TEST_F(Validate, RefusedFrameLists)
{
    struct Case {
        const char* what;
        std::function<void(UfxFrameList&, UfxImage&)> change;
    };
    // Each case spoils one property of a 256x192 planar 4:2:0 set. Luma rows take 256 bytes and
    // chroma rows 128, so pitches of 255 and 127 are one byte short. In the last case the pitch is
    // 21474836, valid by itself, but 192 rows of it make 4123168512 bytes, above 2^31; the product
    // needs 64 bits, since in 32 it would wrap to a negative number.
    const std::vector<Case> cases = {
        {"one frame", [](UfxFrameList& l, UfxImage&) { l.count = 1; }},
        {"seven frames", [](UfxFrameList& l, UfxImage&) { l.count = 7; }},
        {"negative count", [](UfxFrameList& l, UfxImage&) { l.count = -1; }},
        {"null frame", [](UfxFrameList& l, UfxImage&) { l.frames[1] = nullptr; }},
        {"null first frame", [](UfxFrameList& l, UfxImage&) { l.frames[0] = nullptr; }},
        {"unknown format", [](UfxFrameList& l, UfxImage&) {
             // All three frames get the same unknown value, so they still agree with each other
             // and the mismatch rule between frames is not what refuses them.
             for (int i = 0; i < 3; ++i)
                 l.frames[i]->format = 0x602;
         }},
        {"format differs", [](UfxFrameList& l, UfxImage&) { l.frames[2]->format = UFX_FMT_PLANAR422; }},
        {"width differs", [](UfxFrameList& l, UfxImage&) { l.frames[1]->width = 254; }},
        {"height differs", [](UfxFrameList& l, UfxImage&) { l.frames[2]->height = 190; }},
        {"output width differs", [](UfxFrameList&, UfxImage& o) { o.width = 254; }},
        {"output 0x603 for 0x601", [](UfxFrameList&, UfxImage& o) { o.format = UFX_FMT_PLANAR422; }},
        {"null luma plane", [](UfxFrameList& l, UfxImage&) { l.frames[1]->planes[0] = nullptr; }},
        {"null chroma plane", [](UfxFrameList& l, UfxImage&) { l.frames[2]->planes[1] = nullptr; }},
        {"null third plane", [](UfxFrameList& l, UfxImage&) { l.frames[0]->planes[2] = nullptr; }},
        {"null output plane", [](UfxFrameList&, UfxImage& o) { o.planes[2] = nullptr; }},
        {"luma pitch below a row", [](UfxFrameList& l, UfxImage&) { l.frames[1]->pitches[0] = 255; }},
        {"chroma pitch below a row", [](UfxFrameList& l, UfxImage&) { l.frames[0]->pitches[2] = 127; }},
        {"negative pitch", [](UfxFrameList& l, UfxImage&) { l.frames[0]->pitches[1] = -128; }},
        {"output pitch below a row", [](UfxFrameList&, UfxImage& o) { o.pitches[0] = 200; }},
        {"plane over 2^31 bytes", [](UfxFrameList& l, UfxImage&) { l.frames[1]->pitches[0] = INT_MAX / 100; }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Check(UFX_FMT_PLANAR420, 256, 192, true, c.change), UFX_ERR_INVALID_ARG) << c.what;
}

TEST_F(Validate, SizesAndParity)
{
    struct Case {
        uint32_t format;
        int32_t w, h;
        int32_t expected;
    };
    // Height 481 is refused for the 4:2:0 formats, where one chroma row serves two luma rows, and
    // accepted for the 4:2:2 and packed ones. The case below the minimum height therefore uses
    // YUYV: its odd height is allowed there, leaving the minimum as the only reason to refuse. The
    // width case steps down by 2 to stay even.
    const Case cases[] = {
        {UFX_FMT_PLANAR420, 0, 192, UFX_ERR_INVALID_ARG},
        {UFX_FMT_PLANAR420, -256, 192, UFX_ERR_INVALID_ARG},
        {UFX_FMT_PLANAR420, 256, 0, UFX_ERR_INVALID_ARG},
        {UFX_FMT_PLANAR420, UFX_MIN_WIDTH - 2, 192, UFX_ERR_INVALID_ARG},
        {UFX_FMT_YUYV, 256, UFX_MIN_HEIGHT - 1, UFX_ERR_INVALID_ARG},
        {UFX_FMT_PLANAR420, UFX_MIN_WIDTH, UFX_MIN_HEIGHT, UFX_OK},
        {UFX_FMT_PLANAR420, 642, 481, UFX_ERR_INVALID_ARG},
        {UFX_FMT_SEMI420, 642, 481, UFX_ERR_INVALID_ARG},
        {UFX_FMT_SEMI420_SWAPPED, 642, 481, UFX_ERR_INVALID_ARG},
        {UFX_FMT_PLANAR422, 642, 481, UFX_OK},
        {UFX_FMT_SEMI422, 642, 481, UFX_OK},
        {UFX_FMT_SEMI422_SWAPPED, 642, 481, UFX_OK},
        {UFX_FMT_YUYV, 642, 481, UFX_OK},
        {UFX_FMT_UYVY, 642, 481, UFX_OK},
    };
    for (const Case& c : cases) {
        // Frames are made at a valid size and the records then given the size under test.
        auto resize = [&](UfxFrameList& l, UfxImage& o) {
            for (int i = 0; i < l.count; ++i) {
                l.frames[i]->width = c.w;
                l.frames[i]->height = c.h;
            }
            // The output follows the frames, or the size mismatch would refuse the call before the
            // rule under test could show.
            o.width = c.w;
            o.height = c.h;
        };
        // The maximum keeps zero and negative sizes away from the allocation: -256 is allocated as
        // 256. Larger sizes such as 642 pass through, so the pitches still cover a row of the
        // claimed width.
        EXPECT_EQ(Check(c.format, std::max(c.w, 256), std::max(c.h, 192), true, resize), c.expected)
            << std::hex << c.format << std::dec << " " << c.w << "x" << c.h;
    }
}

TEST_F(Validate, OddWidthRefusedForEveryFormat)
{
    for (uint32_t f : ufxtest::kAllFormats) {
        // Buffers are made for 642 and the records say 641, so the pitches suffice and height 480
        // suits all formats; only the odd width is left to refuse.
        auto odd = [](UfxFrameList& l, UfxImage& o) {
            for (int i = 0; i < l.count; ++i)
                l.frames[i]->width = 641;
            o.width = 641;
        };
        EXPECT_EQ(Check(f, 642, 480, true, odd), UFX_ERR_INVALID_ARG) << std::hex << f;
    }
}

TEST_F(Validate, PartnerOutputFormats)
{
    struct Case {
        uint32_t frames, output;
        int32_t expected;
    };
    // An output may differ from the frames only by swapped chroma order within the same
    // semi-planar layout. A change of subsampling, of plane layout or of packed byte order is
    // refused.
    const Case cases[] = {
        {UFX_FMT_SEMI420, UFX_FMT_SEMI420_SWAPPED, UFX_OK},
        {UFX_FMT_SEMI420_SWAPPED, UFX_FMT_SEMI420, UFX_OK},
        {UFX_FMT_SEMI422, UFX_FMT_SEMI422_SWAPPED, UFX_OK},
        {UFX_FMT_SEMI422_SWAPPED, UFX_FMT_SEMI422, UFX_OK},
        {UFX_FMT_SEMI420, UFX_FMT_SEMI422, UFX_ERR_INVALID_ARG},
        {UFX_FMT_SEMI420, UFX_FMT_SEMI422_SWAPPED, UFX_ERR_INVALID_ARG},
        {UFX_FMT_YUYV, UFX_FMT_UYVY, UFX_ERR_INVALID_ARG},
        {UFX_FMT_PLANAR420, UFX_FMT_PLANAR422, UFX_ERR_INVALID_ARG},
        {UFX_FMT_PLANAR422, UFX_FMT_SEMI422, UFX_ERR_INVALID_ARG},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Check(c.frames, 256, 192, true, {}, c.output), c.expected)
            << std::hex << c.frames << " -> " << c.output;
}

TEST_F(Validate, EngineTagAndNullArguments)
{
    std::vector<CTestFrame> frames;
    frames.emplace_back(UFX_FMT_PLANAR420, 256, 192);
    frames.emplace_back(UFX_FMT_PLANAR420, 256, 192);
    UfxFrameList list = ufxtest::FrameList(frames);
    EXPECT_EQ(ValidateFrames(m_engine, &list, nullptr), UFX_OK);
    EXPECT_EQ(ValidateFrames(m_engine, nullptr, nullptr), UFX_ERR_INVALID_ARG);
    EXPECT_EQ(ValidateFrames(nullptr, &list, nullptr), UFX_ERR_INVALID_ARG);
    m_engine->tag = 199;
    EXPECT_EQ(ValidateFrames(m_engine, &list, nullptr), UFX_ERR_INVALID_ARG);
    // Put back before TearDown hands the engine to UFX_Uninit.
    m_engine->tag = kUfxEngineTag;
}

} // namespace
