// The sign-in receiver seen from outside: what it refuses to take, that it takes the right way
// back once, and that nothing reaches the program after the sign-in object is gone.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "nubivex_fixture.h"

namespace nbxtest {
namespace {

using nrtest::CShareProvider;

// The caller owns the reference in signin and has to release it. An empty back means that some
// step on the way failed.
struct Waiting {
    IVtrNubivexSignin* signin = nullptr;
    std::string back; // the way back the service gave the browser
};

// The callback is set before the address is asked for, so it is in place when the browser comes
// back. Failures are not asserted here: they leave back empty, which each test checks first.
Waiting StartSignIn(const CLibrary& library, IVtrNubivexPageCB* sink, CExitCtrl* exit)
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
    // A text without the sought part comes back unchanged. In the table of refused requests that
    // would be the right way back, and its 200 would fail the case instead of hiding the mistake.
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
    // Takes everything after "state=" to the end, so it relies on the state being the last
    // parameter of the way back.
    std::string state = w.back.substr(w.back.find("state=") + 6);

    struct Case {
        const char* what;
        std::string url;
        std::vector<std::string> headers;
        const char* method;
        long status;
    };
    // These run against the same live receiver before the right request: each must be answered and
    // refused without using up the one capture. The padded header is 9,216 characters long and
    // gets its own status, 431.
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
    // A notice comes from another thread, so a wrong one gets a moment to arrive before its
    // absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(sink.Pages().empty());
    // The address is the right one, yet the verdict is to go on: Judge completes on what the
    // receiver has captured, not on how the address looks.
    EXPECT_EQ(w.signin->Judge(Wide(w.back).c_str(), L""), NBX_JUDGE_GO_ON) << "nothing captured yet";

    // The right way back still completes after all that.
    EXPECT_EQ(nrtest::AgentFetch(w.back).status, 200);
    ASSERT_TRUE(sink.WaitFor(1));
    // A second capture: the receiver no longer listens.
    nrtest::AgentReply again = nrtest::AgentFetch(w.back);
    // Either outcome will do, a connection that fails or an answer other than 200, because the
    // closing of the port may race with this request.
    EXPECT_FALSE(again.reached && again.status == 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink.Pages().size(), 1u);
    EXPECT_EQ(w.signin->Judge(Wide(w.back).c_str(), L""), NBX_JUDGE_COMPLETE);
    EXPECT_EQ(Complete(w.signin, 1, Wide(w.back), &exit).hr, S_OK) << provider.LastRefusal();
    w.signin->Release();
}

// Tells, when the way back is told, how many of the given local connections the receiver had
// not yet closed.
class CProbingSink final : public IVtrNubivexPageCB {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // To be called before the browser's request, since OnPage counts the sockets it finds here.
    // The sink does not own them; the test closes them.
    void Watch(std::vector<int> sockets)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_sockets = std::move(sockets);
    }
    void OnPage(const wchar_t*) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int open = 0;
        for (int socket : m_sockets) {
            char byte;
            ssize_t n = recv(socket, &byte, 1, MSG_DONTWAIT);
            // A read that would block means the peer still holds the connection open, while 0 is
            // an orderly close and any other error a broken one. The sign of n is tested first
            // because errno means nothing after a successful call.
            open += n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        m_openAtNotice = open;
        m_changed.notify_all();
    }
    // The count at the notice; -1 when none came.
    int OpenAtNotice()
    {
        // The count is the signal itself: it stays at -1 until OnPage stores zero or more, and a
        // wait of 20 seconds without a notice returns that -1.
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return m_openAtNotice >= 0; });
        return m_openAtNotice;
    }
    std::atomic<int> refs{0};

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Guarded by m_lock:
    std::vector<int> m_sockets;
    int m_openAtNotice = -1;
};

