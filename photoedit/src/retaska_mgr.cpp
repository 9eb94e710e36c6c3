// The plug-in object: host forwarding, and the launch and close of an edit session.
#include "photoedit/retaska_mgr.h"

#include <wchar.h>

#include <atomic>

#include "core/gv_photo_helper.h"
#include "core/gv_tracklog.h"
#include "lumora/application.h"
#include "negatron/negatron.h"
#include "photoedit/dib_funcs.h"
#include "photoedit/edit_processor_mgr.h"
#include "photoedit/image_load_tools.h"
#include "photoedit/image_size_funcs.h"
#include "plugin/launch_param.h"
#include "plugin/media_info.h"
#include "win/desktop.h"
#include "win/module.h"
#include "win/system_info.h"
#include "zel/zel_memory.h"

using Galvane3::CGVPhotoHelper;
using Galvane3::IID_IGVImage2;

extern std::atomic<LONG> g_retaskaMgrInstances;

namespace {

// The picture as a type-1 image whose 24-bit DIB is whole: a type-1 picture whose DIB fits its
// header as it is, a type-2 picture (encoded file bytes) decoded first. Null for anything else.
CGVAutoPtr<IGVImage2> EditablePicture(IGVImage2* picture)
{
    CGVAutoPtr<IGVImage2> result;
    if (!picture)
        return result;
    if (picture->GetType() == GVIMAGE_TYPE_DIB) {
        if (IsWholeDib(picture->GetDIB24Bits(), picture->GetDIB24Size()))
            result = picture;
        return result;
    }
    if (picture->GetType() != GVIMAGE_TYPE_FILE || !picture->GetData() || picture->GetDataSize() == 0)
        return result;
    ZELHMEM handle = nullptr;
    BYTE* dib = CGVPhotoHelper::DecodeMemoryImage(picture->GetData(), picture->GetDataSize(), &handle);
    if (!dib)
        return result;
    const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    DWORD size = DWORD(sizeof *h) + h->biSizeImage;
    CGVImageBufferHolder buffer;
    BYTE* copy = GVSharedBlockAllocate(size);
    if (copy) {
        memcpy(copy, dib, size);
        GVSharedBlockReset(buffer->pixels, copy);
        buffer->width = h->biWidth;
        buffer->height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
        buffer->dataSize = size;
    }
    zelHeapUnlock(handle);
    zelHeapFree(handle);
    CGVAutoPtr<CGVImage> image(new CGVImage());
    if (copy && SUCCEEDED(image->SetData(GVIMAGE_TYPE_DIB, *buffer)) &&
        IsWholeDib(image->GetDIB24Bits(), image->GetDIB24Size()))
        result = static_cast<IGVImage2*>(image.Get());
    return result;
}

} // namespace

CRetaskaMgr::CRetaskaMgr()
{
    ++g_retaskaMgrInstances;
    // This library's switches are its own: they come from the host program's folder, as the
    // host's do.
    GVReadTrackLogSwitches();
}

CRetaskaMgr::~CRetaskaMgr()
{
    m_strSourcePath.Empty();
    m_pFramework = nullptr;
    m_pEditProcessor = nullptr;
    m_pAssistWnd = nullptr;
    m_pMainFrame = nullptr;
    // A session the host never closed (it releases the manager at exit only).
    if (m_pMediaInfo) {
        m_pMediaInfo->Release();
        m_pMediaInfo = nullptr;
    }
    delete m_pImageLoader;
    if (m_hSessionEvent)
        ZelCloseEvent(m_hSessionEvent);
    --g_retaskaMgrInstances;
}

HRESULT CRetaskaMgr::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IAPPPluginBase || riid == IID_IRetaska || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IRetaska*>(this), ppv);
    return E_FAIL;
}

HRESULT CRetaskaMgr::Initialize(IAPPFramework* host)
{
    if (!host)
        return E_FAIL;
    m_pFramework = host;
    // A repeated Initialize makes a new event: the one before is closed, not left behind.
    if (m_hSessionEvent)
        ZelCloseEvent(m_hSessionEvent);
    m_hSessionEvent = ZelCreateEvent(TRUE, FALSE);
    return S_OK;
}

