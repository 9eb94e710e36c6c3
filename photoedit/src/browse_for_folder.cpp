// The folder picker: a tree over the file system's folders, and the writability test.
#include "photoedit/browse_for_folder.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/gv_sysfolder.h"
#include "photoedit/retaska_module.h"
#include "win/desktop.h"
#include "win/system_info.h"
#include "win/text_convert.h"

using PubLumora::Element;
using PubLumora::EventArgs;
using PubLumora::TreeItem;

namespace {

// A tree item's folder and its label.
class CFolderNode : public IUnknown, public Galvane3::CGVUnknown {
public:
    // Nodes are built by AddRootItems and ReadChildren only, with the path already free of a
    // trailing slash; SelectPath compares paths literally and depends on that.
    CFolderNode(std::string path, std::wstring label) : m_path(std::move(path)), m_label(std::move(label)) {}
    GV_IMPLEMENT_IUNKNOWN()
    std::string m_path;
    std::wstring m_label;
    // Set once the sub-folders have been listed. The folder is not read a second time, so one
    // created while the dialog is open does not show up.
    bool m_read = false;
};

// The cast holds because the dialog puts nothing but CFolderNode objects into its tree. A null
// item gives null.
CFolderNode* NodeOf(TreeItem* item)
{
    return item ? static_cast<CFolderNode*>(item->GetData()) : nullptr;
}

// Gives paths one spelling for comparing: "/a/b//" becomes "/a/b". The size test keeps the root
// folder "/" from turning into an empty string.
std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be examined
// does not.
bool IsFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The visible sub-folders of a folder, sorted.
std::vector<std::string> SubFolders(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, and the tree then shows it without
    // children.
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        // Drops "." and ".." along with the hidden folders.
        if (e->d_name[0] == '.')
            continue;
        std::string path = (folder == "/" ? folder : folder + "/") + e->d_name;
        if (IsFolder(path))
            names.push_back(e->d_name);
    }
    closedir(dir);
    // Plain byte order, so "Zoo" comes before "apple".
    std::sort(names.begin(), names.end());
    return names;
}

std::string PicturesFolder()
{
    CZelStringW folder;
    GetMyPicturesFolderPath(&folder, FALSE);
    return NrWideToUtf8(folder.GetString());
}

// The selected folder's row.
constexpr PubLumora::LumColor kSelectedRow = 0xFF2F5F93;

// Fills a row with its folder's label.
class CFolderRowFiller : public PubLumora::ITreeCtrlDateItemCustomize, public Galvane3::CGVUnknown {
public:
    // The dialog keeps one filler for all rows. A row's highlight changes only when the row is
    // filled again, which is why OnSelectionChanged refreshes rows itself.
    GV_IMPLEMENT_IUNKNOWN()
    void FillItem(TreeItem* item, Element* row) override
    {
        CFolderNode* node = NodeOf(item);
        // The tree draws no selection of its own: the chosen folder's row shows it, whether the
        // click, the arrows or a typed path chose it.
        if (row)
            row->SetBackground(item && item->IsSelected() ? kSelectedRow : 0);
        Element* text = nullptr;
        if (node && row && row->FindName("Txt_Folder", &text) && text) {
            text->SetText(node->m_label.c_str());
            text->Release();
        }
    }
};

} // namespace

// Tests by really creating a file and deleting it, which also catches cases that permission bits
// do not show, such as a file system mounted read-only. Null, empty and non-folder paths give
// false.
bool IsFolderWritable(const wchar_t* folder)
{
    if (!folder || !*folder)
        return false;
    std::string path = WithoutTrailingSlash(NrWideToUtf8(folder));
    if (!IsFolder(path))
        return false;
    std::string name = path + (path == "/" ? "" : "/") + "fnXXXXXX";
    // mkstemp writes the final name over the six X characters, so it needs a modifiable buffer
    // ending in a zero; the same buffer then names the file to remove.
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0)
        return false;
    close(fd);
    unlink(buffer.data());
    return true;
}

