// The render processor: what it hands the library, in which order (a recording fake stands in
// for the library), what it writes back, the crop test, the source check, and passes through
// the real library.
#include <string.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "photoedit/negatron_processor.h"
#include "processor_fixtures.h"

namespace {

// ---- the recording fake ----

struct FakeLibrary {
    // Each table entry appends one line here, in call order, so a test checks order and arguments
    // together by comparing whole vectors.
    std::vector<std::string> calls;
    void* handle = nullptr; // printed as H
    void* processor = nullptr;
    int startResult = 0;
    // What the getter answers per mode; -1 echoes what was set.
    int answerT = -1, answerN = -1;
    // Set by the SetParamTemperatureTint entry and echoed by the getter. RegionWhiteBalance leaves
    // them alone, so a picked-point test has to give answerT and answerN itself; otherwise the
    // getter would answer with whatever was set before.
    int setT = 0, setN = 0;
    // Any value but 0 makes the conversion entry return it at once, with the output pointer, sizes
    // and stride left unwritten.
    int convertResult = 0;
    int outWidth = 0, outHeight = 0;
    std::vector<unsigned char> output;
    IspAbortFunction abortFunction = nullptr;
    void* abortUser = nullptr;
};
// The table holds plain function pointers, so its lambdas can't capture a fixture and reach the
// current fake through this pointer. It is set in SetUp and cleared in TearDown; a table call
// outside that span would go through null.
FakeLibrary* g_fake = nullptr;

// Prints the expected handle as the fixed letter H, because its address differs from run to run. A
// different pointer is printed as its address, so a call made with the wrong handle fails the text
// comparison.
std::string H(const void* h)
{
    if (h == g_fake->handle)
        return "H";
    char buf[32];
    snprintf(buf, sizeof(buf), "%p", h);
    return buf;
}

// Formats into a fixed buffer; snprintf cuts a longer line at 255 characters instead of
// overrunning it, so an entry with much longer text would need a larger buffer for its comparison
// to mean anything.
template <class... Args> void Log(const char* format, Args... args)
{
    char buf[256];
    snprintf(buf, sizeof(buf), format, args...);
    g_fake->calls.push_back(buf);
}

// The entries are matched to the members of NegatronApi by position alone. Neighbours with the
// same signature, such as the work and output colour space setters or brightness and contrast,
// could be swapped without a compile error, and the log would then name the wrong call.
const NegatronApi kFake = {
    [] {
        Log("StartSDK()");
        return g_fake->startResult;
    },
    [] {
        Log("FinishSDK()");
        return 0;
    },
    [](const unsigned char s[3]) {
        Log("SetParamGlobalSetting(%d, %d, %d)", s[0], s[1], s[2]);
        return 0;
    },
    [](int on) {
        Log("SetParamIsFilllight(%d)", on);
        return 0;
    },
    [](void* h) {
        Log("DisposeRawImage(%s)", H(h).c_str());
        return 0;
    },
    [](void* h, const void*, int w, int hh, int cs, int f) {
        Log("SetBGR24ImageColorSpace(%s, %d, %d, %d, %d)", H(h).c_str(), w, hh, cs, f);
        return 0;
    },
    [](void* h) {
        Log("SetParamDefault(%s)", H(h).c_str());
        return 0;
    },
    [](void* h, int i) {
        Log("SetParamCurrentIndex(%s, %d)", H(h).c_str(), i);
        return 0;
    },
    [](int r, int g, int b) {
        Log("SetParamBackGroundColor(%d, %d, %d)", r, g, b);
        return 0;
    },
    [](void* h, int s) {
        Log("SetParamWorkColorSpace(%s, %d)", H(h).c_str(), s);
        return 0;
    },
    [](void* h, int s) {
        Log("SetParamOutputColorSpace(%s, %d)", H(h).c_str(), s);
        return 0;
    },
    [](void* h, IspAbortFunction f, void* user) {
        // The log says only whether function and user pointer are the expected pair, since their
        // addresses can't be written into an expected string. Both must match: the trampoline with
        // another object's pointer is logged as "other".
        g_fake->abortFunction = f;
        g_fake->abortUser = user;
        Log("SetAbortFunctionForParam(%s, %s)", H(h).c_str(),
            f == EditProcessorAbortTrampoline && user == g_fake->processor ? "trampoline, processor"
                                                                           : "other");
        return 0;
    },
    [](void* h, int v, int r) {
        Log("SetParamBrightness(%s, %d, %d)", H(h).c_str(), v, r);
        return 0;
    },
    [](void* h, int v, int r) {
        Log("SetParamContrast(%s, %d, %d)", H(h).c_str(), v, r);
        return 0;
    },
    [](void* h, int v) {
        Log("SetParamSaturation(%s, %d)", H(h).c_str(), v);
        return 0;
    },
    [](void* h, int x0, int x1, int y0, int y1) {
        Log("RegionWhiteBalance(%s, %d, %d, %d, %d)", H(h).c_str(), x0, x1, y0, y1);
        return 0;
    },
    [](void* h, int mode, int t, int n) {
        // Keeps the values as they arrive from the processor, after it has dropped the sign of the
        // temperature, so an echoed answer is the positive number: a block holding -6100 is
        // answered with 6100.
        g_fake->setT = t;
        g_fake->setN = n;
        Log("SetParamTemperatureTint(%s, %d, %d, %d)", H(h).c_str(), mode, t, n);
        return 0;
    },
    [](void* h, int mode, int* t, int* n) {
        *t = g_fake->answerT == -1 ? g_fake->setT : g_fake->answerT;
        *n = g_fake->answerN == -1 ? g_fake->setN : g_fake->answerN;
        Log("GetParamTemperatureTint(%s, %d)", H(h).c_str(), mode);
        return 0;
    },
    [](void* h, const int v[7]) {
        Log("SetParamHighlightsShadows(%s, {%d, %d, %d, %d, %d, %d, %d})", H(h).c_str(), v[0], v[1], v[2],
            v[3], v[4], v[5], v[6]);
        return 0;
    },
    [](void* h, float degrees) {
        Log("SetParamRotation(%s, %.2f)", H(h).c_str(), degrees);
        return 0;
    },
    [](const IspGeometryParam* g, int* l, int* r, int* t, int* b) {
        // Answers with the whole picture whatever the angle, so a pass without geometry over the
        // 20 x 10 source goes on to ask for the region 0, 20, 0, 10.
        Log("GetInnerRectByParam({%d, %d, %d, %d, %d, %.2f})", g->width, g->height, g->reserved[0],
            g->reserved[1], g->reserved[2], g->angle);
        *l = 0;
        *r = g->width;
        *t = 0;
        *b = g->height;
        return 0;
    },
    [](void* h, int l, int r, int t, int b, int* w, int* hh) {
        // The order is left, right, top, bottom, not that of a RECT. The size is logged as the
        // caller passed it in, and the entry leaves it unchanged.
        Log("SetRectRegion(%s, %d, %d, %d, %d, %d, %d)", H(h).c_str(), l, r, t, b, *w, *hh);
        return 0;
    },
    [](void* h, int format, unsigned char** bits, int* w, int* hh, int* stride) {
        // Logged before the result is decided, so a conversion that fails is still in the record.
        // On success the caller gets a pointer into the fake's own buffer, which it may read but
        // does not own.
        Log("ConvertImageByParam(%s, %d)", H(h).c_str(), format);
        if (g_fake->convertResult != 0)
            return g_fake->convertResult;
        *bits = g_fake->output.data();
        *w = g_fake->outWidth;
        *hh = g_fake->outHeight;
        *stride = ((g_fake->outWidth * 24 + 31) / 32) * 4;
        return 0;
    },
};

class RecordedProcessor : public ::testing::Test {
protected:
    // Runs after the member initialisers, so the processor and its handle already exist. The
    // processor outlives TearDown, when g_fake is null again, so its destructor must not call into
    // the table.
    void SetUp() override
    {
        g_fake = &fake;
        fake.handle = processor.Handle();
        // The cast comes before the conversion to void*, because the abort entry compares raw
        // addresses and the base part of an object need not start where the object does.
        fake.processor = static_cast<CEditProcessorBase*>(&processor);
        // A size other than the 20 x 10 source shows that the result takes its dimensions from
        // what the library returns.
        SetOutput(8, 6);
    }
    void TearDown() override { g_fake = nullptr; }
    void SetOutput(int w, int h)
    {
        fake.outWidth = w;
        fake.outHeight = h;
        // Rows are rounded up to whole 32-bit units, by the same formula as the stride the
        // conversion entry reports; the two must agree. For width 8: (192 + 31) / 32 = 6 units, or
        // 24 bytes a row, and 144 bytes for 6 rows.
        fake.output.assign(static_cast<size_t>(((w * 24 + 31) / 32) * 4) * h, 0);
        // A varying pattern, padding bytes included, so that a shifted, shortened or reordered
        // copy of the rows shows up in a comparison.
        for (size_t i = 0; i < fake.output.size(); ++i)
            fake.output[i] = static_cast<unsigned char>(i * 7);
    }
    // Runs one pass of `block` over the 20 x 10 source; the calls after the common preamble.
    std::vector<std::string> Run(RawEditParamBlock& block, int kind, HRESULT* result = nullptr)
    {
        // The pass works on an operation made from the block, and the block is read back from it
        // afterwards. What the processor writes back therefore reaches the caller's variable, and
        // a test that needs the old values has to copy them first.
        CGVAutoPtr<CEditOperation> op = MakeOperation(block);
        fake.calls.clear();
        CImageData* out = nullptr;
        HRESULT hr = processor.Process(source, op, &out, kind, &changed, 0);
        if (result)
            *result = hr;
        block = op->GetParam()->Block();
        // The holder takes its own reference before the one received from Process is given up; the
        // other way round the picture could be gone before it is held. When a pass gives no
        // picture, `output` keeps what it held before.
        if (out) {
            output = out;
            out->Release();
        }
        std::vector<std::string> tail;
        const size_t preamble = Preamble().size();
        // An EXPECT rather than an ASSERT, as the fatal form can't be used in a function that
        // returns a value. The early return below keeps the loop from reading past a short log and
        // hands back the whole log for the failure text.
        EXPECT_GE(fake.calls.size(), preamble);
        if (fake.calls.size() < preamble)
            return fake.calls;
        for (size_t i = 0; i < preamble; ++i)
            EXPECT_EQ(fake.calls[i], Preamble()[i]) << "call " << i;
        tail.assign(fake.calls.begin() + static_cast<long>(preamble), fake.calls.end());
        return tail;
    }
    // The eight calls expected before anything that depends on the parameter block. Run checks
    // them for each pass, so the tests spell out only what follows; a change to this common start
    // is made here alone.
    static const std::vector<std::string>& Preamble()
    {
        static const std::vector<std::string> calls = {
            "DisposeRawImage(H)",
            "SetBGR24ImageColorSpace(H, 20, 10, 0, 0)",
            "SetParamDefault(H)",
            "SetParamCurrentIndex(H, 0)",
            "SetParamBackGroundColor(228, 228, 228)",
            "SetParamWorkColorSpace(H, 0)",
            "SetParamOutputColorSpace(H, 0)",
            "SetAbortFunctionForParam(H, trampoline, processor)",
        };
        return calls;
    }
    // The calls that end a pass without geometry over the 20 x 10 source.
    static std::vector<std::string> Ending()
    {
        // Valid only when no geometry is applied: an applied crop skips GetInnerRectByParam and
        // passes its own rectangle to SetRectRegion. The angle is 0.00 because no rotation was
        // set.
        return {"GetInnerRectByParam({20, 10, 0, 0, 0, 0.00})", "SetRectRegion(H, 0, 20, 0, 10, 20, 10)",
                "ConvertImageByParam(H, 0)", "DisposeRawImage(H)"};
    }
    static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    FakeLibrary fake;
    CNegatronProcessor processor{&kFake};
    // Must stay above `source`, since members are initialised in the order they are declared and
    // `source` is built from these bytes.
    std::vector<BYTE> dib = MakeDib(20, 10);
    CGVAutoPtr<CImageData> source = MakeSource(dib, 4);
    CGVAutoPtr<CImageData> output;
    // A value the passes are not expected to write, so a test can tell "set to 0" from "not
    // touched".
    int changed = -7;
};

TEST_F(RecordedProcessor, StartFinishAndDispose)
{
    // The log is not cleared before the failing start below, so this comparison covers the
    // successful start alone: the two global settings follow StartSDK.
    EXPECT_TRUE(processor.Start());
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"StartSDK()", "SetParamGlobalSetting(1, 1, 0)",
                                                    "SetParamIsFilllight(1)"}));
    fake.startResult = ISP_E_NO_MEMORY;
    EXPECT_FALSE(processor.Start());
    fake.calls.clear();
    processor.Finish();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"DisposeRawImage(H)", "FinishSDK()"}));
    fake.calls.clear();
    EXPECT_TRUE(processor.Dispose());
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"DisposeRawImage(H)"}));
}

