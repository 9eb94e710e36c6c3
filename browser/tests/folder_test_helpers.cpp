// Shared doubles and fixtures of the folder tree tests.
#include "folder_test_helpers.h"

#include <chrono>
#include <fstream>

#include "win/text_convert.h"

namespace fs = std::filesystem;

namespace nrtest {

// Doubles and fixtures with which a test watches a folder enumeration that runs on another thread.
// A report enters through the owner's GetEventServ, which counts it, may hold it at a gate and
// then hands out an event service; events posted to the recording service are stored for the test
// to wait for and read. Each double guards its state with its own mutex and condition variable.
// The fake home must exist before enumeration starts, as it redirects process-wide environment
// variables and drive sources.
std::atomic<int> CCountedNode::s_alive{0};

HRESULT CRecordingEventServ::PostEvent(UINT type, UINT arg1, LONG arg2, Galvane3::IGVEventParam* param)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_events.push_back(CPostedEvent{type, arg1, arg2, CGVAutoPtr<Galvane3::IGVEventParam>(param)});
    m_changed.notify_all();
    return S_OK;
}

bool CRecordingEventServ::WaitForCount(size_t count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate is checked before sleeping, so events posted earlier count too and a count of
    // 0 returns at once.
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_events.size() >= count; });
}

std::vector<CPostedEvent> CRecordingEventServ::Events()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The copy is made while the guard is still held, so later posts don't disturb the caller's
    // list.
    return m_events;
}

void CRecordingEventServ::Clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_events.clear();
}

CRecordingOwner::CRecordingOwner() : m_pEvents(new CRecordingEventServ)
{
    m_pEventServ = m_pEvents.Get();
}

CRecordingOwner::~CRecordingOwner() = default;

HRESULT CRecordingOwner::GetEventServ(Galvane3::IGVEventServ** eventServ)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Counted before the gate, so WaitForReports can return while this call is still held.
    ++m_reports;
    m_changed.notify_all();
    // Waiting releases the mutex, which lets OpenGate and SetEventServ run meanwhile; the service
    // is read afterwards, so a swap made during the hold takes effect.
    m_changed.wait(lock, [&] { return !m_gateClosed; });
    if (!eventServ || !m_pEventServ)
        return E_FAIL;
    *eventServ = m_pEventServ;
    (*eventServ)->AddRef();
    return S_OK;
}

void CRecordingOwner::SetPendingResult(ISGVMyComputerFolder* result)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pPending = result;
}

CZelStringW CRecordingOwner::GetResourceString(const wchar_t* id)
{
    return CZelStringW(L"[") + id + L"]";
}

void CRecordingOwner::SetEventServ(Galvane3::IGVEventServ* eventServ)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (eventServ)
        m_pEventServ = eventServ;
    else
        m_pEventServ.Attach(nullptr);
}

ISGVMyComputerFolder* CRecordingOwner::TakePending()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Detach hands the held reference to the caller and leaves null, so a second call without a
    // new result returns null.
    return m_pPending.Detach();
}

void CRecordingOwner::CloseGate()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_gateClosed = true;
}

void CRecordingOwner::OpenGate()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_gateClosed = false;
    // Gate and report waiters share this condition variable, so all must wake to check their own
    // predicate.
    m_changed.notify_all();
}

bool CRecordingOwner::WaitForReports(int count)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_reports >= count; });
}

namespace {

void MakeFolders(const fs::path& base, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        fs::create_directories(base / name);
}

} // namespace

CFakeHome::CFakeHome()
    : home((m_dir / "home" / "alice").string()), pictures(home + "/Pictures"), desktop(home + "/Desktop"),
      photos((m_dir / "mnt" / "data" / "photos").string()), machine(m_dir.Path()), m_home("HOME", home),
      m_config("XDG_CONFIG_HOME", home + "/.config"), m_oldSources(NrGetDriveSources())
{
    MakeFolders(home, {".config", ".cache/thumbnails", "Pictures/2023", "Pictures/2024"});
    // Needs .config from the step above, since a stream creates no folders; the temporary closes
    // the file when the statement ends.
    std::ofstream(home + "/.config/user-dirs.dirs")
        << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    // Byte order would put Zeta before alpha and b10 before b9, so these names tell sort rules
    // apart.
    MakeFolders(desktop, {"Trip 2024", "alpha", "Zeta", "b10", "b9", ".hidden/inner"});
    std::ofstream(desktop + "/note.txt") << "not a folder\n";
    MakeFolders(photos, {"img10", "img2", "IMG1"});
    MakeFolders(fs::path(machine.data) / "deep", {"a/b/c/d", "a/b/c2", "a/b2/x", "a2/y", "z"});
    NrSetDriveSources({machine.MountInfo(), machine.SysRoot(), machine.DiskByLabel()});
}

CFakeHome::~CFakeHome()
{
    // Runs before the members are destroyed, so the old sources are back before the machine's
    // folders go.
    NrSetDriveSources(m_oldSources);
}

std::vector<std::string> ChildNames(ISGVMyComputerFolder* result)
{
    std::vector<std::string> names;
    for (UINT i = 0; result && i < result->GetChildCount(); ++i) {
        CGVAutoPtr<ISGVMyComputerFolder> child;
        // A child that can't be fetched is skipped, so later names move up; a null result gives an
        // empty list.
        if (SUCCEEDED(result->GetChild(i, &child)))
            names.push_back(Utf8(child->GetName()));
    }
    return names;
}

std::vector<std::string> ChildLocations(ISGVMyComputerFolder* result)
{
    std::vector<std::string> locations;
    for (UINT i = 0; result && i < result->GetChildCount(); ++i) {
        CGVAutoPtr<ISGVMyComputerFolder> child;
        if (SUCCEEDED(result->GetChild(i, &child)))
            locations.push_back(Utf8(child->GetFirstLocation()));
    }
    return locations;
}

std::string Utf8(const CZelStringW& text)
{
    return NrWideToUtf8(text.GetString());
}

CZelStringW Wide(const std::string& text)
{
    return CZelStringW(NrUtf8ToWide(text).c_str());
}

} // namespace nrtest
