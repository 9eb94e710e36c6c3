// CRetaskaMgr: the one object of the Retaska library, behind IAPPPluginBase and IRetaska. The
// host makes it once and initialises it with its IAPPFramework; each Launch runs one edit
// session on the calling (UI) thread (assist window, image loader, edit engine, image record,
// the modal edit window) and Close frees all of it. It is also the plug-in's way back to the
// host: everything of the plug-in that needs the host's application, main window, profile,
// message box or usage report asks it.
#pragma once

#include <atomic>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "photoedit/media_info.h"
#include "photoedit/retaska_module.h"
#include "plugin/gv_image2.h"
#include "plugin/plugin_base.h"
#include "shell/assist_wnd.h"
#include "win/types.h"
#include "zel/zel_sync.h"

class CImageLoadTools;
class CEditProcessorMgr;

class CRetaskaMgr : public IRetaska, public Galvane3::CGVUnknown {
public:
    CRetaskaMgr();
    ~CRetaskaMgr() override;

    GV_IMPLEMENT_IUNKNOWN()
    // IAPPPluginBase, IRetaska and IUnknown with the one pointer; E_FAIL otherwise.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // IAPPPluginBase.
    HRESULT Initialize(IAPPFramework* host) override;
    HRESULT Uninitialize() override;
    HRESULT Launch(IUnknown* launchParam) override;
    HRESULT Close() override;
    int GetRunState() override { return m_nRunState.load(); }
    HRESULT Reserved1() override { return E_FAIL; }
    HRESULT Reserved2() override { return E_FAIL; }
    // The plug-in never objects to the application closing; the buffer is left as it is.
    int GetCloseRefusalText(wchar_t* buffer) override;
    int GetPluginKind() override { return PLUGIN_KIND_MODAL; }
    HRESULT Reserved3(LONG_PTR) override { return 0; }

    // IRetaska: the host's services, forwarded to the framework kept by Initialize.
    HRESULT GetApplication(PubLumora::Application** application) override;
    HRESULT GetHostWindow(PubLumora::Window** window) override;
    HRESULT GetAppTitle(wchar_t* buffer) override;
    HRESULT GetCurrentSkinName(wchar_t* buffer) override;
    HRESULT GetCurrentLanguageName(wchar_t* buffer) override;
    HRESULT GetProfile(IAPPProfile** profile) override;
    int MessageBox(PubLumora::Element* owner, const wchar_t* text, const wchar_t* caption, int buttons,
                   int icon, int defaultButton) override;

    // The host's usage channel; E_FAIL without framework.
    HRESULT ReportUsage(const void* data, int code, int size);
    // The session's image record with a reference and 1; 0 when there is none.
    int GetMediaInfo(CMediaInfo** out);
    // A new assist window for the calling thread in place of any older one.
    HRESULT CreateAssistWnd();
    // A new edit engine, made and initialised; fails when one exists already.
    HRESULT CreateEditProcessor();
    // Builds the session's image record from the picture (full photo, display copy).
    bool LoadPhoto(IGVImage2* picture);
    // Width and height of the monitor showing the host's main window, cached; (0, 0) without
    // a main window.
    SIZE GetHostMonitorSize();

    // What the edit engine, the edit window and the save and upload hosts read.
    ZELEVENT GetSessionEvent() const { return m_hSessionEvent; }
    CAppAssistWnd* GetAssistWnd() const { return m_pAssistWnd; }
    IEditFrame* GetEditFrame() const { return m_pMainFrame; }
    IEditEngine* GetEditEngine() const { return m_pEditProcessor; }
    CImageLoadTools* GetImageLoader() const { return m_pImageLoader; }
    LONG IsClosed() const { return m_nClosed.load(); }
    // The closed flag itself: the render processors poll it as a second abort.
    std::atomic<LONG>* GetClosedFlag() { return &m_nClosed; }
    // The session's edit engine when it is the plug-in's own (not a stand-in); null otherwise.
    CEditProcessorMgr* GetEditProcessor() const;
    // The image loader's twin for rotated geometry: bounding size of the display copy (kind 1)
    // or the full photo (other kinds) turned by degrees + fraction, and its largest upright
    // inner rectangle (left, top, right, bottom). False without that picture loaded or when the
    // library refuses.
    bool GetRotatedImageBounds(RECT* inner, int kind, int degrees, float fraction, SIZE* image, SIZE* outer);
    const CZelStringW& GetSourcePath() const { return m_strSourcePath; }
    IAPPFramework* GetFramework() const { return m_pFramework; }

private:
    // Steps 3 to 6 of Close: state, session event, window, record, engine, loader, assist
    // window.
    void TearDownSession();

    CGVAutoPtr<IEditFrame> m_pMainFrame;
    CGVAutoPtr<CAppAssistWnd> m_pAssistWnd;
    CImageLoadTools* m_pImageLoader = nullptr;
    SIZE m_hostMonitorSize = {0, 0};
    ZELEVENT m_hSessionEvent = nullptr;
    CGVAutoPtr<IEditEngine> m_pEditProcessor;
    CGVAutoPtr<IAPPFramework> m_pFramework;
    // The edit threads read these while they run.
    std::atomic<LONG> m_nRunState{0};
    std::atomic<LONG> m_nClosed{1};
    CMediaInfo* m_pMediaInfo = nullptr;
    CZelStringW m_strSourcePath;
};
