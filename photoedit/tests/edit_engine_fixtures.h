// An edit session for the edit engine's tests without the host: a plug-in manager over a
// framework that answers nothing, its assist window on the test's thread, a loaded photo, and
// an engine whose processors and edit window the test chooses. The test's thread plays the UI
// thread: it pumps the assist window's messages to receive posted results.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/gv_image.h"
#include "photoedit/edit_processor_mgr.h"
#include "photoedit/negatron_processor.h"
#include "photoedit/retaska_mgr.h"
#include "processor_fixtures.h"
#include "win/messages.h"

// The host as far as the manager needs one to make its session event: everything refused.
class CNullFramework : public IAPPFramework, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    LONG IsAppExiting() override { return 0; }
    HINSTANCE GetInstanceHandle() override { return nullptr; }
    HRESULT GetApplication(PubLumora::Application**) override { return E_FAIL; }
    HRESULT GetMainWindow(PubLumora::Window**) override { return E_FAIL; }
    HRESULT GetUIResources(PubLumora::Resources**) override { return E_FAIL; }
    HRESULT GetStringResources(PubLumora::Resources**) override { return E_FAIL; }
    HRESULT GetAppTitle(wchar_t*) override { return E_FAIL; }
    HRESULT GetCurrentSkinName(wchar_t*) override { return E_FAIL; }
    HRESULT GetCurrentLanguageName(wchar_t*) override { return E_FAIL; }
    HRESULT GetProfile(IAPPProfile**) override { return E_FAIL; }
    HRESULT GetFileExtServ(IAPPFileExtServ**) override { return E_FAIL; }
    HRESULT SetFullScreen(int) override { return E_FAIL; }
    int MessageBox(PubLumora::Element*, const wchar_t*, const wchar_t*, int, int, int) override { return -1; }
    HRESULT AddTimer(const AppTimerInfo*, UINT) override { return E_FAIL; }
    HRESULT RemoveTimer(const AppTimerInfo*) override { return E_FAIL; }
    HRESULT AddWndMsgListener(const WndMsgListenerInfo*) override { return E_FAIL; }
    HRESULT RemoveWndMsgListener(const WndMsgListenerInfo*) override { return E_FAIL; }
    HRESULT GetUserDataFolder(wchar_t*) override { return E_FAIL; }
    HRESULT GetUserDataRootFolder(wchar_t*) override { return E_FAIL; }
    HRESULT OpenHelpFile(const wchar_t*) override { return E_FAIL; }
    const char* GetMachineId() override { return ""; }
    HRESULT ReportUsage(int, int, const void*) override { return E_FAIL; }
    HRESULT GetPlugin(int, IAPPPluginBase**) override { return E_FAIL; }
    HRESULT RunPlugin(int, IUnknown*) override { return E_FAIL; }
    HRESULT ClosePlugin(int) override { return E_FAIL; }
    HRESULT GetEventServ(Galvane3::IGVEventServ**) override { return E_FAIL; }
    HRESULT QueryComponentInterface(REFIID, IUnknown**) override { return E_FAIL; }
    HRESULT GetSampleFolder(wchar_t*) override { return E_FAIL; }
};

// The edit window as the engine sees it, recording what it is asked.
class CRecordingEngineWindow : public IEditEngineWindow, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    void ShowBusyIndicator(bool on) override
    {
        busy = on;
        log.push_back(on ? "busy on" : "busy off");
    }
    int GetCursorKind() override { return cursor; }
    HCURSOR SetCursorKind(int kind) override
    {
        cursor = kind;
        log.push_back("cursor " + std::to_string(kind));
        return nullptr;
    }
    void TakeResolvedParams(RawEditParamBlock* block) override
    {
        resolved.push_back(*block);
        log.push_back("resolved");
    }

    bool busy = false;
    int cursor = EDIT_CURSOR_NONE;
    std::vector<std::string> log;
    std::vector<RawEditParamBlock> resolved;
};

