// The sign-in dialog through the UI layer's test driver against the tests' photo service, with
// the test agent as the user's browser: each service's window, the page host, the way back
// through the receiver, the account stored enciphered and the session handed to the upload
// dialog; a refusal, a failed token exchange with its fresh page, no service set up, no network,
// a network lost before the window, and closing while the service stalls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "share_ui_fixture.h"
#include "sharing/share_events.h"
#include "sharing/upload_account_store.h"
#include "sharing/upload_dlg.h"
#include "sharing/upload_login_dlg.h"
#include "sharing/web_share_connection.h"
#include "testing/found.h"
#include "win/network_alive.h"
#include "win/text_convert.h"

using namespace sharetest;
using PubLumora::Element;

namespace {

std::wstring Profile(shelltest::CFakeProfile* profile, int index, const wchar_t* key)
{
    auto it = profile->user.find(shelltest::CFakeProfile::Key(AccountSectionName(index), key));
    return it == profile->user.end() ? L"" : it->second;
}

class SignInServiceTest : public ShareDialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignInServiceTest, SignsInInTheBrowserStoresTheAccountAndHandsTheSessionOver)
{
    const int service = GetParam();
    Serve(service);
    m_browser.Hold(true);
    const SIZE expected = SignInWindowSize(service);
    std::function<void()> checkUpload;
    PostWhen([&] { return FindWindowOf(L"DLG_UPLOADWEBLOGIN") && !m_browser.Returned().empty(); },
             [&] {
                 PubLumora::Window* w = FindWindowOf(L"DLG_UPLOADWEBLOGIN");
                 SIZE size = ClientSize(w);
                 EXPECT_EQ(size.cx, expected.cx);
                 EXPECT_EQ(size.cy, expected.cy);
                 // The page went to the browser once, with the library's sign-in address at the service.
                 std::vector<std::string> opened = m_browser.Opened();
                 ASSERT_EQ(opened.size(), 1u);
                 EXPECT_EQ(opened[0].rfind(m_provider->Base() + "/oauth/authorize?", 0), 0u) << opened[0];
                 EXPECT_NE(opened[0].find("state="), std::string::npos);
                 // The page host asks the user to go on in the browser.
                 ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Ewb_Web")); }));
                 EXPECT_FALSE(Shown(El(w, "Pan_Wait")));
                 EXPECT_FALSE(Shown(El(w, "Pan_Fail")));
                 EXPECT_TRUE(Shown(El(w, "browser_reopen")));
                 Snap(w, ("signin_page_host_" + std::to_string(service) + ".png").c_str());
                 m_browser.Resume();
                 // The way back: the wait panel while the sign-in completes, then the upload window.
                 PostWhen([&] { return FindWindowOf(L"DLG_UPLOAD") != nullptr; }, checkUpload);
             });
    CQLUpload2WebDlg* dialog = new CQLUpload2WebDlg(&m_manager);
    dialog->AddRef();
    bool closed = false;
    checkUpload = [&] {
        PubLumora::Window* w = FindWindowOf(L"DLG_UPLOAD");
        EXPECT_FALSE(FindWindowOf(L"DLG_UPLOADWEBLOGIN"));
        ASSERT_NE(dialog->GetConnection(), nullptr) << "the session was handed over";
        EXPECT_STREQ(dialog->GetAccount().UI, L"u-1001");
        EXPECT_EQ(NrWideToUtf8(dialog->GetAccount().N.GetString()), nrtest::CShareProvider::kUserName);
        EXPECT_TRUE(dialog->GetAccount().AT.IsEmpty()) << "the dialog keeps no credentials of a hand-over";
        Element* name = El(w, "Txt_UserName");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(NrWideToUtf8(name->GetText()),
                  std::string("Signed in as ") + nrtest::CShareProvider::kUserName);
        // The provider's albums are offered (service 2 has none).
        if (service != 2) {
            EXPECT_FALSE(dialog->GetAlbums().empty());
        }
        ASSERT_TRUE(m_driver.Click(w, "Btn_Colse")) << m_driver.LastError();
        closed = true;
    };
    std::vector<ShareFileEntry> entries = Entries({"one.jpg"});
    EXPECT_FALSE(dialog->Run(entries, service)) << "the dialog ends with 2";
    EXPECT_TRUE(closed);
    dialog->Release();

