// The edit engine with its two channel threads and the real development library: only the
// newest request of a channel is rendered, stale full-size results go nowhere, synchronous
// requests wait (and end when the session closes), changed blocks reach the edit manager, Stop
// aborts a running pass, and the full-size result is never taken for an operation it does not
// belong to. Runs under ThreadSanitizer too.
#include <string.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "edit_engine_fixtures.h"

namespace {

// Spins (the channel threads run on) until `done`; the limit only ends a broken run.
template <class Done> bool SpinUntil(Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

RawEditParamBlock Bright(int brightness)
{
    RawEditParamBlock b = PlainBlock();
    b.nBasicOn = 1;
    b.nBrightness = brightness;
    return b;
}

// Turned 10 degrees and kept whole: the box of a w x h picture, as crop mode renders it.
RawEditParamBlock TurnedWhole(RawEditParamBlock b, LONG w, LONG h)
{
    b.nGeometryOn = 1;
    b.nForceGeometry = 1;
    b.nAngleDegrees = 10;
    b.nFullCropRight = w;
    b.nFullCropBottom = h;
    return b;
}

// The bytes of one development of the full photo with `block`, outside the engine.
std::vector<BYTE> DevelopAlone(CImageData* source, const RawEditParamBlock& block)
{
    CGVAutoPtr<CNegatronProcessor> processor(new CNegatronProcessor());
    EXPECT_TRUE(processor->Start());
    CGVAutoPtr<CEditOperation> op = MakeOperation(block);
    CGVAutoPtr<CImageData> out;
    EXPECT_EQ(processor->Process(source, op, &out, EDIT_CHANNEL_FULL, nullptr, 0), S_OK);
    processor->Finish();
    if (!out)
        return {};
    return std::vector<BYTE>(out->GetBits(), out->GetBits() + out->GetBitsSize());
}

std::vector<BYTE> Bytes(CImageData* image)
{
    if (!image || !image->GetBits())
        return {};
    return std::vector<BYTE>(image->GetBits(), image->GetBits() + image->GetBitsSize());
}

TEST(EditEngineThreads, TasksQueuedWhileTheChannelIsBusyGiveOneRenderOfTheNewest)
{
    EditSession s;
    CTestProcessor* p = s.engine->Processor(EDIT_CHANNEL_PREVIEW);
    ASSERT_NE(p, nullptr);
    p->holdNext.store(true);
    CGVAutoPtr<CEditOperation> running = MakeOperation(Bright(5));
    ASSERT_EQ(s.engine->Submit(0, s.record, EDIT_CHANNEL_PREVIEW, running, 0), 1);
    ASSERT_TRUE(SpinUntil([&] { return p->entered.load() == 1; }));

    // Three requests while the thread is held in the first pass.
    CGVAutoPtr<CEditOperation> queued[3] = {MakeOperation(Bright(10)), MakeOperation(Bright(20)),
                                            MakeOperation(Bright(30))};
    for (auto& op : queued)
        ASSERT_EQ(s.engine->Submit(0, s.record, EDIT_CHANNEL_PREVIEW, op, 0), 1);
    p->gateOpen.store(true);

    const LONG newest = queued[2]->GetSerial();
    ASSERT_TRUE(PumpUntil([&] { return s.listener->CountSerial(newest) == 2; }));
    ASSERT_TRUE(PumpUntil([&] { return s.engine->IsChannelIdle(EDIT_CHANNEL_PREVIEW); }));
    PumpUntil([] { return false; }, 0);

    EXPECT_EQ(p->passes.load(), 2);
    EXPECT_EQ(p->serials, (std::vector<LONG>{running->GetSerial(), newest}));
    // Each posted result reaches the listener once per channel thread.
    EXPECT_EQ(s.listener->CountSerial(running->GetSerial()), 2);
    EXPECT_EQ(s.listener->CountSerial(queued[0]->GetSerial()), 0);
    EXPECT_EQ(s.listener->CountSerial(queued[1]->GetSerial()), 0);
    for (const auto& call : s.listener->calls) {
        EXPECT_EQ(call.eventId, EVT_EDIT_DONE);
        EXPECT_EQ(call.kind, EDIT_CHANNEL_PREVIEW);
        EXPECT_EQ(call.result, S_OK);
    }
    // The preview result is tagged with the display copy's reduction.
    CGVAutoPtr<CImageData> preview, display;
    ASSERT_TRUE(s.record->GetPreviewResult(&preview));
    ASSERT_TRUE(s.record->GetDisplayImage(&display));
    EXPECT_EQ(s.record->GetPreviewResultStatus(), MEDIA_SLOT_LOADED);
    EXPECT_EQ(preview->GetTag(), display->GetTag());
    EXPECT_NE(preview.Get(), display.Get());
}

TEST(EditEngineThreads, AStaleFullSizeTaskIsNeitherStoredNorDispatched)
{
    EditSession s;
    CTestProcessor* p = s.engine->Processor(EDIT_CHANNEL_FULL);
    CGVAutoPtr<CEditOperation> older = MakeOperation(Bright(10));
    CGVAutoPtr<CEditOperation> newer = MakeOperation(Bright(20));
    CGVAutoPtr<CEventWatcher> done = s.Watch(EVT_EDIT_DONE);

    // Stale when it is taken: not rendered, reported with E_FAIL but not dispatched.
    s.engine->SetCurrentOperation(newer);
    ASSERT_EQ(s.engine->Submit(0, s.record, EDIT_CHANNEL_FULL, older, 0), 1);
    ASSERT_TRUE(PumpUntil([&] { return done->seen.size() == 1; }));
    EXPECT_EQ(done->seen[0].hr, E_FAIL);
    EXPECT_EQ(p->passes.load(), 0);
    EXPECT_EQ(s.FullResult().Get(), s.FullImage().Get()) << "the unedited photo stays the result";
    EXPECT_EQ(s.engine->GetFullResultSerial(), EDIT_RESULT_SERIAL_SOURCE);
    EXPECT_TRUE(s.listener->calls.empty());

    // Current when rendered, stale by the time its result reaches the UI thread.
    s.engine->SetCurrentOperation(older);
    ASSERT_EQ(s.engine->Submit(0, s.record, EDIT_CHANNEL_FULL, older, 0), 1);
    ASSERT_TRUE(
        SpinUntil([&] { return p->passes.load() == 1 && s.engine->IsChannelIdle(EDIT_CHANNEL_FULL); }));
    s.engine->SetCurrentOperation(newer);
    ASSERT_TRUE(PumpUntil([&] { return done->seen.size() == 2; }));
    EXPECT_EQ(done->seen[1].hr, S_OK);
    EXPECT_TRUE(s.listener->calls.empty());
}

TEST(EditEngineThreads, ATaskWithoutOperationMakesTheSourceTheResultAndFails)
{
    EditSession s;
    // First an edit, so that the source coming back is visible; in crop mode the preview result
    // is tagged 1.
    ASSERT_EQ(s.engine->Apply(Params(Bright(40)), Request(EDIT_APPLY_PREVIEW | EDIT_APPLY_FULL, 1, 1)), 1);
    ASSERT_NE(s.FullResult().Get(), s.FullImage().Get());
    {
        CGVAutoPtr<CImageData> cropped;
        ASSERT_TRUE(s.record->GetPreviewResult(&cropped));
        EXPECT_EQ(cropped->GetTag(), 1);
    }
    // Temperature 0 is unset: the library answers its neutral pair, which each channel hands back.
    EXPECT_EQ(s.engine->window->log, (std::vector<std::string>{"busy on", "cursor 1", "cursor 12", "resolved",
                                                               "busy off", "cursor 1", "busy on", "cursor 12",
                                                               "resolved", "busy off", "cursor 1"}))
        << "the busy state is up for each of the two waits";
    s.engine->SetCurrentOperation(nullptr);
    s.listener->calls.clear();

    for (int kind : {EDIT_CHANNEL_FULL, EDIT_CHANNEL_PREVIEW})
        EXPECT_EQ(s.engine->Submit(1, s.record, kind, nullptr, 0), 1);
    ASSERT_EQ(s.listener->calls.size(), 2u) << "a waiting request is dispatched once, directly";
    for (const auto& call : s.listener->calls) {
        EXPECT_EQ(call.serial, -100);
        EXPECT_EQ(call.result, E_FAIL);
    }
    EXPECT_EQ(s.FullResult().Get(), s.FullImage().Get());
    EXPECT_EQ(s.engine->GetFullResultSerial(), EDIT_RESULT_SERIAL_SOURCE);
    EXPECT_TRUE(s.engine->IsFullResultCurrent());
    CGVAutoPtr<CImageData> preview, display;
    ASSERT_TRUE(s.record->GetPreviewResult(&preview));
    ASSERT_TRUE(s.record->GetDisplayImage(&display));
    EXPECT_EQ(preview.Get(), display.Get());
}

// The UI thread blocked in a waiting request keeps drawing: the display is flushed with the
// busy state up, and the loop's idle hook (where the presenter draws) runs while the channel
// renders. Here the hook itself lets the held pass go on, so the request can only end if the
// wait kept running it.
TEST(EditEngineThreads, AWaitingRequestKeepsTheDisplayDrawnWithTheBusyStateUp)
{
    EditSession s;
    struct Context {
        CTestProcessor* processor;
        CRecordingEngineWindow* window;
        int idleCalls = 0;
        int busyWhileIdle = 0;
        int flushes = 0;
        bool busyAtFlush = false;
    } ctx{s.engine->Processor(EDIT_CHANNEL_FULL), s.engine->window.Get()};
    ctx.processor->holdNext.store(true);
    NrSetDisplayFlushHook(
        [](void* c) {
            auto* x = static_cast<Context*>(c);
            ++x->flushes;
            x->busyAtFlush = x->window->busy && x->window->cursor == EDIT_CURSOR_BUSY;
        },
        &ctx);
    NrSetLoopIdleHook(
        [](void* c) -> DWORD {
            auto* x = static_cast<Context*>(c);
            ++x->idleCalls;
            if (x->window->busy && x->window->cursor == EDIT_CURSOR_BUSY)
                ++x->busyWhileIdle;
            if (x->idleCalls >= 3 && x->processor->entered.load() == 1)
                x->processor->gateOpen.store(true);
            return 5;
        },
        &ctx);
    EXPECT_EQ(s.engine->Apply(Params(Bright(10)), Request(EDIT_APPLY_FULL, 1)), 1);
    NrSetLoopIdleHook(nullptr, nullptr);
    NrSetDisplayFlushHook(nullptr, nullptr);
    EXPECT_GE(ctx.flushes, 1);
    EXPECT_TRUE(ctx.busyAtFlush);
    EXPECT_GE(ctx.busyWhileIdle, 3);
    EXPECT_FALSE(s.engine->window->busy);
    EXPECT_EQ(s.engine->window->cursor, EDIT_CURSOR_NORMAL);
    EXPECT_TRUE(s.engine->IsFullResultCurrent());
}

TEST(EditEngineThreads, ASourceThatIsNotLoadedIsReportedWithoutARender)
{
    EditSession s;
    s.record->SetDisplayImageStatus(0);
    s.record->SetFullImageStatus(0);
    CGVAutoPtr<CEditOperation> op = MakeOperation(Bright(10));
    for (int kind : {EDIT_CHANNEL_PREVIEW, EDIT_CHANNEL_FULL})
        EXPECT_EQ(s.engine->Submit(1, s.record, kind, op, 0), 1);
    ASSERT_EQ(s.listener->calls.size(), 2u);
    for (const auto& call : s.listener->calls)
        EXPECT_EQ(call.result, E_FAIL);
    EXPECT_EQ(s.engine->Processor(EDIT_CHANNEL_PREVIEW)->passes.load(), 0);
    EXPECT_EQ(s.engine->Processor(EDIT_CHANNEL_FULL)->passes.load(), 0);
    EXPECT_EQ(s.FullResult().Get(), s.FullImage().Get());
}

TEST(EditEngineThreads, AWaitingSubmitReturnsZeroOnceTheSessionEventIsSet)
{
    EditSession s;
    CTestProcessor* p = s.engine->Processor(EDIT_CHANNEL_FULL);
    p->holdNext.store(true);
    ZELEVENT session = s.manager->GetSessionEvent();
    std::thread closer([&] {
        SpinUntil([&] { return p->entered.load() == 1; });
        ZelSetEvent(session);
    });
    CGVAutoPtr<CEditOperation> op = MakeOperation(Bright(10));
    EXPECT_EQ(s.engine->Submit(1, s.record, EDIT_CHANNEL_FULL, op, 0), 0);
    closer.join();
    EXPECT_FALSE(s.engine->IsChannelIdle(EDIT_CHANNEL_FULL)) << "the pass is still held";
    EXPECT_TRUE(s.listener->calls.empty());
    p->gateOpen.store(true);
}

TEST(EditEngineThreads, WaitFullResultWithAnEmptyQueueReturnsOnceTheChannelIsIdle)
{
    EditSession s;
    CTestProcessor* p = s.engine->Processor(EDIT_CHANNEL_FULL);
    p->holdNext.store(true);
    const LONG before = GetEditOperationSerialCounter();
    ASSERT_EQ(s.engine->Apply(Params(Bright(25)), Request(EDIT_APPLY_FULL, 0)), 1);
    const LONG serial = before + 1;
    std::thread opener([&] {
        SpinUntil([&] { return p->entered.load() == 1; });
        p->gateOpen.store(true);
    });
    EXPECT_TRUE(s.engine->WaitFullResult());
    opener.join();
    // Had it returned before the pass ended, the slot would have held the photo and a second
    // render would have been made.
    EXPECT_EQ(p->passes.load(), 1);
    EXPECT_EQ(s.engine->GetFullResultSerial(), serial);
    EXPECT_EQ(Bytes(s.FullResult()), DevelopAlone(s.FullImage(), Bright(25)));
}

TEST(EditEngineThreads, WaitFullResultWithAQueuedTaskRendersItBeforeReturning)
{
    EditSession s;
    CTestProcessor* p = s.engine->Processor(EDIT_CHANNEL_FULL);
    p->holdNext.store(true);
    ASSERT_EQ(s.engine->Apply(Params(Bright(10)), Request(EDIT_APPLY_FULL, 0)), 1);
    ASSERT_TRUE(SpinUntil([&] { return p->entered.load() == 1; }));
    ASSERT_EQ(s.engine->Apply(Params(Bright(-30)), Request(EDIT_APPLY_FULL, 0)), 1);
    CGVAutoPtr<CEditOperation> current;
    ASSERT_EQ(s.engine->GetCurrentOperation(&current), S_OK);
    std::thread opener([&] { p->gateOpen.store(true); });
    EXPECT_TRUE(s.engine->WaitFullResult());
    opener.join();
    EXPECT_EQ(s.engine->GetFullResultSerial(), current->GetSerial());
    EXPECT_EQ(p->serials.back(), current->GetSerial());
    EXPECT_EQ(Bytes(s.FullResult()), DevelopAlone(s.FullImage(), Bright(-30)));
}

TEST(EditEngineThreads, AChangedBlockGoesToTheWaiterOrIsPostedAsResolved)
{
    RawEditParamBlock picked = PlainBlock();
    picked.nBasicOn = 1;
    picked.nPickPoint = 1;
    picked.nPointX = 30;
    picked.nPointY = 20;
    picked.nWBMode = 0;

    // Waiting: the edit window takes the measured block before the result is dispatched.
    {
        EditSession s;
        CGVAutoPtr<CRawEditParam> params = Params(picked);
        EXPECT_EQ(s.engine->Apply(params, Request(EDIT_APPLY_FULL, 1)), 1);
        ASSERT_EQ(s.engine->window->resolved.size(), 1u);
        const RawEditParamBlock& measured = s.engine->window->resolved[0];
        EXPECT_EQ(measured.nWBMode, 8);
        EXPECT_EQ(measured.nPickPoint, 1) << "the request stays for the edit manager to clear";
        EXPECT_NE(measured.nTemperature, 0);
        EXPECT_EQ(memcmp(&params->Block(), &picked, sizeof picked), 0)
            << "the block handed in is not written by the channel thread";
        EXPECT_EQ(s.engine->window->log, (std::vector<std::string>{"busy on", "cursor 1", "cursor 12",
                                                                   "resolved", "busy off", "cursor 1"}));
        ASSERT_EQ(s.listener->calls.size(), 1u);
        EXPECT_EQ(s.listener->calls[0].result, S_OK);
    }
    // In the background: EVT_EDIT_PARAM_RESOLVED carries the changed block.
    {
        EditSession s;
        CGVAutoPtr<CEventWatcher> resolved = s.Watch(EVT_EDIT_PARAM_RESOLVED);
        EXPECT_EQ(s.engine->Apply(Params(picked), Request(EDIT_APPLY_FULL, 0)), 1);
        ASSERT_TRUE(PumpUntil([&] { return resolved->seen.size() == 1 && s.listener->calls.size() == 2; }));
        const RawEditParamBlock* block = resolved->seen[0].pTask->GetParams();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->nWBMode, 8);
        EXPECT_NE(block->nTemperature, 0);
        EXPECT_EQ(resolved->seen[0].hr, S_OK);
        EXPECT_TRUE(s.engine->window->resolved.empty());
        EXPECT_TRUE(s.engine->window->log.empty()) << "no busy state for a background render";
    }
}

TEST(EditEngineThreads, StopDuringATwelveMegapixelPassEndsItAtAnAbortPoll)
{
    EditSession s(4000, 3000);
    CGVAutoPtr<CTestProcessor> p = s.engine->Processor(EDIT_CHANNEL_FULL);
    p->holdAtPoll.store(3);
    RawEditParamBlock busy = Bright(20);
    busy.nToneOn = 1;
    busy.nShadows = 30;
    busy = TurnedWhole(busy, 4000, 3000);
    ASSERT_EQ(s.engine->Apply(Params(busy), Request(EDIT_APPLY_FULL, 0)), 1);
    ASSERT_TRUE(SpinUntil([&] { return p->underWay.load(); }));
    EXPECT_EQ(s.engine->Stop(), S_OK);
    EXPECT_EQ(p->polls.load(), 3) << "the pass ends at the poll that sees the abort";
    EXPECT_EQ(p->lastResult.load(), E_FAIL);
    EXPECT_EQ(s.FullResult().Get(), s.FullImage().Get()) << "no output stored";
    EXPECT_EQ(s.engine->GetThread(EDIT_CHANNEL_FULL), nullptr);
    EXPECT_EQ(s.engine->GetEditListenerCount(), 0u);
}

// The full-size pass after a good one fails or finds no memory: the slot keeps the older
// operation's picture or is emptied; WaitFullResult renders the current operation once more and
// says whether the slot now holds it.
TEST(EditEngineThreads, AFullSizeResultIsNeverTakenForAnotherOperation)
{
    struct Case {
        const char* name;
        bool noMemory;
        HRESULT result;
    };
    for (const Case& c :
         {Case{"failed pass", false, E_FAIL}, Case{"out of memory", true, GV_S_EDIT_OUT_OF_MEMORY}}) {
        SCOPED_TRACE(c.name);
        EditSession s;
        CTestProcessor* p = s.engine->Processor(EDIT_CHANNEL_FULL);
        ASSERT_EQ(s.engine->Apply(Params(Bright(10)), Request(EDIT_APPLY_FULL, 1)), 1);
        const LONG good = s.engine->GetFullResultSerial();
        CGVAutoPtr<CImageData> goodResult = s.FullResult();
        ASSERT_NE(goodResult.Get(), s.FullImage().Get());

        (c.noMemory ? p->noMemory : p->failPasses).store(true);
        ASSERT_EQ(s.engine->Apply(Params(Bright(60)), Request(EDIT_APPLY_FULL, 0)), 1);
        CGVAutoPtr<CEditOperation> current;
        ASSERT_EQ(s.engine->GetCurrentOperation(&current), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return s.listener->CountSerial(current->GetSerial()) == 2; }));
        EXPECT_EQ(s.listener->calls.back().result, c.result);
        if (c.noMemory) {
            EXPECT_EQ(s.FullResult().Get(), nullptr);
            EXPECT_EQ(s.engine->GetFullResultSerial(), EDIT_RESULT_SERIAL_NONE);
        } else {
            EXPECT_EQ(s.FullResult().Get(), goodResult.Get());
            EXPECT_EQ(s.engine->GetFullResultSerial(), good);
        }
        EXPECT_FALSE(s.engine->IsFullResultCurrent());

