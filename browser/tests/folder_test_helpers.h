// Shared doubles and fixtures of the folder tree tests: an event service that records what is
// posted to it, a recording owner of the enumeration service, a fake home with XDG folders over
// the drive fixture machine, and a node that counts its destruction.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "browser/folder_node.h"
#include "browser/my_computer_serv.h"
#include "core/gv_event_serv.h"
#include "testing/drive_fixture.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"
#include "win/system_info.h"

namespace nrtest {

struct CPostedEvent {
    UINT type;
    UINT arg1;
    LONG arg2;
    CGVAutoPtr<Galvane3::IGVEventParam> param;
};

// The application's event service as the enumeration thread sees it: PostEvent records.
class CRecordingEventServ : public Galvane3::CGVEventServBase {
public:
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT SendEvent(UINT, UINT, LONG, Galvane3::IGVEventParam*) override { return E_NOTIMPL; }
    HRESULT PostEvent(UINT type, UINT arg1, LONG arg2, Galvane3::IGVEventParam* param) override;

    // Waits (at most 10 s) until `count` events were posted; false on timeout.
    bool WaitForCount(size_t count);
    std::vector<CPostedEvent> Events();
    // Drops the recorded events (and their payloads).
    void Clear();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<CPostedEvent> m_events;
};

// The folder source as the enumeration service reports to it. With a gate set, GetEventServ
// waits until the gate opens, so a test can hold a report in progress.
class CRecordingOwner : public ISGVMyComputerServOwner {
public:
    CRecordingOwner();
    ~CRecordingOwner();

    HRESULT GetEventServ(Galvane3::IGVEventServ** eventServ) override;
    void SetPendingResult(ISGVMyComputerFolder* result) override;
    CZelStringW GetResourceString(const wchar_t* id) override;

    CRecordingEventServ& Events() { return *m_pEvents; }
    void SetEventServ(Galvane3::IGVEventServ* eventServ); // null: none
    // A referenced copy of the pending result, null when none.
    ISGVMyComputerFolder* TakePending();

    void CloseGate();
    void OpenGate();
    // Waits (at most 10 s) until `count` reports reached GetEventServ.
    bool WaitForReports(int count);

private:
    CGVAutoPtr<CRecordingEventServ> m_pEvents;
    CGVAutoPtr<Galvane3::IGVEventServ> m_pEventServ;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    CGVAutoPtr<ISGVMyComputerFolder> m_pPending;
    bool m_gateClosed = false;
    int m_reports = 0;
};

// A home folder with XDG user folders and a machine of drives:
//   HOME/Pictures (2023, 2024, a link back to itself), HOME/Desktop (sub-folders, a hidden one,
//   a file, a link loop), HOME/.cache; the data disk holds photos/{img10,img2,IMG1} and
//   deep/a/b/c with siblings on each level.
class CFakeHome {
    CTempDir m_dir; // first: everything below lives in it

public:
    CFakeHome();
    ~CFakeHome();

    const CTempDir& Dir() const { return m_dir; }
    const std::string home;
    const std::string pictures;
    const std::string desktop;
    const std::string photos; // on the data disk
    const CDriveFixture machine;

private:
    CEnvGuard m_home;
    CEnvGuard m_config;
    NRDRIVE_SOURCES m_oldSources;
};

// A folder node that counts how many of its kind are alive.
class CCountedNode : public CSGVFSDataComputerFolder {
public:
    static std::atomic<int> s_alive;
    explicit CCountedNode(const wchar_t* location)
        : CSGVFSDataComputerFolder(CZelStringW(location), SGVFT_DRIVE_SUBFOLDER, CZelStringW(location),
                                   CZelStringW())
    {
        ++s_alive;
    }
    ~CCountedNode() override { --s_alive; }
};

// The names of the result's children in order.
std::vector<std::string> ChildNames(ISGVMyComputerFolder* result);
// Their first locations in order.
std::vector<std::string> ChildLocations(ISGVMyComputerFolder* result);
std::string Utf8(const CZelStringW& text);
CZelStringW Wide(const std::string& text);

} // namespace nrtest