    // The account: stored enciphered under the service's index, both flags set, and the
    // session's token appears nowhere in the profile as plain text.
    int index = AccountIndexOfService(service);
    UploadAccountInfo* account = m_manager.GetAccountStore()->FindAccount(index);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->valid, 1);
    EXPECT_FALSE(account->AT.IsEmpty());
    EXPECT_STREQ(account->UI, L"u-1001");
    EXPECT_EQ(Profile(m_host.profile, index, L"Valid"), L"1");
    EXPECT_EQ(Profile(m_host.profile, index, L"AutoLogin"), L"1");
    EXPECT_EQ(Profile(m_host.profile, index, L"RememberUser"), L"1");
    for (const auto& entry : m_host.profile->user)
        EXPECT_EQ(entry.second.find(account->AT.GetString()), std::wstring::npos)
            << "plain token under " << NrWideToUtf8(entry.first);
    EXPECT_EQ(service == 4, !account->RAT.IsEmpty()) << "only service 4 has a renewal text";
    // One usage report for the user of the session.
    ASSERT_EQ(m_host.usage.size(), 1u);
    EXPECT_EQ(m_host.usage[0][0], service == 1 ? 0 : service == 2 ? 1 : 2);
    EXPECT_TRUE(m_host.boxTexts.empty());

    // The next share signs in with the stored account: waiting first, then the name and the
    // albums, after which the dialog keeps no credentials.
    CQLUpload2WebDlg* again = new CQLUpload2WebDlg(&m_manager);
    again->AddRef();
    size_t opened = m_browser.Opened().size();
    PostWhen([&] { return FindWindowOf(L"DLG_UPLOAD") != nullptr; },
             [&] {
                 PubLumora::Window* w = FindWindowOf(L"DLG_UPLOAD");
                 EXPECT_TRUE(Shown(El(w, "Txt_AutoLoginWait")) || Shown(El(w, "Txt_UserName")));
                 ASSERT_TRUE(WaitUntil([&] { return Shown(El(w, "Txt_UserName")); }));
                 if (service != 2) {
                     ASSERT_TRUE(WaitUntil([&] { return !again->GetAlbums().empty(); }));
                     EXPECT_TRUE(again->GetAccount().AT.IsEmpty());
                     EXPECT_TRUE(again->GetAccount().UI.IsEmpty());
                 }
                 EXPECT_FALSE(Shown(El(w, "Btn_AutoLoginFail")));
                 EXPECT_TRUE(nrtest::Found(El(w, "Btn_Share"))->IsEnabled());
                 ASSERT_TRUE(m_driver.Click(w, "Btn_Colse"));
             });
    entries = Entries({"one.jpg"});
    EXPECT_FALSE(again->Run(entries, service));
    again->Release();
    EXPECT_EQ(m_browser.Opened().size(), opened) << "no page opened for a stored account";
}

INSTANTIATE_TEST_SUITE_P(Services, SignInServiceTest, ::testing::Values(1, 2, 3, 4));

// Runs only the sign-in dialog for the service over the owner, with the upload dialog that
// takes the session.
class SignInDialogTest : public ShareDialogTest {
protected:
    int ShowSignIn(int service, CQLUpload2WebDlg* upload = nullptr)
    {
        CUploadLoginDlg* login = new CUploadLoginDlg(&m_manager, upload, service);
        login->AddRef();
        int result = login->ShowSignIn(nullptr);
        login->Release();
        return result;
    }
};

TEST_F(SignInDialogTest, ARefusalAtTheServiceEndsTheDialogWithTwoAndStoresNothing)
{
    Serve(1);
    m_provider->SetDeny(true);
    EXPECT_EQ(ShowSignIn(1), SIGNIN_RESULT_CLOSED);
    EXPECT_TRUE(WaitUntil([&] { return m_browser.ReceiverStatuses().size() == 1; }));
    EXPECT_FALSE(nrtest::Found(m_manager.GetAccountStore()->FindAccount(0))->valid);
    EXPECT_TRUE(m_host.boxTexts.empty());
}