TEST_F(RecordedProcessor, BasicOffSetsNothingOfTheGroupAndLeavesTheChangeFlag)
{
    // Brightness and temperature are given values that would show in the log if the group's switch
    // were ignored. The change flag keeps its -7, unlike a pass with the group on, which writes 0
    // or 1.
    RawEditParamBlock block = PlainBlock();
    block.nBrightness = 30;
    block.nTemperature = 6000;
    HRESULT hr = E_FAIL;
    EXPECT_EQ(Run(block, 1, &hr), Ending());
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(changed, -7);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->GetTag(), 4) << "the result carries the source's tag";
}

TEST_F(RecordedProcessor, BasicOnSetsTheGroupAndTheWhiteBalanceWithoutAChange)
{
    RawEditParamBlock block = PlainBlock();
    block.nBasicOn = 1;
    block.nBrightness = 30;
    block.nContrast = -20;
    block.nSaturation = 15;
    // A negative temperature goes to the library as its magnitude, here 6100, and the echo of 6100
    // must count as equal to -6100. A plain comparison would report a change and overwrite the
    // stored sign.
    block.nTemperature = -6100;
    block.nTint = 7;
    const RawEditParamBlock before = block;
    EXPECT_EQ(Run(block, 1), Join({"SetParamBrightness(H, 30, 0)", "SetParamContrast(H, -20, 0)",
                                   "SetParamSaturation(H, 15)", "SetParamTemperatureTint(H, 8, 6100, 7)",
                                   "GetParamTemperatureTint(H, 8)"},
                                  Ending()));
    EXPECT_EQ(changed, 0);
    // Compares the whole block, so a write to any other field would be caught as well.
    EXPECT_EQ(memcmp(&block, &before, sizeof(block)), 0)
        << "an answer equal up to the sign writes nothing back";
}

