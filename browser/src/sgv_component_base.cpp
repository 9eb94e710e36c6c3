// The components' base and their services of the host interface.
#include "browser/sgv_component_base.h"

#include "browser/photo_browser_component.h"

// Gives the browser's components their shown state and their way to the host's services. Requests
// go through the owner to its framework, and a missing owner or framework yields a failure, a
// null, an empty string or a default. SetActive returns 1 only when the state changes, which
// derived components use to skip repeated work.
int CSGVComponentBase::SetActive(int shown)
{
    if (shown == m_nShown)
        return 0;
    m_nShown = shown;
    return 1;
}

HRESULT CSGVComponentBase::GetFramework(IAPPFramework** out)
{
    IAPPFramework* framework = m_pOwner ? m_pOwner->GetFramework() : nullptr;
    if (!out || !framework)
        return E_FAIL;
    *out = framework;
    // The owner's pointer is borrowed, so a reference is added for the caller, who must release
    // it.
    framework->AddRef();
    return S_OK;
}

HRESULT CSGVComponentBase::GetEventServ(Galvane3::IGVEventServ** out)
{
    IAPPFramework* framework = m_pOwner ? m_pOwner->GetFramework() : nullptr;
    return framework ? framework->GetEventServ(out) : E_FAIL;
}

HRESULT CSGVComponentBase::GetProfile(IAPPProfile** out)
{
    IAPPFramework* framework = m_pOwner ? m_pOwner->GetFramework() : nullptr;
    return framework ? framework->GetProfile(out) : E_FAIL;
}

CZelStringW CSGVComponentBase::LoadString(const char* key)
{
    return m_pOwner ? m_pOwner->LoadString(key) : CZelStringW();
}

int CSGVComponentBase::ShowMessageBox(const wchar_t* text, const wchar_t* caption)
{
    IAPPFramework* framework = m_pOwner ? m_pOwner->GetFramework() : nullptr;
    PubLumora::Window* window = nullptr;
    // -1 stands for a box that could not be shown, as opposed to the framework's answer.
    if (!framework || FAILED(framework->GetMainWindow(&window)) || !window)
        return -1;
    // The box is owned by the main window's content.
    int answer = framework->MessageBox(window->GetContent(), text, caption, 1, 2, 1);
    // The window is released only after the box has closed, because its content owns the box until
    // then.
    window->Release();
    return answer;
}

// The reference from the framework passes to the caller, who releases it.
PubLumora::Application* CSGVComponentBase::GetApplication()
{
    IAPPFramework* framework = m_pOwner ? m_pOwner->GetFramework() : nullptr;
    PubLumora::Application* application = nullptr;
    if (!framework || FAILED(framework->GetApplication(&application)))
        return nullptr;
    return application;
}

// As with GetApplication, the caller has to release the window.
PubLumora::Window* CSGVComponentBase::GetMainWindow()
{
    IAPPFramework* framework = m_pOwner ? m_pOwner->GetFramework() : nullptr;
    PubLumora::Window* window = nullptr;
    if (!framework || FAILED(framework->GetMainWindow(&window)))
        return nullptr;
    return window;
}

CSGVFileView* CSGVComponentBase::GetFileView()
{
    return m_pOwner ? m_pOwner->GetFileView() : nullptr;
}

HRESULT CSGVComponentBase::ReportUsage(const unsigned char* value, int code)
{
    if (!m_pOwner || !value)
        return E_FAIL;
    // The owner takes the code first and the value second, the reverse of the order here.
    return m_pOwner->ReportUsage(code, *value);
}

int CSGVComponentBase::GetMaxMegapixels()
{
    CGVAutoPtr<IAPPProfile> profile;
    if (FAILED(GetProfile(&profile)) || !profile)
        return SGV_DEFAULT_MAX_MEGAPIXELS;
    // The default serves twice: when there is no profile, and as the fallback for a missing entry.
    return profile->GetAppInt(L"AppSupport", L"MaxMegapixels", SGV_DEFAULT_MAX_MEGAPIXELS);
}
