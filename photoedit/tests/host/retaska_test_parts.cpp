// The test build's session parts: a fake edit engine and a fake edit window that the host
// tests steer, registered through the library's factories when it loads, and the extra entry
// RetaskaTestHooks. The fake window records the session as it stands when its modal run
// begins: run state, assist window, image record slots and the display copy.
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/gv_tracklog.h"
#include "photoedit/crop_edit_panel.h"
#include "photoedit/dib_funcs.h"
#include "photoedit/edit_op_history.h"
#include "photoedit/edit_operation.h"
#include "photoedit/edit_mgr.h"
#include "photoedit/edit_processor_mgr.h"
#include "photoedit/negatron_processor.h"
#include "photoedit/photo_save_dlg.h"
#include "photoedit/media_info.h"
#include "photoedit/image_load_tools.h"
#include "photoedit/retaska_mgr.h"
#include "photoedit/ui_main_frame.h"
#include "photoedit/view_mgr.h"
#include "shell/assist_wnd.h"
#include "retaska_test_hooks.h"
#include "sharing/sharing_module.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_library.h"
#include "win/text_convert.h"
#include "win/window.h"
#include "zel/zel_sync.h"

namespace {

// Ties the tests and the loaded plug-in together through one shared control block: a test sets
// switches and canned answers in it, and the code here writes back counters and what it saw. While
// the module loads, the registration object near the end fills in the block's function pointers
// and hands the factories over. The factories read the switches when they are called, so a switch
// has to be set before the session that should obey it. When a real window is made its manager is
// remembered, and the window probes go from it to the frame, view, edit manager or engine, with a
// fallback when a link is absent.
RetaskaTestControl g_control;

// Stands in for the engine without rendering anything. The made count only grows while the alive
// count falls again in the destructor, so after a session that released its engine the block reads
// made 1, alive 0.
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
        // The test chooses this result, so a failing engine start can be played through without a
        // real failure.
        return g_control.engineInitResult;
    }
    HRESULT Stop() override
    {
        ++g_control.engineStops;
        return S_OK;
    }
};