TEST_F(SignInDialogTest, AFailedTokenExchangeShowsTheMessageAndAFreshPageWithANewReceiver)
{
    Serve(3);
    m_provider->SetStatus(500);
    CQLUpload2WebDlg* upload = new CQLUpload2WebDlg(&m_manager);
    upload->AddRef();
    PostWhen([&] { return m_host.boxTexts.size() == 1 && m_browser.Opened().size() == 2; },
             [&] {
                 EXPECT_EQ(NrWideToUtf8(m_host.boxTexts[0].c_str()), "Signing in failed. Please try again.");
                 std::vector<std::string> opened = m_browser.Opened();
                 EXPECT_NE(opened[0], opened[1]) << "a new sign-in page";
                 m_provider->SetStatus(0); // the second exchange works
                 // The old receiver is gone: the first address back is refused now.
                 ASSERT_FALSE(m_browser.Returned().empty());
                 nrtest::AgentReply stale = nrtest::AgentFetch(m_browser.Returned()[0]);
                 EXPECT_NE(stale.status, 200);
             });
    EXPECT_EQ(ShowSignIn(3, upload), SIGNIN_RESULT_DONE);
    EXPECT_NE(upload->GetConnection(), nullptr);
    EXPECT_EQ(m_host.boxTexts.size(), 1u) << "one message for the failed exchange";
    EXPECT_EQ(nrtest::Found(m_manager.GetAccountStore()->FindAccount(1))->valid, 1);
    upload->Release();
}

// A profile that cannot even hold the account (it refuses every value): the session still goes
// to the upload dialog, and one box says the account was not kept, where the sign-in used to
// end as if it had been.
TEST_F(SignInDialogTest, AnAccountTheProfileCannotKeepIsSaidAndTheSessionGoesOn)
{
    Serve(1);
    m_host.profile->failWrites = true;
    CQLUpload2WebDlg* upload = new CQLUpload2WebDlg(&m_manager);
    upload->AddRef();
    EXPECT_EQ(ShowSignIn(1, upload), SIGNIN_RESULT_DONE);
    EXPECT_NE(upload->GetConnection(), nullptr) << "the session was handed over";
    ASSERT_EQ(m_host.boxTexts.size(), 1u);
    EXPECT_EQ(NrWideToUtf8(m_host.boxTexts[0].c_str()),
              "You are signed in for this share, but your account could not be kept: the next share asks "
              "you to sign in again.");
    EXPECT_FALSE(nrtest::Found(m_manager.GetAccountStore()->FindAccount(0))->valid);
    upload->Release();
}

