// CViewGridMgr and CViewTempGridCtrl: the thumbnail grid in the browser's centre. The manager
// fills the grid from the media-set manager's notifications (emptied on a folder change, grown
// batch by batch), keeps the group-select mode and its check box, and shows the lines that
// mark photos above and below the visible ones; it hosts the photo tips. UI thread only.
#pragma once

#include <map>
#include <set>
#include <string>

#include "browser/media_info.h"
#include "core/gv_event_param.h"
#include "lumora/controls.h"
#include "mainframe/template_grid.h"
#include "window/app_logic_base.h"

class CSGVFileView;
class CMediaSetMgr;
class CViewGridMgr;
class CColorThumb;
class CViewFileInfoTips;
class CViewTempGridItem;

class CViewTempGridCtrl : public CMyTemplateGridCtrl {
public:
    CViewTempGridCtrl(PubLumora::TemplateGrid* grid, CViewGridMgr* manager, CSGVFileView* view);
    ~CViewTempGridCtrl() override;

    int Init() override;
    void Uninit() override;
    // The base's loaded handling is not wanted here.
    int OnGridLoaded(PubLumora::Element*, PubLumora::EventArgs*) override { return 0; }
    int OnVisibleRangeChanged(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    // The grid's own key handling is kept off: keys belong to the browser.
    [[nodiscard]] bool OnKeyDown(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    [[nodiscard]] bool OnKeyUp(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    int OnMouseWheel(PubLumora::Element* sender, PubLumora::EventArgs* args) override { return 0; }

    int GetItemSize() const { return m_nItemSize; }
    CMyGridItemArray* GetItems() const;

private:
    CSGVFileView* m_pView;
    int m_nItemSize = 0;
    CGVAutoPtr<CViewGridMgr> m_pManager;
};

class CViewGridMgr : public CAppLogicBase, public CMyTemplateGridCallBack {
public:
    explicit CViewGridMgr(CSGVFileView* view);
    ~CViewGridMgr() override;

    void RegisterEventHandlers() override;
    // 1 on success; 0 without view, browser, layout or "Dpn_PicsList".
    virtual int Init();
    virtual void UnInit();
    virtual void SetActive(int shown);

    int CanSelectItem(int) override { return 1; }

    void InitTemplateGrid();
    HRESULT OnMediaSetNotify(UINT code, UINT arg1, LONG arg2, Galvane3::IGVEventParam* param, LONG reserved,
                             int* handled);
    void ClearGrid();
    int BatchAdd(const CMediaInfoArray& photos);
    int ToggleGroupMode(PubLumora::Element* sender = nullptr, PubLumora::EventArgs* args = nullptr);
    // The placeholder of photos without thumbnail; one object for all (not referenced).
    CColorThumb* GetNoThumbImage();
    void UpdateItemThumb(const wchar_t* path);
    void UpdateItemMark(const wchar_t* path);
    void RefreshVisibleMarks();
    void ShowGroupPreview(int on);
    void RefreshHoverPreview();
    // The grid item under the pointer, or null.
    CViewTempGridItem* HoveredItem() const;
    // Hands the visible range to the media-set manager's thumbnail loader.
    virtual void PrepareVisibleThumbs(int first, int last);
    // A message box with `key`'s text (formatted with `argument` when hasArgument) under the
    // program title; the items' click rules report through it.
    virtual void ShowMessage(const char* key, int argument, int hasArgument);

    // The visible-range handling of the lines: first and last index in view.
    void OnVisibleRange(int first, int last);

    int IsGroupMode() const { return m_bGroupMode; }
    int IsShown() const { return m_bShown; }
    CSGVFileView* GetView() const { return m_pView; }
    CMediaSetMgr* GetMediaSetMgr() const;
    CViewTempGridCtrl* GetGridCtrl() const { return m_pGridCtrl; }
    // Not referenced; null before Init and after UnInit.
    CViewFileInfoTips* GetTips() const { return m_pTips; }
    int GetListedCount() const { return static_cast<int>(m_listed.size()); }
    // "Txt_PicNotice": why the grid is empty when a shown folder cannot be read; null before
    // Init. Not referenced.
    PubLumora::Element* GetNotice() const { return m_pNotice.Get(); }

private:
    void RegisterObservers(int on);
    // Says why a shown folder lists nothing (`error` as the listing answered it); null hides it.
    void ShowFolderNotice(const wchar_t* folder, int error);

    CGVAutoPtr<CViewTempGridCtrl> m_pGridCtrl;
    CSGVFileView* m_pView;
    int m_bShown = 0;
    int m_bGroupMode = 1;
    std::map<std::wstring, CGVAutoPtr<CColorThumb>> m_placeholders;
    std::set<std::wstring> m_listed;
    CGVAutoPtr<PubLumora::CheckBox> m_pGroupCheck;
    CGVAutoPtr<PubLumora::Element> m_pLineTop;
    CGVAutoPtr<PubLumora::Element> m_pLineBottom;
    CGVAutoPtr<PubLumora::Element> m_pNotice;
    CGVAutoPtr<CViewFileInfoTips> m_pTips;
};