HRESULT CRetaskaMgr::Uninitialize()
{
    if (m_hSessionEvent) {
        ZelCloseEvent(m_hSessionEvent);
        m_hSessionEvent = nullptr;
    }
    m_pFramework = nullptr;
    return S_OK;
}

HRESULT CRetaskaMgr::Launch(IUnknown* launchParam)
{
    GV_TRACE_LOG(L"---->CRetaskaMgr::Launch begin\n");
    // On the monotonic clock, so that what follows (the window, its first frame) can be timed
    // from outside against the moment the editor was asked for.
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CRetaskaMgr::Launch begin, monotonic clock %lld us\n",
                       int(GetCurrentThreadId()), GVMonotonicMicroseconds());
    auto fail = [this]() {
        TearDownSession();
        return E_FAIL;
    };
    if (!launchParam)
        return fail();
    CGVAutoPtr<IRetaskaLaunchParam> param;
    if (FAILED(launchParam->QueryInterface(IID_IRetaskaLaunchParam, reinterpret_cast<void**>(&param))) ||
        !param)
        return fail();
    CGVAutoPtr<IGVImage2> picture;
    if (FAILED(param->GetImage(&picture)) || !picture)
        return fail();
    {
        CGVAutoPtr<IMediaInfoSet> set;
        if (FAILED(param->GetMediaSet(&set, nullptr)) || !set || set->GetCount() <= 0)
            return fail();
        CGVAutoPtr<IMediaInfoBase> item;
        if (!set->GetItem(0, &item) || !item)
            return fail();
        // The size the photo record's interface asks of its callers.
        wchar_t path[MAX_PATH + 1] = {};
        item->GetFilePath(path);
        path[MAX_PATH] = 0;
        m_strSourcePath = path;
    }
    m_nClosed.exchange(0);
    m_nRunState = 1;
    if (FAILED(CreateAssistWnd()))
        return fail();
    if (!m_pImageLoader) {
        m_pImageLoader = new (std::nothrow) CImageLoadTools();
        if (!m_pImageLoader)
            return fail();
    }
    if (FAILED(CreateEditProcessor()))
        return fail();
    if (!LoadPhoto(picture))
        return fail();
    if (m_hSessionEvent)
        ZelResetEvent(m_hSessionEvent);
    if (!m_pMainFrame) {
        PFN_CreateEditFrame factory = RetaskaGetEditFrameFactory();
        m_pMainFrame = factory ? factory(this) : nullptr;
        if (!m_pMainFrame)
            return fail();
    }
    HRESULT result = m_pMainFrame->DoModal();
    picture = nullptr;
    param = nullptr;
    GV_TRACE_LOG(L"---->CRetaskaMgr::Launch End :%d\n", int(result));
    if (result >= 0)
        return result; // the host closes the session right after
    Close();
    return result;
}

HRESULT CRetaskaMgr::Close()
{
    if (m_nClosed.load() && m_nRunState.load() != 1)
        return S_OK;
    if (m_pMainFrame && !m_pMainFrame->QueryClose())
        return E_FAIL;
    TearDownSession();
    return S_OK;
}

void CRetaskaMgr::TearDownSession()
{
    m_nRunState = 0;
    m_nClosed.exchange(1);
    // Ends every wait of the edit engine on a channel.
    if (m_hSessionEvent)
        ZelSetEvent(m_hSessionEvent);
    m_pMainFrame = nullptr;
    if (m_pMediaInfo) {
        m_pMediaInfo->Release();
        m_pMediaInfo = nullptr;
    }
    if (m_pEditProcessor) {
        m_pEditProcessor->Stop();
        m_pEditProcessor = nullptr;
    }
    delete m_pImageLoader;
    m_pImageLoader = nullptr;
    if (m_pAssistWnd) {
        m_pAssistWnd->DestroyAssistWindow();
        m_pAssistWnd = nullptr;
    }
}

int CRetaskaMgr::GetCloseRefusalText(wchar_t*)
{
    return 0;
}

HRESULT CRetaskaMgr::GetApplication(PubLumora::Application** application)
{
    return m_pFramework && application ? m_pFramework->GetApplication(application) : E_FAIL;
}

HRESULT CRetaskaMgr::GetHostWindow(PubLumora::Window** window)
{
    return m_pFramework && window ? m_pFramework->GetMainWindow(window) : E_FAIL;
}

