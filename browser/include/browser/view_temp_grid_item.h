// CViewTempGridItem: one photo of the thumbnail grid. It binds the grid's item template to the
// photo record, shows its name, picture and marks, and turns a click into the browser's
// selection rules (megapixel limit, at most six photos of one frame size, group mode).
// CGVImageThumb and the placeholder CColorThumb are the pictures it hands to the image element.
#pragma once

#include <vector>

#include "browser/group_condition.h"
#include "browser/media_info.h"
#include "core/gv_image.h"
#include "lumora/controls.h"
#include "mainframe/template_grid.h"

class CSGVFileView;
class CViewGridMgr;
class CMediaSetMgr;

// Over a photo's thumbnail image.
class CGVImageThumb : public PubLumora::ImageThumb, public Galvane3::CGVUnknown {
public:
    explicit CGVImageThumb(Galvane3::IGVImage2* image) : m_pImage(image) {}
    GV_IMPLEMENT_IUNKNOWN()
    int GetFormat() override;
    const void* GetData() override;
    int GetDataSize() override;
    void GetSize(int* width, int* height) override;

private:
    CGVAutoPtr<Galvane3::IGVImage2> m_pImage;
};

// A picture file with an alpha channel as a 32-bit bottom-up packed DIB (colour and alpha);
// a picture without alpha, or a file that cannot be read, gives nothing to show.
class CColorThumb : public PubLumora::ImageThumb, public Galvane3::CGVUnknown {
public:
    explicit CColorThumb(const wchar_t* path);
    GV_IMPLEMENT_IUNKNOWN()
    int GetFormat() override { return 1; }
    const void* GetData() override { return m_bits.empty() ? nullptr : m_bits.data(); }
    int GetDataSize() override { return static_cast<int>(m_bits.size()); }
    void GetSize(int* width, int* height) override;

private:
    std::vector<BYTE> m_bits;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

// Equal reference paths, the same folders in any order (exact comparison: Linux paths are
// case-sensitive), and the same reference information.
bool IsSameGroupCondition(const tagGroupCondition& a, const tagGroupCondition& b);

class CViewTempGridItem : public CGridItemBase {
public:
    CViewTempGridItem(const wchar_t* path, CMediaInfo* photo, CSGVFileView* view, CViewGridMgr* manager);
    ~CViewTempGridItem() override;

    void Detach() override;
    PubLumora::Element* CreateUI(IUnknown* first, int index, PubLumora::Element* container) override;
    int UpdateUI(IUnknown* first, int index, PubLumora::Element* container, int selected) override;
    PubLumora::Element* ReleaseUI(IUnknown* first, int index, PubLumora::Element* container) override;
    // The template grid's own selection is not the photo selection.
    void OnSelectChanged(int, int, int) override {}
    void OnItemNotifyA(PubLumora::Element* first, PubLumora::EventArgs* args, int index) override;
    void BindEvents(int on) override;
    virtual int OnElementEvent(PubLumora::Element* sender, PubLumora::EventArgs* args);

    void OnClick();
    void HoverPreview();
    void RefreshUI();
    void UpdateThumb();
    void UpdateMark();
    void ShowGroupMark(int on);

    const wchar_t* GetPath() const { return m_strPath.c_str(); }
    // Not referenced; null once detached.
    CMediaInfo* GetPhoto() const { return m_pPhoto; }
    int HasThumb() const { return m_bHasThumb; }
    PubLumora::ImageThumb* GetProvider() const { return m_pProvider; }
    int IsMarkShown(const char* name) const;

private:
    CMediaSetMgr* MediaSetMgr() const;
    // Frame width x height in 64 bits: a claimed 65535 x 65535 must not wrap below the limit.
    long long FramePixels();
    void BuildCondition(tagGroupCondition& condition);
    void ShowElement(PubLumora::Element* element, int shown);
    void DropElements();

    CGVAutoPtr<PubLumora::Element> m_pName;
    CGVAutoPtr<PubLumora::Image> m_pPicture;
    CGVAutoPtr<PubLumora::Element> m_pRoll;
    CGVAutoPtr<PubLumora::Element> m_pPush;
    CGVAutoPtr<PubLumora::Element> m_pPrvSel;
    CViewGridMgr* m_pManager;
    std::wstring m_strPath;
    CGVAutoPtr<PubLumora::ImageThumb> m_pProvider;
    CGVAutoPtr<CMediaInfo> m_pPhoto;
    int m_bHasThumb = 0;
    CSGVFileView* m_pView;
    int m_bEventsBound = 0;
};