TEST_F(RecordedProcessor, PickedPointMeasuresTheSquareAndWritesTheResultBack)
{
    // The point is the full picture's pixel: a copy reduced by 4 measures it at its own scale.
    struct {
        int tag;
        LONG x, y;
    } cases[] = {{1, 12, 5}, {4, 48, 20}, {4, 51, 23}};
    // The point is divided by the tag with the remainder dropped: at tag 4, 48 / 4 and 51 / 4 both
    // give 12, while 20 / 4 and 23 / 4 both give 5. The measured square reaches 2 to each side,
    // hence 10 to 14 and 3 to 7 in all three cases.
    for (const auto& c : cases) {
        source = MakeSource(dib, c.tag);
        RawEditParamBlock block = PlainBlock();
        block.nBasicOn = 1;
        block.nPickPoint = 1;
        block.nPointX = c.x;
        block.nPointY = c.y;
        // Starts from mode 0 so that the switch to mode 8 can be seen. The getter is also asked
        // with mode 8, not with the mode of the block, and SetParamTemperatureTint is not called
        // at all on this path.
        block.nWBMode = 0;
        fake.answerT = 6350;
        fake.answerN = -14;
        EXPECT_EQ(Run(block, 1), Join({"SetParamBrightness(H, 0, 0)", "SetParamContrast(H, 0, 0)",
                                       "SetParamSaturation(H, 0)", "RegionWhiteBalance(H, 10, 14, 3, 7)",
                                       "GetParamTemperatureTint(H, 8)"},
                                      Ending()))
            << "tag " << c.tag << " point " << c.x << "," << c.y;
        EXPECT_EQ(block.nTemperature, 6350);
        EXPECT_EQ(block.nTint, -14);
        EXPECT_EQ(block.nWBMode, 8);
        EXPECT_EQ(block.nPickPoint, 1) << "the request is the edit manager's to clear";
        EXPECT_EQ(block.nPointX, c.x) << "the point is kept as picked";
        EXPECT_EQ(changed, 1);
    }
}