// Hashes byte by byte, XOR first and then multiply, with the 64-bit product wrapping. A null
// pointer or a size of zero or less skips the loop and gives the start value, so a caller need not
// check the bits first.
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
    // Runs no loop: it takes the record, drives the engine if asked and returns the test's result
    // at once. Record has to come first, because DriveEngine puts new results into the same media
    // record and the snapshot would no longer show the session's starting state.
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
        // Cleared first because the function can return early; without a media record the picture
        // fields then read zero instead of values from an earlier session.
        memset(&s, 0, sizeof s);
        s.runState = m_pManager->GetRunState();
        s.closed = m_pManager->IsClosed();
        // A timeout of 0 only polls the event, so an unsignalled one reads as false instead of
        // blocking the session.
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
        // The block keeps ten words of the picture info, each narrowed to 32 bits.
        for (int i = 0; i < 10; ++i)
            s.pictureWords[i] = int32_t(record->GetPictureInfo().words[i]);
        s.fullStatus = record->GetFullImageStatus();
        s.fullResultStatus = record->GetFullResultStatus();
        s.displayStatus = record->GetDisplayImageStatus();
        s.displayLevel = record->GetDisplayScaleLevel();
        s.displayHeld = record->HasDisplayImage();
        CGVAutoPtr<CImageData> full, result, display;
        record->GetFullImage(&full);
        record->GetFullResult(&result);
        record->GetDisplayImage(&display);
        // One buffer serves both images in turn. It is read only after a successful GetDimensions,
        // so a failed call leaves the seen sizes at zero instead of repeating the other image's.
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
        // Compares object identity, not pixels: two equal copies give false. The null check keeps
        // two empty slots from counting as shared.
        s.fullIsResult = full && full.Get() == result.Get();
        // True only when the full image, the full result and the display copy are all one object;
        // the first two were compared just above.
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
        // Both channels need a thread that exists and has not stopped; each pointer is tested
        // before it is asked.
        e.threadsRunning =
            engine->GetThread(EDIT_CHANNEL_FULL) && !engine->GetThread(EDIT_CHANNEL_FULL)->IsStopped() &&
            engine->GetThread(EDIT_CHANNEL_PREVIEW) && !engine->GetThread(EDIT_CHANNEL_PREVIEW)->IsStopped();
        RawEditParamBlock block = DefaultRawEditParamBlock();
        block.nBrightness = 35;
        CGVAutoPtr<CRawEditParam> params(new CRawEditParam(&block));
        EditApplyRequest request{};
        request.nChannels = EDIT_APPLY_PREVIEW | EDIT_APPLY_FULL;
        // With the wait flag set, the results are read straight after Apply, with no separate wait
        // in between.
        request.nWait = 1;
        e.applyResult = engine->Apply(params, request);
        e.fullIsCurrent = engine->IsFullResultCurrent();
        CGVAutoPtr<CMediaInfo> record;
        m_pManager->GetMediaInfo(&record);
        CGVAutoPtr<CImageData> full, result, preview;
        record->GetFullImage(&full);
        record->GetFullResult(&result);
        record->GetPreviewResult(&preview);
        // Asks for a separate result object of the same byte size with at least one differing
        // byte. The size test comes before memcmp because the compare runs over the full image's
        // size and would otherwise read past a shorter result.
        e.fullDiffers = result && full && result.Get() != full.Get() &&
                        result->GetBitsSize() == full->GetBitsSize() &&
                        memcmp(result->GetBits(), full->GetBits(), size_t(full->GetBitsSize())) != 0;
        // -1 stands for no preview result at all.
        e.previewTag = preview ? preview->GetTag() : -1;

        // A different brightness, -20 after 35, makes this a new edit, so the result of the first
        // one cannot pass for it.
        block.nBrightness = -20;
        CGVAutoPtr<CRawEditParam> later(new CRawEditParam(&block));
        request.nChannels = EDIT_APPLY_FULL;
        request.nWait = 0;
        engine->Apply(later, request);
        // The request above did not wait, so this call has to come before the currency check;
        // asked earlier, the answer would depend on how far the background render had got.
        e.waitFullResult = engine->WaitFullResult();
        e.backgroundCurrent = engine->IsFullResultCurrent();
    }

    CRetaskaMgr* m_pManager;
};

// The real library with its picked-point measurement counted.
int CountedRegionWhiteBalance(void* handle, int x0, int x1, int y0, int y1)
{
    // Atomic because the engine has a thread for each of its two channels, and a plain increment
    // could lose counts if the measurement ran on more than one.
    __atomic_add_fetch(&g_control.regionCalls, 1, __ATOMIC_SEQ_CST);
    return GetNegatronApi().RegionWhiteBalance(handle, x0, x1, y0, y1);
}

// Copies the real table once and swaps a single entry, so the other entries still reach the
// library directly. The copy is static because processors are handed its address and it has to
// outlive them.
const NegatronApi* CountingNegatronApi()
{
    static const NegatronApi api = [] {
        NegatronApi a = GetNegatronApi();
        a.RegionWhiteBalance = CountedRegionWhiteBalance;
        return a;
    }();
    return &api;
}

// The plug-in's own engine over the counting library table.
class CCountingEngine : public CEditProcessorMgr {
public:
    using CEditProcessorMgr::CEditProcessorMgr;

protected:
    // The one override: every channel gets the same kind of processor, whatever number is passed.
    // The manager's closed flag goes along as it does not belong to the processor.
    CEditProcessorBase* MakeProcessor(int) override
    {
        return new (std::nothrow) CNegatronProcessor(CountingNegatronApi(), GetManager()->GetClosedFlag());
    }
};

// The real-engine switch is tested first and wins over noEngineFactory; with both set, an engine
// is still made. With only noEngineFactory set, the null result plays a session that gets no
// engine.
IEditEngine* MakeEngine(CRetaskaMgr* manager)
{
    if (g_control.useRealEngine)
        return new (std::nothrow) CCountingEngine(manager);
    return g_control.noEngineFactory ? nullptr : new CFakeEditEngine();
}

