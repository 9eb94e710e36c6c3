// The folder tree view: items from nodes, the merge's item changes, clicks, keys, the
// selection rules around group headings, and the row highlights.
#include "browser/sgv_file_source_app_logic.h"

#include <memory>
#include <string>

#include "browser/photo_browser_component.h"
#include "browser/sgv_app_logic.h"
#include "browser/sgv_file_source.h"
#include "browser/tree_ctrl_item_customize.h"
#include "core/gv_path.h"
#include "lumora/application.h"
#include "lumora/controls.h"
#include "win/desktop.h"
#include "win/window.h"
#include "zel/zel_path.h"

using PubLumora::Element;
using PubLumora::EventArgs;
using PubLumora::TreeControl;
using PubLumora::TreeItem;

namespace {

// The data object of an item: its node, not owned (the folder source owns the tree).
class CSGVFSItemData : public IUnknown, public Galvane3::CGVUnknown {
public:
    explicit CSGVFSItemData(CSGVFSDataBase* node) : m_pNode(node) {}
    GV_IMPLEMENT_IUNKNOWN()
    CSGVFSDataBase* m_pNode;
};

// A null node counts as not a group, so callers can pass what NodeOf returns without a test of
// their own.
bool IsGroupNode(const CSGVFSDataBase* node)
{
    return node && node->IsGroup();
}

// A folder not listed yet: its row offers the tree's arrow, whose press lists it.
bool IsUnlistedFolder(const CSGVFSDataBase* node)
{
    const CSGVFSDataComputerFolder* folder = SGVFSAsFolder(node);
    return folder && !node->IsGroup() && folder->m_nChildrenLoaded == 0;
}

// Decides whether a row gets an arrow. A folder never listed has one even with no children linked;
// once LoadChildren has marked it listed, only real children keep the arrow.
bool MayHaveChildren(const CSGVFSDataBase* node)
{
    return node && (node->m_pFirstChild || IsUnlistedFolder(node));
}

// Strict test: an item is not inside itself, and a null item or a null container gives false.
bool IsInside(TreeItem* item, TreeItem* container)
{
    for (TreeItem* p = item ? item->GetParent() : nullptr; p; p = p->GetParent()) {
        if (p == container)
            return true;
    }
    return false;
}

// First children downwards until a node that is not a group.
TreeItem* FirstFolderInside(TreeItem* item)
{
    // Follows only the first child at each level. With root, heading H and folder A in H, the root
    // gives A; a first heading without children gives null, so callers must check the result.
    TreeItem* t = item ? item->GetChild(0) : nullptr;
    while (t && IsGroupNode(CSGVFileSourceAppLogic::NodeOf(t)))
        t = t->GetChild(0);
    return t;
}

// Last children downwards through groups and expanded items, to a collapsed folder or an item
// without children; the item itself when it has none.
TreeItem* LastVisibleInside(TreeItem* item)
{
    // A group is entered even when it is collapsed, so the result may lie under closed parents and
    // need ExpandAncestors before it shows. An ordinary folder is entered only while expanded:
    // with H holding A and an open B whose last child is B2, H gives B2; with B closed it gives B.
    TreeItem* t = item;
    while (t && t->GetChildCount() > 0 && (IsGroupNode(CSGVFileSourceAppLogic::NodeOf(t)) || t->IsExpanded()))
        t = t->GetChild(t->GetChildCount() - 1);
    return t;
}

// Returns a borrowed pointer, or null when the name is not found. It is good only while the row
// lives, so callers must neither release nor keep it.
Element* FindRowElement(Element* root, const char* name)
{
    Element* found = nullptr;
    if (!root || !root->FindName(name, &found))
        return nullptr;
    found->Release(); // the row holds it
    return found;
}

// The folder the UI layer reads the program's layouts from (the executable's by default).
CZelStringW ProgramFolder(CSGVFileSource* source)
{
    // GetApplication hands over a reference, which is released once the folder has been copied
    // into a local string. Without a source or an application, or with an empty answer, the
    // module's own folder is used.
    PubLumora::Application* application = source ? source->GetApplication() : nullptr;
    if (!application)
        return GVGetModuleFolder();
    std::wstring folder = application->GetProgramFolder();
    application->Release();
    return folder.empty() ? GVGetModuleFolder() : CZelStringW(folder.c_str());
}

// TreeKeyDown remembers only these keys as pending; any other key resets the pending key to 0.
bool IsArrowOrPage(int key)
{
    return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT || key == VK_PRIOR ||
           key == VK_NEXT || key == VK_HOME || key == VK_END;
}

} // namespace

CSGVFileSourceAppLogic::CSGVFileSourceAppLogic(CSGVFileSource* source) : m_pSource(source) {}

CSGVFileSourceAppLogic::~CSGVFileSourceAppLogic()
{
    // Unbind checks each pointer it follows, so this also works after an earlier Unbind or a Bind
    // that failed.
    Unbind();
}

// The downcast holds because InsertItemFor is what attaches data to items here, as a
// CSGVFSItemData. Anything else stored with SetData would break it. A null item, or one whose data
// was cleared, gives null.
CSGVFSDataBase* CSGVFileSourceAppLogic::NodeOf(TreeItem* item)
{
    IUnknown* data = item ? item->GetData() : nullptr;
    return data ? static_cast<CSGVFSItemData*>(data)->m_pNode : nullptr;
}

