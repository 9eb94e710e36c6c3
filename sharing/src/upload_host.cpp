// The upload host over the plug-in manager and the edit window's parts.
#include "sharing/upload_host.h"

#include <new>

#include "core/gv_path.h"
#include "lumora/application.h"
#include "photoedit/dib_funcs.h"
#include "photoedit/image_load_tools.h"
#include "photoedit/image_size_funcs.h"
#include "photoedit/picture_export.h"
#include "photoedit/ui_cursor_set.h"
#include "photoedit/ui_main_frame.h"
#include "sharing/share_picture_funcs.h"
#include "sharing/sharing_module.h"
#include "sharing/upload_dlg.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_library.h"
#include "sharing/web_share_settings.h"

namespace {

// Builds the module folder, then "UI", then the name. Without a module folder the result is an
// empty string and not a relative path. The out pointer is returned so that the call can be
// chained.
CZelStringW* UiPath(CZelStringW* out, const wchar_t* name)
{
    if (!out)
        return out;
    CZelStringW folder = SharingModuleFolder();
    *out = folder.IsEmpty() ? CZelStringW() : GVPathAppend(GVPathAppend(folder, L"UI"), name);
    return out;
}

// What the edit window holds: its shares go to the host, and its end is the host's Shutdown
// and deletion, in that order.
class CEditUploadHost : public IEditUploadHost {
public:
    // Takes ownership of the host, which must not be null because the other methods use it without
    // a test. SharingCreateEditUploadHost ensures that.
    explicit CEditUploadHost(CUploadHost* host) : m_host(host) {}
    ~CEditUploadHost() override
    {
        // The host's destructor does not delete its upload manager; Shutdown does, so it has to
        // run first.
        m_host->Shutdown();
        delete m_host;
    }
    HRESULT StartUpload(const std::vector<CZelStringW>& paths, int service) override
    {
        m_host->StartUpload(paths, service);
        return S_OK;
    }

private:
    CUploadHost* m_host;
};

} // namespace

IEditUploadHost* SharingCreateEditUploadHost(CRetaskaMgr* manager)
{
    CUploadHost* host = new (std::nothrow) CUploadHost(manager);
    if (!host)
        return nullptr;
    CEditUploadHost* link = new (std::nothrow) CEditUploadHost(host);
    // Until the link exists nobody owns the host, so it is deleted here. It needs no Shutdown,
    // since its upload manager is created only by the first StartUpload.
    if (!link)
        delete host;
    return link;
}

void SharingRegisterUploadHost()
{
    // A factory that is already set stays in place. The registrations below are made on every
    // call.
    if (!RetaskaGetUploadHostFactory())
        RetaskaSetUploadHostFactory(SharingCreateEditUploadHost);
    RetaskaSetShareCopiesCleanup(DeleteShareImage);
    SharePictureFuncs funcs = {LoadPictureFitScreen, ExportPictureToFile, DestroyPicture, FreeDib};
    SharingSetPictureFuncs(&funcs);
    SharingSetUploadDialogRunner(RunUploadDialog);
}

CUploadHost::CUploadHost(CRetaskaMgr* manager) : m_manager(manager) {}

CUploadHost::~CUploadHost()
{
    m_manager = nullptr;
}

// The window is looked up on every call and not kept, so the host holds no pointer to a window
// that may close. Callers must test for null.
CUIMainFrame* CUploadHost::EditWindow() const
{
    return m_manager ? CUIMainFrame::FromEditFrame(m_manager->GetEditFrame()) : nullptr;
}

void CUploadHost::StartUpload(const std::vector<CZelStringW>& paths, int service)
{
    // The upload manager is created by the first share and reused by later ones until Shutdown. If
    // memory runs out the share ends quietly, and the next one tries again.
    if (!m_pUploadMgr) {
        m_pUploadMgr = new (std::nothrow) CUploadMgr();
        if (!m_pUploadMgr)
            return;
        // A manager whose Init failed still shows the dialog; its connections then fail.
        m_pUploadMgr->Init(this, SharingModuleFolder());
    }
    m_pUploadMgr->ShowUploadDialog(paths, service);
}

void CUploadHost::Shutdown()
{
    if (m_pUploadMgr) {
        // The account store and the library go while the upload manager still has its host. The
        // host is detached next, and the manager is deleted last.
        m_pUploadMgr->DestroyAccountStore();
        m_pUploadMgr->DestroyLibrary();
        m_pUploadMgr->SetHost(nullptr);
        delete m_pUploadMgr;
        m_pUploadMgr = nullptr;
    }
    // From here on the getters that need the plug-in manager return a failure, null or an empty
    // string. A second Shutdown finds nothing left to do.
    m_manager = nullptr;
}

// On success the caller owns a reference and must release it. On failure the out value is not
// touched, so callers should start it at null.
HRESULT CUploadHost::GetFramework(IAPPFramework** out)
{
    if (!out || !m_manager || !m_manager->GetFramework())
        return E_FAIL;
    *out = m_manager->GetFramework();
    (*out)->AddRef();
    return S_OK;
}

HRESULT CUploadHost::GetEventServ(Galvane3::IGVEventServ** out)
{
    if (!out || !m_manager || !m_manager->GetAssistWnd())
        return E_FAIL;
    // The assist window itself serves as the event service. The caller gets a reference of its
    // own.
    Galvane3::IGVEventServ* service = m_manager->GetAssistWnd();
    service->AddRef();
    *out = service;
    return S_OK;
}

HRESULT CUploadHost::GetApplication(PubLumora::Application** out)
{
    if (!out || !m_manager)
        return E_FAIL;
    return m_manager->GetApplication(out);
}