// Returns 1 with the chosen folder in *out, ending in a slash. When the user cancels or the dialog
// cannot be created it returns 0, and *out holds the start folder, or an empty string if there was
// none.
int BrowseForFolder(CZelStringW* out, PubLumora::Window* owner, const wchar_t* start)
{
    if (!out)
        return 0;
    *out = start ? start : L"";
    PubLumora::Application* application = PubLumora::Application::GetCurrent();
    if (!owner || !application)
        return 0;
    CFolderPickerDlg* picker = new CFolderPickerDlg(RetaskaModuleFolder() + L"/UI", start);
    // This reference keeps the dialog alive after DoModal returns, until GetChosen has been read.
    picker->AddRef();
    int chosen = picker->DoModal(application, nullptr, owner);
    if (chosen == 1)
        *out = picker->GetChosen();
    picker->Release();
    return chosen == 1 ? 1 : 0;
}

CFolderPickerDlg::CFolderPickerDlg(const wchar_t* uiFolder, const wchar_t* start)
    : m_uiFolder(uiFolder ? uiFolder : L""), m_start(start ? start : L"")
{
}

// The tree is normally released in OnDestroyWindow, which also clears the pointer; this covers a
// dialog that never got that far.
CFolderPickerDlg::~CFolderPickerDlg()
{
    if (m_tree)
        m_tree->Release();
    if (m_filler)
        m_filler->Release();
}

int CFolderPickerDlg::DoModal(PubLumora::Application* application, PubLumora::Resources* resources,
                              PubLumora::Window* owner)
{
    CZelStringW layout = m_uiFolder + L"/Dlg_folder.xml";
    if (!Create(owner, 0x80000, layout, L"FolderPickerDlg", application, resources, 0, 0, 360, 400)) {
        // Creation can fail with a message loop already set, so it is released here and the
        // pointer cleared.
        if (m_pLoop) {
            m_pLoop->Release();
            m_pLoop = nullptr;
        }
        return 0;
    }
    // Every result other than 1 counts as not chosen, including the one OnCancel passes.
    return CMyLumDlg::DoModal() == 1 ? 1 : 0;
}

void CFolderPickerDlg::OnInitWindow()
{
    CMyLumWindow::OnInitWindow();
    if (!m_pWindow || !m_pRoot)
        return;
    m_styleFlags &= ~0x1F;
    ApplyWindowStyle();
    HWND parent = m_pParent ? m_pParent->GetHandle() : nullptr;
    if (parent && IsWindow(parent))
        CenterOverWindow(m_pParent);
    else
        CenterWindow(1, nullptr);
    BindControl("Pan_top", WND_ROLE_CAPTION);
    Element* tree = FindElement("Tree_Folder");
    // On success m_tree keeps the reference FindElement returned; an element of the wrong kind is
    // released at once and the dialog stays without a tree, with OK disabled.
    if (tree && tree->GetType() == PubLumora::LUM_KIND_TREE)
        m_tree = static_cast<PubLumora::TreeControl*>(tree);
    else if (tree)
        tree->Release();
    SetRootElement(m_pRoot);
    SetOkEnabled(false);
    if (!m_tree)
        return;
    if (!m_filler) {
        m_filler = new CFolderRowFiller;
        m_filler->AddRef();
    }
    m_tree->SetItemCustomize(m_filler);
    // The handlers must be bound before a folder is selected below, because it is the selection
    // event that fills the path line and enables OK.
    RegisterEventHandlers();
    AddRoots();
    // The start folder, else the Pictures folder.
    std::string start = WithoutTrailingSlash(NrWideToUtf8(m_start.GetString()));
    // SelectPath also succeeds with the nearest listed parent, so a start folder that no longer
    // exists can open at its parent. The Pictures folder is used only for an empty start or one
    // under no root.
    if (start.empty() || !SelectPath(NrUtf8ToWide(start).c_str()))
        SelectPath(NrUtf8ToWide(PicturesFolder()).c_str());
    // The keys start in the tree, on the folder chosen now, with its ring shown.
    SetFirstFocus("Tree_Folder");
}