// No address set for the service (none is built in): the message says so, whatever the network.
class SignInNoServiceTest : public SignInDialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignInNoServiceTest, SaysTheServiceIsNotSetUpAndOpensNothing)
{
    Serve(1);
    SetSetting(L"Provider1", L"");
    NrSetNetworkAliveOverride(GetParam());
    EXPECT_EQ(ShowSignIn(1), SIGNIN_RESULT_CLOSED);
    ASSERT_EQ(m_host.boxTexts.size(), 1u);
    EXPECT_EQ(NrWideToUtf8(m_host.boxTexts[0].c_str()),
              "No address is configured for this service, so Nocterra NR cannot share to it.");
    EXPECT_TRUE(m_browser.Opened().empty());
    EXPECT_EQ(m_provider->Requests(), 0);
    EXPECT_EQ(m_driver.FindWindow(L"DLG_UPLOADWEBLOGIN"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(NetworkUpOrDown, SignInNoServiceTest, ::testing::Values(1, 0));

TEST_F(SignInDialogTest, WithoutNetworkTheMessageShowsAndNoWindowOrRequestIsMade)
{
    Serve(1);
    NrSetNetworkAliveOverride(0);
    EXPECT_EQ(ShowSignIn(1), SIGNIN_RESULT_CLOSED);
    ASSERT_EQ(m_host.boxTexts.size(), 1u);
    EXPECT_EQ(NrWideToUtf8(m_host.boxTexts[0].c_str()),
              "Cannot connect to the service. Check the network connection and try again.");
    EXPECT_TRUE(m_browser.Opened().empty());
    EXPECT_EQ(m_provider->Requests(), 0);
    EXPECT_EQ(m_driver.FindWindow(L"DLG_UPLOADWEBLOGIN"), nullptr);
}

TEST_F(SignInDialogTest, NetworkLostBeforeTheWindowShowsTheFailurePanelAndRetryBringsThePageBack)
{
    Serve(4);
    m_host.onGetApplication = [] { NrSetNetworkAliveOverride(0); };
    PostWhen([&] { return FindWindowOf(L"DLG_UPLOADWEBLOGIN") != nullptr; },
             [&] {
                 m_host.onGetApplication = nullptr;
                 PubLumora::Window* w = FindWindowOf(L"DLG_UPLOADWEBLOGIN");
                 m_driver.Pump();
                 EXPECT_TRUE(Shown(El(w, "Pan_Fail")));
                 EXPECT_FALSE(Shown(El(w, "Ewb_Web")));
                 EXPECT_TRUE(m_browser.Opened().empty()) << "no page goes out without network";
                 Snap(w, "signin_no_network.png");
                 // Still down: Retry changes nothing.
                 ASSERT_TRUE(m_driver.Click(w, "Btn_Retry")) << m_driver.LastError();
                 EXPECT_TRUE(Shown(El(w, "Pan_Fail")));
                 NrSetNetworkAliveOverride(1);
                 m_browser.Hold(true);
                 ASSERT_TRUE(m_driver.Click(w, "Btn_Retry")) << m_driver.LastError();
                 EXPECT_FALSE(Shown(El(w, "Pan_Fail")));
                 EXPECT_TRUE(Shown(El(w, "Ewb_Web")));
                 EXPECT_EQ(m_browser.Opened().size(), 1u);
                 ASSERT_TRUE(m_driver.Click(w, "Btn_NVColse")) << m_driver.LastError();
             });
    EXPECT_EQ(ShowSignIn(4), SIGNIN_RESULT_CLOSED);
}

TEST_F(SignInDialogTest, ClosingWhileTheServiceStallsEndsAtOnceStoresNothingAndPostsNothingAfter)
{
    Serve(1);
    m_provider->SetStall(true); // the authorization page still answers; the token exchange waits
    // The service holds the exchange until let go: a close that waited for it would never end.
    // Past a bound for failures only the service is let go, and the test fails.
    std::atomic<bool> closed{false}, letGo{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 3000 && !closed; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!closed) {
            letGo = true;
            m_provider->SetStall(false);
        }
    });
    int requestsAtClose = 0;
    PostWhen([&] { return m_browser.ReceiverStatuses().size() == 1; },
             [&] {
                 PubLumora::Window* w = FindWindowOf(L"DLG_UPLOADWEBLOGIN");
                 ASSERT_NE(w, nullptr);
                 // The page came back: the dialog waits for the stalled exchange.
                 ASSERT_TRUE(WaitUntil(
                     [&] { return Shown(El(w, "Pan_Wait")) && m_provider->ServiceRequests() >= 1; }));
                 // A second arrival of the success page starts nothing more.
                 auto* host = static_cast<PubLumora::EmbedWebBrowser*>(nrtest::Found(El(w, "Ewb_Web")));
                 requestsAtClose = m_provider->ServiceRequests();
                 host->ReportPageReached(host->GetLocationURL());
                 m_driver.Pump();
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 EXPECT_EQ(m_provider->ServiceRequests(), requestsAtClose);
                 EXPECT_TRUE(m_driver.Click(w, "Btn_NVColse")) << m_driver.LastError();
             });
    EXPECT_EQ(ShowSignIn(1), SIGNIN_RESULT_CLOSED);
    closed = true;
    watchdog.join();
    EXPECT_FALSE(letGo) << "the close waited for the stalled exchange";
    m_provider->SetStall(false);
    // Nothing comes after the close: nothing is stored, no message, no further request.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    m_driver.Pump();
    EXPECT_FALSE(nrtest::Found(m_manager.GetAccountStore()->FindAccount(0))->valid);
    EXPECT_TRUE(m_host.boxTexts.empty());
    EXPECT_EQ(m_provider->ServiceRequests(), requestsAtClose);
}

// Escape is the sign-in dialog's close button: it ends the dialog as closed, the page still
// waited for.
TEST_F(SignInDialogTest, EscapeClosesTheDialogAsItsCloseButtonDoes)
{
    Serve(1);
    m_browser.Hold(true);
    PostWhen([&] { return FindWindowOf(L"DLG_UPLOADWEBLOGIN") != nullptr; },
             [&] {
                 PubLumora::Window* w = FindWindowOf(L"DLG_UPLOADWEBLOGIN");
                 m_driver.Pump();
                 EXPECT_TRUE(m_driver.Key(w, VK_ESCAPE)) << m_driver.LastError();
                 // A dialog that Escape left open is closed by its button, and the test fails.
                 m_actions.Post([this] {
                     if (PubLumora::Window* open = FindWindowOf(L"DLG_UPLOADWEBLOGIN")) {
                         ADD_FAILURE() << "Escape left the sign-in dialog open";
                         m_driver.Click(open, "Btn_NVColse");
                     }
                 });
             });
    EXPECT_EQ(ShowSignIn(1), SIGNIN_RESULT_CLOSED);
}

} // namespace
