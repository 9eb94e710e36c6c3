// The test build's session parts: a fake edit engine and a fake edit window that the host
// tests steer, registered through the library's factories when it loads, and the extra entry
// RetaskaTestHooks. The fake window records the session as it stands when its modal run
// begins: run state, assist window, image record slots and the display copy.
#include <string.h>

#include "core/gv_tracklog.h"
#include "photoedit/edit_operation.h"
#include "photoedit/edit_processor_mgr.h"
#include "photoedit/image_load_tools.h"
#include "photoedit/retaska_mgr.h"
#include "retaska_test_hooks.h"
#include "win/window.h"
#include "zel/zel_sync.h"

namespace {

RetaskaTestControl g_control;

class CFakeEditEngine : public IEditEngine, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    CFakeEditEngine()
    {
        ++g_control.engineMade;
        ++g_control.engineAlive;
    }
    ~CFakeEditEngine() override { --g_control.engineAlive; }
    HRESULT Init() override
    {
        ++g_control.engineInits;
        return g_control.engineInitResult;
    }
    HRESULT Stop() override
    {
        ++g_control.engineStops;
        return S_OK;
    }
};

uint64_t Fnv(const BYTE* bytes, int size)
{
    uint64_t h = 1469598103934665603ull;
    for (int i = 0; bytes && i < size; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

class CFakeEditFrame : public IEditFrame, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    explicit CFakeEditFrame(CRetaskaMgr* manager) : m_pManager(manager)
    {
        ++g_control.frameMade;
        ++g_control.frameAlive;
    }
    ~CFakeEditFrame() override { --g_control.frameAlive; }
    HRESULT DoModal() override
    {
        ++g_control.doModalCalls;
        Record();
        if (g_control.useRealEngine)
            DriveEngine();
        return g_control.frameResult;
    }
    int QueryClose() override
    {
        ++g_control.queryCloseCalls;
        return g_control.queryCloseAnswer;
    }

private:
    void Record()
    {
        RetaskaSeenSession& s = g_control.seen;
        memset(&s, 0, sizeof s);
        s.runState = m_pManager->GetRunState();
        s.closed = m_pManager->IsClosed();
        s.sessionEventSignalled = ZelWaitEvent(m_pManager->GetSessionEvent(), 0) == ZEL_WAIT_OBJECT_0;
        s.assistWindow = m_pManager->GetAssistWnd() ? m_pManager->GetAssistWnd()->GetWindowHandle() : nullptr;
        if (s.assistWindow)
            GetClassNameW(s.assistWindow, s.assistClass, 64);
        wcsncpy(s.sourcePath, m_pManager->GetSourcePath(), 260);
        SIZE monitor = m_pManager->GetHostMonitorSize();
        s.monitorWidth = monitor.cx;
        s.monitorHeight = monitor.cy;
        CGVAutoPtr<CMediaInfo> record;
        if (!m_pManager->GetMediaInfo(&record))
            return;
        for (int i = 0; i < 10; ++i)
            s.pictureWords[i] = int32_t(record->GetPictureInfo().words[i]);
        s.fullStatus = record->GetFullImageStatus();
        s.fullResultStatus = record->GetFullResultStatus();
        s.displayStatus = record->GetDisplayImageStatus();
        s.displayLevel = record->GetDisplayScaleLevel();
        CGVAutoPtr<CImageData> full, result, display;
        record->GetFullImage(&full);
        record->GetFullResult(&result);
        record->GetDisplayImage(&display);
        int size[2] = {0, 0};
        if (full && SUCCEEDED(full->GetDimensions(size))) {
            s.fullWidth = size[0];
            s.fullHeight = size[1];
            s.fullTag = full->GetTag();
        }
        if (display && SUCCEEDED(display->GetDimensions(size))) {
            s.displayWidth = size[0];
            s.displayHeight = size[1];
            s.displayTag = display->GetTag();
            s.displayBitsSize = display->GetBitsSize();
            s.displayHash = Fnv(display->GetBits(), display->GetBitsSize());
        }
        s.fullIsResult = full && full.Get() == result.Get();
        s.slotsShared = s.fullIsResult && full.Get() == display.Get();
    }

    // One waiting edit on both channels, then one in the background and the wait for it that
    // Save and Share make.
    void DriveEngine()
    {
        auto& e = g_control.engineSeen;
        memset(&e, 0, sizeof e);
        CEditProcessorMgr* engine = m_pManager->GetEditProcessor();
        e.engineFound = engine != nullptr;
        if (!engine)
            return;
        e.threadsRunning =
            engine->GetThread(EDIT_CHANNEL_FULL) && !engine->GetThread(EDIT_CHANNEL_FULL)->IsStopped() &&
            engine->GetThread(EDIT_CHANNEL_PREVIEW) && !engine->GetThread(EDIT_CHANNEL_PREVIEW)->IsStopped();
        RawEditParamBlock block = DefaultRawEditParamBlock();
        block.nBrightness = 35;
        CGVAutoPtr<CRawEditParam> params(new CRawEditParam(&block));
        EditApplyRequest request{};
        request.nChannels = EDIT_APPLY_PREVIEW | EDIT_APPLY_FULL;
        request.nWait = 1;
        e.applyResult = engine->Apply(params, request);
        e.fullIsCurrent = engine->IsFullResultCurrent();
        CGVAutoPtr<CMediaInfo> record;
        m_pManager->GetMediaInfo(&record);
        CGVAutoPtr<CImageData> full, result, preview;
        record->GetFullImage(&full);
        record->GetFullResult(&result);
        record->GetPreviewResult(&preview);
        e.fullDiffers = result && full && result.Get() != full.Get() &&
                        result->GetBitsSize() == full->GetBitsSize() &&
                        memcmp(result->GetBits(), full->GetBits(), size_t(full->GetBitsSize())) != 0;
        e.previewTag = preview ? preview->GetTag() : -1;

        block.nBrightness = -20;
        CGVAutoPtr<CRawEditParam> later(new CRawEditParam(&block));
        request.nChannels = EDIT_APPLY_FULL;
        request.nWait = 0;
        engine->Apply(later, request);
        e.waitFullResult = engine->WaitFullResult();
        e.backgroundCurrent = engine->IsFullResultCurrent();
    }

    CRetaskaMgr* m_pManager;
};

IEditEngine* MakeEngine(CRetaskaMgr* manager)
{
    if (g_control.useRealEngine)
        return CreateEditProcessorMgr(manager);
    return g_control.noEngineFactory ? nullptr : new CFakeEditEngine();
}

IEditFrame* MakeFrame(CRetaskaMgr* manager)
{
    return new CFakeEditFrame(manager);
}

HRESULT LoadThumbnail(const wchar_t* path, int32_t* width, int32_t* height)
{
    CImageLoadTools loader;
    CGVAutoPtr<IGVImage2> image;
    HRESULT hr = loader.LoadThumbnail(path, &image);
    LONG size[2] = {0, 0};
    if (image)
        image->GetSize(size);
    *width = size[0];
    *height = size[1];
    return hr;
}

int32_t PerformanceSwitch()
{
    return GVTrackLogSwitches().nPerformanceLog.load();
}

LONG NewOperationSerial()
{
    CGVAutoPtr<CEditOperation> op(new CEditOperation());
    return op->GetSerial();
}

LONG ManagerClosed(IAPPPluginBase* plugin)
{
    return plugin ? static_cast<CRetaskaMgr*>(static_cast<IRetaska*>(plugin))->IsClosed() : -1;
}

void ModuleFolder(wchar_t* buffer, int size)
{
    CZelStringW folder = RetaskaModuleFolder();
    wcsncpy(buffer, folder, size_t(size));
    buffer[size - 1] = 0;
}

struct CRegister {
    CRegister()
    {
        g_control.queryCloseAnswer = 1;
        g_control.instanceCount = RetaskaMgrInstanceCount;
        g_control.loadThumbnail = LoadThumbnail;
        g_control.performanceSwitch = PerformanceSwitch;
        g_control.newOperationSerial = NewOperationSerial;
        g_control.managerClosed = ManagerClosed;
        g_control.moduleFolder = ModuleFolder;
        RetaskaSetEditEngineFactory(MakeEngine);
        RetaskaSetEditFrameFactory(MakeFrame);
    }
} g_register;

} // namespace

extern "C" __attribute__((visibility("default"))) RetaskaTestControl* RetaskaTestHooks()
{
    return &g_control;
}