HRESULT CRetaskaMgr::GetAppTitle(wchar_t* buffer)
{
    return m_pFramework && buffer ? m_pFramework->GetAppTitle(buffer) : 0;
}

HRESULT CRetaskaMgr::GetCurrentSkinName(wchar_t* buffer)
{
    return m_pFramework && buffer ? m_pFramework->GetCurrentSkinName(buffer) : 0;
}

HRESULT CRetaskaMgr::GetCurrentLanguageName(wchar_t* buffer)
{
    return m_pFramework && buffer ? m_pFramework->GetCurrentLanguageName(buffer) : 0;
}

HRESULT CRetaskaMgr::GetProfile(IAPPProfile** profile)
{
    return m_pFramework && profile ? m_pFramework->GetProfile(profile) : E_FAIL;
}

int CRetaskaMgr::MessageBox(PubLumora::Element* owner, const wchar_t* text, const wchar_t* caption,
                            int buttons, int icon, int defaultButton)
{
    return m_pFramework ? m_pFramework->MessageBox(owner, text, caption, buttons, icon, defaultButton) : -1;
}

HRESULT CRetaskaMgr::ReportUsage(const void* data, int code, int size)
{
    return m_pFramework ? m_pFramework->ReportUsage(code, size, data) : E_FAIL;
}

int CRetaskaMgr::GetMediaInfo(CMediaInfo** out)
{
    if (!out || !m_pMediaInfo)
        return 0;
    *out = m_pMediaInfo;
    m_pMediaInfo->AddRef();
    return 1;
}

HRESULT CRetaskaMgr::CreateAssistWnd()
{
    CGVAutoPtr<CAppAssistWnd> wnd(
        new (std::nothrow) CAppAssistWnd(GetCurrentZelThreadID(), nullptr, AppAssistWndKind::Plugin()));
    if (!wnd)
        return E_FAIL;
    if (m_pAssistWnd)
        m_pAssistWnd->DestroyAssistWindow();
    m_pAssistWnd = wnd.Get();
    m_pAssistWnd->CreateAssistWindow(static_cast<HINSTANCE>(RetaskaModuleHandle()));
    return m_pAssistWnd->GetWindowHandle() ? S_OK : E_FAIL;
}

HRESULT CRetaskaMgr::CreateEditProcessor()
{
    if (m_pEditProcessor)
        return E_FAIL;
    PFN_CreateEditEngine factory = RetaskaGetEditEngineFactory();
    CGVAutoPtr<IEditEngine> engine(factory ? factory(this) : nullptr);
    if (!engine || FAILED(engine->Init())) {
        if (engine)
            engine->Stop();
        return E_FAIL;
    }
    m_pEditProcessor = engine.Get();
    return S_OK;
}

bool CRetaskaMgr::LoadPhoto(IGVImage2* input)
{
    if (!input || m_pMediaInfo)
        return false;
    // Only a picture whose DIB can be read row by row goes further: encoded file bytes are
    // decoded first, and an empty picture or a DIB shorter than its header says is refused.
    CGVAutoPtr<IGVImage2> picture = EditablePicture(input);
    if (!picture)
        return false;
    LONG size[2] = {0, 0};
    if (FAILED(picture->GetSize(size)) || size[0] <= 0 || size[1] <= 0)
        return false;
    RetaskaPictureInfo info{};
    info.words[5] = DWORD(size[0]);
    info.words[6] = DWORD(size[1]);
    info.words[8] = picture->GetDIB24Size();
    CMediaInfo* record = new (std::nothrow) CMediaInfo(info);
    if (!record)
        return false;
    record->AddRef();
    record->SetPath(m_strSourcePath);
    m_pMediaInfo = record;

    CGVAutoPtr<CImageData> full(new (std::nothrow) CImageData());
    int fullTag = 1;
    if (!full || FAILED(full->SetImage(picture, &fullTag)))
        return false;
    record->SetFullImage(full);
    record->SetFullImageStatus(MEDIA_SLOT_LOADED);
    // Until the first edit is rendered, the unedited photo is the full-size result.
    record->SetFullResult(full);
    record->SetFullResultStatus(MEDIA_SLOT_LOADED);

    SIZE image = {size[0], size[1]};
    SIZE fitted = FitSizeInBounds(GetHostMonitorSize(), image);
    int level = CalcDisplayScaleLevel(fitted, image);
    record->SetDisplayScaleLevel(level);
    if (level != 0) {
        // Made when first asked for (an edit's preview, crop mode): the view shows the full
        // pixels, so the first look neither waits for the copy nor holds it.
        CMediaInfo* owner = record; // the record holds the maker: no reference of its own
        const SIZE planned = ReducedDibSize(image, level);
        record->SetDisplayImageMaker(
            [owner, full, level]() {
                CGVAutoPtr<CImageData> display(new (std::nothrow) CImageData());
                SIZE reduced{};
                DWORD length = 0;
                BYTE* dib = nullptr;
                int tag = ScaleDivisor(level);
                bool ok = display && SUCCEEDED(ReduceDib(full->GetBits(), &reduced, &length, &dib, level)) &&
                          SUCCEEDED(display->SetRawData(dib, int(length), &tag, reduced.cx, reduced.cy));
                FreeDib(dib);
                if (ok)
                    return display;
                // Without memory for it the full photo stands in, at its own scale.
                owner->SetDisplayScaleLevel(0);
                return full;
            },
            planned);
    } else {
        record->SetDisplayImage(full);
    }
    record->SetDisplayImageLoaded();
    return true;
}

