// The render processor's abort from another thread: the flag set on the UI side, or the
// session closing, ends a real pass at the library's next poll without a picture. Also two
// processors developing at once. Runs under ThreadSanitizer too.
#include <string.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "photoedit/negatron_processor.h"
#include "processor_fixtures.h"

namespace {

// A pass long enough to be caught in the middle: every group on and a turn.
RawEditParamBlock BusyBlock()
{
    RawEditParamBlock b = PlainBlock();
    b.nBasicOn = 1;
    b.nBrightness = 20;
    b.nContrast = 30;
    b.nSaturation = 10;
    b.nTemperature = 6000;
    b.nToneOn = 1;
    b.nHighlights = -20;
    b.nShadows = 30;
    b.nGeometryOn = 1;
    b.nForceGeometry = 1;
    b.nAngleDegrees = 10;
    b.nFullCropRight = 4000;
    b.nFullCropBottom = 3000;
    return b;
}

// At the library's third poll the pass waits until the other thread has raised the abort, so
// the abort always lands in the middle of the pass however the threads are scheduled.
class PollingProcessor : public CNegatronProcessor {
public:
    using CNegatronProcessor::CNegatronProcessor;
    int AbortCallback() override
    {
        if (polls.fetch_add(1) == 2) {
            underWay.store(true);
            while (!raised.load())
                std::this_thread::yield();
        }
        return CNegatronProcessor::AbortCallback();
    }
    std::atomic<int> polls{0};
    std::atomic<bool> underWay{false};
    std::atomic<bool> raised{false};
};

TEST(NegatronProcessorThreads, AbortFromAnotherThreadEndsA12MegapixelPassWithoutAPicture)
{
    const std::vector<BYTE> dib = MakeDib(4000, 3000);
    CGVAutoPtr<CImageData> source = MakeSource(dib);
    CGVAutoPtr<CEditOperation> op = MakeOperation(BusyBlock());

    for (int useOwner = 0; useOwner < 2; ++useOwner) {
        std::atomic<LONG> closed{0};
        CGVAutoPtr<PollingProcessor> processor(new PollingProcessor(nullptr, &closed));
        ASSERT_TRUE(processor->Start());
        std::thread ui([&] {
            // Wait until the pass is under way, then abort from this thread.
            while (!processor->underWay.load())
                std::this_thread::yield();
            if (useOwner)
                closed.store(1);
            else
                processor->SetAbort();
            processor->raised.store(true);
        });
        CImageData* out = nullptr;
        HRESULT hr = processor->Process(source, op, &out, 2, nullptr, 0);
        ui.join();
        EXPECT_EQ(processor->polls.load(), 3) << "the pass ends at the poll that sees the abort";
        EXPECT_EQ(hr, E_FAIL) << (useOwner ? "session closed" : "abort flag");
        EXPECT_EQ(out, nullptr);

        // Cleared, the next pass runs to the end.
        processor->ClearAbort();
        closed.store(0);
        ASSERT_EQ(processor->Process(source, op, &out, 2, nullptr, 0), S_OK);
        ASSERT_NE(out, nullptr);
        BITMAPINFOHEADER h{};
        memcpy(&h, out->GetBits(), sizeof(h));
        EXPECT_GT(h.biWidth, 0);
        out->Release();
        processor->Finish();
    }
}

TEST(NegatronProcessorThreads, TwoProcessorsDevelopAtOnceLikeOne)
{
    const std::vector<BYTE> dib = MakeDib(900, 600);
    CGVAutoPtr<CImageData> source = MakeSource(dib);
    CGVAutoPtr<CEditOperation> op = MakeOperation(BusyBlock());
    CGVAutoPtr<CNegatronProcessor> alone(new CNegatronProcessor);
    ASSERT_TRUE(alone->Start());
    CImageData* reference = nullptr;
    ASSERT_EQ(alone->Process(source, op, &reference, 2, nullptr, 0), S_OK);
    CGVAutoPtr<CImageData> expected(reference);
    reference->Release();

    CImageData* results[2] = {nullptr, nullptr};
    HRESULT codes[2] = {E_FAIL, E_FAIL};
    std::thread channels[2];
    for (int i = 0; i < 2; ++i)
        channels[i] = std::thread([&, i] {
            CGVAutoPtr<CNegatronProcessor> p(new CNegatronProcessor);
            p->Start();
            CGVAutoPtr<CEditOperation> own = MakeOperation(BusyBlock());
            for (int round = 0; round < 3; ++round) {
                if (results[i])
                    results[i]->Release();
                results[i] = nullptr;
                codes[i] = p->Process(source, own, &results[i], 2, nullptr, 0);
            }
            p->Finish();
        });
    for (std::thread& t : channels)
        t.join();
    alone->Finish();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(codes[i], S_OK);
        ASSERT_NE(results[i], nullptr);
        ASSERT_EQ(results[i]->GetBitsSize(), expected->GetBitsSize());
        EXPECT_EQ(
            memcmp(results[i]->GetBits(), expected->GetBits(), static_cast<size_t>(expected->GetBitsSize())),
            0);
        results[i]->Release();
    }
}

} // namespace
