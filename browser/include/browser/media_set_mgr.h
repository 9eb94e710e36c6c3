// CMediaSetMgr: turns the folders chosen in the folder tree into photo sets. A folder change
// is listed, parsed and grouped by frame size on the parse thread; each step's progress comes
// back as an event on the UI thread's event service and goes out as a numbered notification
// to the observers (the grid). The manager also keeps the user's selection and computes auto
// groups on two worker threads.
#pragma once

#include <map>
#include <vector>

#include "browser/group_condition.h"
#include "browser/media_set.h"
#include "core/gv_event_param.h"
#include "core/gv_event_serv.h"
#include "plugin/app_framework.h"

namespace Galvane3 {
struct GVEXIF_INFO;
}

class CSGVFileView;
class CParsePhotoInfoThread;
class CGetAutoGroupSetThread;
class CThumbLoader;

// Events posted to the UI thread's event service (first and second argument 0, except the
// auto-group result, whose second argument is its kind).
#define EVT_MEDIASET_FOLDER_BEGIN 0x100000d2u
#define EVT_MEDIASET_ITEMS_ADDED 0x100000d3u
#define EVT_MEDIASET_ITEMS_PARSED 0x100000d5u
#define EVT_MEDIASET_GROUPED 0x100000d6u
// A folder of the request that cannot be listed; the payload's count holds the error.
#define EVT_MEDIASET_FOLDER_UNREADABLE 0x100000d7u
#define EVT_THUMB_READY 0x100000dcu
#define EVT_AUTO_GROUP_RESULT 0x100000e6u

// Notification codes; 8 and 9 are not used.
enum : int {
    MEDIASET_NOTIFY_FOLDER_CHANGING = 1,
    MEDIASET_NOTIFY_ITEMS_ADDED = 2,
    MEDIASET_NOTIFY_FOLDER_BEGIN = 3,
    MEDIASET_NOTIFY_ITEMS_PARSED = 4,
    MEDIASET_NOTIFY_GROUPED = 5,
    MEDIASET_NOTIFY_THUMB_READY = 6,
    MEDIASET_NOTIFY_AUTO_GROUP = 7,
    MEDIASET_NOTIFY_FOLDER_UNREADABLE = 8,
    MEDIASET_NOTIFY_AUTO_GROUP_SELECT = 10,
};

// Photos reach the grid, and parsing progress is reported, in steps of this many.
#define MEDIASET_BATCH_SIZE 32

// The kinds of auto-group thread.
enum : int {
    AUTO_GROUP_KIND_SELECTION = 0,
    AUTO_GROUP_KIND_GROUP_SELECT = 1,
};

typedef std::vector<CZelStringW> CFolderList;

// Payload of the media-set events. Copies are deep.
struct tagMEDIASET_NOTIFY_INFO {
    CZelStringW strFolderPath;
    CZelStringW strFilePath;
    CFolderList folderList;
    int nCount = 0;    // a number of photos
    int nReserved = 1; // carried unchanged; nothing reads it
};

// An observer's callback, a member function of the registered object: (code, 0, 0, payload
// or null, 0, handled). Setting *handled stops the delivery to later observers.
typedef HRESULT (IUnknown::*MEDIASET_NOTIFY_CALLBACK)(UINT code, UINT arg1, LONG arg2,
                                                      Galvane3::IGVEventParam* param, LONG reserved,
                                                      int* handled);

// One registration; two are identical when all four fields are equal.
struct tagMEDIASET_OBSERVER {
    IUnknown* pObject = nullptr; // referenced while registered
    MEDIASET_NOTIFY_CALLBACK pfnCallback = nullptr;
    int nCode = 0;
    int bEnabled = 1;
    bool operator==(const tagMEDIASET_OBSERVER& other) const = default;
};

// The groups: one set per frame-size key, ordered by key.
typedef std::map<UINT, CGVAutoPtr<CMediaSetBase>> CMediaGroupMap;

// (width mod 65536) x 65536 + (height mod 65536), computed unsigned; 0 x 0 gives key 0.
UINT MediaSetFrameSizeKey(int width, int height);

