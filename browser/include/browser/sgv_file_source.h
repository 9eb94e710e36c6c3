// CSGVFileSource: the folder source in the browser's left pane. It owns the folder tree and
// its enumeration service, builds the tree at start-up, restores the folder chosen in the
// previous run ("App_SGV_FS"/"LastSelect"), merges the enumeration thread's results into the
// tree, decides which folder is current and hands each newly chosen folder's locations to the
// file view. The tree view (CSGVFileSourceAppLogic) shows the tree and reports the user's
// choices back here. UI thread only, except the service-owner calls the enumeration thread
// makes (event service, pending result, default names), which touch only locked or cached data.
#pragma once

#include "browser/folder_enum_request.h"
#include "browser/folder_node.h"
#include "browser/my_computer_serv.h"
#include "browser/sgv_component_base.h"
#include "core/gv_event_param.h"

class CSGVFileSourceAppLogic;

#define SGVFS_PROFILE_SECTION L"App_SGV_FS"
#define SGVFS_PROFILE_LAST_SELECT L"LastSelect"
// "LastSelect" holds a type, a path and a location; each of the two may be as long as a path
// can be (PATH_MAX bytes, so at most as many characters), and the text is read back whole.
#define SGVFS_LAST_SELECT_CHARS (2 * 4096 + 32)

class CSGVFileSource : public CSGVComponentBase, public ISGVMyComputerServOwner {
public:
    explicit CSGVFileSource(CSimpleGalvane* owner);
    ~CSGVFileSource() override;

    // Starts the service, registers the two result handlers and builds the tree; 0.
    int Init() override;
    // Saves "LastSelect", unregisters, stops the service, lets the view go, frees the tree.
    void UnInit() override;
    // Show: 0 when the flag does not change; the first showing makes and binds the view.
    int SetActive(int shown) override;
    // The "LastSelect" text of the current folder; empty when there is none or it cannot be
    // kept (a '*' in its path or location, or a text longer than SGVFS_LAST_SELECT_CHARS).
    CZelStringW GetLastSelectString() const;

    // Called by the browser at its first activation.
    virtual HRESULT RestoreLastSelection();
    // Makes a folder the current one: 0 for a null node, a root, or the current folder again
    // (a library only when its locations are the same); else lists it and answers 1.
    int SelectFolder(const CSGVFSDataBase* node);
    void PostFolderRequest(int32_t type, const wchar_t* location, const wchar_t* path, int32_t fullTree);
    // Synchronous whole-tree build under the wait cursor.
    void LoadTree();
    // Synchronous listing of one folder, merged at once.
    void ReloadFolder(const wchar_t* location, int32_t type, const wchar_t* path);
    // EVT_FS_DATA_NOTIFY: a sub-tree to merge (freed in every case).
    LONG OnDataNotify(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);
    // EVT_FS_ENUM_RESULT: the pending result names a folder that can no longer be shown.
    LONG OnEnumResult(UINT arg1, LONG arg2, Galvane3::IGVEventParam* param);

    // The one way a chosen folder reaches the photo list: the file view's media-set manager
    // gets the locations (ChangeFolder). Until the file view offers it, the request is kept
    // (GetNotifiedLocations) and S_FALSE answered; E_FAIL without file view.
    virtual HRESULT NotifyFolderChanged(const SGVFS_LOCATIONS& locations);
    const SGVFS_LOCATIONS& GetNotifiedLocations() const { return m_notified; }

    // ISGVMyComputerServOwner (the enumeration thread calls these).
    HRESULT GetEventServ(Galvane3::IGVEventServ** eventServ) override;
    void SetPendingResult(ISGVMyComputerFolder* result) override;
    CZelStringW GetResourceString(const wchar_t* id) override;

    CSGVFSDataBase* GetTree() const { return m_pTree; }
    const CSGVFSDataBase* GetCurrentFolder() const { return m_pCurrentFolder; }
    const CSGVFSDataBase* GetFocusNode() const { return m_pFocusNode; }
    CSGVFileSourceAppLogic* GetView() const { return m_pView.Get(); }
    CSGVMyComputerServ* GetService() const { return m_pService; }

protected:
    // The pictures folder of a first start without a Sample folder; empty when none.
    virtual CZelStringW GetPicturesFolder();

private:
    void SetCurrent(const CSGVFSDataBase* node);
    void SetFocus(const CSGVFSDataBase* node);
    void ClearCurrent();

    CGVAutoPtr<CSGVFileSourceAppLogic> m_pView;
    CSGVMyComputerServ* m_pService = nullptr;   // owned
    CSGVFSDataBase* m_pTree = nullptr;          // owned
    CSGVFSDataBase* m_pCurrentFolder = nullptr; // detached copy
    CSGVFSDataBase* m_pFocusNode = nullptr;     // detached copy
    CGVLock m_lock;                             // the pending result and the cached service
    CGVAutoPtr<ISGVMyComputerFolder> m_pPending;
    CGVAutoPtr<Galvane3::IGVEventServ> m_pEventServ; // taken at Init for the enumeration thread
    CZelStringW m_names[3];                          // desktop, libraries, computer
    SGVFS_LOCATIONS m_notified;
    int m_nHandlersRegistered = 0;
};

// "*type*path*location*", or null when a star is missing or a library type has no path.
CSGVFSDataBase* SGVFSParseLastSelect(const wchar_t* text);
// True when one of the paths exists.
bool SGVFSAnyPathExists(const SGVFS_LOCATIONS& paths);
// Merges a received node into its equal target in the tree, keeping existing nodes (and their
// items and expanded state); the view may be null.
void SGVFSMergeNode(CSGVFileSourceAppLogic* view, CSGVFSDataBase* target, CSGVFSDataBase* received);
// The child of `parent` equal to `node`; with `take`, its data copied into `node`, and
// *changed set when the name differs or its children became known.
CSGVFSDataBase* SGVFSFindMatchingChild(CSGVFSDataBase* node, CSGVFSDataBase* parent, int* changed, int take);