// If the library answers with what it was given, the block keeps its mode, values and sign and the
// flag is 0. If either value differs, both are stored, the mode becomes 8 and the flag is 1: mode
// 1 with 5000, 0 answered by 4300, 22 ends as mode 8 with 4300, 22. The last case differs in tint
// alone.
TEST_F(RecordedProcessor, WhiteBalanceModesWithAndWithoutALibraryCorrection)
{
    struct Case {
        int mode, temperature, tint;
        int answerT, answerN; // -1: the library answers what was set
        int expectedMode, expectedT, expectedN, expectedChanged;
    };
    const Case cases[] = {
        {0, 5000, 10, -1, -1, 0, 5000, 10, 0},      {0, 6500, 3, 5000, 10, 8, 5000, 10, 1},
        {1, 5000, 0, -1, -1, 1, 5000, 0, 0},        {1, 5000, 0, 4300, 22, 8, 4300, 22, 1},
        {8, -7000, -30, -1, -1, 8, -7000, -30, 0},  {8, 1000, 0, 2000, 0, 8, 2000, 0, 1},
        {8, 5600, 200, 5600, 150, 8, 5600, 150, 1},
    };
    for (const Case& c : cases) {
        RawEditParamBlock block = PlainBlock();
        block.nBasicOn = 1;
        block.nWBMode = c.mode;
        block.nTemperature = c.temperature;
        block.nTint = c.tint;
        fake.answerT = c.answerT;
        fake.answerN = c.answerN;
        // Reset for each case, or the result of the case before could pass for this one's.
        changed = -7;
        std::vector<std::string> calls = Run(block, 1);
        char setCall[80], getCall[80];
        // The expected call carries the magnitude of the temperature but the tint with its sign:
        // -7000, -30 is sent as 7000, -30.
        snprintf(setCall, sizeof(setCall), "SetParamTemperatureTint(H, %d, %d, %d)", c.mode,
                 c.temperature < 0 ? -c.temperature : c.temperature, c.tint);
        snprintf(getCall, sizeof(getCall), "GetParamTemperatureTint(H, %d)", c.mode);
        // Stops before the indexing below. Calls 0 to 2 are brightness, contrast and saturation; 3
        // and 4 are the white balance pair.
        ASSERT_GE(calls.size(), 5u);
        EXPECT_EQ(calls[3], setCall) << "mode " << c.mode;
        EXPECT_EQ(calls[4], getCall) << "mode " << c.mode;
        EXPECT_EQ(block.nWBMode, c.expectedMode) << "mode " << c.mode << " " << c.temperature;
        EXPECT_EQ(block.nTemperature, c.expectedT) << "mode " << c.mode << " " << c.temperature;
        EXPECT_EQ(block.nTint, c.expectedN) << "mode " << c.mode << " " << c.temperature;
        EXPECT_EQ(changed, c.expectedChanged) << "mode " << c.mode << " " << c.temperature;
    }
}

TEST_F(RecordedProcessor, ToneValuesGoInTheirOrderWithTheFixedSplitPoints)
{
    // Four different values make a swapped pair visible. The library's array has the darks before
    // the shadows, so 14 comes ahead of 13; the last three entries are the constants 25, 50 and
    // 75, which do not come from the block.
    RawEditParamBlock block = PlainBlock();
    block.nToneOn = 1;
    block.nHighlights = 11;
    block.nLight = 12;
    block.nShadows = 13;
    block.nDarks = 14;
    EXPECT_EQ(Run(block, 1), Join({"SetParamHighlightsShadows(H, {11, 12, 14, 13, 25, 50, 75})"}, Ending()));
}

