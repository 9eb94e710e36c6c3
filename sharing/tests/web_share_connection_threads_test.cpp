// The web-sharing connection and its sign-in thread against the tests' photo service, through
// the real web-sharing library: each service's sign-in in the user's browser (played by the
// test agent) up to the user's name, the failures on the way, stored sessions, cancels, a
// Disconnect while the service stalls, and the service's pages.
#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "share_settings.h"
#include "share_test_host.h"
#include "sharing/cipher_key.h"
#include "sharing/share_events.h"
#include "sharing/share_payloads.h"
#include "sharing/signin_thread.h"
#include "sharing/upload_mgr.h"
#include "sharing/web_share_connection.h"
#include "sharing/web_share_library.h"
#include "testing/browser_agent.h"
#include "testing/env_guard.h"
#include "testing/share_provider.h"
#include "testing/temp_dir.h"
#include "win/registry.h"
#include "win/text_convert.h"

namespace fs = std::filesystem;
using sharetest::CRecordingEvents;

namespace {

// Serve hands this key and the secret below both to the photo service and to the AppKey and
// AppSecret settings, so the two sides agree.
const char* const kKey = "conn-key-3";
const char* const kSecret = "conn-secret-3";

void SetSetting(const std::wstring& name, const std::wstring& value)
{
    sharetest::SetShareSetting(name, value);
}

// Copies the characters into a std::wstring, so that EXPECT_EQ compares text and prints it on a
// mismatch.
std::wstring Text(const CZelStringW& text)
{
    return text.GetString();
}

std::wstring Wide(const std::string& text)
{
    return NrUtf8ToWide(text);
}

// What the dialogs' user-name reports do: EVT_SHARE_NICKNAME with the name and the code.
void PostUserName(CUploadMgr* context, LONG result, const wchar_t* name)
{
    // Turns a null name into an empty one before it goes into the payload. UserName() casts the
    // same payload type back out of the recorded event, so the type here and there must stay the
    // same.
    PostSharePayload(context->GetEventServ(), EVT_SHARE_NICKNAME,
                     PARAM_UPLOAD_GETNICKNAMECALLBACK(CZelStringW(name ? name : L""), result));
}

// Holds one connection with all it needs. A test calls Serve, then Connect, then BrowserComesBack,
// and hands the address it gets to StartSignIn. Results come back as events recorded in m_events,
// which SignInResult and UserName wait for, because the sign-in runs on a thread of its own.
class ConnectionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_events = new CRecordingEvents();
        m_host.reset(new sharetest::CTestHost(m_events));
        m_manager.SetHost(m_host.get());
        m_library.owner = &m_manager;
        // Load takes a folder and not a file, hence the parent path of the built library.
        m_library.Load(Wide(fs::path(NUBIVEX_LIBRARY_PATH).parent_path().string()).c_str());
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can rely on a
        // loaded library.
        ASSERT_NE(m_library.module, nullptr);
    }
    void TearDown() override
    {
        // Tests that disconnect and drop the connection themselves leave this null. For the others
        // the sign-in has to be ended here, while the manager, host and event recorder it reports
        // to still exist.
        if (m_connection) {
            m_connection->Disconnect();
            m_connection = nullptr;
        }
        sharetest::ClearServiceSettings();
        m_library.module = nullptr; // pinned; nothing to give back here
    }
    // A provider of the service's flavour, named by the settings with the keys it expects.
    void Serve(int service)
    {
        // The provider comes first because its Base() address goes into the settings. For service
        // 3 the names written are Provider3, AppKey3 and AppSecret3.
        m_provider.reset(new nrtest::CShareProvider(service, kKey, kSecret));
        SetSetting(L"Provider" + std::to_wstring(service), Wide(m_provider->Base()));
        SetSetting(L"AppKey" + std::to_wstring(service), Wide(kKey));
        SetSetting(L"AppSecret" + std::to_wstring(service), Wide(kSecret));
    }
    // A failed ASSERT returns from this helper only, and the calling test goes on after it.
    void Connect(int service)
    {
        CWebShareConnection* connection = nullptr;
        ASSERT_EQ(m_library.CreateConnection(&connection, service), S_OK);
        m_connection.Attach(connection);
        ASSERT_EQ(m_connection->Connect(&m_manager), S_OK);
        ASSERT_NE(m_connection->GetSignInThread(), nullptr);
    }
    // The browser signs in and is sent back to the library's receiver: the address it
    // brought back, as the page callback posted it.
    std::wstring BrowserComesBack()
    {
        CZelStringW url;
        // This function returns a value, so it can't use the ASSERT macros, which need a void
        // function. It records failures with EXPECT and lets the caller stop on an empty address.
        EXPECT_EQ(m_connection->GetSignInThread()->GetLoginUrl(&url), S_OK);
        EXPECT_FALSE(url.IsEmpty());
        // The agent hands back the 302 itself instead of following it, so the test can see the
        // address the service sends the browser to.
        nrtest::AgentReply sent = nrtest::AgentFetch(NrWideToUtf8(url.GetString()));
        EXPECT_EQ(sent.status, 302);
        // Counted before the second fetch, since that fetch is what makes the page event come.
        // Counting afterwards could already include the new event and the wait would then ask for
        // one too many.
        size_t before = m_events->Of(EVT_SHARE_SIGNIN_PAGE).size();
        EXPECT_EQ(nrtest::AgentFetch(sent.location).status, 200);
        EXPECT_TRUE(m_events->WaitFor(EVT_SHARE_SIGNIN_PAGE, before + 1));
        std::vector<CRecordingEvents::Posted> pages = m_events->Of(EVT_SHARE_SIGNIN_PAGE);
        EXPECT_EQ(pages.size(), before + 1);
        // Also keeps pages.back() below from being called on an empty list when no event came.
        if (pages.size() != before + 1)
            return L"";
        CZelStringW* page = Galvane3::GVGetEventData<CZelStringW>(pages.back().param);
        EXPECT_NE(page, nullptr);
        std::wstring address = page ? page->GetString() : L"";
        EXPECT_EQ(NrWideToUtf8(address), sent.location);
        return address;
    }
    // Counts from 1: SignInResult(1) waits for the first result and reads results[0]. The code is
    // 1 for a finished sign-in and 0 for a failed one, so -1 stands apart as a result that did not
    // come in time.
    LONG SignInResult(size_t nth)
    {
        EXPECT_TRUE(m_events->WaitFor(EVT_SHARE_SIGNIN_RESULT, nth));
        std::vector<CRecordingEvents::Posted> results = m_events->Of(EVT_SHARE_SIGNIN_RESULT);
        return results.size() >= nth ? results[nth - 1].arg2 : -1;
    }
    // Counts from 1 like SignInResult. When the report does not come, a default payload is
    // returned and the failed wait has already marked the test.
    PARAM_UPLOAD_GETNICKNAMECALLBACK UserName(size_t nth)
    {
        EXPECT_TRUE(m_events->WaitFor(EVT_SHARE_NICKNAME, nth));
        std::vector<CRecordingEvents::Posted> names = m_events->Of(EVT_SHARE_NICKNAME);
        if (names.size() < nth)
            return {};
        return Galvane3::GVEventDataCast<PARAM_UPLOAD_GETNICKNAMECALLBACK>(names[nth - 1].param);
    }

    // Members are destroyed in reverse order, so the connection goes first, then the provider, the
    // library record, the manager and the host, with this recorder last. Moving the connection up
    // would let it outlive what it works with.
    CGVAutoPtr<CRecordingEvents> m_events;
    std::unique_ptr<sharetest::CTestHost> m_host;
    CUploadMgr m_manager;
    WebShareLibrary m_library;
    std::unique_ptr<nrtest::CShareProvider> m_provider;
    CGVAutoPtr<CWebShareConnection> m_connection;
};

