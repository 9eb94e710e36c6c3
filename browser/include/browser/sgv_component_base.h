// CSGVComponentBase: the base of the browser's three components (folder source, file view,
// photo bin) and their gate to the application: the event service, the profiles, the
// localised strings, the message box and the usage channel, reached through the owning
// browser's host interface. UI thread only.
#pragma once

#include "core/gv_event_serv.h"
#include "core/zel_string.h"
#include "lumora/application.h"
#include "lumora/events.h"
#include "plugin/app_framework.h"

class CSimpleGalvane;
class CSGVFileView;

#define SGV_DEFAULT_MAX_MEGAPIXELS 25000000

class CSGVComponentBase {
public:
    explicit CSGVComponentBase(CSimpleGalvane* owner) : m_pOwner(owner) {}
    virtual ~CSGVComponentBase() = default;
    CSGVComponentBase(const CSGVComponentBase&) = delete;
    CSGVComponentBase& operator=(const CSGVComponentBase&) = delete;

    // Slot 1: the base answers 1.
    virtual int Init() { return 1; }
    // Slot 2: the base does nothing.
    virtual void UnInit() {}
    // Slot 3: stores the flag; 1 when it changed, 0 when it was already so.
    virtual int SetActive(int shown);
    // Slot 4: a key message the browser offers; answers whether the component used it (the
    // browser's key hook then marks it handled).
    [[nodiscard]] virtual bool OnKeyMessage(PubLumora::Element* sender, PubLumora::EventArgs* args)
    {
        return false;
    }

    CSimpleGalvane* GetOwner() const { return m_pOwner; }
    int IsShown() const { return m_nShown; }

    // Services of the owner's host interface; each fails as stated when the owner or its
    // framework is missing.
    HRESULT GetFramework(IAPPFramework** out);
    HRESULT GetEventServ(Galvane3::IGVEventServ** out);
    HRESULT GetProfile(IAPPProfile** out);
    // The text of a string-table key; empty when any step yields nothing.
    CZelStringW LoadString(const char* key);
    // OK alone, warning icon; the answer, -1 without framework or main window.
    int ShowMessageBox(const wchar_t* text, const wchar_t* caption);
    // Referenced, or null.
    PubLumora::Application* GetApplication();
    PubLumora::Window* GetMainWindow();
    CSGVFileView* GetFileView();
    // A usage code with a one-byte value; E_FAIL without framework.
    HRESULT ReportUsage(const unsigned char* value, int code);
    // "AppSupport"/"MaxMegapixels" of the application profile, 25000000 when absent or when
    // no profile is reachable.
    int GetMaxMegapixels();

protected:
    CSimpleGalvane* m_pOwner; // not counted: the browser deletes its components first
    int m_nShown = 0;
};