        // Still failing: one more try, and the answer is no.
        int passes = p->passes.load();
        EXPECT_FALSE(s.engine->WaitFullResult());
        EXPECT_EQ(p->passes.load(), passes + 1);
        EXPECT_TRUE(s.engine->window->log.size() >= 2 && s.engine->window->log.back() == "cursor 1")
            << "the busy cursor is taken down again";

        // Mended: the current operation's picture, then nothing more to do.
        (c.noMemory ? p->noMemory : p->failPasses).store(false);
        EXPECT_TRUE(s.engine->WaitFullResult());
        EXPECT_EQ(s.engine->GetFullResultSerial(), current->GetSerial());
        EXPECT_EQ(Bytes(s.FullResult()), DevelopAlone(s.FullImage(), Bright(60)));
        passes = p->passes.load();
        EXPECT_TRUE(s.engine->WaitFullResult());
        EXPECT_EQ(p->passes.load(), passes);
    }
}

// Crop mode renders its turned, uncropped box on the preview channel alone; what a save waits
// for stays the render of the newest operation asked at full size.
TEST(EditEngineThreads, APreviewOnlyOperationIsNeverRenderedAtFullSize)
{
    EditSession s;
    CTestProcessor* p = s.engine->Processor(EDIT_CHANNEL_FULL);
    ASSERT_EQ(s.engine->Apply(Params(Bright(10)), Request(EDIT_APPLY_FULL, 1)), 1);
    const LONG good = s.engine->GetFullResultSerial();
    ASSERT_EQ(s.engine->Apply(Params(TurnedWhole(Bright(10), 96, 64)), Request(EDIT_APPLY_PREVIEW, 1, 1)), 1);
    CGVAutoPtr<CEditOperation> current;
    ASSERT_EQ(s.engine->GetCurrentOperation(&current), S_OK);
    ASSERT_NE(current->GetSerial(), good);

    const int passes = p->passes.load();
    EXPECT_TRUE(s.engine->IsFullResultCurrent());
    EXPECT_TRUE(s.engine->WaitFullResult());
    EXPECT_EQ(p->passes.load(), passes) << "no full-size render of the preview-only operation";
    EXPECT_EQ(s.engine->GetFullResultSerial(), good);
    EXPECT_EQ(Bytes(s.FullResult()), DevelopAlone(s.FullImage(), Bright(10)));
}

