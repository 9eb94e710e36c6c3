// IUploadMgrHost: everything web sharing asks of the photo-edit plug-in that runs it: the
// framework and UI-thread event service, the UI application, the edit window with its
// resources, strings and cursors, the profile, message box, layout paths, image helpers, usage
// reports and the application keys of each service. A plain table, not reference counted:
// sharing code calls it by slot position, so the declaration order is the contract (tests pin
// it). The last entry is the destructor; the owner deletes the host through it.
#pragma once

#include "core/gv_event_serv.h"
#include "core/gv_photo_helper.h"
#include "core/zel_string.h"
#include "plugin/app_framework.h"
#include "plugin/gv_image2.h"
#include "win/types.h"
#include "win/winmodel_api.h"
#include "zel/zel_picture.h"

class CUploadImageData;

// GetCursor kinds.
#define UPLOAD_HOST_CURSOR_HAND 0
#define UPLOAD_HOST_CURSOR_ARROW 1

// Usage code of a share, reported once a signed-in session is taken over.
#define USAGE_SHARE_UPLOAD 3101

struct IUploadMgrHost {
    virtual HRESULT GetFramework(IAPPFramework** out) = 0;            // 0
    virtual HRESULT GetEventServ(Galvane3::IGVEventServ** out) = 0;   // 1
    virtual HRESULT GetApplication(PubLumora::Application** out) = 0; // 2
    // The edit window's own window, the owner of every sharing dialog; S_OK with null when the
    // edit window has no window yet.
    virtual HRESULT GetMainWindow(PubLumora::Window** out) = 0;   // 3
    virtual HRESULT GetResources(PubLumora::Resources** out) = 0; // 4
    virtual HRESULT GetProfile(IAPPProfile** out) = 0;            // 5
    // The edit window's text of the key; empty without the edit window.
    virtual CZelStringW* GetString(CZelStringW* out, const char* key) = 0; // 6
    virtual void NotifyModal(int begin) = 0;                               // 7
    // The host's message box, the application title as caption; -1 without an owner.
    virtual int MessageBox(PubLumora::Element* owner, const wchar_t* text, int buttons, int icon,
                           int defaultButton) = 0; // 8
    // UPLOAD_HOST_CURSOR_HAND or _ARROW of the edit window; null otherwise.
    virtual HCURSOR GetCursor(int kind) = 0;                          // 9
    virtual CZelStringW* GetWebShareLayoutPath(CZelStringW* out) = 0; // 10
    virtual CZelStringW* GetWebWinLayoutPath(CZelStringW* out) = 0;   // 11
    virtual CZelStringW* GetIconsFolder(CZelStringW* out) = 0;        // 12
    virtual CZelStringW* GetAppTitle(CZelStringW* out) = 0;           // 13
    // A thumbnail-size picture of the file in a new holder (tag 1) with one reference.
    virtual HRESULT LoadThumbnail(const wchar_t* path, CUploadImageData** out) = 0;                   // 14
    virtual int CalcDecodeScaleLevel(SIZE target, SIZE image) = 0;                                    // 15
    virtual HRESULT ResizeDib(const BYTE* dib, SIZE target, BYTE** out, DWORD* length, int mode) = 0; // 16
    virtual int CreatePictureFromDib(const BYTE* dib, ZELPICTURE** out) = 0;                          // 17
    // The picture decoded reduced for an upload, as the edit session's loader does it.
    virtual HRESULT LoadUserDefImg(const wchar_t* path, int imageKind, const SIZE* size, int level,
                                   bool forceFull, Galvane3::GVLoadCallback callback, void* userData,
                                   Galvane3::IGVImage2** out) = 0;         // 18
    virtual HRESULT ReportUsage(int code, int size, const void* data) = 0; // 19
    // The service's application key and secret; E_FAIL (outputs untouched) for a service
    // outside 1..4.
    virtual HRESULT GetAppKey(int service, CZelStringW* key, CZelStringW* secret) = 0; // 20
    virtual ~IUploadMgrHost() = default;                                               // 21
};