// The path line reports only losing the focus; Enter in it is caught by OnKeyEvent, and OnOK takes
// its text as well.
void CFolderPickerDlg::RegisterEventHandlers()
{
    BindElementHandler("Tree_Folder", LUM_EVT_TREE_EXPANDED, &CFolderPickerDlg::OnExpanded);
    BindElementHandler("Tree_Folder", LUM_EVT_TREE_SELECTION_CHANGING,
                       &CFolderPickerDlg::OnSelectionChanging);
    BindElementHandler("Tree_Folder", LUM_EVT_TREE_SELECTION_CHANGED, &CFolderPickerDlg::OnSelectionChanged);
    BindElementHandler("Btn_OK", LUM_EVT_CLICK, &CFolderPickerDlg::OnOK);
    BindElementHandler("Btn_Cancel", LUM_EVT_CLICK, &CFolderPickerDlg::OnCancel);
    BindElementHandler("Edt_Path", LUM_EVT_LOST_FOCUS, &CFolderPickerDlg::OnPathLineLeft);
}

// Handlers are removed before the tree is emptied, so that removing the items cannot call back
// into the dialog. The filler is detached before the tree is released.
void CFolderPickerDlg::OnDestroyWindow()
{
    UnregisterEventHandlers();
    if (m_tree) {
        m_tree->SetItemCustomize(nullptr);
        m_tree->RemoveAll();
        m_tree->Release();
        m_tree = nullptr;
    }
    SetRootElement(nullptr);
    CMyLumDlg::OnDestroyWindow();
}

// A filled m_roots replaces the usual places completely; otherwise home, Pictures, the current
// folder, the drives and "/" are offered in that order. The same folder may appear as more than
// one root.
void CFolderPickerDlg::AddRoots()
{
    std::vector<std::pair<std::string, std::wstring>> roots;
    for (const std::wstring& folder : m_roots) {
        std::string path = WithoutTrailingSlash(NrWideToUtf8(folder));
        roots.push_back({path, NrUtf8ToWide(path)});
    }
    const char* home = m_roots.empty() ? getenv("HOME") : nullptr;
    if (home && *home)
        roots.push_back({WithoutTrailingSlash(home), L"Home"});
    if (!m_roots.empty())
        return AddRootItems(roots);
    roots.push_back({WithoutTrailingSlash(PicturesFolder()), L"Pictures"});
    // The folder the save goes to now, wherever it lies.
    const std::string current = WithoutTrailingSlash(NrWideToUtf8(m_start.GetString()));
    // The label shows the last part of the path only: "/data/trip" gives "Current folder (trip)".
    // The root folder has no last part and is shown whole.
    if (!current.empty() && current[0] == '/')
        roots.push_back(
            {current, L"Current folder (" +
                          NrUtf8ToWide(current == "/" ? current : current.substr(current.rfind('/') + 1)) +
                          L")"});
    DWORD drives = GetLogicalDrives();
    // Bit 0 of the mask stands for A, so D is tested with bit 3. Letters without a folder are
    // skipped.
    for (wchar_t letter = L'D'; letter <= L'Z'; ++letter)
        if (drives & (1u << (letter - L'A'))) {
            std::string folder = NrDriveFolder(letter);
            if (!folder.empty())
                roots.push_back({WithoutTrailingSlash(folder), NrUtf8ToWide(folder)});
        }
    // "/" is drive C, which the loop above leaves out: every folder outside home is below it.
    roots.push_back({"/", L"File system (/)"});
    AddRootItems(roots);
}

void CFolderPickerDlg::AddRootItems(const std::vector<std::pair<std::string, std::wstring>>& roots)
{
    TreeItem* after = nullptr;
    for (auto& [path, label] : roots) {
        // Places that do not exist on this system are dropped without a message.
        if (path.empty() || !IsFolder(path))
            continue;
        auto* node = new CFolderNode(path, label);
        after = m_tree->InsertItem(nullptr, after, node);
        // The expander is shown without looking into the folder, which keeps opening the dialog
        // quick; ReadChildren takes it away if nothing is found.
        if (after)
            after->SetHasChildren(TRUE);
    }
}

