// The launch parameters the plug-in host hands to IAPPPluginBase::Launch: one interface per
// plug-in kind. A plug-in finds its own by QueryInterface on the IUnknown it receives.
#pragma once

#include "plugin/media_info.h"
#include "win/types.h"
#include "win/unknown.h"

namespace PubLumora {
class Element;
}
namespace Galvane3 {
struct IGVImage2;
}

// {AB1305E4-F7DB-4C5E-B4F1-6E4E861888C2}
inline constexpr IID IID_IPluginNocterraLaunchParam = {
    0xAB1305E4, 0xF7DB, 0x4C5E, {0xB4, 0xF1, 0x6E, 0x4E, 0x86, 0x18, 0x88, 0xC2}};
// {C872B080-8757-4A58-9F39-00794BDF1A12}
inline constexpr IID IID_IRetaskaLaunchParam = {
    0xC872B080, 0x8757, 0x4A58, {0x9F, 0x39, 0x00, 0x79, 0x4B, 0xDF, 0x1A, 0x12}};

// For the hosted low-light plug-in: where to draw, the photos, and a slot for its result.
struct IPluginNocterraLaunchParam : public IUnknown {
    // The main window's "Dpn_ActionContainer", not referenced; null without main window.
    virtual PubLumora::Element* GetParentWindow() = 0; // 3
    // The photo set, referenced for the caller; the index too when `index` is given.
    virtual HRESULT GetMediaSet(IMediaInfoSet** set, int* index) = 0; // 4
    // Keeps the plug-in's result picture (referenced); E_FAIL for null.
    virtual HRESULT SetResultImage(Galvane3::IGVImage2* image) = 0; // 5
};

// For the photo-edit plug-in: the picture to edit and the photos it came from.
struct IRetaskaLaunchParam : public IUnknown {
    // Always null: the photo-edit plug-in runs its own window.
    virtual PubLumora::Element* GetParentWindow() = 0;                // 3
    virtual HRESULT GetMediaSet(IMediaInfoSet** set, int* index) = 0; // 4
    // The picture to edit, referenced for the caller.
    virtual HRESULT GetImage(Galvane3::IGVImage2** image) = 0; // 5
};