TEST_F(RecordedProcessor, GeometryUsableUnusableAndForced)
{
    // Kind 1 reads the preview rectangle and kind 2 the full one; their numbers differ by a factor
    // of 4, so a mix-up shows. The angle is the sum of both parts, 3 + 0.25. The size passed on is
    // the rectangle's own: 18 - 2 by 9 - 1 gives 16 x 8, and 72 - 8 by 36 - 4 gives 64 x 32.
    RawEditParamBlock geo = PlainBlock();
    geo.nGeometryOn = 1;
    geo.nAngleDegrees = 3;
    geo.fAngleFraction = 0.25f;
    geo.nPreviewCropLeft = 2;
    geo.nPreviewCropTop = 1;
    geo.nPreviewCropRight = 18;
    geo.nPreviewCropBottom = 9;
    geo.nPreviewRefWidth = 20;
    geo.nPreviewRefHeight = 10;
    geo.nFullCropLeft = 8;
    geo.nFullCropTop = 4;
    geo.nFullCropRight = 72;
    geo.nFullCropBottom = 36;
    geo.nFullRefWidth = 80;
    geo.nFullRefHeight = 40;
    const std::vector<std::string> tail = {"ConvertImageByParam(H, 0)", "DisposeRawImage(H)"};

    // Each run gets a fresh copy, because Run overwrites the block it is given with what the
    // operation holds afterwards.
    RawEditParamBlock block = geo;
    EXPECT_EQ(Run(block, 1),
              Join({"SetParamRotation(H, 3.25)", "SetRectRegion(H, 2, 18, 1, 9, 16, 8)"}, tail));
    block = geo;
    EXPECT_EQ(Run(block, 2),
              Join({"SetParamRotation(H, 3.25)", "SetRectRegion(H, 8, 72, 4, 36, 64, 32)"}, tail));

    // The whole width is not usable: no rotation, the library's inner rectangle.
    RawEditParamBlock whole = geo;
    // From 0 to 80 against a reference width of 80, the crop cuts nothing off the width, and this
    // alone makes the full rectangle unusable although its height is still cropped.
    whole.nFullCropLeft = 0;
    whole.nFullCropRight = 80;
    block = whole;
    EXPECT_EQ(Run(block, 2), Ending());
    // The preview's own rectangle is still usable for the preview channel.
    block = whole;
    EXPECT_EQ(Run(block, 1),
              Join({"SetParamRotation(H, 3.25)", "SetRectRegion(H, 2, 18, 1, 9, 16, 8)"}, tail));
    // Forced: applied all the same.
    block = whole;
    block.nForceGeometry = 1;
    EXPECT_EQ(Run(block, 2),
              Join({"SetParamRotation(H, 3.25)", "SetRectRegion(H, 0, 80, 4, 36, 80, 32)"}, tail));
    // Geometry off: never applied, even forced.
    block = geo;
    // The geometry switch is tested ahead of the force flag: force waives only the check of the
    // rectangle.
    block.nGeometryOn = 0;
    block.nForceGeometry = 1;
    EXPECT_EQ(Run(block, 1), Ending());

    // The same answers for the picker, which maps the view through what a pass applied.
    float angle = 0.0f;
    RECT crop{0, 0, 0, 0};
    // GetPassGeometry has to decide as the passes above did for the same block and kind. If the
    // two drifted apart, a picked point would be mapped through a turn or crop that the shown
    // picture doesn't have.
    EXPECT_TRUE(GetPassGeometry(whole, 1, &angle, &crop));
    EXPECT_EQ(angle, 3.25f);
    EXPECT_EQ(crop.left, 2);
    EXPECT_EQ(crop.top, 1);
    EXPECT_EQ(crop.right, 18);
    EXPECT_EQ(crop.bottom, 9);
    EXPECT_FALSE(GetPassGeometry(whole, 2, &angle, &crop));
    block = whole;
    block.nForceGeometry = 1;
    EXPECT_TRUE(GetPassGeometry(block, 2, &angle, &crop));
    EXPECT_EQ(crop.right, 80);
    block.nGeometryOn = 0;
    EXPECT_FALSE(GetPassGeometry(block, 2, &angle, &crop));
}

// The angle ends up from -180 up to, but not including, 180. So 179 + 1.5 = 180.5 becomes -179.5,
// and 180 itself becomes -180. One turn is not always enough: -541 + 0.5 = -540.5 needs two, by
// way of -180.5, to reach 179.5.
TEST_F(RecordedProcessor, AngleIsWrappedIntoAHalfTurnEitherSide)
{
    struct Case {
        int degrees;
        float fraction;
        const char* expected;
    };
    const Case cases[] = {{179, 1.5f, "SetParamRotation(H, -179.50)"},
                          {-180, 0.0f, "SetParamRotation(H, -180.00)"},
                          {180, 0.0f, "SetParamRotation(H, -180.00)"},
                          {-541, 0.5f, "SetParamRotation(H, 179.50)"},
                          {45, -0.75f, "SetParamRotation(H, 44.25)"}};
    for (const Case& c : cases) {
        RawEditParamBlock block = PlainBlock();
        block.nGeometryOn = 1;
        // Forced, so that the rotation is sent whether or not the plain block's crop rectangle
        // would count as usable.
        block.nForceGeometry = 1;
        block.nAngleDegrees = c.degrees;
        block.fAngleFraction = c.fraction;
        std::vector<std::string> calls = Run(block, 1);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0], c.expected) << c.degrees << " + " << c.fraction;
    }
}

