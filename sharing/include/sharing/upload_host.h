// CUploadHost: the photo-edit plug-in's IUploadMgrHost, over the plug-in manager and, through
// it, the session's edit window (its window, resources, string table and cursors). The edit
// window makes it on its first share (SharingCreateEditUploadHost), starts every share through
// it and, when it closes, lets it go, which runs Shutdown and then deletes it. UI thread only,
// except GetEventServ (worker threads post through the upload manager).
#pragma once

#include <vector>

#include "core/gv_object.h"
#include "photoedit/retaska_mgr.h"
#include "sharing/upload_mgr_host.h"

class CUIMainFrame;
class CUploadMgr;

class CUploadHost : public IUploadMgrHost {
public:
    explicit CUploadHost(CRetaskaMgr* manager);
    // Lets the plug-in manager go; the upload manager is left alone (Shutdown frees it).
    ~CUploadHost() override;

    // Makes the upload manager on the first call (its Init's result is not checked), then
    // checks the files and runs the upload dialog.
    void StartUpload(const std::vector<CZelStringW>& paths, int service);
    // Frees the upload manager, its account store and library record; lets the manager go.
    void Shutdown();

    CUploadMgr* GetUploadMgr() const { return m_pUploadMgr; }

    // IUploadMgrHost.
    HRESULT GetFramework(IAPPFramework** out) override;
    HRESULT GetEventServ(Galvane3::IGVEventServ** out) override;
    HRESULT GetApplication(PubLumora::Application** out) override;
    HRESULT GetMainWindow(PubLumora::Window** out) override;
    HRESULT GetResources(PubLumora::Resources** out) override;
    HRESULT GetProfile(IAPPProfile** out) override;
    CZelStringW* GetString(CZelStringW* out, const char* key) override;
    void NotifyModal(int begin) override;
    int MessageBox(PubLumora::Element* owner, const wchar_t* text, int buttons, int icon,
                   int defaultButton) override;
    HCURSOR GetCursor(int kind) override;
    CZelStringW* GetWebShareLayoutPath(CZelStringW* out) override;
    CZelStringW* GetWebWinLayoutPath(CZelStringW* out) override;
    CZelStringW* GetIconsFolder(CZelStringW* out) override;
    CZelStringW* GetAppTitle(CZelStringW* out) override;
    HRESULT LoadThumbnail(const wchar_t* path, CUploadImageData** out) override;
    int CalcDecodeScaleLevel(SIZE target, SIZE image) override;
    HRESULT ResizeDib(const BYTE* dib, SIZE target, BYTE** out, DWORD* length, int mode) override;
    int CreatePictureFromDib(const BYTE* dib, ZELPICTURE** out) override;
    HRESULT LoadUserDefImg(const wchar_t* path, int imageKind, const SIZE* size, int level, bool forceFull,
                           Galvane3::GVLoadCallback callback, void* userData,
                           Galvane3::IGVImage2** out) override;
    HRESULT ReportUsage(int code, int size, const void* data) override;
    HRESULT GetAppKey(int service, CZelStringW* key, CZelStringW* secret) override;

private:
    // The session's edit window, or null (none, or gone).
    CUIMainFrame* EditWindow() const;

    CGVAutoPtr<CRetaskaMgr> m_manager;
    CUploadMgr* m_pUploadMgr = nullptr; // owned; made by the first share
};