// The manager makes the plug-in's engine through the registered factory; its processors take
// the manager's closed flag as their second abort; Close stops it.
TEST(EditEngineThreads, TheManagerMakesItsEngineThroughTheFactory)
{
    PFN_CreateEditEngine previous = RetaskaGetEditEngineFactory();
    RetaskaSetEditEngineFactory(CreateEditProcessorMgr);
    {
        CGVAutoPtr<CRetaskaMgr> manager(new CRetaskaMgr());
        CGVAutoPtr<CNullFramework> framework(new CNullFramework());
        ASSERT_EQ(manager->Initialize(framework), S_OK);
        ASSERT_EQ(manager->CreateAssistWnd(), S_OK);
        ASSERT_TRUE(manager->LoadPhoto(MakePicture(80, 60)));
        manager->GetClosedFlag()->store(0);
        ZelResetEvent(manager->GetSessionEvent());

        ASSERT_EQ(manager->CreateEditProcessor(), S_OK);
        EXPECT_EQ(manager->CreateEditProcessor(), E_FAIL) << "one engine per session";
        CEditProcessorMgr* engine = manager->GetEditProcessor();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(static_cast<IEditEngine*>(engine), manager->GetEditEngine());
        for (int kind : {EDIT_CHANNEL_FULL, EDIT_CHANNEL_PREVIEW}) {
            ASSERT_NE(engine->GetThread(kind), nullptr);
            EXPECT_FALSE(engine->GetThread(kind)->IsStopped());
            ASSERT_NE(engine->GetProcessor(kind), nullptr);
            EXPECT_EQ(engine->GetProcessor(kind)->AbortCallback(), 0);
        }
        manager->GetClosedFlag()->store(1);
        EXPECT_EQ(engine->GetProcessor(EDIT_CHANNEL_FULL)->AbortCallback(), 1)
            << "the session closing aborts";
        manager->GetClosedFlag()->store(0);

        CGVAutoPtr<CMediaInfo> record;
        manager->GetMediaInfo(&record);
        EXPECT_EQ(engine->Apply(Params(Bright(15)), Request(EDIT_APPLY_FULL, 1)), 1);
        EXPECT_TRUE(engine->IsFullResultCurrent());
        EXPECT_NE(engine->GetFullResultSerial(), EDIT_RESULT_SERIAL_SOURCE);

        CGVAutoPtr<CEditImageThread> thread = engine->GetThread(EDIT_CHANNEL_FULL);
        EXPECT_EQ(manager->Close(), S_OK);
        EXPECT_EQ(manager->GetEditProcessor(), nullptr);
        EXPECT_TRUE(thread->IsStopped());
        manager->Uninitialize();
    }
    RetaskaSetEditEngineFactory(previous);
}

} // namespace
