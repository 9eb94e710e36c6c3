// The browser component: creation into the main layout, activation, tear-down and the
// component-interface cache.
#include "browser/photo_browser_component.h"

#include <algorithm>

#include "browser/sgv_app_logic.h"
#include "browser/sgv_common_interface.h"
#include "browser/sgv_file_bin.h"
#include "browser/sgv_file_source.h"
#include "browser/sgv_file_view.h"
#include "core/gv_tracklog.h"
#include "lumora/resources.h"

namespace {

// Builds and tears down the photo browser: the application logic, the file source, the file view
// and the file bin, each created with this object as its browser. Create sets them up once,
// Activate switches them on and off together, and Destroy saves the setting and undoes everything
// so that Create can run again. State is kept in the bits of m_nFlags. Component interfaces are
// created on first request and cached until Destroy.
const wchar_t kSectionSGV[] = L"App_SGV";
const wchar_t kKeyShowFS[] = L"ShowFS";

} // namespace

CSimpleGalvane::CSimpleGalvane() = default;

CSimpleGalvane::~CSimpleGalvane()
{
    // The main window runs Destroy first; this covers a browser dropped without it.
    if (m_pFileSource || m_pFileView || m_pFileBin || m_pAppLogic || !m_vecInterfaces.empty())
        Destroy();
}

CSGVFileSource* CSimpleGalvane::NewFileSource()
{
    return new CSGVFileSource(this);
}

CSGVFileView* CSimpleGalvane::NewFileView()
{
    return new CSGVFileView(this);
}

CSGVFileBin* CSimpleGalvane::NewFileBin()
{
    return new CSGVFileBin(this);
}

HRESULT CSimpleGalvane::Create(IAPPFramework* framework, PubLumora::Element* host)
{
    GV_TRACE_LOG(L"---->CSimpleGalvane::Create begin \n");
    // A repeated call on a finished browser changes nothing and returns S_OK. Null arguments
    // before creation clear away whatever exists and return E_FAIL.
    bool complete = (m_nFlags & SGV_FLAG_CREATED) && m_pFramework && m_pHostElement;
    if (!framework || !host || complete) {
        if (m_nFlags & SGV_FLAG_CREATED)
            return S_OK;
        Destroy();
        return E_FAIL;
    }
    m_pFramework = framework;
    m_pHostElement = host;

    CGVAutoPtr<IAPPProfile> profile;
    // Read before the file source is created, so the flag already holds the saved setting while
    // the components run their Init.
    if (SUCCEEDED(framework->GetProfile(&profile)) && profile)
        SetShowFileSource(profile->GetUserInt(kSectionSGV, kKeyShowFS, 1) != 0);

    if (!m_pAppLogic) {
        m_pAppLogic = new CSGVAppLogic(this);
        m_pAppLogic->Init();
    }
    // The components' Init results are not checked: each works with what it could set up.
    if (!m_pFileSource) {
        m_pFileSource = NewFileSource();
        m_pFileSource->Init();
    }
    if (!m_pFileView) {
        m_pFileView = NewFileView();
        m_pFileView->Init();
    }
    if (!m_pFileBin) {
        m_pFileBin = NewFileBin();
        m_pFileBin->Init();
    }
    m_nFlags |= SGV_FLAG_CREATED;
    GV_TRACE_LOG(L"---->CSimpleGalvane::Create End \n");
    return S_OK;
}

void CSimpleGalvane::Destroy()
{
    GV_TRACE_LOG(L"---->CSimpleGalvane::Destroy begin \n");
    CGVAutoPtr<IAPPProfile> profile;
    // Saved first, while the framework that leads to the profile is still held.
    if (m_pFramework && SUCCEEDED(m_pFramework->GetProfile(&profile)) && profile)
        profile->SetUserInt(kSectionSGV, kKeyShowFS, IsShowFileSource());

    // The downcast holds because CreateCommonInterface, the source of these entries, creates
    // nothing but CSGVCommonInterface. Another class added there would need its own handling here.
    for (IUnknown* component : m_vecInterfaces) {
        // A holder the caller kept must not reach this browser after it is gone.
        static_cast<CSGVCommonInterface*>(static_cast<ISGVCommonInterface*>(component))->DetachBrowser();
        component->Release();
    }
    m_vecInterfaces.clear();

    // Takes the pointer by reference, so the member itself becomes null and a second Destroy skips
    // it.
    auto tearDown = [](auto*& component) {
        if (component) {
            component->UnInit();
            delete component;
            component = nullptr;
        }
    };
    tearDown(m_pFileSource);
    tearDown(m_pFileView);
    tearDown(m_pFileBin);
    if (m_pAppLogic) {
        m_pAppLogic->UnInit();
        m_pAppLogic = nullptr;
    }
    // Cleared after the components' UnInit, so LoadString and ReportUsage can still reach the
    // framework while they shut down.
    m_pFramework = nullptr;
    m_pHostElement = nullptr;
    m_nFlags &= ~SGV_FLAG_CREATED;
    GV_TRACE_LOG(L"---->CSimpleGalvane::Destroy End \n");
}

