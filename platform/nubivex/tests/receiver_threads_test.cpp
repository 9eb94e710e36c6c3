// The sign-in receiver seen from outside: what it refuses to take, that it takes the right way
// back once, and that nothing reaches the program after the sign-in object is gone.
#include <thread>

#include "nubivex_fixture.h"

namespace nbxtest {
namespace {

using nrtest::CShareProvider;

struct Waiting {
    IVtrNubivexSignin* signin = nullptr;
    std::string back; // the way back the service gave the browser
};

Waiting StartSignIn(const CLibrary& library, CPageSink* sink, CExitCtrl* exit)
{
    Waiting w;
    w.signin = library.Make(1);
    if (!w.signin)
        return w;
    w.signin->Init(Wide(kKey).c_str(), Wide(kSecret).c_str());
    w.signin->SetPageCallback(sink);
    std::wstring address;
    if (LoginUrl(w.signin, 1, &address, exit) == S_OK)
        w.back = BrowserSignsIn(address);
    return w;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(Receiver, TakesOnlyTheRightWayBackAndOnlyOnce)
{
    CShareProvider provider(1, kKey, kSecret);
    SetProvider(1, provider.Base());
    CLibrary library;
    CExitCtrl exit;
    CPageSink sink;
    Waiting w = StartSignIn(library, &sink, &exit);
    ASSERT_FALSE(w.back.empty()) << provider.LastRefusal();
    const std::string hostPort = w.back.substr(7, w.back.find('/', 7) - 7);
    std::string state = w.back.substr(w.back.find("state=") + 6);

    struct Case {
        const char* what;
        std::string url;
        std::vector<std::string> headers;
        const char* method;
        long status;
    };
    const Case never[] = {
        {"wrong state", Replace(w.back, "state=" + state, "state=" + state + "x"), {}, "GET", 400},
        {"no state", Replace(w.back, "&state=" + state, ""), {}, "GET", 400},
        {"wrong path",
         Replace(w.back, "/connect/login_success.html", "/connect/login_success.htm"),
         {},
         "GET",
         400},
        {"wrong Host", w.back, {"Host: localhost:" + hostPort.substr(10)}, "GET", 400},
        {"Host of another name", w.back, {"Host: 127.0.0.1.example:" + hostPort.substr(10)}, "GET", 400},
        {"POST", w.back, {}, "POST", 400},
        {"9 KB", w.back, {"X-Pad: " + std::string(9 * 1024, 'p')}, "GET", 431},
    };
    for (const Case& c : never) {
        SCOPED_TRACE(c.what);
        nrtest::AgentReply reply = nrtest::AgentFetch(c.url, c.headers, c.method);
        EXPECT_TRUE(reply.reached);
        EXPECT_EQ(reply.status, c.status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(sink.Pages().empty());
    EXPECT_EQ(w.signin->Judge(Wide(w.back).c_str(), L""), NBX_JUDGE_GO_ON) << "nothing captured yet";

    // The right way back still completes after all that.
    EXPECT_EQ(nrtest::AgentFetch(w.back).status, 200);
    ASSERT_TRUE(sink.WaitFor(1));
    // A second capture: the receiver no longer listens.
    nrtest::AgentReply again = nrtest::AgentFetch(w.back);
    EXPECT_FALSE(again.reached && again.status == 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink.Pages().size(), 1u);
    EXPECT_EQ(w.signin->Judge(Wide(w.back).c_str(), L""), NBX_JUDGE_COMPLETE);
    EXPECT_EQ(Complete(w.signin, 1, Wide(w.back), &exit).hr, S_OK) << provider.LastRefusal();
    w.signin->Release();
}

TEST(Receiver, NewAddressEndsThePreviousWayBack)
{
    CShareProvider provider(1, kKey, kSecret);
    SetProvider(1, provider.Base());
    CLibrary library;
    CExitCtrl exit;
    CPageSink sink;
    Waiting w = StartSignIn(library, &sink, &exit);
    ASSERT_FALSE(w.back.empty());
    std::wstring second;
    ASSERT_EQ(LoginUrl(w.signin, 1, &second, &exit), S_OK);
    nrtest::AgentReply old = nrtest::AgentFetch(w.back);
    EXPECT_FALSE(old.reached && old.status == 200);
    std::string back = BrowserSignsIn(second);
    EXPECT_EQ(nrtest::AgentFetch(back).status, 200);
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(sink.Pages(), std::vector<std::wstring>{Wide(back)});
    w.signin->Release();
}

TEST(Receiver, NothingAfterRelease)
{
    CShareProvider provider(1, kKey, kSecret);
    SetProvider(1, provider.Base());
    CLibrary library;
    CExitCtrl exit;
    CPageSink sink;
    Waiting w = StartSignIn(library, &sink, &exit);
    ASSERT_FALSE(w.back.empty());
    EXPECT_EQ(w.signin->Release(), 0u);
    EXPECT_EQ(sink.refs.load(), 0);
    nrtest::AgentReply reply = nrtest::AgentFetch(w.back);
    EXPECT_FALSE(reply.reached && reply.status == 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(sink.Pages().empty());
}

TEST(Receiver, ReleaseRacingTheBrowserLeavesNoLateNotice)
{
    CShareProvider provider(1, kKey, kSecret);
    SetProvider(1, provider.Base());
    CLibrary library;
    CExitCtrl exit;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        CPageSink sink;
        Waiting w = StartSignIn(library, &sink, &exit);
        ASSERT_FALSE(w.back.empty());
        std::thread browser([&] { nrtest::AgentFetch(w.back); });
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        w.signin->Release();
        size_t seen = sink.Pages().size();
        browser.join();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(sink.Pages().size(), seen) << "a notice after Release returned";
        EXPECT_EQ(sink.refs.load(), 0);
    }
}

TEST(Receiver, NoticeMayReleaseTheSignIn)
{
    CShareProvider provider(1, kKey, kSecret);
    SetProvider(1, provider.Base());
    CLibrary library;
    CExitCtrl exit;
    CPageSink sink;
    Waiting w = StartSignIn(library, &sink, &exit);
    ASSERT_FALSE(w.back.empty());
    sink.releaseOnPage = w.signin; // the program lets go from inside the notice
    EXPECT_EQ(nrtest::AgentFetch(w.back).status, 200);
    ASSERT_TRUE(sink.WaitFor(1));
    // The object went on the receiver's own thread; the notice's reference came back.
    for (int i = 0; i < 200 && sink.refs.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(sink.refs.load(), 0);
}

} // namespace
} // namespace nbxtest

#include "loopback_receiver.h"

namespace nubivex {
namespace {

TEST(ReceiverLifetime, StopsListeningWhenItsTimeIsUp)
{
    auto receiver = CLoopbackReceiver::Open("/signin/done", "s1", std::chrono::milliseconds(100));
    ASSERT_NE(receiver, nullptr);
    const std::string way = receiver->RedirectUri() + "?verifier=v&state=s1";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    nrtest::AgentReply late = nrtest::AgentFetch(way);
    EXPECT_FALSE(late.reached && late.status == 200);
    EXPECT_TRUE(receiver->Captured().empty());
    receiver->Close();

    // The same request in time is taken.
    receiver = CLoopbackReceiver::Open("/signin/done", "s1", std::chrono::seconds(10));
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(nrtest::AgentFetch(receiver->RedirectUri() + "?verifier=v&state=s1").status, 200);
    EXPECT_EQ(receiver->Captured(), receiver->RedirectUri() + "?verifier=v&state=s1");
    receiver->Close();
}

} // namespace
} // namespace nubivex
