// IPhotoSaveHost: what the save dialog asks of the edit window that shows it (the render
// result, the UI objects, profile, texts, message box, usage reports and cursors), and
// CPhotoSaveHost, the edit window's implementation over the plug-in manager.
#pragma once

#include <functional>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "lumora/application.h"
#include "plugin/app_framework.h"
#include "win/types.h"
#include "win/winmodel_api.h"

class CImageData;
class CPhotoSaveDlg;
class CRetaskaMgr;
class CUICursorSet;

#define SAVE_HOST_CURSOR_ARROW 0
#define SAVE_HOST_CURSOR_BUSY 1

struct IPhotoSaveHost {
    // The full-size render result (referenced); E_FAIL when absent.
    virtual HRESULT GetImageData(CImageData** out) = 0;
    virtual HRESULT GetApplication(PubLumora::Application** out) = 0;
    // The edit window's own native window, referenced.
    virtual HRESULT GetMainWindow(PubLumora::Window** out) = 0;
    virtual HRESULT GetResources(PubLumora::Resources** out) = 0;
    virtual HRESULT GetProfile(IAPPProfile** out) = 0;
    // The localized text of the id; empty when unknown.
    virtual void GetString(CZelStringW* out, const char* id) = 0;
    virtual void GetAppTitle(CZelStringW* out) = 0;
    virtual void GetSourcePath(CZelStringW* out) = 0;
    // The host's message box with the application title as caption; -1 when it cannot show.
    virtual int MessageBox(PubLumora::Element* owner, const wchar_t* text, int buttons, int icon,
                           int defaultButton) = 0;
    virtual HRESULT ReportUsage(int code, int size, const void* data) = 0;
    // SAVE_HOST_CURSOR_ARROW or _BUSY; null for anything else.
    virtual HCURSOR GetCursor(int which) = 0;
    virtual ~IPhotoSaveHost() = default;
};

// The edit window's save host. The edit window hands it its own native window, resources,
// texts and cursor set; the render result, application, profile, title, source path, message
// box and usage reports come through the plug-in manager.
class CPhotoSaveHost : public IPhotoSaveHost {
public:
    explicit CPhotoSaveHost(CRetaskaMgr* manager);
    ~CPhotoSaveHost() override;

    // What the edit window owns (any may be null; none is held beyond the window's life).
    void SetEditWindow(PubLumora::Window* window, PubLumora::Resources* resources,
                       std::function<CZelStringW(const char*)> strings, CUICursorSet* cursors);

    // Creates the dialog once and runs it; true when it ended with a written file.
    bool ShowSaveDialog();

    HRESULT GetImageData(CImageData** out) override;
    HRESULT GetApplication(PubLumora::Application** out) override;
    HRESULT GetMainWindow(PubLumora::Window** out) override;
    HRESULT GetResources(PubLumora::Resources** out) override;
    HRESULT GetProfile(IAPPProfile** out) override;
    void GetString(CZelStringW* out, const char* id) override;
    void GetAppTitle(CZelStringW* out) override;
    void GetSourcePath(CZelStringW* out) override;
    int MessageBox(PubLumora::Element* owner, const wchar_t* text, int buttons, int icon,
                   int defaultButton) override;
    HRESULT ReportUsage(int code, int size, const void* data) override;
    HCURSOR GetCursor(int which) override;

private:
    CGVAutoPtr<CRetaskaMgr> m_manager;
    CPhotoSaveDlg* m_dialog = nullptr; // own reference
    PubLumora::Window* m_window = nullptr;
    PubLumora::Resources* m_resources = nullptr;
    std::function<CZelStringW(const char*)> m_strings;
    CUICursorSet* m_cursors = nullptr;
};