// A real development processor that counts its passes, can hold a pass at its start until the
// test opens the gate, and can be made to fail a pass (its library sees an abort) or to find
// no memory for the developed picture.
class CTestProcessor : public CNegatronProcessor {
public:
    explicit CTestProcessor(std::atomic<LONG>* closed) : CNegatronProcessor(nullptr, closed) {}

    HRESULT Process(CImageData* source, CEditOperation* operation, CImageData** out, int kind, int* changed,
                    int reserved) override
    {
        serials.push_back(operation ? operation->GetSerial() : -100); // channel thread only
        entered.fetch_add(1);
        while (holdNext.load() && !gateOpen.load())
            std::this_thread::yield();
        holdNext.store(false);
        if (noMemory.load())
            SetOutputAllocator([](size_t) -> BYTE* { return nullptr; });
        else
            SetOutputAllocator(GVSharedBlockAllocate);
        HRESULT hr = CNegatronProcessor::Process(source, operation, out, kind, changed, reserved);
        lastResult.store(hr);
        passes.fetch_add(1);
        return hr;
    }
    int AbortCallback() override
    {
        const int poll = polls.fetch_add(1) + 1;
        if (failPasses.load())
            return 1;
        // Held in the middle of the pass until an abort comes from outside.
        if (poll == holdAtPoll.load()) {
            underWay.store(true);
            while (!CNegatronProcessor::AbortCallback())
                std::this_thread::yield();
        }
        return CNegatronProcessor::AbortCallback();
    }

    std::atomic<int> entered{0};
    std::atomic<int> passes{0};
    std::atomic<int> polls{0};
    std::atomic<HRESULT> lastResult{S_OK};
    std::atomic<bool> holdNext{false};
    std::atomic<bool> gateOpen{false};
    std::atomic<bool> failPasses{false};
    std::atomic<bool> noMemory{false};
    std::atomic<int> holdAtPoll{0};
    std::atomic<bool> underWay{false};
    std::vector<LONG> serials; // read once the channel is idle
};

class CTestEngine : public CEditProcessorMgr {
public:
    explicit CTestEngine(CRetaskaMgr* manager) : CEditProcessorMgr(manager) {}

    CTestProcessor* Processor(int kind) { return static_cast<CTestProcessor*>(GetProcessor(kind)); }

    CGVAutoPtr<CRecordingEngineWindow> window;

protected:
    CEditProcessorBase* MakeProcessor(int) override
    {
        return new CTestProcessor(GetManager() ? GetManager()->GetClosedFlag() : nullptr);
    }
    CGVAutoPtr<IEditEngineWindow> GetEditWindow() override
    {
        return CGVAutoPtr<IEditEngineWindow>(window.Get());
    }
};

// A listener of rendered results: what it was called with, in order.
class CResultListener : public IUnknown, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    struct Call {
        UINT eventId;
        LONG serial; // -100 for a task without operation
        int kind;
        HRESULT result;
    };
    HRESULT OnEditDone(UINT eventId, CGVAutoPtr<CPhotoEditTask> task, HRESULT result)
    {
        calls.push_back({eventId, task && task->GetOperation() ? task->GetOperation()->GetSerial() : -100,
                         task ? task->GetKind() : 0, result});
        return S_OK;
    }
    int CountSerial(LONG serial) const
    {
        int n = 0;
        for (const Call& c : calls)
            n += c.serial == serial;
        return n;
    }
    std::vector<Call> calls;
};

// Counts events of one id reaching the assist window, after the engine's own handlers, and
// keeps their payloads.
class CEventWatcher : public IUnknown, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    LONG OnEvent(UINT, LONG, Galvane3::IGVEventParam* param)
    {
        EDIT_NOTIFY_INFO* info = Galvane3::GVGetEventData<EDIT_NOTIFY_INFO>(param);
        if (info)
            seen.push_back(*info);
        return 0;
    }
    std::vector<EDIT_NOTIFY_INFO> seen;
};

// Pumps the test thread's messages (the assist window's) until `done` or a generous limit;
// the limit only keeps a broken build from hanging, it is not a measured time.
inline bool PumpUntil(const std::function<bool()>& done, int limitSeconds = 120)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