CRetaskaMgr* g_lastManager = nullptr; // the manager of the newest real window

// The upload host of the real window: records what it was handed, and keeps a copy of the
// picture as it was while the share ran ("<path>.seen"), since the window deletes it after.
class CRecordingUploadHost : public IEditUploadHost {
public:
    HRESULT StartUpload(const std::vector<CZelStringW>& paths, int service) override
    {
        ++g_control.uploads;
        g_control.lastUploadService = service;
        // Only the first path is recorded, and an empty list leaves an empty string. wcsncpy
        // writes no terminator when the path fills all 4096 places, hence the explicit one after
        // it.
        wcsncpy(g_control.lastUploadPath, paths.empty() ? L"" : paths[0].GetString(), 4096);
        g_control.lastUploadPath[4096] = 0;
        if (!paths.empty()) {
            std::string path = NrWideToUtf8(paths[0].GetString());
            std::error_code error;
            // The error_code form keeps a failed copy from throwing into the share code; the
            // failure then shows only as a missing ".seen" file.
            std::filesystem::copy_file(path, path + ".seen",
                                       std::filesystem::copy_options::overwrite_existing, error);
        }
        return S_OK;
    }
};

// With realUploadHost set, the share goes through the sharing module and ends in
// RecordUploadDialog; otherwise the recording host takes it and no dialog runs.
IEditUploadHost* MakeUploadHost(CRetaskaMgr* manager)
{
    if (g_control.realUploadHost)
        return SharingCreateEditUploadHost(manager);
    return new CRecordingUploadHost();
}

// Takes null as empty text. The target needs room for 261 characters: of a 300-character text the
// first 260 are kept and the terminator goes to index 260.
void CopyText(wchar_t* to, const wchar_t* from)
{
    wcsncpy(to, from ? from : L"", 260);
    to[260] = 0;
}

// The upload dialog of the real upload host: records what it was given and what the host
// answers while the edit window is up, and leaves the share picture for the host's Shutdown.
int RecordUploadDialog(CUploadMgr* manager, std::vector<ShareFileEntry>& entries, int service)
{
    ++g_control.dialogRuns;
    g_control.dialogService = service;
    g_control.dialogEntries = int32_t(entries.size());
    CopyText(g_control.dialogPath, entries.empty() ? L"" : entries[0].path.GetString());
    IUploadMgrHost* host = manager->GetHost();
    // GetString answers with a pointer to a string and is given this one to fill, so it is
    // declared out here to stay alive until CopyText has run.
    CZelStringW text;
    CopyText(g_control.dialogHostString,
             host ? host->GetString(&text, "IDS_SELECTUPLOADWARN")->GetString() : L"");
    // True only if the host supplies cursors 0 and 1 and has none for 2, which checks the upper
    // end of the range as well.
    g_control.dialogHostCursors = host && host->GetCursor(0) && host->GetCursor(1) && !host->GetCursor(2);
    PubLumora::Window* window = manager->GetMainWindow();
    g_control.dialogHostWindow = window ? window->GetHandle() : nullptr;
    CZelStringW share;
    // Without a share path no file is written and shareImagePath stays as it was. If the file
    // cannot be opened the path is still recorded, so the test has to check the file itself.
    if (GetShareImagePath(&share)) {
        FILE* file = fopen(NrWideToUtf8(share.GetString()).c_str(), "wb");
        if (file) {
            fputs("share", file);
            fclose(file);
        }
        CopyText(g_control.shareImagePath, share);
    }
    return 1;
}