// Attaches to the tree in the layout's file source pane and returns 1, or returns 0 before any
// member has changed when the pane or the tree is not there. No items are created here;
// RebuildItems does that and needs m_pTree set first.
int CSGVFileSourceAppLogic::Bind()
{
    CSimpleGalvane* owner = m_pSource ? m_pSource->GetOwner() : nullptr;
    CSGVAppLogic* layout = owner ? owner->GetAppLogic() : nullptr;
    Element* pane = layout ? layout->GetFileSourcePane() : nullptr;
    if (!pane)
        return 0;
    CGVAutoPtr<Element> tree;
    // The kind is tested before the static_cast below, which checks nothing itself.
    if (!pane->FindName("Tree_PC", &tree) || tree->GetType() != PubLumora::LUM_KIND_TREE)
        return 0;
    m_pTree = static_cast<TreeControl*>(tree.Get());
    m_pTree->SetHitTestVisible(TRUE);
    // FindName takes the smart pointer's & as the address of its raw pointer. The table needs the
    // address of the smart pointer object, hence std::addressof.
    struct {
        const char* name;
        CGVAutoPtr<Element>* holder;
    } parts[] = {{"Dpl_PCScrV", std::addressof(m_pScrV)},
                 {"Dpl_PCScrH", std::addressof(m_pScrH)},
                 {"Img_PCGray", std::addressof(m_pGray)},
                 {"Img_PCPush", std::addressof(m_pPush)},
                 {"Img_PCRoll", std::addressof(m_pRoll)}};
    // These parts are optional: a name the layout lacks is skipped, and the code that uses the
    // holders tests them for null. The ones found start collapsed, which agrees with the highlight
    // bits being reset to 0 below.
    for (auto& part : parts) {
        CGVAutoPtr<Element> found;
        if (pane->FindName(part.name, &found)) {
            found->SetVisibility(PubLumora::LUM_COLLAPSED);
            *part.holder = found.Get();
        }
    }
    m_nHighlight = 0;
    // Created once and reused if Bind runs again; Unbind detaches and drops it.
    if (!m_pCustomize)
        m_pCustomize = new CTreeCtrlDataItemCustomizeBase(this);
    m_pTree->SetItemCustomize(m_pCustomize);
    SetRootElement(pane);
    RegisterEventHandlers();
    return 1;
}

// All handlers sit on the tree element. Selection changing and changed work as a pair: the first
// stores the old selection, which SettleSelection reads in the second. OnLayoutPass carries out
// the scroll that EnsureVisibleLater puts off.
void CSGVFileSourceAppLogic::RegisterEventHandlers()
{
    Element* tree = m_pTree.Get();
    if (!tree)
        return;
    BindElementHandler(tree, LUM_EVT_TREE_EXPANDED, &CSGVFileSourceAppLogic::OnExpanded);
    BindElementHandler(tree, LUM_EVT_TREE_COLLAPSED, &CSGVFileSourceAppLogic::OnCollapsed);
    BindElementHandler(tree, LUM_EVT_TREE_ITEM_FILLED, &CSGVFileSourceAppLogic::OnItemFilled);
    BindElementHandler(tree, LUM_EVT_TREE_CURRENT_CHANGED, &CSGVFileSourceAppLogic::OnFocusMoved);
    BindElementHandler(tree, LUM_EVT_TREE_SELECTION_CHANGING, &CSGVFileSourceAppLogic::OnSelectionChanging);
    BindElementHandler(tree, LUM_EVT_TREE_SELECTION_CHANGED, &CSGVFileSourceAppLogic::OnSelectionChanged);
    BindElementHandler(tree, LUM_EVT_POINTER_PRESSED, &CSGVFileSourceAppLogic::OnMouseDown);
    BindElementHandler(tree, LUM_EVT_HOVER_MOVE, &CSGVFileSourceAppLogic::OnPointerMoved);
    BindElementHandler(tree, LUM_EVT_ROUTED, &CSGVFileSourceAppLogic::OnRouted);
    BindElementHandler(tree, LUM_EVT_KEY_DOWN, &CSGVFileSourceAppLogic::OnKeyDown);
    BindElementHandler(tree, LUM_EVT_KEY_UP, &CSGVFileSourceAppLogic::OnKeyUp);
    BindElementHandler(tree, LUM_EVT_LOADED, &CSGVFileSourceAppLogic::OnLayoutPass);
    BindElementHandler(tree, LUM_EVT_SCROLL, &CSGVFileSourceAppLogic::OnScrolled);
}

void CSGVFileSourceAppLogic::Unbind()
{
    m_pScrV = nullptr;
    m_pScrH = nullptr;
    m_pGray = nullptr;
    m_pPush = nullptr;
    m_pRoll = nullptr;
    // Handlers go before the items do, so selection or focus events raised by the removal cannot
    // reach this object while it is half taken down.
    UnregisterEventHandlers();
    SetRootElement(nullptr);
    if (m_pTree && m_pRootItem) {
        // The data is cleared while the items can still be walked from the root; afterwards an
        // item that someone still holds no longer points to a node.
        ClearItemData(m_pRootItem);
        m_pTree->RemoveItem(m_pRootItem);
    }
    // Drops the reference RebuildItems took. It stands apart from the removal above so that it
    // also happens when there is no tree.
    if (m_pRootItem) {
        m_pRootItem->Release();
        m_pRootItem = nullptr;
    }
    if (m_pTree)
        m_pTree->SetItemCustomize(nullptr);
    m_pTree = nullptr;
    if (m_pCustomize) {
        m_pCustomize->Detach();
        m_pCustomize = nullptr;
    }
    // These are plain pointers to items or nodes with no reference held, so they must not outlive
    // the items removed above.
    m_pPrevSelection = m_pKeyAnchor = nullptr;
    m_pScrollTarget = nullptr;
}

// Clears the whole subtree, children first. Callers run it before RemoveItem, so that NodeOf gives
// null for the removed items from then on.
void CSGVFileSourceAppLogic::ClearItemData(TreeItem* item)
{
    if (!item)
        return;
    for (int i = 0; i < item->GetChildCount(); ++i)
        ClearItemData(item->GetChild(i));
    item->SetData(nullptr);
}