inline CGVAutoPtr<IGVImage2> MakePicture(int width, int height)
{
    std::vector<BYTE> dib = MakeDib(width, height);
    CGVAutoPtr<CGVImage> image(new CGVImage());
    image->SetImageData(GVIMAGE_TYPE_DIB, 0, width, height, DWORD(dib.size()), dib.data());
    return CGVAutoPtr<IGVImage2>(static_cast<IGVImage2*>(image.Get()));
}

// One open session with a started engine.
class EditSession {
public:
    explicit EditSession(int width = 96, int height = 64)
    {
        manager = new CRetaskaMgr();
        framework = new CNullFramework();
        EXPECT_EQ(manager->Initialize(framework), S_OK);
        EXPECT_EQ(manager->CreateAssistWnd(), S_OK);
        EXPECT_TRUE(manager->LoadPhoto(MakePicture(width, height)));
        manager->GetMediaInfo(&record);
        manager->GetClosedFlag()->store(0);
        ZelResetEvent(manager->GetSessionEvent());
        engine = new CTestEngine(manager);
        engine->window = new CRecordingEngineWindow();
        EXPECT_EQ(engine->Init(), S_OK);
        listener = new CResultListener();
        engine->AddEditListener(MakeEditListener(listener.Get(), &CResultListener::OnEditDone));
    }
    ~EditSession()
    {
        Unwatch();
        ZelSetEvent(manager->GetSessionEvent());
        for (int kind : {EDIT_CHANNEL_FULL, EDIT_CHANNEL_PREVIEW})
            if (engine->Processor(kind))
                engine->Processor(kind)->gateOpen.store(true);
        engine->Stop();
        engine = nullptr;
        record = nullptr;
        // The manager's own teardown: record, loader, assist window.
        manager->GetClosedFlag()->store(0);
        manager->Close();
        manager->Uninitialize();
    }

    // Watches an event id on the assist window (after the engine's handlers).
    CGVAutoPtr<CEventWatcher> Watch(UINT eventId)
    {
        CGVAutoPtr<CEventWatcher> watcher(new CEventWatcher());
        CGVAutoPtr<Galvane3::IGVEventHandler> handler =
            new Galvane3::CGVEvetnHandler(watcher.Get(), &CEventWatcher::OnEvent, eventId);
        manager->GetAssistWnd()->RegisterObserver(handler);
        watchers.push_back({watcher, eventId});
        return watcher;
    }
    void Unwatch()
    {
        for (auto& w : watchers) {
            CGVAutoPtr<Galvane3::IGVEventHandler> handler =
                new Galvane3::CGVEvetnHandler(w.first.Get(), &CEventWatcher::OnEvent, w.second);
            manager->GetAssistWnd()->UnregisterObserver(handler);
        }
        watchers.clear();
    }

    CGVAutoPtr<CImageData> FullResult()
    {
        CGVAutoPtr<CImageData> r;
        record->GetFullResult(&r);
        return r;
    }
    CGVAutoPtr<CImageData> FullImage()
    {
        CGVAutoPtr<CImageData> r;
        record->GetFullImage(&r);
        return r;
    }

    CGVAutoPtr<CRetaskaMgr> manager;
    CGVAutoPtr<CNullFramework> framework;
    CGVAutoPtr<CMediaInfo> record;
    CGVAutoPtr<CTestEngine> engine;
    CGVAutoPtr<CResultListener> listener;
    std::vector<std::pair<CGVAutoPtr<CEventWatcher>, UINT>> watchers;
};

inline CGVAutoPtr<CRawEditParam> Params(const RawEditParamBlock& block)
{
    return CGVAutoPtr<CRawEditParam>(new CRawEditParam(&block));
}

inline EditApplyRequest Request(LONG channels, LONG wait, LONG cropMode = 0)
{
    EditApplyRequest r{};
    r.nChannels = channels;
    r.nWait = wait;
    r.nPanelKey = 0;
    r.nCropMode = cropMode;
    r.nOpKind = EDIT_OP_BASIC;
    return r;
}