TEST(Receiver, IdleLocalConnectionsDoNotHoldBackTheWayBack)
{
    CShareProvider provider(1, kKey, kSecret);
    SetProvider(1, provider.Base());
    CLibrary library;
    CExitCtrl exit;
    CProbingSink sink;
    Waiting w = StartSignIn(library, &sink, &exit);
    ASSERT_FALSE(w.back.empty());
    const int port = std::stoi(w.back.substr(17, w.back.find('/', 17) - 17));

    // Three local clients that connect and say nothing, one that stops half-way through a line.
    std::vector<int> idle;
    for (int i = 0; i < 4; ++i) {
        int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        ASSERT_EQ(connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        idle.push_back(socket);
    }
    // Nine bytes and no line end, so the receiver is left with an unfinished request line.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a signal that would end the
    // process.
    ASSERT_EQ(send(idle[3], "GET /conn", 9, MSG_NOSIGNAL), 9);
    sink.Watch(idle);

    nrtest::AgentReply reply = nrtest::AgentFetch(w.back);
    EXPECT_TRUE(reply.reached);
    EXPECT_EQ(reply.status, 200);
    // All four were still open at the moment of the notice, so the receiver neither waited for
    // them nor closed them first to get to the browser.
    EXPECT_EQ(sink.OpenAtNotice(), 4) << "the way back was taken while they still waited";
    EXPECT_EQ(w.signin->Judge(Wide(w.back).c_str(), L""), NBX_JUDGE_COMPLETE);
    // The sign-in object goes while the idle clients are still connected, so its release must not
    // wait for them either.
    w.signin->Release();
    for (int socket : idle)
        close(socket);
    EXPECT_EQ(sink.refs.load(), 0);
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
    // Asked of the same object, which replaces the first receiver; the first way back must no
    // longer be taken.
    ASSERT_EQ(LoginUrl(w.signin, 1, &second, &exit), S_OK);
    nrtest::AgentReply old = nrtest::AgentFetch(w.back);
    EXPECT_FALSE(old.reached && old.status == 200);
    std::string back = BrowserSignsIn(second);
    EXPECT_EQ(nrtest::AgentFetch(back).status, 200);
    ASSERT_TRUE(sink.WaitFor(1));
    // The list holds the second address alone, so the old request left no trace in the notices.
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
    // Zero shows that the receiver keeps no counted reference to the sign-in object, which would
    // hold it alive past the program's release.
    EXPECT_EQ(w.signin->Release(), 0u);
    // Checked without waiting: the callback's reference has to be back by the time Release
    // returns.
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
        // A fresh sink for each round, destroyed at its end, so the library must be done with it
        // by then.
        CPageSink sink;
        Waiting w = StartSignIn(library, &sink, &exit);
        ASSERT_FALSE(w.back.empty());
        std::thread browser([&] { nrtest::AgentFetch(w.back); });
        // Even rounds release at once; odd ones wait 200 microseconds times the round, from 0.2 ms
        // in round 1 to 3.8 ms in round 19. This moves the release across different stages of the
        // browser's request.
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        w.signin->Release();
        // May be 0 or 1, depending on who won the race. What counts is that the number does not
        // grow after Release has returned.
        size_t seen = sink.Pages().size();
        // Joined before the final count, so the browser's request is over and could not cause a
        // notice later. The thread also uses w by reference and has to end within the round.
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
    // Set before the request, as the notice may come at any time after it. The sink gives up the
    // test's reference, so there is no Release at the end of this test.
    sink.releaseOnPage = w.signin; // the program lets go from inside the notice
    EXPECT_EQ(nrtest::AgentFetch(w.back).status, 200);
    ASSERT_TRUE(sink.WaitFor(1));
    // The object went on the receiver's own thread; the notice's reference came back.
    for (int i = 0; i < 200 && sink.refs.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // WaitFor can return while the receiver's thread is still inside the notice, hence the polling
    // above, for up to 200 times 5 ms, or one second.
    EXPECT_EQ(sink.refs.load(), 0);
}

} // namespace
} // namespace nbxtest

#include "loopback_receiver.h"

namespace nubivex {
namespace {

TEST(ReceiverLifetime, StopsListeningWhenItsTimeIsUp)
{
    // Uses the receiver directly, with a life of 100 ms; the pause of 400 ms leaves a wide margin
    // for a slow machine.
    auto receiver = CLoopbackReceiver::Open("/signin/done", "s1", std::chrono::milliseconds(100));
    ASSERT_NE(receiver, nullptr);
    // Path and state are the ones the receiver was opened with, so lateness is the one thing that
    // can make this request fail.
    const std::string way = receiver->RedirectUri() + "?verifier=v&state=s1";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    nrtest::AgentReply late = nrtest::AgentFetch(way);
    EXPECT_FALSE(late.reached && late.status == 200);
    EXPECT_TRUE(receiver->Captured().empty());
    // Closed even though its time has run out, before the variable takes the second receiver.
    receiver->Close();

    // The same request in time is taken.
    receiver = CLoopbackReceiver::Open("/signin/done", "s1", std::chrono::seconds(10));
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(nrtest::AgentFetch(receiver->RedirectUri() + "?verifier=v&state=s1").status, 200);
    // What is captured is the whole address, query included, in the form the browser was sent to.
    EXPECT_EQ(receiver->Captured(), receiver->RedirectUri() + "?verifier=v&state=s1");
    receiver->Close();
}

} // namespace
} // namespace nubivex