// Inserts one item without its children. The item's data keeps a bare pointer to the node, so the
// node must outlive the item or be passed to RemoveNode before it is deleted. A null parent makes
// the root item, and a null after is what a first child gets.
TreeItem* CSGVFileSourceAppLogic::InsertItemFor(TreeItem* parent, TreeItem* after, CSGVFSDataBase* node)
{
    CGVAutoPtr<CSGVFSItemData> data(new CSGVFSItemData(node));
    TreeItem* item = m_pTree->InsertItem(parent, after, data);
    if (item && MayHaveChildren(node))
        item->SetHasChildren(TRUE);
    return item;
}

// Throws all items away and builds them anew from the source's tree, then takes selection and
// focus over from the source. When there is no tree control or no source tree, the existing items
// stay as they are.
void CSGVFileSourceAppLogic::RebuildItems()
{
    CSGVFSDataBase* tree = m_pSource ? m_pSource->GetTree() : nullptr;
    if (!m_pTree || !tree)
        return;
    if (m_pRootItem) {
        ClearItemData(m_pRootItem);
        m_pTree->RemoveItem(m_pRootItem);
        m_pRootItem->Release();
        m_pRootItem = nullptr;
    }
    // Both point to items that have just been removed, and comparing or walking from them would
    // use dead items.
    m_pPrevSelection = m_pKeyAnchor = nullptr;
    m_pRootItem = InsertItemFor(nullptr, nullptr, tree);
    if (!m_pRootItem)
        return;
    // The member holds its own reference, released in Unbind or at the next rebuild.
    m_pRootItem->AddRef();
    // The root gets its arrow even when it has no children yet, which InsertItemFor would not give
    // it.
    m_pRootItem->SetHasChildren(TRUE);
    InsertChildItems(m_pRootItem, tree);
    // The children exist before their parents are opened. Only the root and its direct children
    // are opened here; deeper items wait for the user or for ExpandAncestors.
    m_pTree->Expand(m_pRootItem, TRUE);
    for (int i = 0; i < m_pRootItem->GetChildCount(); ++i)
        m_pTree->Expand(m_pRootItem->GetChild(i), TRUE);
    SyncSelection();
    SyncFocus();
}

void CSGVFileSourceAppLogic::InsertChildItems(TreeItem* parent, CSGVFSDataBase* node)
{
    // Moves on only when an insert succeeds, so the next sibling follows the last item that
    // exists. If B of A, B, C fails, C goes after A and the order is kept.
    TreeItem* previous = nullptr;
    for (CSGVFSDataBase* child = node->m_pFirstChild; child; child = child->m_pNextSibling) {
        TreeItem* item = InsertItemFor(parent, previous, child);
        if (!item)
            continue;
        previous = item;
        if (child->m_pFirstChild)
            InsertChildItems(item, child);
    }
}

// Matches by node address, so an equal copy of a node is not found; use FindItemOfCopy for those.
// Each call may walk all the items.
TreeItem* CSGVFileSourceAppLogic::FindItem(const CSGVFSDataBase* node) const
{
    if (!node || !m_pRootItem)
        return nullptr;
    std::vector<TreeItem*> stack{m_pRootItem};
    while (!stack.empty()) {
        TreeItem* t = stack.back();
        stack.pop_back();
        if (NodeOf(t) == node)
            return t;
        // Pushed last to first, so that the first child is popped first and items are visited from
        // top to bottom.
        for (int i = t->GetChildCount() - 1; i >= 0; --i)
            stack.push_back(t->GetChild(i));
    }
    return nullptr;
}

// The source's current folder and focus node need not be the objects in the tree. The equal tree
// node is looked up first, then its item by address.
TreeItem* CSGVFileSourceAppLogic::FindItemOfCopy(const CSGVFSDataBase* copy) const
{
    if (!copy || !m_pSource)
        return nullptr;
    return FindItem(SGVFSFindEqualNode(m_pSource->GetTree(), copy));
}

// Opens each parent up to the root, but not the item itself. The node's expanded bit and the
// item's own state can differ, and Expand is called when either of them says closed.
void CSGVFileSourceAppLogic::ExpandAncestors(TreeItem* item)
{
    for (TreeItem* p = item ? item->GetParent() : nullptr; p; p = p->GetParent()) {
        CSGVFSDataBase* node = NodeOf(p);
        if (node && !(node->m_dwViewState & SGVFS_VIEW_EXPANDED))
            m_pTree->Expand(p, TRUE);
        else if (!p->IsExpanded())
            m_pTree->Expand(p, TRUE);
    }
}

// Carries the source's current folder into the tree; CommitSelection carries the choice the other
// way.
void CSGVFileSourceAppLogic::SyncSelection()
{
    if (!HasItems() || !m_pSource)
        return;
    TreeItem* item = FindItemOfCopy(m_pSource->GetCurrentFolder());
    if (!item)
        return;
    // Scrolls only when the selection really moves, so syncing again does not pull the view back
    // to a folder the user has scrolled away from.
    if (!item->IsSelected()) {
        ExpandAncestors(item);
        EnsureVisibleLater(NodeOf(item));
    }
    // The selecting bit makes the focus and selection handlers ignore this change, which would
    // otherwise be settled as if the user had made it. The state is saved after
    // EnsureVisibleLater, so the restore keeps its waiting bit.
    unsigned saved = m_nState;
    m_nState |= SGVFS_VIEW_SELECTING;
    m_pTree->SelectItem(item);
    m_nState = saved;
    CommitSelection();
    PlaceHighlights();
}

