// CSGVCommonInterface: the browser's answer to ISGVCommonInterface, which the shell's
// first-run guide uses to empty the photo bin and to learn whether the folder pane is shown.
#pragma once

#include "core/gv_object.h"
#include "plugin_host/photo_browser.h"

class CSimpleGalvane;

class CSGVCommonInterface : public SimpleGalvane::ISGVCommonInterface,
                            public SimpleGalvane::ISGVInterfaceBase,
                            public Galvane3::CGVUnknown {
public:
    explicit CSGVCommonInterface(CSimpleGalvane* browser) : m_pBrowser(browser) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return InternalQueryInterface(riid, ppv); }
    ULONG AddRef() override { return Galvane3::CGVUnknown::AddRef(); }
    ULONG Release() override { return Galvane3::CGVUnknown::Release(); }
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    HRESULT ClearPhotoBin() override;
    int IsFileSourceVisible() override;
    int SupportsInterface(REFIID riid) override;

    // The browser lets go of its interfaces when it is destroyed; one a caller still holds
    // then answers as without browser.
    void DetachBrowser() { m_pBrowser = nullptr; }

private:
    CSimpleGalvane* m_pBrowser; // not counted
};
