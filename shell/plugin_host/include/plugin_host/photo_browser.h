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

// The component interfaces the browser hands out through QueryComponentInterface.
namespace SimpleGalvane {

// {8926D2AD-3318-415F-9B68-AC291B55F360}
inline constexpr IID IID_ISGVInterfaceBase = {
    0x8926D2AD, 0x3318, 0x415F, {0x9B, 0x68, 0xAC, 0x29, 0x1B, 0x55, 0xF3, 0x60}};
// {44BB5A62-D365-4513-BCAC-DF11F2F9CA72}
inline constexpr IID IID_ISGVCommonInterface = {
    0x44BB5A62, 0xD365, 0x4513, {0xBC, 0xAC, 0xDF, 0x11, 0xF2, 0xF9, 0xCA, 0x72}};

// What every component interface object answers: whether it implements an interface.
struct ISGVInterfaceBase : public IUnknown {
    // 1 when the object implements that interface, else 0.
    virtual int SupportsInterface(REFIID riid) = 0; // slot 3
};

// What the shell's first-run guide asks of the browser.
struct ISGVCommonInterface : public IUnknown {
    // Empties the photo bin (and the selection behind it).
    virtual HRESULT ClearPhotoBin() = 0; // slot 3
    // 1 when the folder pane is shown, 0 when hidden; 1 without browser or folder pane.
    virtual int IsFileSourceVisible() = 0; // slot 4
};

} // namespace SimpleGalvane

using SimpleGalvane::IID_ISGVCommonInterface;
using SimpleGalvane::IID_ISGVInterfaceBase;
using SimpleGalvane::ISGVCommonInterface;
using SimpleGalvane::ISGVInterfaceBase;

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