void CSGVFileSourceAppLogic::SyncFocus()
{
    if (!HasItems() || !m_pSource)
        return;
    TreeItem* item = FindItemOfCopy(m_pSource->GetFocusNode());
    if (item && m_pTree->GetCurrentItem() != item) {
        unsigned saved = m_nState;
        m_nState |= SGVFS_VIEW_SELECTING;
        m_pTree->SetCurrentItem(item);
        m_nState = saved;
    }
}

// Takes a node of the source's own tree, not a copy, since FindItem compares addresses. An unknown
// or null node changes nothing.
void CSGVFileSourceAppLogic::SelectNodeInView(const CSGVFSDataBase* node)
{
    TreeItem* item = FindItem(node);
    if (!item)
        return;
    ExpandAncestors(item);
    unsigned saved = m_nState;
    m_nState |= SGVFS_VIEW_SELECTING;
    m_pTree->SelectItem(item);
    m_pTree->SetCurrentItem(item);
    m_nState = saved;
    // Comes after the state is restored, because the restore would wipe the waiting bit set here.
    EnsureVisibleLater(NodeOf(item));
    CommitSelection();
    PlaceHighlights();
}

// Passes the tree's selection to the source. The root and group headings are not folders that can
// be shown, so they leave the current folder as it was.
void CSGVFileSourceAppLogic::CommitSelection()
{
    if (!m_pTree || !m_pSource)
        return;
    TreeItem* selected = m_pTree->GetSelectedItem();
    CSGVFSDataBase* node = NodeOf(selected);
    if (!selected || selected == m_pRootItem || !node || node->IsGroup())
        return;
    // Looked up before SelectFolder changes the current folder. The old and the new row are both
    // refreshed because FillItem picks the icon by whether the node equals the current folder.
    TreeItem* old = FindItemOfCopy(m_pSource->GetCurrentFolder());
    m_pSource->SelectFolder(node);
    if (old)
        m_pTree->RefreshItem(old);
    if (TreeItem* now = FindItemOfCopy(m_pSource->GetCurrentFolder()))
        m_pTree->RefreshItem(now);
}

// Lists a folder's children at most once, except for the libraries, which are listed again on each
// call. With m_nChildrenLoaded at 0 a folder is listed; at 1 it returns at once unless its type is
// SGVFT_LIBRARIES.
void CSGVFileSourceAppLogic::LoadChildren(CSGVFSDataBase* node)
{
    CSGVFSDataComputerFolder* folder = SGVFSAsFolder(node);
    if (!folder || !m_pSource)
        return;
    if (folder->m_nChildrenLoaded != 0 && folder->m_nType != SGVFT_LIBRARIES)
        return;
    // Marked before the reload, so an expand event raised while the children arrive does not list
    // the same folder a second time.
    folder->m_nChildrenLoaded = 1;
    RefreshNode(folder);
    // Local copies, so the arguments do not depend on the folder object while the reload works on
    // the tree.
    CZelStringW location = folder->GetFirstLocation();
    CZelStringW path = folder->m_strPath;
    m_pSource->ReloadFolder(location, folder->m_nType, path);
}

// Records one node to scroll to and leaves the scroll to OnLayoutPass, since rows just inserted or
// opened have no final place yet. A later call replaces the earlier target; groups are ignored.
void CSGVFileSourceAppLogic::EnsureVisibleLater(CSGVFSDataBase* node)
{
    if (!node || node->IsGroup() || !m_pTree)
        return;
    m_pScrollTarget = node;
    m_nState |= SGVFS_VIEW_SCROLL_WAITING;
    m_pTree->RequestLayoutPass();
    if (m_pRootItem)
        m_pTree->RefreshItem(m_pRootItem);
}

void CSGVFileSourceAppLogic::RefreshNode(CSGVFSDataBase* node)
{
    if (TreeItem* item = HasItems() ? FindItem(node) : nullptr)
        m_pTree->RefreshItem(item);
}

// Call it while the node is still linked to its parents. It forgets every remembered pointer into
// the subtree before the items go. The root item is not removed this way.
void CSGVFileSourceAppLogic::RemoveNode(CSGVFSDataBase* node)
{
    TreeItem* item = HasItems() ? FindItem(node) : nullptr;
    if (!item || item == m_pRootItem)
        return;
    if (m_pPrevSelection == item || IsInside(m_pPrevSelection, item))
        m_pPrevSelection = nullptr;
    if (m_pKeyAnchor == item || IsInside(m_pKeyAnchor, item))
        m_pKeyAnchor = nullptr;
    // The scroll target is a node rather than an item, so its own parent chain is walked to see
    // whether it lies in the removed part. A waiting bit left set does no harm, as OnLayoutPass
    // also tests the target.
    for (CSGVFSDataBase* n = m_pScrollTarget; n; n = n->m_pParent) {
        if (n == node)
            m_pScrollTarget = nullptr;
    }
    ClearItemData(item);
    m_pTree->RemoveItem(item);
}

// Call it after the node has been linked into the source's tree, because its parent and previous
// sibling decide where the item goes. If the parent has no item, nothing is inserted.
void CSGVFileSourceAppLogic::InsertNode(CSGVFSDataBase* node)
{
    if (!HasItems() || !node)
        return;
    TreeItem* parent = FindItem(node->m_pParent);
    if (!parent)
        return;
    // Null for a first child, and also when the previous sibling has no item.
    TreeItem* after = node->m_pPrevSibling ? FindItem(node->m_pPrevSibling) : nullptr;
    TreeItem* item = InsertItemFor(parent, after, node);
    if (!item)
        return;
    parent->SetHasChildren(TRUE);
    if (node->m_pFirstChild)
        InsertChildItems(item, node);
    // The parent pointer cannot be null here: FindItem gives no item for a null node, and the
    // method would have returned above.
    if (parent == m_pRootItem)
        node->m_pParent->m_dwViewState |= SGVFS_VIEW_EXPANDED;
    m_pTree->RefreshItem(parent);
}