// Runs each TEST_P below once per service number, which GetParam() returns.
class ConnectionTest : public ConnectionFixture, public ::testing::WithParamInterface<int> {};

// A folder holding an "xdg-open" that writes its argument into a file of its own per run.
class CRecordingOpener {
public:
    // The test's bin folder stands first in PATH, so its xdg-open is found before an installed
    // one. The system folders stay behind it because the script needs mv.
    CRecordingOpener() : m_path("PATH", (m_dir.Path() / "bin").string() + ":/usr/bin:/bin")
    {
        std::string runs = (m_dir.Path() / "runs").string();
        fs::create_directories(runs);
        // Each run writes to a file named after its shell's process id plus .part and then renames
        // it, so a name without .part means a complete address. Printing through '%s' keeps the
        // address as it is: the %20 in a%20b is not taken as a format, and no newline is added.
        fs::path script = m_dir.WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + runs +
                                                              "/$$.part\"\nmv \"" + runs + "/$$.part\" \"" +
                                                              runs + "/$$\"\n");
        // Without the execute bit the search through PATH would pass over the script.
        chmod(script.c_str(), 0755);
    }
    // The addresses opened since the last call, once `expected` runs have finished (five
    // seconds at most) and a moment has passed for any further one to show.
    std::vector<std::string> Take(size_t expected)
    {
        for (int i = 0; i < 500; ++i) {
            size_t done = 0, pending = 0;
            for (const auto& entry : fs::directory_iterator(m_dir.Path() / "runs"))
                (entry.path().extension() == ".part" ? pending : done) += 1;
            // Waiting for pending to reach 0 as well covers a run that has begun writing but not
            // yet renamed its file.
            if (done >= expected && pending == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::string> runs;
        for (const auto& entry : fs::directory_iterator(m_dir.Path() / "runs")) {
            if (entry.path().extension() == ".part")
                continue;
            runs.push_back(nrtest::ReadFile(entry.path()));
            // Removing what was read makes the next call start from nothing, so one opener can
            // serve several cases in a row. The order of the returned addresses is that of the
            // directory listing, not that of the runs.
            fs::remove(entry.path());
        }
        return runs;
    }

private:
    // Must stay before m_path, whose initializer builds the PATH value from this folder.
    // Destruction runs the other way round, so m_path goes before the folder does.
    nrtest::CTempDir m_dir;
    nrtest::CEnvGuard m_path;
};

} // namespace

