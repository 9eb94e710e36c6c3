// CSimpleGalvane: the root object of the photo browser. The main window makes it through the
// factory the program registers, builds it into the main layout's browser panel, activates
// it, steps it aside while a hosted plug-in runs and destroys it with the window. It loads
// its own layout through CSGVAppLogic, owns the folder source, the file view and the photo
// bin, remembers whether the folder pane is shown from one run to the next, and hands out
// the one component interface, ISGVCommonInterface. UI thread only.
#pragma once

#include <vector>

#include "core/gv_object.h"
#include "plugin_host/photo_browser.h"

class CSGVAppLogic;
class CSGVFileSource;
class CSGVFileView;
class CSGVFileBin;

// Bits of CSimpleGalvane's flags.
enum : int {
    SGV_FLAG_ACTIVE = 1,
    SGV_FLAG_CREATED = 2,
    SGV_FLAG_FIRST_ACTIVATION = 4, // the folder source has not restored the last folder yet
    SGV_FLAG_SHOW_FS = 8,          // folder pane shown; kept as "App_SGV"/"ShowFS"
};

class CSimpleGalvane : public CPhotoBrowserComponent {
public:
    CSimpleGalvane();
    ~CSimpleGalvane() override;
    CSimpleGalvane(const CSimpleGalvane&) = delete;
    CSimpleGalvane& operator=(const CSimpleGalvane&) = delete;

    // 0 when created (or created already), E_FAIL for a null argument on a browser never made.
    HRESULT Create(IAPPFramework* framework, PubLumora::Element* host) override;
    void Activate(bool active) override;
    void Destroy() override;
    HRESULT QueryComponentInterface(REFIID riid, IUnknown** out) override;
    // The photo bin's GetMediaSet; E_FAIL without photo bin.
    HRESULT GetPhotoBinMediaSet(IMediaInfoSet** out) override;

    // Not referenced.
    IAPPFramework* GetFramework() const { return m_pFramework.Get(); }
    PubLumora::Element* GetHostElement() const { return m_pHostElement.Get(); }
    CSGVAppLogic* GetAppLogic() const { return m_pAppLogic.Get(); }
    CSGVFileSource* GetFileSource() const { return m_pFileSource; }
    CSGVFileView* GetFileView() const { return m_pFileView; }
    CSGVFileBin* GetFileBin() const { return m_pFileBin; }
    int GetFlags() const { return m_nFlags; }
    int IsShowFileSource() const { return (m_nFlags & SGV_FLAG_SHOW_FS) ? 1 : 0; }
    void SetShowFileSource(int shown);
    int GetComponentInterfaceCount() const { return static_cast<int>(m_vecInterfaces.size()); }

    // The host interface's string table; empty when any step yields nothing.
    CZelStringW LoadString(const char* key);
    // A usage code with a one-byte value; E_FAIL without framework.
    HRESULT ReportUsage(int code, unsigned char value);

protected:
    // The components, made once by Create.
    virtual CSGVFileSource* NewFileSource();
    virtual CSGVFileView* NewFileView();
    virtual CSGVFileBin* NewFileBin();

private:
    CGVAutoPtr<IAPPFramework> m_pFramework;
    CGVAutoPtr<PubLumora::Element> m_pHostElement;
    CGVAutoPtr<CSGVAppLogic> m_pAppLogic;
    CSGVFileSource* m_pFileSource = nullptr; // owned
    CSGVFileView* m_pFileView = nullptr;     // owned
    CSGVFileBin* m_pFileBin = nullptr;       // owned
    int m_nFlags = SGV_FLAG_FIRST_ACTIVATION;
    std::vector<IUnknown*> m_vecInterfaces; // each an ISGVCommonInterface, referenced
};

// For the ISGVCommonInterface IID: a new CSGVCommonInterface bound to the browser, queried
// for riid into out. 0 when out was set, else E_FAIL.
HRESULT CreateCommonInterface(REFIID riid, IUnknown** out, CSimpleGalvane* browser);

// The factory the program hands the main window.
CPhotoBrowserComponent* CreatePhotoBrowser();
