// The photo browser component as the shell drives it, and what the plug-in host needs of the
// main window. The browser is a module of its own: the shell knows it only through these
// operations, so the host and the main window build and test without it.
#pragma once

#include "core/zel_string.h"
#include "plugin/app_framework.h"
#include "plugin/media_info.h"
#include "win/types.h"

namespace PubLumora {
class Element;
}

// The browser component: a plain object (no reference count), made with new by the main
// window and deleted through its virtual destructor after Destroy.
class CPhotoBrowserComponent {
public:
    virtual ~CPhotoBrowserComponent() = default;
    // Builds the component into the host element; nothing when either argument is null.
    virtual HRESULT Create(IAPPFramework* framework, PubLumora::Element* host) = 0;
    // Shows (true) or steps aside (false); nothing when the state is unchanged.
    virtual void Activate(bool active) = 0;
    virtual void Destroy() = 0;
    virtual HRESULT QueryComponentInterface(REFIID riid, IUnknown** out) = 0;
    // A new set of the photo bin's photos in bin order, referenced for the caller; E_FAIL when
    // there is no photo bin or the set cannot be made.
    virtual HRESULT GetPhotoBinMediaSet(IMediaInfoSet** out) = 0;
};

// Makes the browser component; null when none can be made.
typedef CPhotoBrowserComponent* (*PFN_CreatePhotoBrowser)();

// The main window as the plug-in host and the launch parameters see it. Pointers handed out
// are not referenced; each may be null.
class IPluginHostFrame {
public:
    virtual CPhotoBrowserComponent* GetPhotoBrowser() = 0;
    // "Dpn_ActionContainer", the element a hosted plug-in draws into.
    virtual PubLumora::Element* GetActionContainer() = 0;
    // Shows "Dpn_ActionContainer" for a hosted session or hides it after, passing through the
    // opposite state first so the change is seen even when it already shows that state.
    virtual void ShowActionContainer(bool shown) = 0;
    // The owner of message boxes the host raises.
    virtual PubLumora::Element* GetRootElement() = 0;
    // The localized text of a key such as "IDS_APPTITLE"; empty when missing.
    virtual CZelStringW GetString(const char* key) = 0;
    // Shows a first-run guide; without `force` only when it has not been shown before.
    // Nonzero when the window has a guider.
    virtual int ShowUIGuide(int guide, int force) = 0;

protected:
    ~IPluginHostFrame() = default;
};