TEST(CropRectIsUsable, EachAskedRectangleMustLieStrictlyInsideItsReference)
{
    struct Case {
        RECT preview;
        SIZE previewRef;
        RECT full;
        SIZE fullRef;
        // A set of bits: 1 asks about the preview rectangle, 2 about the full one, 3 requires
        // both. With 0 nothing is asked and the answer is true, even for a rectangle that would
        // fail.
        int kinds;
        bool usable;
    };
    const RECT in{10, 10, 90, 60};
    const SIZE ref{100, 80};
    // A rectangle may begin at the corner and still pass: 0, 0, 99, 79 in 100 x 80 is usable
    // because it is smaller in both directions. Equal width or equal height is enough to refuse
    // it, as is a right or bottom edge not beyond the left or top one.
    const Case cases[] = {
        {in, ref, in, ref, 1, true},
        {in, ref, in, ref, 3, true},
        {{0, 0, 100, 60}, ref, in, ref, 1, false}, // whole width
        {{0, 0, 80, 80}, ref, in, ref, 1, false},  // whole height
        {{0, 0, 99, 79}, ref, in, ref, 1, true},
        {{50, 10, 50, 60}, ref, in, ref, 1, false}, // empty
        {{60, 10, 50, 60}, ref, in, ref, 1, false}, // inverted
        {{10, 60, 90, 10}, ref, in, ref, 1, false},
        {{0, 0, 100, 80}, ref, in, ref, 2, true}, // the preview is not asked
        {in, ref, {0, 0, 100, 80}, ref, 2, false},
        {in, ref, {0, 0, 100, 80}, ref, 3, false},
        {in, ref, in, {0, 0}, 2, false}, // no reference size
        {in, ref, {0, 0, 100, 80}, ref, 0, true},
    };
    for (const Case& c : cases) {
        RawEditParamBlock b = PlainBlock();
        b.nPreviewCropLeft = c.preview.left;
        b.nPreviewCropTop = c.preview.top;
        b.nPreviewCropRight = c.preview.right;
        b.nPreviewCropBottom = c.preview.bottom;
        b.nPreviewRefWidth = c.previewRef.cx;
        b.nPreviewRefHeight = c.previewRef.cy;
        b.nFullCropLeft = c.full.left;
        b.nFullCropTop = c.full.top;
        b.nFullCropRight = c.full.right;
        b.nFullCropBottom = c.full.bottom;
        b.nFullRefWidth = c.fullRef.cx;
        b.nFullRefHeight = c.fullRef.cy;
        EXPECT_EQ(CropRectIsUsable(b, c.kinds), c.usable)
            << "preview {" << c.preview.left << ", " << c.preview.top << ", " << c.preview.right << ", "
            << c.preview.bottom << "} full {" << c.full.left << ", " << c.full.right << "} kinds " << c.kinds;
    }
}

TEST_F(RecordedProcessor, OutputIsAPackedDibOfTheLibrarysRows)
{
    SetOutput(7, 3); // a width whose rows need padding
    RawEditParamBlock block = PlainBlock();
    HRESULT hr = E_FAIL;
    Run(block, 2, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(output);
    const int stride = 24; // 7 * 3 = 21, padded to 24
    // 40 bytes of header and 3 rows of 24 bytes, 112 in all, with no colour table between them.
    ASSERT_EQ(output->GetBitsSize(), 40 + stride * 3);
    BITMAPINFOHEADER h{};
    // The header is copied out rather than read through a cast pointer, as the picture is a plain
    // byte buffer.
    memcpy(&h, output->GetBits(), sizeof(h));
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 7);
    EXPECT_EQ(h.biHeight, 3);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, static_cast<DWORD>(stride * 3));
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biClrUsed, 0u);
    // Compares all 72 bytes, padding included: the rows are taken over as they come, neither
    // flipped nor repacked.
    EXPECT_EQ(memcmp(output->GetBits() + 40, fake.output.data(), fake.output.size()), 0);
    EXPECT_EQ(output->GetTag(), 4);
}

TEST_F(RecordedProcessor, OutputMemoryThatCannotBeHadGivesTheOutOfMemoryResultAndNoPicture)
{
    // Stands in for exhausted memory at the point where the processor allocates its own copy of
    // the output, after the conversion has succeeded.
    processor.SetOutputAllocator([](size_t) -> BYTE* { return nullptr; });
    RawEditParamBlock block = PlainBlock();
    HRESULT hr = S_OK;
    EXPECT_EQ(Run(block, 1, &hr), Ending()) << "the library's output is released all the same";
    // The top bit of this code is clear, so SUCCEEDED() is true for it although there is no
    // picture. A caller has to compare with the code itself or check the returned pointer.
    EXPECT_EQ(hr, static_cast<HRESULT>(0x00FF0000));
    EXPECT_EQ(hr, GV_S_EDIT_OUT_OF_MEMORY);
    EXPECT_FALSE(output);
}

TEST_F(RecordedProcessor, AFailedConversionGivesNoPicture)
{
    fake.convertResult = ISP_E_ABORTED;
    RawEditParamBlock block = PlainBlock();
    // Starts as S_OK so that E_FAIL can only have come from the pass. The library's own error code
    // is not passed on.
    HRESULT hr = S_OK;
    Run(block, 1, &hr);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_FALSE(output);
}

