// The sharing dialogs' test host.
#include "share_ui_host.h"

#include "lumora/application.h"
#include "sharing/web_share_settings.h"
#include "win/desktop.h"
#include "win/window.h"

namespace sharetest {

namespace {

// Hands out a member as a reference the caller must release: the count is raised before the
// pointer is stored. A null member or a null out gives E_FAIL and leaves *out untouched.
template <class T> HRESULT Lend(T* object, T** out)
{
    if (!out || !object)
        return E_FAIL;
    object->AddRef();
    *out = object;
    return S_OK;
}

} // namespace

// Releases the resources but not events, which is also marked as held: the sign-in sample releases
// that one itself, after destroying its assist window, and nulls the pointer.
CUiTestHost::~CUiTestHost()
{
    if (resources)
        resources->Release();
}

HRESULT CUiTestHost::GetEventServ(Galvane3::IGVEventServ** out)
{
    return Lend<Galvane3::IGVEventServ>(events, out);
}

HRESULT CUiTestHost::GetApplication(PubLumora::Application** out)
{
    // Runs before Lend reads the member, so a test can swap the application here, or null it to
    // make this call fail.
    if (onGetApplication)
        onGetApplication();
    return Lend(application, out);
}

HRESULT CUiTestHost::GetMainWindow(PubLumora::Window** out)
{
    return Lend(window, out);
}

HRESULT CUiTestHost::GetResources(PubLumora::Resources** out)
{
    return Lend(resources, out);
}

HRESULT CUiTestHost::GetProfile(IAPPProfile** out)
{
    return Lend<IAPPProfile>(profile.Get(), out);
}

CZelStringW* CUiTestHost::GetString(CZelStringW* out, const char* key)
{
    // Without a string table the caller still gets a string, an empty one.
    if (out)
        *out = strings ? strings->GetString(key) : CZelStringW();
    return out;
}

int CUiTestHost::MessageBox(PubLumora::Element* owner, const wchar_t* text, int, int, int)
{
    // A box without an owner is refused with -1 and leaves no trace in boxTexts.
    if (!owner)
        return -1;
    boxTexts.push_back(text ? text : L"");
    return 1;
}

HCURSOR CUiTestHost::GetCursor(int kind)
{
    // Recorded before the kind is looked at, so an unknown kind is listed too, although it gets a
    // null cursor.
    cursors.push_back(kind);
    if (kind == UPLOAD_HOST_CURSOR_HAND)
        return LoadCursorW(nullptr, IDC_HAND);
    return kind == UPLOAD_HOST_CURSOR_ARROW ? LoadCursorW(nullptr, IDC_ARROW) : nullptr;
}

CZelStringW* CUiTestHost::GetWebShareLayoutPath(CZelStringW* out)
{
    *out = (uiFolder + L"/WebShare.xml").c_str();
    return out;
}

CZelStringW* CUiTestHost::GetWebWinLayoutPath(CZelStringW* out)
{
    *out = (uiFolder + L"/WebWin.xml").c_str();
    return out;
}

CZelStringW* CUiTestHost::GetIconsFolder(CZelStringW* out)
{
    *out = (uiFolder + L"/Icons").c_str();
    return out;
}

CZelStringW* CUiTestHost::GetAppTitle(CZelStringW* out)
{
    *out = L"Nocterra NR";
    return out;
}

HRESULT CUiTestHost::ReportUsage(int code, int size, const void* data)
{
    if (code == USAGE_SHARE_UPLOAD && data && size > 0) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        usage.emplace_back(bytes, bytes + size);
    }
    return S_OK;
}

HRESULT CUiTestHost::GetAppKey(int service, CZelStringW* key, CZelStringW* secret)
{
    return GetAppKeySetting(service, key, secret) ? S_OK : E_FAIL;
}

} // namespace sharetest