IEditFrame* MakeFrame(CRetaskaMgr* manager)
{
    // The fake frame leaves g_lastManager alone, so the window probes follow real windows only.
    if (!g_control.realFrame)
        return new CFakeEditFrame(manager);
    g_lastManager = manager;
    auto* frame = static_cast<CUIMainFrame*>(CreateUIMainFrame(manager));
    // The fake engine renders nothing, so a real wait for the full result would have nothing to
    // wait for. The replacement answers at once from whether a result is held, and lets the test
    // force a failure. It also notes whether the busy indicator was up during the wait. The frame
    // is captured as a plain pointer, which fits because the function is stored in that same
    // frame.
    if (frame && !g_control.useRealEngine)
        frame->m_waitFullResult = [frame] {
            g_control.busySeenInWait = frame->IsBusyIndicatorShown();
            return !g_control.fullResultUnavailable && frame->HasFullResult();
        };
    return frame;
}

// The common entry of the window probes. It is null until a real window has been made, so each
// caller checks it before going further.
CUIMainFrame* RunningFrame()
{
    return g_lastManager ? CUIMainFrame::FromEditFrame(g_lastManager->GetEditFrame()) : nullptr;
}

// Plays the end of a render without an engine: builds a uniform grey 24-bit picture, puts it into
// the preview or the full slot, marks that slot loaded and then tells the view. The slot must be
// filled before the view is called, because the view is handed the record and not the picture.
int32_t ShowRenderResult(int32_t preview, int32_t width, int32_t height, int32_t tag)
{
    CUIMainFrame* frame = RunningFrame();
    CGVAutoPtr<CMediaInfo> record;
    if (!frame || !frame->GetViewMgr() || !g_lastManager->GetMediaInfo(&record))
        return 0;
    // DIB rows are padded to a multiple of four bytes. For a width of 5 the 15 pixel bytes become
    // (15 + 3) & ~3 = 16; with a height of 4 the whole block is 40 + 16 * 4 = 104 bytes.
    size_t stride = size_t((width * 3 + 3) & ~3);
    std::vector<BYTE> dib(40 + stride * size_t(height), 0x80);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    // Copied over the first 40 bytes, which until then hold the grey fill like the pixels behind
    // them.
    memcpy(dib.data(), &h, sizeof h);
    CGVAutoPtr<CImageData> image(new CImageData());
    if (FAILED(image->SetRawData(dib.data(), int(dib.size()), &tag, width, height)))
        return 0;
    if (preview) {
        record->SetPreviewResult(image, tag);
        record->SetPreviewResultStatus(MEDIA_SLOT_LOADED);
    } else {
        record->SetFullResult(image);
        record->SetFullResultStatus(MEDIA_SLOT_LOADED);
    }
    frame->GetViewMgr()->ShowRenderResult(record, preview);
    return 1;
}

// The running window's view: its zoom state, the assist window's timers, crop mode and showing.
int32_t ViewIdle()
{
    // -1 means there is no running window or view, which keeps it apart from a real answer of 0.
    CUIMainFrame* frame = RunningFrame();
    return frame && frame->GetViewMgr() ? frame->GetViewMgr()->IsViewIdle() : -1;
}

// Asks the manager's media record and not the frame: 1 or 0 for held or not, -1 when there is no
// manager or record.
int32_t DisplayCopyHeld()
{
    CGVAutoPtr<CMediaInfo> record;
    if (!g_lastManager || !g_lastManager->GetMediaInfo(&record) || !record)
        return -1;
    return record->HasDisplayImage() ? 1 : 0;
}

int32_t AssistTimerCount()
{
    return g_lastManager && g_lastManager->GetAssistWnd()
               ? int32_t(g_lastManager->GetAssistWnd()->GetTimerCount())
               : -1;
}

void ViewCropMode(int32_t on)
{
    CUIMainFrame* frame = RunningFrame();
    if (frame && frame->GetViewMgr())
        frame->GetViewMgr()->SetCropMode(on);
}

void ShowView(int32_t visible)
{
    CUIMainFrame* frame = RunningFrame();
    if (frame && frame->GetViewMgr())
        frame->GetViewMgr()->ShowView(visible);
}

// Does the same to the view as ViewCropMode, but reports whether there was a view to switch.
int32_t SetCropMode(int32_t on)
{
    CUIMainFrame* frame = RunningFrame();
    if (!frame || !frame->GetViewMgr())
        return 0;
    frame->GetViewMgr()->SetCropMode(on);
    return 1;
}

