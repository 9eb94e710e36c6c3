// The update thread against our exchange library and a feed served on 127.0.0.1: a verified
// package reaches the update folder and the UI thread is told; the next start offers it and
// its installer runs; a package that does not match its digest is refused and never runs;
// a stop ends the not-ready loop within one poll; every check answers what it found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "core/gv_event_serv.h"
#include "testing/child_process.h"
#include "testing/loopback_server.h"
#include "testing/machine_setting.h"
#include "testing/temp_dir.h"
#include "update/check_update.h"
#include "update/update_feed.h"
#include "update/update_package.h"
#include "win/module.h"
#include "win/shell_folders.h"
#include "win/system_info.h"
#include "win/text_convert.h"

namespace fs = std::filesystem;
using namespace Galvane3;

namespace {

// The UI thread's event service as the thread sees it: posts are collected for the test.
class CCollectedEvents : public IGVEventServ, public CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT RegisterObserver(IGVEventHandler*) override { return E_NOTIMPL; }
    HRESULT UnregisterObserver(IGVEventHandler*) override { return E_NOTIMPL; }
    HRESULT SendEvent(UINT, UINT, LONG, IGVEventParam*) override { return E_NOTIMPL; }
    HRESULT PostEvent(UINT type, UINT arg1, LONG arg2, IGVEventParam*) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back({type, arg1, arg2});
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT RemoveEvents(const UINT*, UINT) override { return S_OK; }
    HRESULT ClearEvents() override { return S_OK; }

    struct Event {
        UINT type;
        UINT arg1;
        LONG arg2;
    };
    Event WaitOne()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [this] { return !m_events.empty(); });
        Event e = m_events.front();
        m_events.pop_front();
        return e;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Event> m_events;
};

// Tells the test when a downloaded package has been checked.
class CObservedCheck : public CGVThreadCheckUpdate {
public:
    using CGVThreadCheckUpdate::CGVThreadCheckUpdate;
    std::promise<int> checked;

protected:
    void OnPackageChecked(int accepted) override { checked.set_value(accepted); }
};

void SetMachineValue(const wchar_t* name, const std::wstring& value)
{
    nrtest::SetMachineText(nrtest::kProgramSettingsKey, name, value);
}

std::wstring Wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

class CheckUpdateThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        NrSetProgramVersionInfo(L"NocterraNR", L"1.0.0.0");
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        updateFolder = fs::path(NrWideToUtf8(temp)) / "NocterraNRUpdate1.0.0.0";
        fs::remove_all(updateFolder);
        marker = dir / "installer-ran.txt";
        script = "#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\n";
        events = new CCollectedEvents();
        events->AddRef();
    }
    void TearDown() override
    {
        events->Release();
        SetMachineValue(L"UpdateFeed", L"");
        fs::remove_all(updateFolder);
    }
    // The feed offers version 1.1.0.0 at /dl/setup with `digest`.
    void ServeUpdate(nrtest::CLoopbackServer& server, const std::string& digest)
    {
        server.Serve("/dl/setup", script);
        server.Serve("/feed.json", "{\"updates\":[{\"product\":238010,\"version\":\"1.1.0.0\",\"url\":\"" +
                                       server.Url("/dl/setup") + "\",\"sha256\":\"" + digest + "\"}]}");
        SetMachineValue(L"UpdateFeed", Wide(server.Url("/feed.json")));
    }
    std::string ScriptDigest()
    {
        auto file = dir.WriteFile("expected", script);
        return NrWideToUtf8(static_cast<const wchar_t*>(ComputeFileSha256(Wide(file.string()).c_str())));
    }
    CObservedCheck* MakeThread()
    {
        auto* thread = new CObservedCheck(events);
        thread->AddRef();
        thread->SetModuleName(Wide(UPVANE_PATH).c_str());
        int started = 0;
        EXPECT_EQ(thread->Start(&started), S_OK);
        return thread;
    }
    static void Finish(CObservedCheck* thread)
    {
        thread->SetStopping();
        thread->Stop();
        thread->Release();
    }

    nrtest::CTempDir dir;
    fs::path updateFolder;
    fs::path marker;
    std::string script;
    CCollectedEvents* events = nullptr;
};

} // namespace