// Writes a node's state into its row: hit testing, icon, text and arrow. Parts missing from the
// row are skipped, so a layout may leave some out.
void CSGVFileSourceAppLogic::FillItem(TreeItem* item, Element* row)
{
    CSGVFSDataBase* node = NodeOf(item);
    if (!m_pTree || !node || !row)
        return;
    const bool group = node->IsGroup() != 0;
    const CSGVFSDataComputerFolder* folder = SGVFSAsFolder(node);
    // A group's body takes neither the pointer nor the focus; presses on headings are found by
    // OnMouseDown through the tree's own hit test.
    if (Element* body = FindRowElement(row, "dp_treeItem_body_hittest_")) {
        body->SetHitTestVisible(!group);
        body->SetFocusable(!group);
    }
    if (Element* icon = FindRowElement(row, "Item_Icon")) {
        bool open = false;
        // Compared with Equals because the current folder may be a separate copy of this node.
        if (m_pSource && m_pSource->GetCurrentFolder())
            open = node->Equals(m_pSource->GetCurrentFolder()) != 0;
        CZelStringW name = node->GetIconName(open);
        // Gives the program folder, then UI, then Icons, then the name: for C:\App and a.png that
        // is C:\App\UI\Icons\a.png.
        CZelStringW file =
            GVPathAppend(GVPathAppend(GVPathAppend(ProgramFolder(m_pSource), L"UI"), L"Icons"), name);
        auto* image =
            icon->GetType() == PubLumora::LUM_KIND_IMAGE ? static_cast<PubLumora::Image*>(icon) : nullptr;
        // The tests run left to right, so the file is loaded only when the element is an image and
        // the file exists. Any failure hides the icon instead of leaving the one from an earlier
        // fill.
        if (image && !name.IsEmpty() && !file.IsEmpty() && ZelPathFileExists(file) &&
            image->SetSource(file)) {
            icon->SetVisibility(PubLumora::LUM_VISIBLE);
        } else {
            icon->SetVisibility(PubLumora::LUM_HIDDEN);
        }
    }
    Element* text = FindRowElement(row, "txt_TreeItem");
    Element* title = FindRowElement(row, "txt_TreeTitle");
    if (text && title) {
        text->SetEnabled(FALSE);
        title->SetEnabled(FALSE);
        text->SetText(node->m_strName);
        title->SetText(node->m_strName);
        text->SetHitTestVisible(FALSE);
        // Both elements get the name but at most one shows: a group uses the title, a folder that
        // is no group the plain text, and a node that is neither shows no text.
        text->SetVisibility(folder && !group ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
        title->SetVisibility(group ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
    }
    // Unlike InsertItemFor this also turns the arrow off, which is how it goes once a listed
    // folder proves to have no children.
    item->SetHasChildren(MayHaveChildren(node));
    if (!(m_nState & SGVFS_VIEW_MERGING))
        PlaceHighlights();
}

// ---- events ----

int CSGVFileSourceAppLogic::OnExpanded(Element*, EventArgs* args)
{
    TreeItem* item = LumGetEventTreeItem(args);
    CSGVFSDataBase* node = NodeOf(item);
    if (node)
        node->m_dwViewState |= SGVFS_VIEW_EXPANDED;
    // The arrow of a folder not listed yet lists it; without sub-folders it closes again and
    // its arrow goes.
    if (node && IsUnlistedFolder(node) && !(m_nState & SGVFS_VIEW_MERGING)) {
        // Held because listing can add and remove items while this one is still needed below.
        item->AddRef();
        LoadChildren(node);
        if (item->GetChildCount() == 0 && m_pTree)
            m_pTree->Expand(item, FALSE);
        item->Release();
    }
    PlaceHighlightsAfterPass();
    return 0;
}

int CSGVFileSourceAppLogic::OnCollapsed(Element*, EventArgs* args)
{
    if (CSGVFSDataBase* node = NodeOf(LumGetEventTreeItem(args)))
        node->m_dwViewState &= ~SGVFS_VIEW_EXPANDED;
    PlaceHighlightsAfterPass();
    return 0;
}

int CSGVFileSourceAppLogic::OnItemFilled(Element*, EventArgs*)
{
    if (!(m_nState & SGVFS_VIEW_MERGING))
        PlaceHighlights();
    return 0;
}

// True for the key TreeKeyDown recorded, until a key is released or the mouse pressed, or when
// Windows reports the key as down: GetKeyState is negative while its high bit is set.
bool CSGVFileSourceAppLogic::KeyDown(int virtualKey) const
{
    return m_nPendingKey == virtualKey || GetKeyState(virtualKey) < 0;
}

// Moves the focus off the root and, when an arrow or page key brought it there, off a group
// heading. With Ctrl held a heading keeps the focus.
int CSGVFileSourceAppLogic::OnFocusMoved(Element*, EventArgs*)
{
    // Focus changes made by this class itself are ignored; without that the SetCurrentItem below
    // would run this handler again.
    if (m_nState & (SGVFS_VIEW_MERGING | SGVFS_VIEW_KEY | SGVFS_VIEW_SELECTING) || !m_pTree)
        return 0;
    TreeItem* focused = m_pTree->GetCurrentItem();
    TreeItem* target = focused;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    if (focused && focused == m_pRootItem) {
        target = FirstFolderInside(focused);
    } else if (focused && IsGroupNode(NodeOf(focused)) && !ctrl) {
        if (KeyDown(VK_UP)) {
            TreeItem* anchor = m_pKeyAnchor;
            // The anchor is where the focus was when the key went down. If it lies inside this
            // heading, Up is leaving the group, so the target is the last visible item of the
            // nearest earlier sibling with children. With G1 holding A and B and G2 holding C, Up
            // from C reaches G2 and goes on to B. With no such sibling the heading keeps the
            // focus.
            if (anchor && IsInside(anchor, focused)) {
                target = focused;
                for (TreeItem* s = focused->GetPrevSibling(); s; s = s->GetPrevSibling()) {
                    if (s->GetChildCount() > 0) {
                        target = LastVisibleInside(s);
                        break;
                    }
                }
            } else {
                // The focus came from outside the group, so Up enters it at its last visible item.
                target = LastVisibleInside(focused);
            }
        } else if (KeyDown(VK_DOWN) || KeyDown(VK_PRIOR) || KeyDown(VK_NEXT) || KeyDown(VK_HOME) ||
                   KeyDown(VK_END)) {
            if (TreeItem* first = FirstFolderInside(focused))
                target = first;
        }
    }
    if (target && target != focused) {
        unsigned saved = m_nState;
        m_nState |= SGVFS_VIEW_SELECTING;
        m_pTree->SetCurrentItem(target);
        m_nState = saved;
    }
    PlaceHighlights();
    return 0;
}

int CSGVFileSourceAppLogic::OnSelectionChanging(Element*, EventArgs*)
{
    if (m_nState & (SGVFS_VIEW_MERGING | SGVFS_VIEW_SELECTING) || !m_pTree)
        return 0;
    // Read before the tree changes it; SettleSelection falls back on it when the new selection is
    // a heading.
    m_pPrevSelection = m_pTree->GetSelectedItem();
    return 0;
}

int CSGVFileSourceAppLogic::OnSelectionChanged(Element*, EventArgs*)
{
    if (m_nState & (SGVFS_VIEW_MERGING | SGVFS_VIEW_SELECTING) || !m_pTree)
        return 0;
    SettleSelection(m_pTree->GetSelectedItem());
    return 0;
}

// Turns what the tree selected into a real folder and commits it. An ordinary folder passes
// through unchanged; the root and group headings are replaced by a folder chosen from the key
// pressed and the previous selection.
void CSGVFileSourceAppLogic::SettleSelection(TreeItem* selected)
{
    TreeItem* previous = m_pPrevSelection;
    TreeItem* settled = selected;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    unsigned saved = m_nState;
    m_nState |= SGVFS_VIEW_SELECTING;
    if (selected && selected == m_pRootItem) {
        settled = FirstFolderInside(selected);
        // Nothing under the root can be selected, so selection and focus are both cleared.
        if (!settled) {
            m_pTree->SelectItem(nullptr);
            m_pTree->SetCurrentItem(nullptr);
            m_nState = saved;
            return;
        }
        ExpandAncestors(settled);
    } else if (selected && IsGroupNode(NodeOf(selected))) {
        if (KeyDown(VK_UP) && !ctrl) {
            // Same rule as in OnFocusMoved, but measured from the previous selection instead of
            // the key anchor. It starts as the previous item, so Up in the topmost group leaves
            // the selection where it was.
            if (previous && IsInside(previous, selected)) {
                settled = previous;
                for (TreeItem* s = selected->GetPrevSibling(); s; s = s->GetPrevSibling()) {
                    if (s->GetChildCount() > 0) {
                        settled = LastVisibleInside(s);
                        break;
                    }
                }
            } else {
                settled = LastVisibleInside(selected);
            }
        } else if ((KeyDown(VK_PRIOR) || KeyDown(VK_NEXT) || KeyDown(VK_HOME) || KeyDown(VK_END)) && !ctrl) {
            settled = FirstFolderInside(selected);
        } else {
            // Down, a Ctrl combination or no key at all: a selection already inside the heading is
            // kept, otherwise the group's first folder is taken.
            settled = (previous && IsInside(previous, selected)) ? previous : FirstFolderInside(selected);
        }
        if (settled)
            ExpandAncestors(settled);
    }
    // Reached when the group is empty: FirstFolderInside gives null and LastVisibleInside gives
    // the heading itself. The previous selection is then put back.
    if (!settled || IsGroupNode(NodeOf(settled)))
        settled = previous;
    if (settled) {
        m_pTree->SelectItem(settled);
        // Restored before EnsureVisibleLater, whose waiting bit the restore would otherwise erase.
        m_nState = saved;
        EnsureVisibleLater(NodeOf(settled));
        CommitSelection();
    }
    m_nState = saved;
    PlaceHighlights();
}

int CSGVFileSourceAppLogic::OnMouseDown(Element*, EventArgs* args)
{
    if (!m_pTree)
        return 0;
    // Forgets the last key, so that KeyDown does not take this click for an arrow move.
    m_nPendingKey = 0;
    POINT at = LumGetMousePosition(args);
    TreeItem* item = m_pTree->HitTestItem(at.x, at.y);
    if (!item)
        return 0;
    // Set for every press that hits an item, the root included, so the work below replaces the
    // tree's own handling. A press on empty space is left to the tree.
    LumSetEventHandled(args, TRUE);
    if (item == m_pRootItem)
        return 0;
    CSGVFSDataBase* node = NodeOf(item);
    if (!node)
        return 0;
    // Held over LoadChildren and the events raised below, which may change the items.
    item->AddRef();
    if (!node->IsGroup()) {
        // A press on a folder opens it but does not close an open one; only headings toggle. A
        // folder without child items is listed first and opened only if that brought some.
        if (item->GetChildCount() > 0) {
            if (!item->IsExpanded())
                m_pTree->Expand(item, TRUE);
        } else {
            LoadChildren(node);
            if (item->GetChildCount() > 0)
                m_pTree->Expand(item, TRUE);
        }
        m_pTree->SelectItem(item); // selection changing and changed settle and commit it
        m_pTree->SetCurrentItem(item);
        m_pTree->EnsureVisible(item);
    } else if (item->IsExpanded()) {
        m_pTree->Expand(item, FALSE);
    } else {
        const CSGVFSDataComputerFolder* folder = SGVFSAsFolder(node);
        if (folder && folder->m_nType == SGVFT_LIBRARIES)
            LoadChildren(node);
        m_pTree->Expand(item, TRUE);
    }
    item->Release();
    PlaceHighlights();
    return 0;
}

// Marked handled only when TreeKeyDown acted on the key; otherwise the tree's own key handling
// goes on.
int CSGVFileSourceAppLogic::OnKeyDown(Element*, EventArgs* args)
{
    if (TreeKeyDown(args))
        LumSetEventHandled(args, TRUE);
    return 0;
}

// Handles the arrow keys around group headings and returns whether it used the key. With Ctrl held
// it returns before touching the pending key or the anchor.
bool CSGVFileSourceAppLogic::TreeKeyDown(EventArgs* args)
{
    const MSG* msg = LumGetEventMessage(args);
    if (!m_pTree || !msg || GetKeyState(VK_CONTROL) < 0)
        return false;
    bool used = false;
    int key = static_cast<int>(msg->wParam);
    m_nPendingKey = IsArrowOrPage(key) ? key : 0;
    TreeItem* focused = m_pTree->GetCurrentItem();
    CSGVFSDataBase* node = NodeOf(focused);
    TreeItem* selected = m_pTree->GetSelectedItem();
    unsigned saved = m_nState;
    // Makes OnFocusMoved stand back, so the focus can rest on a heading that is set as current
    // here.
    m_nState |= SGVFS_VIEW_KEY;
    if (key == VK_LEFT && focused && node) {
        TreeItem* parent = focused->GetParent();
        // Left climbs to the heading only from a nested group or a closed folder. An open folder
        // is left to the tree, and the focus is not moved to the root.
        bool collapsedFolder = !node->IsGroup() && !focused->IsExpanded();
        if ((node->IsGroup() || collapsedFolder) && parent && parent != m_pRootItem &&
            IsGroupNode(NodeOf(parent))) {
            m_pTree->SetCurrentItem(parent);
            used = true;
        }
    } else if (key == VK_RIGHT && focused && node) {
        // The folder is listed before the tree sees the key, so its own handling of Right finds
        // the children. On an open heading Right goes back to the selected folder inside it, if
        // that shows.
        LoadChildren(node);
        if (node->IsGroup() && focused->IsExpanded() && selected && IsInside(selected, focused) &&
            selected->IsShown()) {
            m_pTree->SetCurrentItem(selected);
            used = true;
        }
    } else if ((key == VK_UP || key == VK_DOWN) && focused && IsGroupNode(node) && focused != m_pRootItem) {
        m_pKeyAnchor = focused;
        if (selected && IsInside(selected, focused)) {
            if (selected->IsShown()) {
                m_pTree->SetCurrentItem(selected);
            } else {
                // The nearest visible item before (up) or after (down) it inside the heading.
                TreeItem* visible = selected;
                // Climbs to the nearest shown ancestor. When the heading itself is collapsed, this
                // ends at the heading or above it.
                while (visible && !visible->IsShown())
                    visible = visible->GetParent();
                // Down wants the row after that ancestor: its next sibling, or that of a parent
                // still below the heading. With A closed over the selected A1 and B next to A, Up
                // picks A and Down picks B.
                if (key == VK_DOWN && visible) {
                    TreeItem* next = visible->GetNextSibling();
                    for (TreeItem* p = visible->GetParent(); !next && p && p != focused; p = p->GetParent())
                        next = p->GetNextSibling();
                    if (next && IsInside(next, focused))
                        visible = next;
                }
                m_pTree->Expand(focused, TRUE);
                // When the climb ended at the heading, it is only opened and the selection stays
                // as it is.
                if (visible && visible != focused) {
                    ExpandAncestors(visible);
                    m_nState |= SGVFS_VIEW_SELECTING;
                    m_pTree->SelectItem(visible);
                    m_pTree->SetCurrentItem(visible);
                    m_nState &= ~SGVFS_VIEW_SELECTING;
                    EnsureVisibleLater(NodeOf(visible));
                    CommitSelection();
                }
            }
            used = true;
        }
    } else if (focused) {
        // Remembers where the key started, so OnFocusMoved can tell leaving a group from entering
        // it.
        m_pKeyAnchor = focused;
    }
    m_nState = saved;
    PlaceHighlights();
    return used;
}

int CSGVFileSourceAppLogic::OnKeyUp(Element*, EventArgs*)
{
    m_nPendingKey = 0;
    return 0;
}

// Runs when the rows have their places, so the hover, the waiting scroll and the highlights are
// brought up to date here.
int CSGVFileSourceAppLogic::OnLayoutPass(Element*, EventArgs*)
{
    MirrorScrollBars();
    POINT cursor{};
    // Rows can move under a pointer at rest without any move event, so the hover is worked out
    // again from the cursor's real position, turned into the tree window's coordinates.
    if (m_pTree && GetCursorPos(&cursor)) {
        HWND window = m_pTree->GetWindowHandle();
        if (window && ScreenToClient(window, &cursor))
            UpdateHover(cursor);
    }
    if ((m_nState & SGVFS_VIEW_SCROLL_WAITING) && m_pScrollTarget) {
        // Bit and target are cleared before scrolling, so a pass caused by the scroll does not
        // repeat it. The item is searched by node because items may have been replaced since the
        // request; one that is not shown is dropped without another try.
        m_nState &= ~SGVFS_VIEW_SCROLL_WAITING;
        TreeItem* item = FindItem(m_pScrollTarget);
        m_pScrollTarget = nullptr;
        if (item && item->IsShown())
            m_pTree->EnsureVisible(item);
    }
    PlaceHighlights();
    return 0;
}

int CSGVFileSourceAppLogic::OnScrolled(Element*, EventArgs*)
{
    // The hover mark would stay behind while the rows move; the next layout pass sets it again for
    // the row then under the pointer.
    HideHover();
    PlaceHighlightsAfterPass();
    return 0;
}

int CSGVFileSourceAppLogic::OnPointerMoved(Element*, EventArgs* args)
{
    UpdateHover(LumGetMousePosition(args));
    return 0;
}

int CSGVFileSourceAppLogic::OnRouted(Element*, EventArgs* args)
{
    switch (LumGetRoutedEventId(args)) {
    case LUM_ROUTED_FOCUS_WITHIN:
        PlaceHighlights();
        break;
    case LUM_ROUTED_POINTER_OVER:
        if (m_pTree && !m_pTree->IsMouseOver())
            HideHover();
        break;
    case LUM_ROUTED_SCROLLBAR_VISIBILITY:
        MirrorScrollBars();
        PlaceHighlights();
        break;
    case LUM_ROUTED_SIZE_CHANGED: // the pane was resized: the highlights take its width
        PlaceHighlights();
        break;
    default:
        break;
    }
    return 0;
}

int CSGVFileSourceAppLogic::OnWheelPreview(Element*, EventArgs*)
{
    return 0;
}

// ---- highlights ----

bool CSGVFileSourceAppLogic::TreeHasFocus() const
{
    if (!m_pTree || !m_pSource)
        return false;
    // The focus counts as the tree's when it is on the tree or on an element inside it, such as a
    // row. Without an application the tree's own flag decides.
    PubLumora::Application* application = m_pSource->GetApplication();
    if (!application)
        return m_pTree->IsFocused() != 0;
    Element* focused = application->GetFocusedElement();
    application->Release();
    return focused && (focused == m_pTree.Get() || m_pTree->IsAncestorOf(focused));
}

// Lays one highlight image over an item's row, or collapses it when the item is null, not shown or
// without a row. The bit in m_nHighlight follows the image's visibility.
void CSGVFileSourceAppLogic::PlaceOn(Element* image, unsigned bit, TreeItem* item)
{
    if (!image)
        return;
    Element* row = item ? item->GetElement() : nullptr;
    bool shown = false;
    if (row && item->IsShown() && m_pTree) {
        double top = row->GetCanvasTop() - m_pTree->GetCanvasTop();
        double height = row->GetActualHeight();
        // A row scrolled out of the tree's box is not highlighted over its neighbours.
        if (height > 0 && top >= 0 && top + height <= m_pTree->GetActualHeight() + 0.5) {
            image->SetCanvasPosition(image->GetLeft(), top);
            image->SetHeight(height);
            image->SetWidth(m_pTree->GetActualWidth()); // the pane's width, which a drag changes
            shown = true;
        }
    }
    image->SetVisibility(shown ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
    if (shown)
        m_nHighlight |= bit;
    else
        m_nHighlight &= ~bit;
}

void CSGVFileSourceAppLogic::PlaceHighlights()
{
    if (!m_pTree)
        return;
    TreeItem* selected = m_pTree->GetSelectedItem();
    bool visible = selected && selected->IsShown();
    bool focus = TreeHasFocus();
    // The selected row has one of two marks, push while the tree has the focus and gray while it
    // has not. The null passed to the other call collapses that image.
    PlaceOn(m_pPush, SGVFS_HL_PUSH, visible && focus ? selected : nullptr);
    PlaceOn(m_pGray, SGVFS_HL_GRAY, visible && !focus ? selected : nullptr);
    // Takes the hover mark away when it lies on the selected row. The tops can be compared exactly
    // because PlaceOn computed the image's top with the same subtraction.
    if ((m_nHighlight & SGVFS_HL_ROLL) && m_pRoll && selected && selected->GetElement() &&
        m_pRoll->GetTop() == selected->GetElement()->GetCanvasTop() - m_pTree->GetCanvasTop())
        HideHover();
}

void CSGVFileSourceAppLogic::PlaceHighlightsAfterPass()
{
    // A scroll, an expand and a collapse are raised before the rows move: the highlights are
    // placed again once the pass has laid them out, else they mark the rows' old places (a row
    // scrolled into view unmarked, the folder above or below the selected one marked instead).
    if (!(m_nState & SGVFS_VIEW_MERGING))
        PlaceHighlights();
    if (m_pTree)
        m_pTree->RequestLayoutPass();
}

void CSGVFileSourceAppLogic::HideHover()
{
    PlaceOn(m_pRoll, SGVFS_HL_ROLL, nullptr);
}

void CSGVFileSourceAppLogic::UpdateHover(POINT at)
{
    if (!m_pTree)
        return;
    TreeItem* item = m_pTree->HitTestItem(at.x, at.y);
    // The selected row has its own highlight, so it gets no hover mark.
    if (!item || item->IsSelected() || !m_pTree->IsMouseOver())
        HideHover();
    else
        PlaceOn(m_pRoll, SGVFS_HL_ROLL, item);
}

void CSGVFileSourceAppLogic::MirrorScrollBars()
{
    if (!m_pTree)
        return;
    // Only the return values matter here, whether each bar is present; the position details are
    // not asked for. The pane's own scroll parts are shown or collapsed to match.
    BOOL vertical = m_pTree->GetScrollBar(nullptr, nullptr);
    if (m_pScrV)
        m_pScrV->SetVisibility(vertical ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
    BOOL horizontal = m_pTree->GetHScrollBar(nullptr, nullptr);
    if (m_pScrH)
        m_pScrH->SetVisibility(horizontal ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
}
