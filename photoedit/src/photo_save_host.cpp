// The edit window's save host over the plug-in manager.
#include "photoedit/photo_save_host.h"

#include "photoedit/image_data.h"
#include "photoedit/media_info.h"
#include "photoedit/photo_save_dlg.h"
#include "photoedit/retaska_mgr.h"
#include "photoedit/ui_cursor_set.h"

// Serves the save dialog by passing its requests either to the plug-in manager or to the window,
// resources, string lookup and cursors handed over in SetEditWindow. Calls that need the manager
// check for it first and answer with a failure value or an empty string when it is null. Window
// and resource requests fail, and strings come back empty, until SetEditWindow has supplied a
// window. The dialog is made at the first ShowSaveDialog and kept until the host is destroyed.
CPhotoSaveHost::CPhotoSaveHost(CRetaskaMgr* manager) : m_manager(manager) {}

CPhotoSaveHost::~CPhotoSaveHost()
{
    // Gives back the one reference ShowSaveDialog took; the pointer is null if the dialog was
    // never shown.
    if (m_dialog)
        m_dialog->Release();
}

void CPhotoSaveHost::SetEditWindow(PubLumora::Window* window, PubLumora::Resources* resources,
                                   std::function<CZelStringW(const char*)> strings, CUICursorSet* cursors)
{
    m_window = window;
    m_resources = resources;
    m_strings = std::move(strings);
    m_cursors = cursors;
}

bool CPhotoSaveHost::ShowSaveDialog()
{
    if (!m_dialog) {
        m_dialog = new CPhotoSaveDlg(this);
        m_dialog->AddRef();
    }
    // Only a modal result of 1 counts as a completed save; any other value returns false.
    return m_dialog->DoModal() == 1;
}

HRESULT CPhotoSaveHost::GetImageData(CImageData** out)
{
    if (!out)
        return E_FAIL;
    *out = nullptr;
    CMediaInfo* info = nullptr;
    if (!m_manager || !m_manager->GetMediaInfo(&info) || !info)
        return E_FAIL;
    // The outcome is stored before info is released, so the reference from GetMediaInfo is given
    // back on success and failure alike.
    bool got = info->GetFullResult(out) && *out;
    info->Release();
    return got ? S_OK : E_FAIL;
}

HRESULT CPhotoSaveHost::GetApplication(PubLumora::Application** out)
{
    return m_manager ? m_manager->GetApplication(out) : E_FAIL;
}

HRESULT CPhotoSaveHost::GetMainWindow(PubLumora::Window** out)
{
    if (!out || !m_window)
        return E_FAIL;
    // The caller receives a reference of its own and has to release it.
    m_window->AddRef();
    *out = m_window;
    return S_OK;
}

HRESULT CPhotoSaveHost::GetResources(PubLumora::Resources** out)
{
    if (!out || !m_window || !m_resources)
        return E_FAIL;
    m_resources->AddRef();
    *out = m_resources;
    return S_OK;
}

HRESULT CPhotoSaveHost::GetProfile(IAPPProfile** out)
{
    return m_manager ? m_manager->GetProfile(out) : E_FAIL;
}

void CPhotoSaveHost::GetString(CZelStringW* out, const char* id)
{
    if (!out)
        return;
    *out = m_window && m_strings ? m_strings(id) : CZelStringW();
}

void CPhotoSaveHost::GetAppTitle(CZelStringW* out)
{
    if (!out)
        return;
    // Zeroed because the manager returns 0, a success code, without touching the buffer when it
    // has no framework; the title is then empty rather than garbage.
    wchar_t title[MAX_PATH] = {};
    if (m_manager && SUCCEEDED(m_manager->GetAppTitle(title)))
        *out = title;
    else
        out->Empty();
}

void CPhotoSaveHost::GetSourcePath(CZelStringW* out)
{
    if (out)
        *out = m_manager ? m_manager->GetSourcePath() : CZelStringW();
}

int CPhotoSaveHost::MessageBox(PubLumora::Element* owner, const wchar_t* text, int buttons, int icon,
                               int defaultButton)
{
    // The same value the manager returns when it has no framework, so callers see one code for "no
    // box was shown".
    if (!m_manager)
        return -1;
    CZelStringW title;
    GetAppTitle(&title);
    return m_manager->MessageBox(owner, text, title, buttons, icon, defaultButton);
}

HRESULT CPhotoSaveHost::ReportUsage(int code, int size, const void* data)
{
    // The manager takes the data pointer first, so the arguments change places here.
    return m_manager ? m_manager->ReportUsage(data, code, size) : E_FAIL;
}

HCURSOR CPhotoSaveHost::GetCursor(int which)
{
    if (!m_cursors)
        return nullptr;
    if (which == SAVE_HOST_CURSOR_ARROW)
        return m_cursors->GetCursor(1);
    if (which == SAVE_HOST_CURSOR_BUSY)
        return m_cursors->GetCursor(12);
    return nullptr;
}