TEST_F(RecordedProcessor, ASourceThatIsNotAComplete24BitDibNeverReachesTheLibrary)
{
    struct Case {
        const char* name;
        void (*spoil)(std::vector<BYTE>& dib);
    };
    // The spoiled bytes are fields of the BITMAPINFOHEADER: size at offset 0, width at 4, height
    // at 8, bit count at 14. A 20 x 10 picture has rows of 60 bytes and takes 640 bytes with its
    // header, so one byte less, or a height of 11, which needs 700, must be refused.
    const Case cases[] = {
        {"short header", [](std::vector<BYTE>& d) { d[0] = 12; }},
        {"32 bits", [](std::vector<BYTE>& d) { d[14] = 32; }},
        {"8 bits", [](std::vector<BYTE>& d) { d[14] = 8; }},
        {"zero width", [](std::vector<BYTE>& d) { memset(&d[4], 0, 4); }},
        {"top-down rows",
         [](std::vector<BYTE>& d) {
             int h = -10;
             memcpy(&d[8], &h, 4);
         }},
        {"rows missing", [](std::vector<BYTE>& d) { d.resize(d.size() - 1); }},
        {"taller than its bytes",
         [](std::vector<BYTE>& d) {
             int h = 11;
             memcpy(&d[8], &h, 4);
         }},
        {"header only", [](std::vector<BYTE>& d) { d.resize(40); }},
        {"shorter than a header", [](std::vector<BYTE>& d) { d.resize(39); }},
    };
    RawEditParamBlock block = PlainBlock();
    CGVAutoPtr<CEditOperation> op = MakeOperation(block);
    for (const Case& c : cases) {
        std::vector<BYTE> bad = MakeDib(20, 10);
        c.spoil(bad);
        CGVAutoPtr<CImageData> badSource = MakeSource(bad);
        // Makes sure the spoiled bytes are really there, so that the refusal comes from checking
        // them and not from an empty holder.
        ASSERT_NE(badSource->GetBits(), nullptr) << c.name;
        fake.calls.clear();
        CImageData* out = nullptr;
        EXPECT_EQ(processor.Process(badSource, op, &out, 1, &changed, 0), E_FAIL) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        // Not even the opening DisposeRawImage may appear: the source is checked before the first
        // library call.
        EXPECT_TRUE(fake.calls.empty()) << c.name << ": " << fake.calls.size() << " library calls";
    }
    // An empty holder, and missing arguments.
    CGVAutoPtr<CImageData> empty(new CImageData);
    CImageData* out = nullptr;
    fake.calls.clear();
    EXPECT_EQ(processor.Process(empty, op, &out, 1, &changed, 0), E_FAIL);
    EXPECT_EQ(processor.Process(nullptr, op, &out, 1, &changed, 0), E_FAIL);
    EXPECT_EQ(processor.Process(source, nullptr, &out, 1, &changed, 0), E_FAIL);
    EXPECT_EQ(processor.Process(source, op, nullptr, 1, &changed, 0), E_FAIL);
    // An operation that was given no parameter block is refused just like a null one.
    CGVAutoPtr<CEditOperation> bare(new CEditOperation);
    EXPECT_EQ(processor.Process(source, bare, &out, 1, &changed, 0), E_FAIL);
    EXPECT_TRUE(fake.calls.empty());
    // None of the refused passes may touch the change flag.
    EXPECT_EQ(changed, -7);
}

TEST_F(RecordedProcessor, ThePassHoldsItsSourceAndOperationOnlyWhileItRuns)
{
    RawEditParamBlock block = PlainBlock();
    CGVAutoPtr<CEditOperation> op = MakeOperation(block);
    // Counts are taken before and after because the fixture and the test hold references of their
    // own; only a difference would show one kept or dropped too often by the pass.
    const LONG sourceRefs = source->RefCount(), opRefs = op->RefCount();
    CImageData* out = nullptr;
    // The change flag is optional: a null pointer is accepted, whereas a null output pointer is
    // refused.
    ASSERT_EQ(processor.Process(source, op, &out, 1, nullptr, 0), S_OK);
    EXPECT_EQ(source->RefCount(), sourceRefs);
    EXPECT_EQ(op->RefCount(), opRefs);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->RefCount(), 1) << "the caller receives one reference";
    out->Release();
}

// ---- abort flag and trampoline ----

TEST(EditProcessorBase, AbortFlagOwnerFlagTrampolineAndContext)
{
    // The processor keeps the address of this flag, as the later store is seen without telling it,
    // so the flag must outlive the processor.
    std::atomic<LONG> closed{0};
    CEditProcessorBase base(&closed);
    EXPECT_TRUE(base.Start());
    EXPECT_EQ(base.Process(nullptr, nullptr, nullptr, 1, nullptr, 0), S_OK);
    EXPECT_EQ(EditProcessorAbortTrampoline(&base), 0);
    base.SetAbort();
    EXPECT_EQ(base.AbortCallback(), 1);
    // The trampoline takes an untyped pointer, so what is passed has to be the address of the
    // CEditProcessorBase part.
    EXPECT_EQ(EditProcessorAbortTrampoline(static_cast<CEditProcessorBase*>(&base)), 1);
    base.ClearAbort();
    EXPECT_EQ(base.AbortCallback(), 0);
    // Either flag alone is enough to abort. The processor's own has just been cleared, so the 1
    // below comes from the owner's.
    closed.store(1);
    EXPECT_EQ(base.AbortCallback(), 1) << "a closing session aborts too";
    EXPECT_EQ(EditProcessorAbortTrampoline(nullptr), 0);

    EXPECT_TRUE(base.SetContext(5, 9));
    EXPECT_EQ(base.GetContext(0), 5);
    EXPECT_EQ(base.GetContext(1), 9);
    // Dispose also resets both context values to 0, so a context has to be set again after it.
    EXPECT_TRUE(base.Dispose());
    EXPECT_EQ(base.GetContext(0), 0);
    EXPECT_EQ(base.GetContext(1), 0);

    // Without an owner's flag only the processor's own abort flag counts, and the missing pointer
    // must not be followed.
    CEditProcessorBase orphan;
    EXPECT_EQ(orphan.AbortCallback(), 0);
}

// ---- the real library ----

class RealProcessor : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but GoogleTest still calls TearDown, so Finish
    // also runs after a start that failed.
    void SetUp() override { ASSERT_TRUE(processor.Start()); }
    void TearDown() override { processor.Finish(); }
    CNegatronProcessor processor;
};