int32_t WheelZooms()
{
    CUIMainFrame* frame = RunningFrame();
    return frame && frame->GetViewMgr() ? frame->GetViewMgr()->WheelZoomAllowed() : -1;
}

int32_t AddHoverElement(const char* name)
{
    CUIMainFrame* frame = RunningFrame();
    CGVAutoPtr<PubLumora::Element> element;
    if (!frame || !frame->GetRoot() || !frame->GetRoot()->FindName(name, &element))
        return 0;
    // Added twice on purpose of the count: if the frame ignores duplicates the returned number
    // rises by one for a new element, otherwise by two.
    frame->AddHoverElement(element);
    frame->AddHoverElement(element);
    return frame->GetHoverElementCount();
}

int32_t ShowBusy(int32_t on)
{
    CUIMainFrame* frame = RunningFrame();
    if (!frame)
        return 0;
    frame->ShowBusyIndicator(on != 0);
    return 1;
}

// Writes three rectangles, each as left, top, right, bottom: out[0..3] is where the picture lies
// in the view, out[4..7] the given image rectangle in view coordinates, and out[8..11] that one
// converted back. Comparing the last with the input shows what the round trip loses to rounding.
int32_t ViewRects(const int32_t image[4], int32_t out[12])
{
    CUIMainFrame* frame = RunningFrame();
    if (!frame || !frame->GetViewMgr())
        return 0;
    RECT r[3] = {};
    RECT in{image[0], image[1], image[2], image[3]};
    frame->GetViewMgr()->GetImageRectInView(&r[0]);
    frame->GetViewMgr()->ImageRectToView(&in, &r[1]);
    frame->GetViewMgr()->ViewRectToImage(&r[1], &r[2]);
    for (int i = 0; i < 3; ++i) {
        out[4 * i] = r[i].left;
        out[4 * i + 1] = r[i].top;
        out[4 * i + 2] = r[i].right;
        out[4 * i + 3] = r[i].bottom;
    }
    return 1;
}

// Starts from the default block on each call, so edits do not add up: 35 followed by -20 asks for
// -20, with everything else at its default. Without an engine the answer is -1.
int32_t ApplyBrightness(int32_t brightness, int32_t wait)
{
    CEditProcessorMgr* engine = g_lastManager ? g_lastManager->GetEditProcessor() : nullptr;
    if (!engine)
        return -1;
    RawEditParamBlock block = DefaultRawEditParamBlock();
    block.nBrightness = brightness;
    CGVAutoPtr<CRawEditParam> params(new CRawEditParam(&block));
    EditApplyRequest request{};
    request.nChannels = EDIT_APPLY_PREVIEW | EDIT_APPLY_FULL;
    request.nWait = wait;
    return engine->Apply(params, request);
}

HRESULT RenderDone(int32_t task, int32_t channel, int32_t report, HRESULT result)
{
    CUIMainFrame* frame = RunningFrame();
    CGVAutoPtr<CMediaInfo> record;
    if (!frame || !frame->GetViewMgr() || !g_lastManager->GetMediaInfo(&record))
        return E_FAIL;
    // Tasks by number: any objects of their own stand for them.
    static CGVAutoPtr<CImageData> tasks[16];
    // The same number gives the same object for as long as the module is loaded, so a test can
    // report one task twice or tell two apart. Only the low four bits count: task 17 shares the
    // object of task 1.
    CGVAutoPtr<CImageData>& stand = tasks[task & 15];
    if (!stand)
        stand = new CImageData();
    return frame->GetViewMgr()->OnRenderDone(4135, stand.Get(), record, channel, report, result);
}