// Frame size, shooting time and EXIF summary read from the file; an unreadable file gives
// 0 x 0 without time or summary.
void MediaSetReadPhotoInfo(const wchar_t* path, tagPHOTO_INFO& info);
// A record for CGVExifMetaDataPicker: zeroed, its size word set, and the imaging library's
// 16-bit items marked absent.
void MediaSetPrepareExifRecord(Galvane3::GVEXIF_INFO& exif);

// {6C2F4C8E-35A1-4B7E-9D0B-8E0F3E41A7D2}
inline constexpr IID IID_IMediaSetMgr = {
    0x6C2F4C8E, 0x35A1, 0x4B7E, {0x9D, 0x0B, 0x8E, 0x0F, 0x3E, 0x41, 0xA7, 0xD2}};

struct IMediaSetMgr : public IUnknown {
    // The number of photos of the current set; 0 without one.
    virtual int GetMediaCount() = 0;
};

class CMediaSetMgr : public IMediaSetMgr, public Galvane3::CGVUnknown {
public:
    explicit CMediaSetMgr(CSGVFileView* view);
    ~CMediaSetMgr() override;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;
    int GetMediaCount() override;

    // Makes the current set and starts the parse thread, the two auto-group threads and the
    // thumbnail loader's reader; 1.
    int Init();
    // Forgets folders and observers, stops and releases every thread, empties the selection,
    // the groups and the current set, and forgets the view.
    void UnInit();

    // UI thread: shows a new folder list. The same folders (exactly, in any order) change
    // nothing; otherwise observers hear code 1, the sets are emptied, the thumbnail work is
    // cancelled and, for a non-empty list, the metadata cache's queue is flushed and the
    // parse thread is asked to list, parse and group the folders.
    void ChangeFolder(const CFolderList& folders);
    // Empties the groups, then the current set.
    void ClearOldMediaSet();

    // UI thread only. E_FAIL for null; 0 otherwise, adding nothing for an identical
    // registration or a null object or callback.
    HRESULT RegisterObserver(const tagMEDIASET_OBSERVER* observer);
    HRESULT UnregisterObserver(const tagMEDIASET_OBSERVER* observer);
    // Calls the enabled registrations of the code in order until one sets handled; 0.
    HRESULT Notify(int code, Galvane3::IGVEventParam* param);
    int GetObserverCount() const { return static_cast<int>(m_observers.size()); }

    int IsInCurrentFolders(const wchar_t* folder);
    // 1 when both lists hold the same folders, in any order.
    int IsSameFolderList(const CFolderList& folders);
    void GetFolderList(CFolderList& out);

    // Not referenced; null before Init and after UnInit.
    CMediaSetBase* GetCurrentSet() const { return m_pCurrentSet.Get(); }
    // The groups, read only under the group lock.
    CGVLock& GetGroupLock() { return m_csGroups; }
    const CMediaGroupMap& GetGroups() const { return m_groups; }
    CSGVFileView* GetView() const { return m_pView; }
    CParsePhotoInfoThread* GetParseThread() const { return m_pParseThread.Get(); }
    // Not referenced; null before Init and after UnInit.
    CThumbLoader* GetThumbLoader() const { return m_pThumbLoader.Get(); }
    CGetAutoGroupSetThread* GetAutoGroupThread(int kind) const;

    // Services the worker threads need, reached through the view's browser; each referenced.
    HRESULT GetFramework(IAPPFramework** out);
    HRESULT GetEventServ(Galvane3::IGVEventServ** out);
    // 1 once the application is closing.
    int IsAppExiting();

    // Parse thread: one request (its folder list in the payload's record, its number as the
    // work event's first argument).
    HRESULT OnParseFolders(Galvane3::IGVEventParam* param, UINT serial);
    // Parse thread: the steps of a request. Each stops, answering E_FAIL, once the request is
    // no longer the one shown.
    HRESULT EnumOneDir(const CZelStringW& folder, const CFolderList& request, UINT serial);
    HRESULT ParseAllMedia(const CMediaInfoArray& snapshot, const CFolderList& request, UINT serial);
    HRESULT GroupAndSortAllMedia(const CMediaInfoArray& snapshot, const CFolderList& request, UINT serial);