TEST_P(ConnectionTest, SignsInInTheBrowserUpToTheUsersName)
{
    const int service = GetParam();
    Serve(service);
    Connect(service);
    std::wstring page = BrowserComesBack();
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(m_connection->IsLoginSuccessPage(page.c_str()), 0);
    EXPECT_EQ(m_connection->IsLoginSuccessPage(L"http://127.0.0.1.example/x"), 1);

    m_connection->StartSignIn(page.c_str());
    EXPECT_EQ(SignInResult(1), 1);
    CQLWeiboLoginThread* thread = m_connection->GetSignInThread();
    EXPECT_FALSE(thread->GetCredential1().IsEmpty());
    // The second credential is empty for services 1 and 4 and filled for 2 and 3, while a renewal
    // text comes with service 4 alone. Code that stores a session has to accept these empty texts.
    EXPECT_EQ(thread->GetCredential2().IsEmpty(), service == 1 || service == 4);
    EXPECT_EQ(NrWideToUtf8(thread->GetUserId().GetString()), nrtest::CShareProvider::kUserId);
    EXPECT_EQ(thread->GetRenewal().IsEmpty(), service != 4);

    // The name is known from the sign-in: the user-name step asks the service nothing.
    int requests = m_provider->ServiceRequests();
    EXPECT_EQ(m_connection->RequestUserName(thread->GetUserId(), PostUserName), 0);
    PARAM_UPLOAD_GETNICKNAMECALLBACK name = UserName(1);
    EXPECT_EQ(name.result, 1);
    EXPECT_EQ(NrWideToUtf8(name.name.GetString()), nrtest::CShareProvider::kUserName);
    EXPECT_EQ(m_provider->ServiceRequests(), requests);
    // The user-name step reports through its own event and must not add a second sign-in result.
    EXPECT_EQ(m_events->Of(EVT_SHARE_SIGNIN_RESULT).size(), 1u);
}