// Lists one level on demand, for an expanded item or for SelectPath on its way down. Repeated
// calls for the same item return at once.
void CFolderPickerDlg::ReadChildren(TreeItem* item)
{
    CFolderNode* node = NodeOf(item);
    if (!node || node->m_read)
        return;
    node->m_read = true;
    TreeItem* after = nullptr;
    for (const std::string& name : SubFolders(node->m_path)) {
        // Below the root folder "/" a child is "/name": "//name" would match no typed path.
        auto* child =
            new CFolderNode((node->m_path == "/" ? "" : node->m_path) + "/" + name, NrUtf8ToWide(name));
        after = m_tree->InsertItem(item, after, child);
        if (after)
            after->SetHasChildren(TRUE);
    }
    // No visible sub-folders were found, so the expander goes.
    if (!item->GetChildCount())
        item->SetHasChildren(FALSE);
}

// Selects the folder, or the deepest listed folder above it, and still returns true in that case;
// false means no root holds the path. A caller that needs the exact folder must compare m_selected
// afterwards, as TakeTypedPath does.
bool CFolderPickerDlg::SelectPath(const wchar_t* path)
{
    if (!m_tree || !path)
        return false;
    std::string want = WithoutTrailingSlash(NrWideToUtf8(path));
    // The root holding the longest part of the path.
    TreeItem* best = nullptr;
    size_t bestLength = 0;
    for (int i = 0; i < m_tree->GetRootCount(); ++i) {
        TreeItem* root = m_tree->GetRootItem(i);
        const std::string& p = NodeOf(root)->m_path;
        // A shared beginning is not enough; the next character must be a slash. "/home/ab" begins
        // with "/home/a" but has 'b' at index 7, so it is not below it. The root "/" is exempt
        // because its own slash is already part of the match.
        bool holds = want == p || (want.compare(0, p.size(), p) == 0 && (p == "/" || want[p.size()] == '/'));
        // With equal lengths the later root wins, so a start folder that is also Pictures is
        // selected under "Current folder".
        if (holds && p.size() >= bestLength) {
            best = root;
            bestLength = p.size();
        }
    }
    if (!best)
        return false;
    TreeItem* item = best;
    // Goes down one level per turn. For "/home/a/.x/y" it stops at "/home/a", as hidden folders
    // are not listed.
    while (NodeOf(item)->m_path != want) {
        ReadChildren(item);
        TreeItem* next = nullptr;
        for (int i = 0; i < item->GetChildCount() && !next; ++i) {
            const std::string& p = NodeOf(item->GetChild(i))->m_path;
            if (want == p || (want.compare(0, p.size(), p) == 0 && want[p.size()] == '/'))
                next = item->GetChild(i);
        }
        if (!next)
            break;
        // Expanding may come back through OnExpanded, which is harmless because the children have
        // just been read.
        m_tree->Expand(item, TRUE);
        item = next;
    }
    m_tree->SelectItem(item);
    m_tree->SetCurrentItem(item);
    m_tree->EnsureVisible(item);
    return true;
}

int CFolderPickerDlg::OnExpanded(Element*, EventArgs* args)
{
    ReadChildren(LumGetEventTreeItem(args));
    return 0;
}

// Keeps the item of the changing event so that its row can be redrawn once the selection has
// moved.
int CFolderPickerDlg::OnSelectionChanging(Element*, EventArgs* args)
{
    m_unselected = LumGetEventTreeItem(args);
    return 0;
}

// Redraws the old and the new row, then passes the new folder on. With nothing selected the path
// is empty and OK stays disabled.
int CFolderPickerDlg::OnSelectionChanged(Element*, EventArgs*)
{
    if (m_tree) {
        m_tree->RefreshItem(m_unselected);
        m_tree->RefreshItem(m_tree->GetSelectedItem());
    }
    m_unselected = nullptr;
    CFolderNode* node = m_tree ? NodeOf(m_tree->GetSelectedItem()) : nullptr;
    ShowSelected(node ? node->m_path : std::string());
    return 0;
}