// Returns the full number of entries even when the buffer is smaller: with 5 entries and a
// capacity of 3, three flags are written and 5 is returned. A missing entry reads -1; without a
// history the result is -1 and neither output is touched.
int32_t HistoryFlags(int32_t* flags, int32_t capacity, int32_t* current)
{
    CUIMainFrame* frame = RunningFrame();
    CEditOPHistoryMgr* history = frame && frame->GetEditMgr() ? frame->GetEditMgr()->GetHistory() : nullptr;
    if (!history)
        return -1;
    const int count = history->GetCount();
    for (int i = 0; i < count && i < capacity; ++i) {
        CEditOperation* op = history->GetAt(i);
        flags[i] = op ? op->m_nFlags : -1;
    }
    *current = history->GetCurrentIndex();
    return count;
}

// Returns 0 and leaves the outputs untouched until the crop panel and its rectangle manager exist,
// so the caller must look at the result first.
int32_t CropState(uint32_t* state, int32_t crop[4], int32_t proportion[2])
{
    CUIMainFrame* frame = RunningFrame();
    CCropEditPanel* panel = frame && frame->GetEditMgr() ? frame->GetEditMgr()->GetCropPanel() : nullptr;
    if (!panel || !panel->GetCropRectMgr())
        return 0;
    *state = panel->GetState();
    const RECT r = panel->GetCropRectMgr()->GetCropRect();
    crop[0] = r.left;
    crop[1] = r.top;
    crop[2] = r.right;
    crop[3] = r.bottom;
    const int* p = panel->GetCropRectMgr()->GetFrameState().GetProportion();
    proportion[0] = p[0];
    proportion[1] = p[1];
    return 1;
}

