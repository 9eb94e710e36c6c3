// CSGVFileSourceAppLogic: the folder tree view in the folder pane ("Dpn_FileSource"). It fills
// the tree control "Tree_PC" from the folder source's node tree, keeps its items in step with
// merges, loads sub-folders when a folder is opened, turns clicks and keys into a chosen folder
// (group headings and the root are never chosen) and draws its own row highlights over the
// control: "Img_PCPush" (tree focused), "Img_PCGray" (not focused), "Img_PCRoll" (hover).
// Every item carries its node (wrapped, not owned) as its data. UI thread only.
#pragma once

#include "browser/folder_node.h"
#include "core/gv_object.h"
#include "lumora/tree_control.h"
#include "window/app_logic_base.h"

class CSGVFileSource;
class CTreeCtrlDataItemCustomizeBase;

// View state bits.
enum : unsigned {
    SGVFS_VIEW_MERGING = 1,
    SGVFS_VIEW_SELECTING = 2,
    SGVFS_VIEW_KEY = 4,
    SGVFS_VIEW_SCROLL_WAITING = 8,
};
// Highlight bits.
enum : unsigned {
    SGVFS_HL_PUSH = 2,
    SGVFS_HL_GRAY = 4,
    SGVFS_HL_ROLL = 8,
};

class CSGVFileSourceAppLogic : public CAppLogicBase {
public:
    explicit CSGVFileSourceAppLogic(CSGVFileSource* source);
    ~CSGVFileSourceAppLogic() override;

    // 1 when bound to the folder pane; 0 without the pane or "Tree_PC".
    int Bind();
    void Unbind();
    void RegisterEventHandlers() override;

    int HasItems() const { return m_pRootItem != nullptr; }
    void RebuildItems();
    void SyncSelection();
    void SyncFocus();
    void SelectNodeInView(const CSGVFSDataBase* node);
    void CommitSelection();
    void LoadChildren(CSGVFSDataBase* node);
    void EnsureVisibleLater(CSGVFSDataBase* node);
    void ExpandAncestors(PubLumora::TreeItem* item);

    // Item changes of a merge (only while the view has its items).
    void BeginMerge() { m_nState |= SGVFS_VIEW_MERGING; }
    void EndMerge() { m_nState &= ~SGVFS_VIEW_MERGING; }
    void RefreshNode(CSGVFSDataBase* node);
    void RemoveNode(CSGVFSDataBase* node);
    void InsertNode(CSGVFSDataBase* node);

    // The customiser's fill of one row.
    void FillItem(PubLumora::TreeItem* item, PubLumora::Element* itemElement);

    PubLumora::TreeControl* GetTree() const { return m_pTree.Get(); }
    PubLumora::TreeItem* GetRootItem() const { return m_pRootItem; }
    // The item that carries the node (by identity), or null.
    PubLumora::TreeItem* FindItem(const CSGVFSDataBase* node) const;
    // The item of the tree node equal to the detached copy, or null.
    PubLumora::TreeItem* FindItemOfCopy(const CSGVFSDataBase* copy) const;
    static CSGVFSDataBase* NodeOf(PubLumora::TreeItem* item);
    unsigned GetHighlightBits() const { return m_nHighlight; }
    unsigned GetState() const { return m_nState; }

    // Event handlers of "Tree_PC" and of the rows.
    int OnExpanded(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnCollapsed(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnItemFilled(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnFocusMoved(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnSelectionChanging(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnSelectionChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnMouseDown(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnPointerMoved(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnRouted(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnWheelPreview(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // The tree's key down before its own handling: marks handled what TreeKeyDown used.
    int OnKeyDown(PubLumora::Element* sender, PubLumora::EventArgs* args);
    [[nodiscard]] bool TreeKeyDown(PubLumora::EventArgs* args);
    int OnKeyUp(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnLayoutPass(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnScrolled(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnNothing(PubLumora::Element* sender, PubLumora::EventArgs* args) { return 0; }

private:
    void InsertChildItems(PubLumora::TreeItem* parent, CSGVFSDataBase* node);
    PubLumora::TreeItem* InsertItemFor(PubLumora::TreeItem* parent, PubLumora::TreeItem* after,
                                       CSGVFSDataBase* node);
    void ClearItemData(PubLumora::TreeItem* item);
    void SettleSelection(PubLumora::TreeItem* selected);
    void PlaceHighlights();
    void PlaceHighlightsAfterPass();
    void PlaceOn(PubLumora::Element* image, unsigned bit, PubLumora::TreeItem* item);
    void HideHover();
    void UpdateHover(POINT windowPoint);
    void MirrorScrollBars();
    bool TreeHasFocus() const;
    bool KeyDown(int virtualKey) const;

    CSGVFileSource* m_pSource; // not referenced: the source owns the view
    CGVAutoPtr<CTreeCtrlDataItemCustomizeBase> m_pCustomize;
    CGVAutoPtr<PubLumora::Element> m_pScrV, m_pScrH, m_pGray, m_pPush, m_pRoll;
    unsigned m_nHighlight = 0;
    CGVAutoPtr<PubLumora::TreeControl> m_pTree;
    PubLumora::TreeItem* m_pRootItem = nullptr; // referenced
    PubLumora::TreeItem* m_pPrevSelection = nullptr;
    PubLumora::TreeItem* m_pKeyAnchor = nullptr;
    CSGVFSDataBase* m_pScrollTarget = nullptr;
    unsigned m_nState = 0;
    // The arrow or page key whose key-down is being dispatched: the window model posts a key's
    // down and up state before the messages are dispatched, so the selection rules keep the
    // key they are reacting to here.
    int m_nPendingKey = 0;
    std::vector<PubLumora::Element*> m_subscribed; // rows and expanders bound, not referenced
};