TEST_F(RealProcessor, IdentityBlockGivesTheSourceBack)
{
    // Width 33 gives 99 bytes of pixels in rows of 100, so the comparison below, which covers
    // header and padding too, would catch a row length that was not rounded up.
    const std::vector<BYTE> dib = MakeDib(33, 17);
    CGVAutoPtr<CImageData> source = MakeSource(dib, 2);
    RawEditParamBlock block = PlainBlock();
    CGVAutoPtr<CEditOperation> op = MakeOperation(block);
    CImageData* out = nullptr;
    ASSERT_EQ(processor.Process(source, op, &out, 1, nullptr, 0), S_OK);
    ASSERT_NE(out, nullptr);
    CGVAutoPtr<CImageData> result(out);
    // Drops the reference that Process handed over, now that `result` holds one of its own;
    // without it the picture would leak.
    out->Release();
    ASSERT_EQ(result->GetBitsSize(), static_cast<int>(dib.size()));
    EXPECT_EQ(memcmp(result->GetBits(), dib.data(), dib.size()), 0);
    EXPECT_EQ(result->GetTag(), 2);
}

TEST_F(RealProcessor, PickedGreyPointWritesAMeasuredBalanceThatReplaysToTheSamePicture)
{
    // A warm-tinted flat picture: the picked square is not neutral.
    std::vector<BYTE> dib = MakeDib(40, 30);
    // Bytes are in the order blue, green, red, so 90, 110, 150 is reddish. Stepping by 3 through
    // the whole buffer is right only because rows of 40 pixels are exactly 120 bytes; a width with
    // padding would shift the colours from row to row.
    for (size_t i = 40; i + 2 < dib.size(); i += 3) {
        dib[i] = 90;
        dib[i + 1] = 110;
        dib[i + 2] = 150;
    }
    CGVAutoPtr<CImageData> source = MakeSource(dib);
    RawEditParamBlock block = PlainBlock();
    block.nBasicOn = 1;
    block.nPickPoint = 1;
    block.nPointX = 20;
    block.nPointY = 15;
    CGVAutoPtr<CEditOperation> op = MakeOperation(block);
    CImageData* out = nullptr;
    int changed = 0;
    ASSERT_EQ(processor.Process(source, op, &out, 1, &changed, 0), S_OK);
    CGVAutoPtr<CImageData> measured(out);
    out->Release();
    // A reference into the first operation, so it must stay alive while this is used. The replay
    // runs on an operation of its own and leaves these values alone.
    const RawEditParamBlock& written = op->GetParam()->Block();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(written.nWBMode, 8);
    EXPECT_LT(written.nTemperature, ISP_NEUTRAL_TEMPERATURE) << "a warm cast is answered by a cooler setting";

    // The written-back values, replayed without the request, develop the same picture.
    RawEditParamBlock replay = written;
    // With the request still set the pass would measure again, and the test would no longer show
    // that the stored temperature and tint suffice.
    replay.nPickPoint = 0;
    CGVAutoPtr<CEditOperation> again = MakeOperation(replay);
    ASSERT_EQ(processor.Process(source, again, &out, 1, &changed, 0), S_OK);
    CGVAutoPtr<CImageData> replayed(out);
    out->Release();
    EXPECT_EQ(changed, 0);
    // Fatal on purpose: memcmp below reads the same length from both pictures.
    ASSERT_EQ(replayed->GetBitsSize(), measured->GetBitsSize());
    EXPECT_EQ(memcmp(replayed->GetBits(), measured->GetBits(), static_cast<size_t>(measured->GetBitsSize())),
              0);
    // The developed square is close to neutral.
    const BYTE* p = measured->GetBits() + 40 + (30 - 1 - 15) * 120 + 20 * 3;
    // Rows are stored from the bottom up, so picture row 15 of 30 is stored row 14, and the pixel
    // starts at 40 + 14 * 120 + 20 * 3 = 1780. Blue and green are each held against red, with 3
    // levels allowed for rounding.
    EXPECT_NEAR(p[0], p[2], 3);
    EXPECT_NEAR(p[1], p[2], 3);
}

TEST_F(RealProcessor, CropAndTurnGiveTheRectanglesSize)
{
    const std::vector<BYTE> dib = MakeDib(64, 48);
    CGVAutoPtr<CImageData> source = MakeSource(dib);
    RawEditParamBlock block = PlainBlock();
    block.nGeometryOn = 1;
    block.nAngleDegrees = 5;
    // Usable without force, as 40 is less than 64 and 30 less than 48. The reference size equals
    // the source size, so the result is expected at exactly the rectangle's 40 x 30, not enlarged
    // by the 5 degree turn.
    block.nFullCropLeft = 10;
    block.nFullCropTop = 8;
    block.nFullCropRight = 50;
    block.nFullCropBottom = 38;
    block.nFullRefWidth = 64;
    block.nFullRefHeight = 48;
    CGVAutoPtr<CEditOperation> op = MakeOperation(block);
    CImageData* out = nullptr;
    ASSERT_EQ(processor.Process(source, op, &out, 2, nullptr, 0), S_OK);
    CGVAutoPtr<CImageData> result(out);
    out->Release();
    BITMAPINFOHEADER h{};
    memcpy(&h, result->GetBits(), sizeof(h));
    EXPECT_EQ(h.biWidth, 40);
    EXPECT_EQ(h.biHeight, 30);
}

} // namespace