SIZE CRetaskaMgr::GetHostMonitorSize()
{
    if (m_hostMonitorSize.cx && m_hostMonitorSize.cy)
        return m_hostMonitorSize;
    PubLumora::Window* window = nullptr;
    if (!m_pFramework || FAILED(m_pFramework->GetMainWindow(&window)) || !window)
        return m_hostMonitorSize;
    HMONITOR monitor = MonitorFromWindow(window->GetHandle(), MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor && GetMonitorInfoW(monitor, &info)) {
        m_hostMonitorSize.cx = info.rcMonitor.right - info.rcMonitor.left;
        m_hostMonitorSize.cy = info.rcMonitor.bottom - info.rcMonitor.top;
    }
    window->Release();
    return m_hostMonitorSize;
}

CEditProcessorMgr* CRetaskaMgr::GetEditProcessor() const
{
    if (!m_pEditProcessor)
        return nullptr;
    CGVAutoPtr<IUnknown> engine;
    if (FAILED(m_pEditProcessor->QueryInterface(IID_CEditProcessorMgr, reinterpret_cast<void**>(&engine))) ||
        !engine)
        return nullptr;
    // The manager's holder keeps it alive; the reference taken here is handed back.
    return static_cast<CEditProcessorMgr*>(static_cast<IEditEngine*>(engine.Get()));
}

bool CRetaskaMgr::GetRotatedImageBounds(RECT* inner, int kind, int degrees, float fraction, SIZE* image,
                                        SIZE* outer)
{
    if (!inner || !image || !outer || !m_pMediaInfo)
        return false;
    const bool display = kind == 1;
    if ((display ? m_pMediaInfo->GetDisplayImageStatus() : m_pMediaInfo->GetFullImageStatus()) !=
        MEDIA_SLOT_LOADED)
        return false;
    // The display copy's size is known before the copy is made: bounds need no pixels.
    int size[2] = {0, 0};
    if (display) {
        const SIZE copy = m_pMediaInfo->GetDisplaySize();
        size[0] = copy.cx;
        size[1] = copy.cy;
    } else {
        CGVAutoPtr<CImageData> picture;
        if (!m_pMediaInfo->GetFullImage(&picture) || !picture || FAILED(picture->GetDimensions(size)))
            return false;
    }
    if (size[0] <= 0 || size[1] <= 0)
        return false;
    image->cx = size[0];
    image->cy = size[1];
    IspGeometryParam geometry{};
    geometry.width = size[0];
    geometry.height = size[1];
    geometry.angle = WrapToRange(-180.0f, 180.0f, float(degrees) + fraction);
    int box[2] = {0, 0};
    int rect[4] = {0, 0, 0, 0};
    if (ispGetLargeAndInnerSize(&geometry, &box[0], &box[1], &rect[0], &rect[1], &rect[2], &rect[3]) != 0)
        return false;
    outer->cx = box[0];
    outer->cy = box[1];
    inner->left = rect[0];
    inner->top = rect[1];
    inner->right = rect[0] + rect[2];
    inner->bottom = rect[1] + rect[3];
    return true;
}