TEST_P(ConnectionTest, AFailedUserInformationKeepsTheSignInsTextsAndReportsZero)
{
    const int service = GetParam();
    Serve(service);
    Connect(service);
    std::wstring page = BrowserComesBack();
    ASSERT_FALSE(page.empty());
    // The token exchange passes, the user information is refused.
    m_provider->SetRequestLimit(m_provider->Requests() + 1);
    m_connection->StartSignIn(page.c_str());
    EXPECT_EQ(SignInResult(1), 0);
    CQLWeiboLoginThread* thread = m_connection->GetSignInThread();
    // A result of 0 does not mean that the thread holds nothing: the credential and the user id
    // came with the token exchange and stay, and just the name, which the refused request would
    // have brought, is empty.
    EXPECT_FALSE(thread->GetCredential1().IsEmpty());
    EXPECT_EQ(NrWideToUtf8(thread->GetUserId().GetString()), nrtest::CShareProvider::kUserId);
    EXPECT_TRUE(thread->GetUserName().IsEmpty());
}

TEST_P(ConnectionTest, AStoredSessionGivesTheNameAndAnUnconfiguredServiceNoPage)
{
    const int service = GetParam();
    Serve(service);
    Connect(service);
    std::wstring page = BrowserComesBack();
    ASSERT_FALSE(page.empty());
    m_connection->StartSignIn(page.c_str());
    ASSERT_EQ(SignInResult(1), 1);
    CQLWeiboLoginThread* first = m_connection->GetSignInThread();
    // Copied before Disconnect, because the connection gives up its sign-in thread there and the
    // pointer in first must not be used afterwards.
    CZelStringW userId = first->GetUserId(), credential1 = first->GetCredential1(),
                credential2 = first->GetCredential2(), renewal = first->GetRenewal();
    m_connection->Disconnect();
    m_connection = nullptr;

    Connect(service);
    // A null user id or an empty first credential is refused. The second credential may be empty,
    // as it is for services 1 and 4 in the call that must succeed.
    EXPECT_EQ(m_connection->RestoreSignIn(nullptr, credential1, credential2), E_FAIL);
    EXPECT_EQ(m_connection->RestoreSignIn(userId, L"", credential2), E_FAIL);
    ASSERT_EQ(m_connection->RestoreSignIn(userId, credential1, credential2), S_OK);
    // This connection has not signed in, so the name has to be obtained with the restored texts
    // instead of being left over from a sign-in.
    m_connection->RequestUserName(userId, PostUserName);
    PARAM_UPLOAD_GETNICKNAMECALLBACK name = UserName(1);
    EXPECT_EQ(name.result, 1);
    EXPECT_EQ(NrWideToUtf8(name.name.GetString()), nrtest::CShareProvider::kUserName);

    CZelStringW token;
    // Renewing gives service 4 a token that differs from the old one and also replaces the
    // thread's first credential, so a stored copy of the old credential is out of date afterwards.
    if (service == 4) {
        ASSERT_EQ(m_connection->GetSignInThread()->RenewMixiSession(renewal, &token), S_OK);
        EXPECT_FALSE(token.IsEmpty());
        EXPECT_NE(Text(token), Text(credential1));
        EXPECT_EQ(Text(m_connection->GetSignInThread()->GetCredential1()), Text(token));
    } else {
        // The other services refuse a renewal even with a text that is not empty, and leave the
        // token empty.
        EXPECT_EQ(m_connection->GetSignInThread()->RenewMixiSession(L"renewal", &token), E_FAIL);
        EXPECT_TRUE(token.IsEmpty());
    }

    // Without the service's address the library has no page to give.
    SetSetting(L"Provider" + std::to_wstring(service), L"");
    // Starts with a text in it, so the check below shows that a failing GetLoginUrl clears its
    // output.
    CZelStringW url(L"stale");
    EXPECT_EQ(m_connection->GetSignInThread()->GetLoginUrl(&url), E_FAIL);
    EXPECT_TRUE(url.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Services, ConnectionTest, ::testing::Values(1, 2, 3, 4));

TEST_F(ConnectionFixture, WhatConnectNeedsFromTheLibrary)
{
    // No library: no connection.
    WebShareLibrary missing;
    CWebShareConnection* connection = nullptr;
    // This record was not loaded, so its module is null. Creation fails and leaves the output
    // pointer null.
    EXPECT_EQ(missing.CreateConnection(&connection, 1), E_FAIL);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(m_library.CreateConnection(nullptr, 1), E_FAIL);

    // A library without the entry: Connect fails and makes no thread.
    void* other = dlopen(NO_ENTRY_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(other, nullptr);
    WebShareLibrary noEntry;
    noEntry.owner = &m_manager;
    // The module is set directly instead of through Load, which takes a folder. Creating a
    // connection succeeds with it, and the missing entry shows up only in Connect.
    noEntry.module = other;
    ASSERT_EQ(noEntry.CreateConnection(&connection, 1), S_OK);
    CGVAutoPtr<CWebShareConnection> held;
    held.Attach(connection);
    EXPECT_EQ(held->Connect(&m_manager), E_FAIL);
    EXPECT_EQ(held->GetSignInThread(), nullptr);
    EXPECT_EQ(held->GetSignIn(), nullptr);
    // Disconnect has to cope with a Connect that failed and left neither a sign-in object nor a
    // thread. It comes before dlclose, while the library is still mapped.
    held->Disconnect();
    dlclose(other);

    // No context, or a service the library has no class for.
    ASSERT_EQ(m_library.CreateConnection(&connection, 1), S_OK);
    held = nullptr;
    held.Attach(connection);
    EXPECT_EQ(held->Connect(nullptr), E_FAIL);
    // What the library asks of it as its page callback.
    void* page = nullptr;
    ASSERT_EQ(held->QueryInterface(IID_IVtrNubivexPageCB, &page), S_OK);
    // The caller gets a bare void pointer and uses it as the interface asked for, so it must be
    // exactly that base of the object and not the object's own address, which can differ with
    // several bases.
    EXPECT_EQ(page, static_cast<IVtrNubivexPageCB*>(held.Get()));
    static_cast<IUnknown*>(page)->Release();
    void* exit = nullptr;
    // The connection does not offer the exit control as an interface of its own. It hands out a
    // separate object through GetExitCtrl().
    EXPECT_EQ(held->QueryInterface(IID_IVtrNubivexSyncExitCtrl, &exit), E_FAIL);
    // Creation does not check the service number, so 5 passes here and is refused by Connect.
    ASSERT_EQ(m_library.CreateConnection(&connection, 5), S_OK);
    CGVAutoPtr<CWebShareConnection> fifth;
    fifth.Attach(connection);
    EXPECT_EQ(fifth->Connect(&m_manager), E_FAIL);
    EXPECT_EQ(fifth->GetSignInThread(), nullptr);
}

TEST_F(ConnectionFixture, StartsWithoutAPageOrStepReportAtOnceAndCancelsTouchOnlyWhatRuns)
{
    Serve(1);
    Connect(1);
    m_connection->StartSignIn(L"");
    m_connection->StartSignIn(nullptr);
    // The empty page and the null one must each report, hence two results, both with code 0.
    ASSERT_TRUE(m_events->WaitFor(EVT_SHARE_SIGNIN_RESULT, 2));
    for (const CRecordingEvents::Posted& p : m_events->Of(EVT_SHARE_SIGNIN_RESULT))
        EXPECT_EQ(p.arg2, 0);

    // Without a user id the report comes at once with nothing; without a report nothing.
    m_connection->RequestUserName(nullptr, nullptr);
    m_connection->RequestUserName(L"", PostUserName);
    PARAM_UPLOAD_GETNICKNAMECALLBACK name = UserName(1);
    EXPECT_EQ(name.result, 0);
    EXPECT_TRUE(name.name.IsEmpty());
    // Two requests were made but one name came: the first call passed no report function and so
    // had nothing to post with.
    EXPECT_EQ(m_events->Of(EVT_SHARE_NICKNAME).size(), 1u);

    // No step runs: Cancel(1) and Cancel(4) leave the thread's exit control as it was.
    CWebShareSyncExitCtrl* exit = m_connection->GetSignInThread()->GetExitCtrl();
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(m_connection->Cancel(SHARE_CANCEL_USERNAME), 0);
    EXPECT_EQ(m_connection->Cancel(SHARE_CANCEL_SIGNIN), 0);
    EXPECT_FALSE(exit->IsRaised());
    // The connection's own control is raised by 6 and 7 and lowers with its first poll.
    EXPECT_EQ(m_connection->Cancel(SHARE_CANCEL_OWN), 0);
    EXPECT_EQ(m_connection->GetExitCtrl()->ShouldContinue(), 0);
    EXPECT_EQ(m_connection->GetExitCtrl()->ShouldContinue(), 1);
    // The abort flag stays raised until a new run lowers it.
    EXPECT_FALSE(m_connection->IsAborted());
    m_connection->Cancel(SHARE_CANCEL_UPLOAD);
    EXPECT_TRUE(m_connection->IsAborted());
    m_connection->Cancel(SHARE_CANCEL_UPLOAD);
    EXPECT_TRUE(m_connection->IsAborted());
    m_connection->ResetAbort();
    EXPECT_FALSE(m_connection->IsAborted());
    // An unknown code is ignored and gives 0, the same value the known codes above return.
    EXPECT_EQ(m_connection->Cancel(99), 0);
}

TEST_F(ConnectionFixture, DisconnectEndsAStalledSignInAndNothingComesAfterIt)
{
    Serve(3);
    Connect(3);
    std::wstring page = BrowserComesBack();
    ASSERT_FALSE(page.empty());
    m_provider->SetStall(true);
    // Read before StartSignIn, because the request is sent from the sign-in thread and could be
    // counted before this thread gets to look.
    int before = m_provider->ServiceRequests();
    m_connection->StartSignIn(page.c_str());
    // Wait until the service holds the token exchange.
    for (int i = 0; i < 500 && m_provider->ServiceRequests() == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Stops the test if the exchange did not arrive in the five seconds of the loop, as the time
    // measured below would then say nothing about a stalled request.
    ASSERT_GT(m_provider->ServiceRequests(), before);
    EXPECT_TRUE(m_connection->GetSignInThread()->InSignIn());

    // Taken while the service still holds the request, so a result posted by Disconnect itself or
    // by a late answer would raise the count.
    size_t posted = m_events->Count();
    auto start = std::chrono::steady_clock::now();
    m_connection->Disconnect();
    auto took = std::chrono::steady_clock::now() - start;
    // The service still stalls: Disconnect ended the step at the library's next poll (every
    // 100 ms) instead of waiting for the network's own limit (30 s without a byte). The bound
    // is generous for sanitised builds and still far below that limit.
    EXPECT_LT(took, std::chrono::seconds(5));
    RecordProperty("disconnect_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(m_connection->GetSignInThread(), nullptr);
    EXPECT_EQ(m_connection->GetSignIn(), nullptr);
    // Letting the service answer now and waiting a moment gives a late reply the chance to show up
    // as an event, which must not happen. The same holds for a page that reaches the connection
    // after Disconnect.
    m_provider->SetStall(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(m_events->Count(), posted);
    m_connection->OnPage(L"http://127.0.0.1:1/late");
    EXPECT_EQ(m_events->Count(), posted);
}

TEST_F(ConnectionFixture, OpensOnlyTheServicesWebPages)
{
    Serve(1);
    CRecordingOpener opener;
    // One call of OpenServicePage. A null link or userId means that the setter is not called;
    // opened is the return value and pages is what the opener received. The cases fix these rules:
    // a link goes before the home page, and a refused link does not fall back to it; schemes other
    // than http and https and a leading dash are refused; service 3 appends the percent-encoded
    // user id to its photo page, so "a b/c" becomes a%20b%2Fc and a newline becomes %0A.
    struct Case {
        int service;
        std::vector<std::pair<std::wstring, std::wstring>> settings;
        const wchar_t* link;
        const wchar_t* userId;
        int opened;
        std::vector<std::string> pages;
    } cases[] = {
        {1, {{L"HomePage1", L"https://one.example/home"}}, nullptr, nullptr, 1, {"https://one.example/home"}},
        {1,
         {{L"HomePage1", L"https://one.example/home"}},
         L"https://one.example/photo/9",
         nullptr,
         1,
         {"https://one.example/photo/9"}},
        {1, {}, nullptr, nullptr, 0, {}},
        {1, {{L"HomePage1", L"https://one.example/home"}}, L"javascript:alert(1)", nullptr, 0, {}},
        {2, {{L"HomePage2", L"file:///etc/passwd"}}, nullptr, nullptr, 0, {}},
        {2, {{L"HomePage2", L"-https://two.example/"}}, nullptr, nullptr, 0, {}},
        {2, {{L"HomePage2", L"https://two.example/"}}, nullptr, nullptr, 1, {"https://two.example/"}},
        {3,
         {{L"PhotoPage3", L"https://three.example/photos/"}},
         nullptr,
         L"a b/c",
         1,
         {"https://three.example/photos/a%20b%2Fc"}},
        {3,
         {{L"PhotoPage3", L"https://three.example/photos/"}},
         nullptr,
         L"x\ny",
         1,
         {"https://three.example/photos/x%0Ay"}},
        {3, {}, nullptr, L"a", 0, {}},
        {4, {{L"HomePage4", L"http://four.example/"}}, nullptr, nullptr, 1, {"http://four.example/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.service);
        // Clears what the case before has set. Otherwise the case of service 1 without settings
        // would still find the earlier HomePage1 and open it.
        for (const wchar_t* name : {L"HomePage1", L"HomePage2", L"HomePage4", L"PhotoPage3"})
            SetSetting(name, L"");
        for (const auto& setting : c.settings)
            SetSetting(setting.first, setting.second);
        CWebShareConnection* connection = nullptr;
        ASSERT_EQ(m_library.CreateConnection(&connection, c.service), S_OK);
        CGVAutoPtr<CWebShareConnection> held;
        held.Attach(connection);
        ASSERT_EQ(held->Connect(&m_manager), S_OK);
        if (c.link)
            held->SetLink(c.link);
        // Restoring a session is a way to give the connection a user id without a sign-in. The
        // token just has to be non-empty.
        if (c.userId)
            held->RestoreSignIn(c.userId, L"token", L"");
        EXPECT_EQ(held->OpenServicePage(), c.opened);
        // For a case that opens nothing, Take(0) still waits its short moment, so an address
        // opened against the rules has time to appear and fail the comparison.
        EXPECT_EQ(opener.Take(c.pages.size()), c.pages);
        held->Disconnect();
    }
    for (const wchar_t* name : {L"HomePage1", L"HomePage2", L"HomePage4", L"PhotoPage3"})
        SetSetting(name, L"");
}

// The library's thread records an upload's link while the user opens the service's page.
TEST_F(ConnectionFixture, TheUploadsLinkIsWrittenAndReadAcrossThreads)
{
    Serve(1);
    CRecordingOpener opener;
    SetSetting(L"HomePage1", L"https://one.example/home");
    CWebShareConnection* connection = nullptr;
    ASSERT_EQ(m_library.CreateConnection(&connection, 1), S_OK);
    CGVAutoPtr<CWebShareConnection> held;
    held.Attach(connection);
    std::atomic<bool> stop{false};
    // The two links differ in length, so each write changes the text's size as well as its
    // characters, and a read in the middle of a write would show as an address outside the
    // accepted three.
    std::thread library([&] {
        for (int i = 0; !stop; ++i)
            held->SetLink(i % 2 ? L"https://one.example/photo/1" : L"https://one.example/photo/22");
    });
    int opened = 0;
    for (int i = 0; i < 5; ++i)
        opened += held->OpenServicePage();
    // The writer is stopped and joined before the results are checked and before held releases the
    // connection the thread is using.
    stop = true;
    library.join();
    EXPECT_EQ(opened, 5);
    // The home page is accepted too, because the first calls may come before the thread has set a
    // link.
    for (const std::string& page : opener.Take(5))
        EXPECT_TRUE(page == "https://one.example/home" || page == "https://one.example/photo/1" ||
                    page == "https://one.example/photo/22")
            << page;
    SetSetting(L"HomePage1", L"");
}