HRESULT CUploadHost::GetMainWindow(PubLumora::Window** out)
{
    CUIMainFrame* frame = out ? EditWindow() : nullptr;
    if (!frame)
        return E_FAIL;
    *out = frame->GetNativeWindow();
    // S_OK can come with a null window, when the frame exists but has no native window yet, so
    // callers must test the pointer as well as the result.
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

HRESULT CUploadHost::GetResources(PubLumora::Resources** out)
{
    CUIMainFrame* frame = out ? EditWindow() : nullptr;
    if (!frame || !frame->GetResources())
        return E_FAIL;
    *out = frame->GetResources();
    (*out)->AddRef();
    return S_OK;
}

HRESULT CUploadHost::GetProfile(IAPPProfile** out)
{
    if (!out || !m_manager)
        return E_FAIL;
    return m_manager->GetProfile(out);
}

// A null key or a missing edit window gives an empty string, so the result can be used without a
// test.
CZelStringW* CUploadHost::GetString(CZelStringW* out, const char* key)
{
    if (!out)
        return out;
    CUIMainFrame* frame = key ? EditWindow() : nullptr;
    *out = frame ? frame->GetString(key) : CZelStringW();
    return out;
}

void CUploadHost::NotifyModal(int begin)
{
    (void)begin;
}

int CUploadHost::MessageBox(PubLumora::Element* owner, const wchar_t* text, int buttons, int icon,
                            int defaultButton)
{
    // The answer -1 means that no box was shown. Callers that act on the chosen button must tell
    // it apart from an answer of the user.
    if (!m_manager || !owner)
        return -1;
    CZelStringW title;
    GetAppTitle(&title);
    return m_manager->MessageBox(owner, text, title, buttons, icon, defaultButton);
}

HCURSOR CUploadHost::GetCursor(int kind)
{
    // Only these two kinds are passed on to the cursor set; any other gives null, as does a
    // missing edit window.
    if (kind != UPLOAD_HOST_CURSOR_HAND && kind != UPLOAD_HOST_CURSOR_ARROW)
        return nullptr;
    CUIMainFrame* frame = EditWindow();
    CUICursorSet* cursors = frame ? frame->GetCursorSet() : nullptr;
    return cursors ? cursors->GetCursor(kind) : nullptr;
}

CZelStringW* CUploadHost::GetWebShareLayoutPath(CZelStringW* out)
{
    return UiPath(out, L"WebShare.xml");
}

CZelStringW* CUploadHost::GetWebWinLayoutPath(CZelStringW* out)
{
    return UiPath(out, L"WebWin.xml");
}

CZelStringW* CUploadHost::GetIconsFolder(CZelStringW* out)
{
    return UiPath(out, L"Icons");
}

CZelStringW* CUploadHost::GetAppTitle(CZelStringW* out)
{
    if (!out)
        return out;
    wchar_t title[MAX_PATH] = {};
    if (m_manager && SUCCEEDED(m_manager->GetAppTitle(title))) {
        // The last character is forced to zero, so a title that fills the whole buffer still ends
        // inside it.
        title[MAX_PATH - 1] = 0;
        *out = title;
    } else {
        out->Empty();
    }
    return out;
}

// Wraps the loader's picture in a new CUploadImageData. The caller owns the returned object; on
// failure the out value is not written.
HRESULT CUploadHost::LoadThumbnail(const wchar_t* path, CUploadImageData** out)
{
    if (!out || !m_manager || !m_manager->GetImageLoader())
        return E_FAIL;
    CGVAutoPtr<Galvane3::IGVImage2> image;
    // The picture is tested as well as the result, because a loader may report success without
    // delivering one.
    if (FAILED(m_manager->GetImageLoader()->LoadThumbnail(path, &image)) || !image)
        return E_FAIL;
    // The smart pointer frees the object on an early return; Detach below hands its reference to
    // the caller.
    CGVAutoPtr<CUploadImageData> data(new (std::nothrow) CUploadImageData());
    if (!data)
        return E_FAIL;
    int tag = 1;
    data->SetImage(image, &tag);
    *out = data.Detach();
    return S_OK;
}

int CUploadHost::CalcDecodeScaleLevel(SIZE target, SIZE image)
{
    // The leading :: selects the free function. Without it the method would call itself until the
    // stack ran out.
    return ::CalcDecodeScaleLevel(target, image);
}

HRESULT CUploadHost::ResizeDib(const BYTE* dib, SIZE target, BYTE** out, DWORD* length, int mode)
{
    return ResizeDibImage(dib, target, out, length, mode != 0);
}

int CUploadHost::CreatePictureFromDib(const BYTE* dib, ZELPICTURE** out)
{
    // As in CalcDecodeScaleLevel, the :: avoids a call to this same method. The function's truth
    // value becomes 1 or 0.
    return ::CreatePictureFromDib(dib, out) ? 1 : 0;
}

HRESULT CUploadHost::LoadUserDefImg(const wchar_t* path, int imageKind, const SIZE* size, int level,
                                    bool forceFull, Galvane3::GVLoadCallback callback, void* userData,
                                    Galvane3::IGVImage2** out)
{
    if (!m_manager || !m_manager->GetImageLoader())
        return E_FAIL;
    // The loader takes the out pointer first, while this method takes it last; the other arguments
    // keep their order.
    return m_manager->GetImageLoader()->LoadUserDefImg(out, path, imageKind, size, level, forceFull, callback,
                                                       userData);
}

HRESULT CUploadHost::ReportUsage(int code, int size, const void* data)
{
    if (!m_manager || !m_manager->GetFramework())
        return E_FAIL;
    return m_manager->GetFramework()->ReportUsage(code, size, data);
}

HRESULT CUploadHost::GetAppKey(int service, CZelStringW* key, CZelStringW* secret)
{
    return GetAppKeySetting(service, key, secret) ? S_OK : E_FAIL;
}