HRESULT LoadThumbnail(const wchar_t* path, int32_t* width, int32_t* height)
{
    CImageLoadTools loader;
    CGVAutoPtr<IGVImage2> image;
    HRESULT hr = loader.LoadThumbnail(path, &image);
    // Stays 0 x 0 when the loader gives no image, so the outputs are defined on failure too.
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

// Makes an operation just to read its serial; the holder releases it on return. Two calls let a
// test compare the serials of successive operations.
LONG NewOperationSerial()
{
    CGVAutoPtr<CEditOperation> op(new CEditOperation());
    return op->GetSerial();
}

LONG ManagerClosed(IAPPPluginBase* plugin)
{
    // Steps down through IRetaska to the class. Both casts are unchecked, so the pointer must be a
    // plug-in object made by this module; null gives -1.
    return plugin ? static_cast<CRetaskaMgr*>(static_cast<IRetaska*>(plugin))->IsClosed() : -1;
}

// The size counts characters and must be at least 1, since the last place is always set to zero; a
// longer folder is cut there.
void ModuleFolder(wchar_t* buffer, int size)
{
    CZelStringW folder = RetaskaModuleFolder();
    wcsncpy(buffer, folder, size_t(size));
    buffer[size - 1] = 0;
}

CEditMgr* RunningEditMgr()
{
    CUIMainFrame* frame = RunningFrame();
    return frame ? frame->GetEditMgr() : nullptr;
}

// 0 picks the current block, 1 the initial one and any other number the saved one. The whole block
// is copied as raw bytes, so it must not outgrow the 31 words (124 bytes) of the caller's array.
int32_t EditBlock(int32_t which, int32_t out[31])
{
    CEditMgr* edit = RunningEditMgr();
    if (!edit)
        return 0;
    const RawEditParamBlock& block = which == 0   ? edit->GetCurrentBlock()
                                     : which == 1 ? edit->GetInitialBlock()
                                                  : edit->GetSavedBlock();
    memcpy(out, &block, sizeof block);
    return 1;
}

// Renders the current edit again with a processor of its own on the calling thread, so the file
// does not depend on whether the engine's background result is up to date. It returns 1 only when
// the picture was written.
int32_t RenderCurrentToFile(const wchar_t* path)
{
    CEditProcessorMgr* engine = g_lastManager ? g_lastManager->GetEditProcessor() : nullptr;
    CMediaInfo* info = nullptr;
    if (!engine || !g_lastManager->GetMediaInfo(&info) || !info)
        return 0;
    CGVAutoPtr<CMediaInfo> held;
    // Attach takes over the reference that GetMediaInfo gave through the plain pointer, so each
    // return below releases it.
    held.Attach(info);
    CGVAutoPtr<CImageData> full;
    if (!info->GetFullImage(&full) || !full)
        return 0;
    CGVAutoPtr<CEditOperation> operation;
    if (FAILED(engine->GetCurrentOperation(&operation)) || !operation) // no edit yet: the photo
        return WriteSavedPicture(full->GetBits(), nullptr, path, L"", 0, 100, nullptr) ? 1 : 0;
    CNegatronProcessor processor;
    if (!processor.Start())
        return 0;
    CImageData* out = nullptr;
    int changed = 0;
    HRESULT hr = processor.Process(full, operation, &out, EDIT_KIND_FULL, &changed, 0);
    // Called before the result is checked, so a failed render also ends what Start began.
    processor.Finish();
    if (FAILED(hr) || !out)
        return 0;
    CGVAutoPtr<CImageData> result;
    // The processed picture arrives as a plain pointer; attaching it keeps it alive through the
    // write and releases it afterwards.
    result.Attach(out);
    return WriteSavedPicture(result->GetBits(), nullptr, path, L"", 0, 100, nullptr) ? 1 : 0;
}

// Gives just the position and the length; HistoryFlags also copies the entries' flags. On 0
// neither output has been written.
int32_t EditHistory(int32_t* current, int32_t* count)
{
    CEditMgr* edit = RunningEditMgr();
    if (!edit || !edit->GetHistory())
        return 0;
    *current = edit->GetHistory()->GetCurrentIndex();
    *count = edit->GetHistory()->GetCount();
    return 1;
}

int32_t CursorKind()
{
    CUIMainFrame* frame = RunningFrame();
    return frame ? frame->GetCursorKind() : -1;
}

// Its one static object runs this constructor while the module loads, before the host can ask for
// a plug-in. It is defined after g_control in the same file, which guarantees that the block is
// constructed first. A new probe needs its pointer set here, or it stays null for the tests.
struct CRegister {
    CRegister()
    {
        // Lets the window close unless a test says otherwise; as a static object the block would
        // otherwise start with 0 here.
        g_control.queryCloseAnswer = 1;
        g_control.instanceCount = RetaskaMgrInstanceCount;
        g_control.loadThumbnail = LoadThumbnail;
        g_control.performanceSwitch = PerformanceSwitch;
        g_control.newOperationSerial = NewOperationSerial;
        g_control.managerClosed = ManagerClosed;
        g_control.moduleFolder = ModuleFolder;
        RetaskaSetEditEngineFactory(MakeEngine);
        RetaskaSetEditFrameFactory(MakeFrame);
        RetaskaSetUploadHostFactory(MakeUploadHost);
        SharingSetUploadDialogRunner(RecordUploadDialog);
        g_control.showRenderResult = ShowRenderResult;
        g_control.renderDone = RenderDone;
        g_control.historyFlags = HistoryFlags;
        g_control.cropState = CropState;
        g_control.viewIdle = ViewIdle;
        g_control.displayCopyHeld = DisplayCopyHeld;
        g_control.assistTimerCount = AssistTimerCount;
        g_control.viewCropMode = ViewCropMode;
        g_control.showView = ShowView;
        g_control.setCropMode = SetCropMode;
        g_control.wheelZooms = WheelZooms;
        g_control.applyBrightness = ApplyBrightness;
        g_control.addHoverElement = AddHoverElement;
        g_control.showBusy = ShowBusy;
        g_control.editBlock = EditBlock;
        g_control.editHistory = EditHistory;
        g_control.cursorKind = CursorKind;
        g_control.renderCurrentToFile = RenderCurrentToFile;
        g_control.viewRects = ViewRects;
    }
} g_register;

} // namespace

// Exported under its plain C name and outside the unnamed namespace, so the host can look it up in
// the loaded module. The block belongs to the module: the pointer must not be used after the
// module is unloaded.
extern "C" __attribute__((visibility("default"))) RetaskaTestControl* RetaskaTestHooks()
{
    return &g_control;
}
