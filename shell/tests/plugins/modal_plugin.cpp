// A modal (type 2) test plug-in in C++, shaped as the photo-edit plug-in is: it accepts both
// class ids, answers IAPPPluginBase, IRetaska and IUnknown with one pointer, forwards the
// IRetaska services to the host it keeps, and carries its own copy of the core framework, so
// its trace switches are its own.
#include <string.h>

#include "core/gv_object.h"
#include "core/gv_tracklog.h"
#include "plugin/gv_image2.h"
#include "plugin/plugin_base.h"
#include "test_plugin_control.h"

namespace {

// Runs a whole session inside one Launch call: it takes the parent window, picture and photo set
// from the launch parameter, records what it found in the control block, asks the host for its
// title and returns the steered result. Initialize must come first, because the IRetaska services
// pass their calls to the host kept there. Slot 12 replaces g_unsteered with a test's block and
// exchanges the module's trace switches with it.
TestPluginControl g_unsteered;

class CTestModalPlugin : public IRetaska, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    ~CTestModalPlugin() override
    {
        Control()->released = 1;
        m_pHost = nullptr;
    }

    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override
    {
        // The cast to IRetaska gives the three identifiers one and the same address, which the
        // host test compares.
        if (riid == IID_IUnknown || riid == IID_IAPPPluginBase || riid == IID_IRetaska)
            return Galvane3::GVAnswerInterface(static_cast<IRetaska*>(this), ppv);
        return E_FAIL;
    }

    HRESULT Initialize(IAPPFramework* host) override
    {
        Control()->initializeCalls++;
        // Refusing before m_pHost is set means that a plug-in turned away holds no reference on
        // the host.
        if (!host || host->IsAppExiting())
            return E_FAIL;
        m_pHost = host;
        return S_OK;
    }
    HRESULT Uninitialize() override
    {
        m_pHost = nullptr;
        return S_OK;
    }
    HRESULT Launch(IUnknown* launchParam) override
    {
        TestPluginControl* c = Control();
        c->launchCalls++;
        c->lastParam = launchParam;
        // The smart pointers in this method give their references back on each return path, the
        // early failures included.
        CGVAutoPtr<IRetaskaLaunchParam> param;
        if (!launchParam ||
            FAILED(launchParam->QueryInterface(IID_IRetaskaLaunchParam, reinterpret_cast<void**>(&param))))
            return E_FAIL;
        c->parentWindow = param->GetParentWindow();
        CGVAutoPtr<IGVImage2> image;
        if (FAILED(param->GetImage(&image)))
            return E_FAIL;
        LONG size[2] = {};
        image->GetSize(size);
        c->imageWidth = size[0];
        CGVAutoPtr<IMediaInfoSet> set;
        // -1 marks a missing set, so it is not mistaken for an empty one.
        c->mediaCount = SUCCEEDED(param->GetMediaSet(&set, nullptr)) ? set->GetCount() : -1;
        // The flag is 1 only around the call into the host, which could ask GetRunState meanwhile;
        // a modal session is over when Launch returns.
        m_nRunning = 1;
        c->hostTitleResult = GetAppTitle(c->hostTitle);
        m_nRunning = 0;
        return c->launchResult;
    }
    HRESULT Close() override
    {
        Control()->closeCalls++;
        return Control()->closeResult;
    }
    int GetRunState() override { return m_nRunning; }
    HRESULT Reserved1() override { return E_FAIL; }
    HRESULT Reserved2() override { return E_FAIL; }
    int GetCloseRefusalText(wchar_t* buffer) override
    {
        TestPluginControl* c = Control();
        if (buffer && c->refusalChars > 0)
            memcpy(buffer, c->refusalText, static_cast<size_t>(c->refusalChars) * sizeof(wchar_t));
        return c->refuseClose;
    }
    int GetPluginKind() override { return PLUGIN_KIND_MODAL; }
    // Attaches the test's control block; reports this module's trace switches, then sets them.
    HRESULT Reserved3(LONG_PTR value) override
    {
        m_pControl = reinterpret_cast<TestPluginControl*>(value);
        GVTRACKLOG_SWITCHES& own = GVTrackLogSwitches();
        TestPluginControl* c = Control();
        // The old switches are read before they are overwritten. Attach a block with
        // setLogSwitches[2] = 1 and then a second block: the second one finds logSwitches[2] = 1.
        c->logSwitches[0] = own.nLog;
        c->logSwitches[1] = own.nDetailLog;
        c->logSwitches[2] = own.nPerformanceLog;
        own.nLog = c->setLogSwitches[0];
        own.nDetailLog = c->setLogSwitches[1];
        own.nPerformanceLog = c->setLogSwitches[2];
        return S_OK;
    }

    HRESULT GetApplication(PubLumora::Application** application) override
    {
        return m_pHost && application ? m_pHost->GetApplication(application) : E_FAIL;
    }
    HRESULT GetHostWindow(PubLumora::Window** window) override
    {
        return m_pHost && window ? m_pHost->GetMainWindow(window) : E_FAIL;
    }
    // Without a host or a buffer the answer is 0, which equals S_OK, and nothing is written; the
    // object getters above answer E_FAIL instead.
    HRESULT GetAppTitle(wchar_t* buffer) override
    {
        return m_pHost && buffer ? m_pHost->GetAppTitle(buffer) : 0;
    }
    HRESULT GetCurrentSkinName(wchar_t* buffer) override
    {
        return m_pHost && buffer ? m_pHost->GetCurrentSkinName(buffer) : 0;
    }
    HRESULT GetCurrentLanguageName(wchar_t* buffer) override
    {
        return m_pHost && buffer ? m_pHost->GetCurrentLanguageName(buffer) : 0;
    }
    HRESULT GetProfile(IAPPProfile** profile) override
    {
        return m_pHost && profile ? m_pHost->GetProfile(profile) : E_FAIL;
    }
    int MessageBox(PubLumora::Element* owner, const wchar_t* text, const wchar_t* caption, int buttons,
                   int icon, int defaultButton) override
    {
        // Without a host the answer is -1, the value the host tests use for a box left with
        // Escape.
        return m_pHost ? m_pHost->MessageBox(owner, text, caption, buttons, icon, defaultButton) : -1;
    }

private:
    TestPluginControl* Control() { return m_pControl ? m_pControl : &g_unsteered; }

    CGVAutoPtr<IAPPFramework> m_pHost;
    TestPluginControl* m_pControl = nullptr;
    int m_nRunning = 0;
};

} // namespace

PLUGIN_EXPORT HRESULT MyDllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_FAIL;
    if (!(clsid == CLSID_APPPluginObject) && !(clsid == CLSID_RetaskaMgr))
        return E_FAIL;
    // On return the local pointer drops its reference and leaves the caller's from QueryInterface;
    // with an unknown riid none is left and the object is destroyed.
    CGVAutoPtr<CTestModalPlugin> plugin(new CTestModalPlugin());
    return plugin->QueryInterface(riid, out);
}

PLUGIN_EXPORT HRESULT MyDllCanUnloadNow()
{
    return E_FAIL;
}