void CSimpleGalvane::Activate(bool active)
{
    // A call that changes nothing stops here, so the components see each switch once.
    if (active == ((m_nFlags & SGV_FLAG_ACTIVE) != 0))
        return;
    if (active)
        m_nFlags |= SGV_FLAG_ACTIVE;
    else
        m_nFlags &= ~SGV_FLAG_ACTIVE;
    if (m_pAppLogic)
        m_pAppLogic->Show(active ? 1 : 0);
    if (m_pFileSource) {
        if (active) {
            // The file source follows the ShowFS setting as well: with the setting off it stays
            // inactive in an active browser.
            m_pFileSource->SetActive(IsShowFileSource());
            // The last selection is restored once, even if the file source is hidden. The flag is
            // cleared before the call, so a nested activation would not repeat it.
            if (m_nFlags & SGV_FLAG_FIRST_ACTIVATION) {
                m_nFlags &= ~SGV_FLAG_FIRST_ACTIVATION;
                m_pFileSource->RestoreLastSelect();
            }
        } else {
            m_pFileSource->SetActive(0);
        }
    }
    if (m_pFileView)
        m_pFileView->SetActive(active ? 1 : 0);
    if (m_pFileBin)
        m_pFileBin->SetActive(active ? 1 : 0);
}

void CSimpleGalvane::SetShowFileSource(int shown)
{
    if (shown)
        m_nFlags |= SGV_FLAG_SHOW_FS;
    else
        m_nFlags &= ~SGV_FLAG_SHOW_FS;
}

// The caller gets a reference it must release, whether the component was cached or new. On failure
// out is not written.
HRESULT CSimpleGalvane::QueryComponentInterface(REFIID riid, IUnknown** out)
{
    if (!out)
        return E_FAIL;
    for (IUnknown* component : m_vecInterfaces) {
        ISGVInterfaceBase* base = nullptr;
        if (FAILED(component->QueryInterface(IID_ISGVInterfaceBase, reinterpret_cast<void**>(&base))) ||
            !base)
            continue;
        // Only an answer of exactly 1 counts as support. The base interface was needed just for
        // this question, so its reference goes back at once.
        int supported = base->SupportsInterface(riid);
        base->Release();
        if (supported == 1) {
            component->AddRef();
            *out = component;
            return S_OK;
        }
    }
    IUnknown* created = nullptr;
    if (FAILED(CreateCommonInterface(riid, &created, this)) || !created)
        return E_FAIL;
    // The cache keeps one reference of its own; the caller gets the other.
    created->AddRef();
    m_vecInterfaces.push_back(created);
    *out = created;
    return S_OK;
}

HRESULT CSimpleGalvane::GetPhotoBinMediaSet(IMediaInfoSet** out)
{
    return m_pFileBin ? m_pFileBin->GetMediaSet(out) : E_FAIL;
}

// Any failure, from a null key to a missing resource, gives an empty string, so callers need no
// error path.
CZelStringW CSimpleGalvane::LoadString(const char* key)
{
    PubLumora::Resources* strings = nullptr;
    if (!key || !m_pFramework || FAILED(m_pFramework->GetStringResources(&strings)) || !strings)
        return CZelStringW();
    CZelStringW text;
    if (PubLumora::LumValue* value = strings->FindResource(key)) {
        text = value->GetString();
        value->Release();
    }
    strings->Release();
    return text;
}

HRESULT CSimpleGalvane::ReportUsage(int code, unsigned char value)
{
    return m_pFramework ? m_pFramework->ReportUsage(code, 1, &value) : E_FAIL;
}

HRESULT CreateCommonInterface(REFIID riid, IUnknown** out, CSimpleGalvane* browser)
{
    if (!out || riid != IID_ISGVCommonInterface)
        return E_FAIL;
    CSGVCommonInterface* common = new CSGVCommonInterface(browser);
    // Holds the object through QueryInterface. After the Release, the reference that remains is
    // the one QueryInterface put in out; a failed query leaves none of the two.
    common->AddRef();
    HRESULT hr = common->QueryInterface(riid, reinterpret_cast<void**>(out));
    common->Release();
    return SUCCEEDED(hr) && *out ? S_OK : E_FAIL;
}

// The new browser is still empty: its components exist only after Create.
CPhotoBrowserComponent* CreatePhotoBrowser()
{
    return new CSimpleGalvane();
}
