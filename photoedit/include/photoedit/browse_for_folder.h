// The folder picker of the save dialog: a tree of the home folder, the Pictures folder, the
// current folder, the mounted volumes and the root folder (sub-folders read as a folder is
// expanded, hidden ones left out), a line with the selected path that takes a typed path too,
// and OK enabled only while the selected folder passes IsFolderWritable.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/zel_string.h"
#include "lumora/application.h"
#include "lumora/tree_control.h"
#include "window/my_lum_dlg.h"

// A file can be made in the folder: it is non-empty and exists, and a new file named after
// "fnXXXXXX" is created there, closed and deleted.
bool IsFolderWritable(const wchar_t* folder);

// Runs the picker over `owner` starting at `start` (the Pictures folder when empty). 1 with
// the chosen folder and a trailing '/' in `out`; 0 when cancelled (`out` gets `start`).
int BrowseForFolder(CZelStringW* out, PubLumora::Window* owner, const wchar_t* start);

// The picker's window (layout "Dlg_folder.xml" beside "Dlg_save.xml").
class CFolderPickerDlg : public CMyLumDlg {
public:
    CFolderPickerDlg(const wchar_t* uiFolder, const wchar_t* start);
    ~CFolderPickerDlg() override;

    // Top-level folders in place of home, Pictures, the current folder, the mounted volumes and
    // the root folder (before DoModal).
    void SetRootFolders(std::vector<std::wstring> folders) { m_roots = std::move(folders); }
    // 1 when a folder was chosen.
    int DoModal(PubLumora::Application* application, PubLumora::Resources* resources,
                PubLumora::Window* owner);
    const CZelStringW& GetChosen() const { return m_chosen; }
    const CZelStringW& GetSelectedPath() const { return m_selected; }
    PubLumora::TreeControl* GetTree() const { return m_tree; }
    // Expands the tree down to `path` and selects its deepest shown folder; false when no
    // root holds it.
    bool SelectPath(const wchar_t* path);

    void OnInitWindow() override;
    void RegisterEventHandlers() override;
    void OnDestroyWindow() override;

    int OnExpanded(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnSelectionChanging(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnSelectionChanged(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnOK(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnCancel(PubLumora::Element* sender, PubLumora::EventArgs* args);
    int OnPathLineLeft(PubLumora::Element* sender, PubLumora::EventArgs* args);
    // Enter in the path line takes the typed path.
    [[nodiscard]] bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    // The path typed into "Edt_Path": an existing folder (absolute, or below "~") becomes the
    // selection, in the tree where a root holds it; anything else selects nothing.
    void TakeTypedPath();

private:
    void AddRoots();
    void AddRootItems(const std::vector<std::pair<std::string, std::wstring>>& roots);
    void ReadChildren(PubLumora::TreeItem* item);
    void SetOkEnabled(bool enabled);
    // The selection, the path line and OK follow `path` (empty: nothing selected).
    void ShowSelected(const std::string& path);

    std::vector<std::wstring> m_roots;
    CZelStringW m_uiFolder;
    CZelStringW m_start;
    CZelStringW m_selected;
    CZelStringW m_chosen;
    PubLumora::TreeControl* m_tree = nullptr;    // held
    PubLumora::TreeItem* m_unselected = nullptr; // between the two selection events; the tree holds it
    PubLumora::ITreeCtrlDateItemCustomize* m_filler = nullptr; // held
};