TEST_F(CheckUpdateThread, VerifiedPackageIsOfferedAtTheNextStartAndItsInstallerRuns)
{
    nrtest::CLoopbackServer server;
    ServeUpdate(server, ScriptDigest());
    CObservedCheck* thread = MakeThread();
    auto checked = thread->checked.get_future();
    ASSERT_EQ(thread->PostEvent(EVT_THREAD_WORK, 1, 0, nullptr), S_OK);
    auto answer = events->WaitOne();
    EXPECT_EQ(answer.type, EVT_UPDATE_CHECK_ANSWER);
    EXPECT_EQ(answer.arg1, static_cast<UINT>(UPDATE_ANSWER_OFFERED));
    EXPECT_EQ(answer.arg2, 1) << "who asked travels with the answer";
    EXPECT_EQ(std::wstring(thread->GetOfferedVersion()), L"1.1.0.0");
    auto event = events->WaitOne();
    EXPECT_EQ(event.type, EVT_UPDATE_CHECK_RESULT);
    EXPECT_EQ(event.arg1, static_cast<UINT>(VTR_RESULT_DOWNLOADED));
    EXPECT_EQ(checked.get(), 1);
    Finish(thread);
    EXPECT_EQ(server.Requests(), 2); // the feed and the package, nothing more

    fs::path package = updateFolder / "setup.exe";
    struct stat info;
    ASSERT_EQ(lstat(package.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(updateFolder / "temp"));

    // The next start: the package is found without asking the library.
    CZelStringW offered;
    ASSERT_EQ(HasDownloadedPackage(&offered), 1);
    EXPECT_EQ(NrWideToUtf8(static_cast<const wchar_t*>(offered)), package.string());
    auto* next = new CObservedCheck(events);
    next->AddRef();
    next->SetModuleName(Wide(UPVANE_PATH).c_str());
    ASSERT_EQ(next->LaunchInstaller(offered), 1);
    int status = 0;
    ASSERT_GT(waitpid(-1, &status, 0), 0);
    EXPECT_EQ(nrtest::ReadFile(marker), package.string() + "\n");
    next->Release();
    EXPECT_EQ(server.Requests(), 2);
}

TEST_F(CheckUpdateThread, PackageNotMatchingItsDigestIsRefusedAndNeverRuns)
{
    nrtest::CLoopbackServer server;
    ServeUpdate(server, std::string(64, 'e'));
    CObservedCheck* thread = MakeThread();
    auto checked = thread->checked.get_future();
    ASSERT_EQ(thread->PostEvent(EVT_THREAD_WORK, 0, 0, nullptr), S_OK);
    EXPECT_EQ(checked.get(), 0);
    EXPECT_EQ(events->WaitOne().arg1, static_cast<UINT>(UPDATE_ANSWER_OFFERED));
    // Told as a failed download: the user may have been promised the package.
    auto failed = events->WaitOne();
    EXPECT_EQ(failed.type, EVT_UPDATE_CHECK_RESULT);
    EXPECT_EQ(failed.arg1, static_cast<UINT>(VTR_RESULT_DOWNLOAD_FAILED));
    Finish(thread);
    EXPECT_EQ(events->Count(), 0u);
    EXPECT_FALSE(fs::exists(updateFolder / "setup.exe"));
    EXPECT_FALSE(fs::exists(updateFolder / "temp"));
    CZelStringW offered;
    EXPECT_EQ(HasDownloadedPackage(&offered), 0);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CheckUpdateThread, PlantedOrChangedPackageIsNotStarted)
{
    ASSERT_TRUE(EnsurePrivateFolder(Wide(updateFolder.string()).c_str()));
    fs::path planted = updateFolder / "planted.exe";
    std::ofstream(planted) << script;
    fs::permissions(planted, fs::perms::owner_all);
    auto* thread = new CObservedCheck(events);
    thread->AddRef();
    thread->SetModuleName(Wide(UPVANE_PATH).c_str());
    EXPECT_EQ(thread->LaunchInstaller(Wide(planted.string()).c_str()), 0);
    EXPECT_FALSE(fs::exists(planted));

    // Verified once, then changed before the start.
    fs::path package = updateFolder / "setup.exe";
    std::ofstream(package) << script;
    fs::permissions(package, fs::perms::owner_all);
    ASSERT_TRUE(WritePackageDigest(Wide(package.string()).c_str(),
                                   ComputeFileSha256(Wide(package.string()).c_str())));
    CZelStringW offered;
    ASSERT_EQ(HasDownloadedPackage(&offered), 1);
    std::ofstream(package, std::ios::app) << "echo changed\n";
    EXPECT_EQ(thread->LaunchInstaller(offered), 0);
    EXPECT_FALSE(fs::exists(package));
    EXPECT_FALSE(fs::exists(marker));
    thread->Release();
}

TEST_F(CheckUpdateThread, StopEndsTheNotReadyLoopWithinOnePoll)
{
    nrtest::CLoopbackServer server;
    ServeUpdate(server, ScriptDigest());
    server.Hold("/feed.json");
    CObservedCheck* thread = MakeThread();
    ASSERT_EQ(thread->PostEvent(EVT_THREAD_WORK, 0, 0, nullptr), S_OK);
    server.WaitForHeldRequest();
    thread->SetStopping();
    thread->Stop();
    EXPECT_LE(thread->GetQueriesAfterStop(), 1);
    EXPECT_LT(thread->GetQueryCount(), UPDATE_QUERY_ATTEMPTS);
    server.ReleaseHeld();
    thread->Release();
    EXPECT_EQ(events->Count(), 0u);
}

TEST_F(CheckUpdateThread, AFeedAddressOfAnyLengthIsAFeedThatIsSet)
{
    // At the old 2,048-character buffer's bound, one over and far over: still a feed, never
    // "no feed"; blanks alone are none.
    for (size_t length : {size_t(2047), size_t(2048), size_t(20000)}) {
        std::wstring feed = L"https://updates.example/";
        SetMachineValue(L"UpdateFeed", feed + std::wstring(length - feed.size(), L'f'));
        EXPECT_TRUE(HasUpdateFeed()) << length;
    }
    SetMachineValue(L"UpdateFeed", std::wstring(3000, L' '));
    EXPECT_FALSE(HasUpdateFeed());
}

// Every check ends with an answer that says what it found, a failure included: the caller
// decides whether to say it.
TEST_F(CheckUpdateThread, EachCheckAnswersWhatItFound)
{
    auto* thread = new CObservedCheck(events);
    thread->AddRef();
    thread->SetModuleName(L"/nonexistent/upvane.so");
    EXPECT_EQ(thread->InitExchange(), 0);
    EXPECT_EQ(thread->CheckProc(0, 0, nullptr), UPDATE_ANSWER_FAILED);
    thread->SetModuleName(Wide(UPVANE_PATH).c_str());
    EXPECT_EQ(thread->InitExchange(), 1);
    // No feed named: the check ends after the library's first answer.
    EXPECT_EQ(thread->CheckProc(1, 0, nullptr), UPDATE_ANSWER_NO_SOURCE);
    EXPECT_EQ(thread->GetQueryCount(), 1);

    nrtest::CLoopbackServer server;
    server.Serve("/garbage.json", "<html>Welcome</html>");
    server.Serve("/current.json", "{\"updates\":[{\"product\":238010,\"version\":\"1.0.0.0\",\"url\":\"" +
                                      server.Url("/dl/setup") + "\",\"sha256\":\"" + std::string(64, 'a') +
                                      "\"}]}");
    const struct {
        const char* why;
        std::string feed;
        int answer;
    } cases[] = {
        {"closed port", "http://127.0.0.1:" + std::to_string(nrtest::ClosedLoopbackPort()) + "/feed.json",
         UPDATE_ANSWER_NO_CONNECTION},
        {"missing file", (dir / "absent.json").string(), UPDATE_ANSWER_NO_CONNECTION},
        {"garbage answer", server.Url("/garbage.json"), UPDATE_ANSWER_NOT_UNDERSTOOD},
        {"error status", server.Url("/gone.json"), UPDATE_ANSWER_NOT_UNDERSTOOD},
        {"up to date", server.Url("/current.json"), UPDATE_ANSWER_UP_TO_DATE},
    };
    for (const auto& c : cases) {
        SetMachineValue(L"UpdateFeed", Wide(c.feed));
        EXPECT_EQ(thread->CheckProc(0, 0, nullptr), c.answer) << c.why;
    }
    thread->ReleaseExchange();
    thread->Release();
    std::vector<UINT> posted;
    while (events->Count())
        posted.push_back(events->WaitOne().arg1);
    std::vector<UINT> want = {UPDATE_ANSWER_FAILED, UPDATE_ANSWER_NO_SOURCE};
    for (const auto& c : cases)
        want.push_back(static_cast<UINT>(c.answer));
    EXPECT_EQ(posted, want);
    EXPECT_FALSE(fs::exists(updateFolder / "temp")) << "nothing was downloaded";
}

// The program in a folder past 260 characters (a copy of this test program run there): the
// exchange library is taken from beside it, and the program's whole path has its version and
// update folder. The path was read into MAX_PATH buffers: cut, the library was looked for in a
// folder above the program's, and the whole path had no version.
TEST(CheckUpdateLongFolder, AProgramInALongFolderFindsItsLibraryAndVersion)
{
    if (getenv("NOCTERRA_LONG_FOLDER_COPY")) {
        NrSetProgramVersionInfo(L"NocterraNR", L"1.2.3.4");
        const std::wstring program = NrModuleFileName(nullptr);
        EXPECT_GT(program.size(), 300u);
        EXPECT_EQ(NrWideToUtf8(GetFileVersionText(program.c_str()).GetString()), "1.2.3.4");
        EXPECT_FALSE(GetUpdateFolder().IsEmpty());
        auto* thread = new CGVThreadCheckUpdate(nullptr);
        thread->AddRef();
        thread->SetModuleName(L"upvane.dll");
        EXPECT_EQ(thread->InitExchange(), 1) << "the library beside the program";
        thread->ReleaseExchange();
        thread->Release();
        return;
    }
    nrtest::CTempDir dir;
    const fs::path folder = dir.Path() / std::string(100, 'a') / std::string(100, 'b') / std::string(80, 'c');
    fs::create_directories(folder);
    fs::copy_file(fs::read_symlink("/proc/self/exe"), folder / "tests");
    fs::create_symlink(UPVANE_PATH, folder / "upvane.so");
    setenv("NOCTERRA_LONG_FOLDER_COPY", "1", 1);
    nrtest::CChildProcess copy((folder / "tests").c_str(),
                               {"--gtest_filter=CheckUpdateLongFolder.*", "--gtest_brief=1"});
    unsetenv("NOCTERRA_LONG_FOLDER_COPY");
    const std::string out = copy.ReadAll();
    EXPECT_EQ(copy.Wait(), 0) << out;
}