// Makes a folder the current choice, for tree selections and for typed paths the tree cannot show.
// m_selected is set along with the line's text, so TakeTypedPath later sees the line as unchanged.
void CFolderPickerDlg::ShowSelected(const std::string& path)
{
    // OK waits for the writability test of the new folder.
    SetOkEnabled(false);
    m_selected = NrUtf8ToWide(path).c_str();
    if (Element* line = FindElement("Edt_Path")) {
        line->SetText(m_selected);
        line->Release();
    }
    SetOkEnabled(IsFolderWritable(m_selected));
}

// Runs when the line loses the focus, on Enter and on OK, so it may run several times for one
// text; a path equal to m_selected returns early.
void CFolderPickerDlg::TakeTypedPath()
{
    Element* line = FindElement("Edt_Path");
    if (!line)
        return;
    // The text is copied before the element is released.
    std::wstring typed = line->GetText() ? line->GetText() : L"";
    line->Release();
    const size_t first = typed.find_first_not_of(L" \t");
    const size_t last = typed.find_last_not_of(L" \t");
    typed = first == std::wstring::npos ? std::wstring() : typed.substr(first, last - first + 1);
    std::string path = NrWideToUtf8(typed);
    // Only the user's own home is expanded: "~/x" becomes HOME followed by "/x". A form such as
    // "~name" is left alone and refused below, as it does not begin with a slash.
    if (path == "~" || path.rfind("~/", 0) == 0) {
        const char* home = getenv("HOME");
        path = std::string(home ? home : "") + path.substr(1);
    }
    path = WithoutTrailingSlash(path);
    if (NrUtf8ToWide(path) == std::wstring(m_selected.GetString()))
        return;
    // A relative path would depend on the program's working folder: only whole paths are taken.
    if (path.empty() || path[0] != '/' || !IsFolder(path)) {
        // The line keeps the text for the user to mend; OK chooses nothing meanwhile.
        m_selected = L"";
        SetOkEnabled(false);
        return;
    }
    if (!SelectPath(NrUtf8ToWide(path).c_str()) || std::string(NrWideToUtf8(m_selected.GetString())) != path)
        ShowSelected(path); // below a hidden folder, or under no root: selected as typed
}

int CFolderPickerDlg::OnPathLineLeft(Element*, EventArgs*)
{
    TakeTypedPath();
    return 0;
}

// Enter in an edit box takes the typed path and goes no further; all other keys go to the base
// dialog.
bool CFolderPickerDlg::OnKeyEvent(Element* sender, EventArgs* args)
{
    const MSG* msg = args ? LumGetEventMessage(args) : nullptr;
    Element* focused = m_pApplication ? m_pApplication->GetFocusedElement() : nullptr;
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && focused &&
        focused->GetType() == PubLumora::LUM_KIND_EDIT) {
        TakeTypedPath();
        return true;
    }
    return CMyLumDlg::OnKeyEvent(sender, args);
}

void CFolderPickerDlg::SetOkEnabled(bool enabled)
{
    if (Element* ok = FindElement("Btn_OK")) {
        ok->SetEnabled(enabled ? TRUE : FALSE);
        ok->Release();
    }
}

int CFolderPickerDlg::OnOK(Element*, EventArgs*)
{
    // A path typed and not yet taken is what OK chooses.
    TakeTypedPath();
    // Writability is tested again at this moment, since the folder may have changed after it was
    // selected. A refused path has left m_selected empty, and the dialog then stays open.
    if (m_selected.IsEmpty() || !IsFolderWritable(m_selected))
        return 0;
    m_chosen = m_selected;
    // The result ends in exactly one added slash: "/home/a" becomes "/home/a/", while "/" stays.
    // Reading the last character relies on the empty test above.
    if (m_chosen[m_chosen.GetLength() - 1] != L'/')
        m_chosen += L'/';
    EndDialog(1);
    return 0;
}

int CFolderPickerDlg::OnCancel(Element*, EventArgs*)
{
    EndDialog(DLG_RESULT_CLOSED);
    return 0;
}