    // --- Selection (UI thread) ---
    // Appends with a reference unless a photo of the same path is selected.
    void Select(CMediaInfo* item);
    // Removes the first photo of the path; an emptied selection invalidates the condition.
    void Unselect(const wchar_t* path);
    int IsSelected(const wchar_t* path);
    // Appends the selection to `out`, each referenced.
    void GetSelection(CMediaInfoArray& out);
    void ClearSelection();
    int GetSelectionCount();

    // With valid and a condition, keeps a copy; with start as well, replaces the selection
    // with the condition's auto group on the auto-group thread (code 7 when done).
    void SetSelectionCondition(int valid, const tagGroupCondition* condition, int start);
    // *valid receives the flag; out a copy when valid. 1.
    int GetSelectionCondition(tagGroupCondition* out, int* valid);
    int ClearSelectionCondition();

    // With a condition: fills the group-select list with its auto group on the group-select
    // thread (code 10 when done). With null: cancels a running request and empties the list.
    void SetGroupSelectCondition(const tagGroupCondition* condition);
    int GetGroupSelectCondition(tagGroupCondition* out);
    int ClearGroupSelectCondition();
    int IsInGroupSelect(const wchar_t* path);
    void ClearGroupSelect();
    // Appends the group-select list to `out`, each referenced.
    void GetGroupSelect(CMediaInfoArray& out);

    // Empties the selection, both conditions, the group-select list, the groups and the
    // current set.
    void ClearAll();

    // Auto-group thread of `kind`: one request (a tagGroupCondition payload).
    HRESULT OnAutoGroup(Galvane3::IGVEventParam* param, int kind);
    // 1 when the result of `condition` is the one last asked for on that kind (same reference
    // path): an older result that was posted before a newer request cancelled it is dropped.
    int IsCurrentCondition(int kind, const tagGroupCondition& condition);

private:
    HRESULT PostToUI(UINT eventType, LONG arg2, Galvane3::IGVEventParam* param);
    // The parse thread's test at every batch: the request still shown and no exit under way.
    // The same folders shown again by a later change are a later request: only the number
    // tells them apart.
    bool IsRequestCurrent(const CFolderList& request, UINT serial);
    // Cancels the thread's running request and waits until it is idle.
    void CancelAndWait(CGetAutoGroupSetThread* thread);
    // The list and its lock of an auto-group kind.
    CMediaInfoArray& ResultList(int kind) { return kind ? m_groupSelect : m_selection; }
    CGVLock& ResultLock(int kind) { return kind ? m_csGroupSelect : m_csSelection; }

    CGVLock m_csFolders;
    CFolderList m_folders;                         // under m_csFolders
    UINT m_nRequestSerial = 0;                     // under m_csFolders: the number of the last folder change
    std::vector<tagMEDIASET_OBSERVER> m_observers; // UI thread only
    CGVAutoPtr<CThumbLoader> m_pThumbLoader;
    CGVAutoPtr<CParsePhotoInfoThread> m_pParseThread;
    CSGVFileView* m_pView; // not counted; cleared by UnInit
    CGVAutoPtr<CMediaSetBase> m_pCurrentSet;
    CGVLock m_csGroups;
    CMediaGroupMap m_groups; // under m_csGroups

    CGVLock m_csSelectionCondition;
    tagGroupCondition m_selectionCondition; // under m_csSelectionCondition
    std::atomic<int> m_bSelectionConditionValid{0};
    CGVLock m_csSelection;
    CMediaInfoArray m_selection; // each referenced, under m_csSelection
    CGVAutoPtr<CGetAutoGroupSetThread> m_pAutoGroupThread;
    CGVLock m_csGroupSelectCondition;
    tagGroupCondition m_groupSelectCondition; // under m_csGroupSelectCondition
    CGVLock m_csGroupSelect;
    CMediaInfoArray m_groupSelect; // each referenced, under m_csGroupSelect
    CGVAutoPtr<CGetAutoGroupSetThread> m_pGroupSelectThread;
};
