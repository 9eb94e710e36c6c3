// The sign-in of each service through the export, against the tests' photo service on
// 127.0.0.1 with a libcurl agent as the user's browser: the page, the way back, the notice,
// the verdict, the credentials, the user's name, a restored session, the renewal of service 4,
// and how failures come back.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <thread>

#include "nubivex_fixture.h"

namespace nbxtest {
namespace {

using nrtest::CShareProvider;

// The parameter is the number of the service, which also chooses the setting, the provider's
// behaviour and the expected path.
class SignIn : public ::testing::TestWithParam<int> {};

TEST_P(SignIn, WholeWayThroughTheExport)
{
    const int service = GetParam();
    CShareProvider provider(service, kKey, kSecret);
    SetProvider(service, provider.Base());
    CLibrary library;
    CExitCtrl exit;
    CPageSink sink;
    IVtrNubivexSignin* signin = library.Make(service);
    ASSERT_NE(signin, nullptr);
    // Keys and callback come before the page is asked for: without keys LoginUrl fails, and
    // without the callback nobody hears of the way back.
    ASSERT_EQ(signin->Init(Wide(kKey).c_str(), Wide(kSecret).c_str()), S_OK);
    ASSERT_EQ(signin->SetPageCallback(&sink), S_OK);

    std::wstring address;
    ASSERT_EQ(LoginUrl(signin, service, &address, &exit), S_OK);
    // A search backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(Narrow(address).rfind(provider.Base() + "/oauth/authorize?", 0), 0u) << Narrow(address);
    // The page goes to a browser: it carries neither the secret nor the PKCE verifier.
    EXPECT_EQ(Narrow(address).find(kSecret), std::string::npos);
    // Service 2 is left out because its page address is not expected to carry a PKCE challenge.
    if (service != 2) {
        EXPECT_NE(Narrow(address).find("code_challenge_method=S256"), std::string::npos);
    }
    std::string back = BrowserSignsIn(address);
    ASSERT_FALSE(back.empty()) << provider.LastRefusal();
    EXPECT_EQ(provider.LastPrompt(), "select_account");
    // Services 2 and 3 share the last path; 1 and 4 each have their own.
    const char* path = service == 1   ? "/connect/login_success.html"
                       : service == 4 ? "/oauth/login_success.html"
                                      : "/signin/done";
    EXPECT_NE(back.find(std::string(path) + "?"), std::string::npos) << back;

    nrtest::AgentReply page = nrtest::AgentFetch(back);
    ASSERT_TRUE(page.reached);
    EXPECT_EQ(page.status, 200);
    // The address of this page carries the grant, so the answer must not be kept in a browser's
    // cache.
    EXPECT_EQ(page.cacheControl, "no-store");
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(sink.Pages(), std::vector<std::wstring>{Wide(back)});
    // The second text names an unrelated host here and is empty in other tests; the verdict is the
    // same.
    EXPECT_EQ(signin->Judge(Wide(back).c_str(), L"https://maker.example/"), NBX_JUDGE_COMPLETE);

    Credentials c = Complete(signin, service, Wide(back), &exit);
    ASSERT_EQ(c.hr, S_OK) << provider.LastRefusal();
    EXPECT_FALSE(c.first.empty());
    // Services 2 and 3 sign their requests and return a token secret as the second text; 1 and 4
    // have none.
    EXPECT_EQ(c.second.empty(), service == 1 || service == 4);
    EXPECT_EQ(c.third, Wide(CShareProvider::kUserId));
    EXPECT_EQ(UserName(signin, c.third.c_str(), &exit), Wide(CShareProvider::kUserName));
    // The grant is spent.
    EXPECT_NE(Complete(signin, service, Wide(back), &exit).hr, S_OK);

    // A new object restored from the texts is the same session.
    IVtrNubivexSignin* restored = library.Make(service);
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->Init(Wide(kKey).c_str(), Wide(kSecret).c_str()), S_OK);
    // Restore takes the user id, the token and then the token secret, so the credentials go in as
    // third, first, second.
    ASSERT_EQ(restored->Restore(c.third.c_str(), c.first.c_str(), c.second.c_str()), S_OK);
    EXPECT_EQ(UserName(restored, c.third.c_str(), &exit), Wide(CShareProvider::kUserName));
    // A wrong token secret is refused by the services that sign requests.
    if (service == 2 || service == 3) {
        // Restore succeeds with the wrong secret, since it does not ask the service; the refusal
        // comes with the first signed request.
        ASSERT_EQ(restored->Restore(c.third.c_str(), c.first.c_str(), L"ts-wrong"), S_OK);
        HRESULT hr = S_OK;
        UserName(restored, c.third.c_str(), &exit, &hr);
        EXPECT_EQ(hr, NBX_E_AUTH);
        EXPECT_EQ(provider.LastRefusal(), "signature");
    }
    EXPECT_EQ(restored->Release(), 0u);

    // Leaves time for a stray second notice, which the exchange, the repeated exchange or the
    // restored object might have caused.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(sink.Pages().size(), 1u);
    // Zero shows that every reference taken during the whole course has been given back.
    EXPECT_EQ(signin->Release(), 0u);
    EXPECT_EQ(sink.refs.load(), 0) << "the notice's reference is given back";
}

INSTANTIATE_TEST_SUITE_P(Services, SignIn, ::testing::Values(1, 2, 3, 4));

TEST(SignInRenewal, ExpiredTokenIsRenewedAndTheRenewalTextStaysValid)
{
    CShareProvider provider(4, kKey, kSecret);
    SetProvider(4, provider.Base());
    CLibrary library;
    CExitCtrl exit;
    Session s = SignedIn(library, 4, &exit);
    ASSERT_EQ(s.credentials.hr, S_OK) << provider.LastRefusal();
    // This is a reference of its own besides the one in s.signin, and both are released at the
    // end.
    auto* mixi = As<IVtrMixiLogin>(s.signin, IID_IVtrMixiLogin);
    ASSERT_NE(mixi, nullptr);
    wchar_t renewal[260] = {};
    int capacity = 260;
    ASSERT_EQ(mixi->Renewal(renewal, &capacity), S_OK);
    // On success the capacity comes back as the length without the terminator, although the 260
    // passed in counts the whole buffer.
    EXPECT_EQ(static_cast<size_t>(capacity), wcslen(renewal));

    provider.ExpireTokens();
    HRESULT hr = S_OK;
    UserName(s.signin, s.credentials.third.c_str(), &exit, &hr);
    // An expired token is reported and not renewed behind the program's back; calling Renew is the
    // program's task.
    EXPECT_EQ(hr, NBX_E_AUTH);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        wchar_t token[260] = {};
        // Set again before each call because the previous one wrote a length into it.
        capacity = 260;
        ASSERT_EQ(mixi->Renew(renewal, token, &capacity, &exit), S_OK) << provider.LastRefusal();
        EXPECT_NE(std::wstring(token), s.credentials.first);
        // The name is asked of the same sign-in object without a Restore, so Renew also puts the
        // new token to use there.
        EXPECT_EQ(UserName(s.signin, s.credentials.third.c_str(), &exit), Wide(CShareProvider::kUserName));
        // The program stores the text it used, so the same text must work again.
        provider.ExpireTokens();
    }
    wchar_t token[260] = {};
    capacity = 260;
    EXPECT_EQ(mixi->Renew(L"rn-unknown", token, &capacity, &exit), NBX_E_AUTH);
    // A refused renewal hands out no token; the buffer still begins with its terminator.
    EXPECT_EQ(token[0], L'\0');
    mixi->Release();
    s.signin->Release();
}

TEST(SignInJudge, DeniedFailsAndLookalikesGoOn)
{
    CShareProvider provider(1, kKey, kSecret);
    SetProvider(1, provider.Base());
    // Set before the page is opened, as the service decides while the browser signs in.
    provider.SetDeny(true);
    CLibrary library;
    CExitCtrl exit;
    CPageSink sink;
    IVtrNubivexSignin* signin = library.Make(1);
    ASSERT_EQ(signin->Init(Wide(kKey).c_str(), Wide(kSecret).c_str()), S_OK);
    signin->SetPageCallback(&sink);
    std::wstring address;
    ASSERT_EQ(LoginUrl(signin, 1, &address, &exit), S_OK);
    std::string back = BrowserSignsIn(address);
    ASSERT_NE(back.find("error=access_denied"), std::string::npos);
    // A denial travels the same way as a grant: the receiver takes it, answers 200 and sends the
    // notice. That it failed is learned from Judge and from Complete.
    EXPECT_EQ(nrtest::AgentFetch(back).status, 200);
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(signin->Judge(Wide(back).c_str(), L""), NBX_JUDGE_FAILED);
    EXPECT_EQ(Complete(signin, 1, Wide(back), &exit).hr, NBX_E_AUTH);

    // Addresses that only look like the way back.
    std::string port = back.substr(17, back.find('/', 17) - 17);
    std::string rest = back.substr(back.find('/', 17));
    // Each row changes one thing in a captured address: the port by one, the host, the scheme, or
    // an added parameter. None may count as the way back, not even as a failed one, so a near
    // match is not enough.
    const std::string lookalikes[] = {
        "http://127.0.0.1:" + std::to_string(std::stoi(port) + 1) + rest,
        "http://127.0.0.1.example:" + port + rest,
        "https://127.0.0.1:" + port + rest,
        back + "&more=1",
        "",
    };
    for (const std::string& page : lookalikes)
        EXPECT_EQ(signin->Judge(Wide(page).c_str(), L""), NBX_JUDGE_GO_ON) << page;
    EXPECT_EQ(signin->Judge(nullptr, nullptr), NBX_JUDGE_GO_ON);
    signin->Release();
}

TEST(SignInProvider, RefusesAWrongPkceVerifier)
{
    // The library's success proves its verifier only because the service checks it: a wrong
    // one must be refused, the right one taken.
    CShareProvider provider(1, kKey, kSecret);
    // Verifier and challenge are a pair: the last exchange gives 200 only while the challenge is
    // the S256 form of the verifier, so neither can be changed alone.
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    const std::string challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
    // Nothing has to listen at this address: the code is read from the Location header of the
    // service's answer. The exchange must repeat the same text.
    const std::string redirect = "http://127.0.0.1:9/connect/login_success.html";
    auto codeFor = [&] {
        nrtest::AgentReply r =
            nrtest::AgentFetch(provider.Base() + "/oauth/authorize?response_type=code&client_id=" + kKey +
                               "&redirect_uri=" + redirect + "&state=s&code_challenge=" + challenge +
                               "&code_challenge_method=S256");
        // Skips the 5 characters of "code=" and stops before the next ampersand. In
        // "?code=ab&state=s" the match is at 1 and the ampersand at 8, so 8 - 1 - 5 = 2 characters
        // are taken.
        size_t at = r.location.find("code=");
        return at == std::string::npos ? std::string()
                                       : r.location.substr(at + 5, r.location.find('&', at) - at - 5);
    };
    auto exchange = [&](const std::string& code, const std::string& v) {
        // A form POST through the agent's libcurl.
        std::string url = provider.Base() + "/oauth/token?grant_type=authorization_code&code=" + code +
                          "&redirect_uri=" + redirect + "&client_id=" + kKey + "&client_secret=" + kSecret +
                          "&code_verifier=" + v;
        return nrtest::AgentFetch(url, {}, "POST").status;
    };
    std::string code = codeFor();
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(exchange(code, verifier + "x"), 400);
    EXPECT_EQ(provider.LastRefusal(), "pkce");
    EXPECT_EQ(exchange(code, verifier), 400) << "a refused code is spent";
    // Needs a new code, because the failed attempt has used up the first one.
    EXPECT_EQ(exchange(codeFor(), verifier), 200);
}

TEST(SignInFailures, MapToTheLibrarysCodes)
{
    CShareProvider provider(1, kKey, kSecret);
    CLibrary library;
    CExitCtrl exit;
    IVtrNubivexSignin* signin = library.Make(1);
    ASSERT_EQ(signin->Init(Wide(kKey).c_str(), Wide(kSecret).c_str()), S_OK);
    // Accepted although the service does not know the token: Restore checks the form of the texts,
    // and the service judges them at the first request.
    ASSERT_EQ(signin->Restore(L"u-1001", L"at-unknown", L""), S_OK);

    struct Case {
        const char* what;
        std::string base;
        int status;
        int limit;
        HRESULT expected;
    };
    // A status of 0 forces no answer, so the provider decides by itself. The rows without a usable
    // address expect the same code as a refused connection, so a program sees one kind of failure
    // for all three.
    const Case cases[] = {
        {"unknown token", provider.Base(), 0, 1000, NBX_E_AUTH},
        {"401", provider.Base(), 401, 1000, NBX_E_AUTH},
        {"403", provider.Base(), 403, 1000, NBX_E_AUTH},
        {"500", provider.Base(), 500, 1000, E_FAIL},
        {"request limit", provider.Base(), 0, 0, E_FAIL},
        {"refused connection", "http://127.0.0.1:" + std::to_string(ClosedPort()), 0, 1000, NBX_E_NETWORK},
        {"not configured", "", 0, 1000, NBX_E_NETWORK},
        {"http to another host", "http://photos.example.com", 0, 1000, NBX_E_NETWORK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setting changes under a living sign-in object, so the library has to read the
        // address anew for each call.
        SetProvider(1, c.base);
        provider.SetStatus(c.status);
        // The limit is a total, so the requests served so far are added. After 7 requests, a limit
        // of 0 sets 7 and the next one is too many, while 1000 sets 1007 and never gets in the
        // way.
        provider.SetRequestLimit(provider.Requests() + c.limit);
        HRESULT hr = S_OK;
        UserName(signin, L"u-1001", &exit, &hr);
        EXPECT_EQ(hr, c.expected);
    }
    // Without a configured service there is no sign-in page either.
    SetProvider(1, "");
    std::wstring address;
    EXPECT_EQ(LoginUrl(signin, 1, &address, &exit), NBX_E_NETWORK);
    EXPECT_TRUE(address.empty());
    signin->Release();
}

TEST(SignInFailures, ExchangeOfTheGrantMapsTheServicesAnswer)
{
    struct Case {
        int service;
        int status;
        HRESULT expected;
    };
    const Case cases[] = {
        {1, 401, NBX_E_AUTH}, {3, 403, NBX_E_AUTH}, {4, 500, E_FAIL}, {2, 401, NBX_E_AUTH}, {2, 500, E_FAIL}};
    CLibrary library;
    CExitCtrl exit;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "service " << c.service << " status " << c.status);
        CShareProvider provider(c.service, kKey, kSecret);
        SetProvider(c.service, provider.Base());
        IVtrNubivexSignin* signin = library.Make(c.service);
        ASSERT_EQ(signin->Init(Wide(kKey).c_str(), Wide(kSecret).c_str()), S_OK);
        std::wstring address;
        ASSERT_EQ(LoginUrl(signin, c.service, &address, &exit), S_OK);
        std::string back = BrowserSignsIn(address);
        // The receiver must have captured the way back before Complete; otherwise the failure
        // would not come from the exchange.
        ASSERT_EQ(nrtest::AgentFetch(back).status, 200);
        // Set only now, so that the page and the browser's sign-in succeed and the exchange is the
        // first to meet the failure.
        provider.SetStatus(c.status);
        Credentials failed = Complete(signin, c.service, Wide(back), &exit);
        EXPECT_EQ(failed.hr, c.expected);
        // A failed exchange hands out none of the three texts, so a program cannot store half a
        // session.
        EXPECT_TRUE(failed.first.empty() && failed.second.empty() && failed.third.empty());
        signin->Release();
    }
}

TEST(SignInFailures, RefusedArguments)
{
    CLibrary library;
    // No provider is started: each refusal below has to come from the library itself.
    IVtrNubivexSignin* signin = library.Make(3);
    const std::wstring tooLong(201, L'k');
    EXPECT_EQ(signin->Init(tooLong.c_str(), L"s"), E_FAIL);
    EXPECT_EQ(signin->Init(L"k", L""), E_FAIL);
    EXPECT_EQ(signin->Init(nullptr, L"s"), E_FAIL);
    // Keys have to be plain ASCII; the accented letter is refused although the text is short
    // enough.
    EXPECT_EQ(signin->Init(L"k\u00e9", L"s"), E_FAIL);
    EXPECT_EQ(signin->Restore(L"u", L"t", L""), E_FAIL) << "service 3 signs with the token secret";
    EXPECT_EQ(signin->Restore(L"u", tooLong.c_str(), L"s"), E_FAIL);
    // A space inside the user id is enough to refuse the whole set, although token and secret
    // would pass.
    EXPECT_EQ(signin->Restore(L"u 1", L"t", L"s"), E_FAIL);
    // Not signed in: nothing to ask with.
    CExitCtrl exit;
    // The three failed Restore calls must have left no session behind, not even parts of one.
    HRESULT hr = S_OK;
    UserName(signin, L"u-1001", &exit, &hr);
    EXPECT_EQ(hr, E_FAIL);
    // No key yet: no sign-in page.
    std::wstring address;
    // Likewise no failed Init may have left a key; the address is refused with E_FAIL, not with
    // the network code.
    EXPECT_EQ(LoginUrl(signin, 3, &address, &exit), E_FAIL);
    signin->Release();
}

// The service holds the request until it is told otherwise: only the stop can end the call.
TEST(SignInExitControl, StallEndsWithAbortAfterTheTurn)
{
    CShareProvider provider(1, kKey, kSecret);
    SetProvider(1, provider.Base());
    CLibrary library;
    CExitCtrl exit;
    IVtrNubivexSignin* signin = library.Make(1);
    ASSERT_EQ(signin->Init(Wide(kKey).c_str(), Wide(kSecret).c_str()), S_OK);
    ASSERT_EQ(signin->Restore(L"u-1001", L"at-1", L""), S_OK);
    // Switched on before the thread starts, so the name request below is sure to be held.
    provider.SetStall(true);
    std::atomic<bool> turned{false};
    std::thread turner([&] {
        // The turn comes once the stalled service holds the request (a slow, sanitised build may
        // take longer than the pause to send it), then after a pause.
        for (int i = 0; i < 1000 && provider.ServiceRequests() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The pause gives the library time to settle into waiting for the answer, so the stop
        // meets a call under way. The wait before it lasts at most 1000 times 10 ms, or ten
        // seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Stored before the stop, so a call that ended because of the stop finds it true.
        turned = true;
        exit.stop = 1;
    });
    HRESULT hr = S_OK;
    UserName(signin, L"u-1001", &exit, &hr);
    // Read before the join: after it the value would be true in any case and prove nothing.
    const bool endedAfterTurn = turned;
    turner.join();
    EXPECT_EQ(hr, E_ABORT);
    EXPECT_TRUE(endedAfterTurn) << "the call ended before the stop";
    EXPECT_GT(provider.ServiceRequests(), 0) << "the request was on its way";
    // The library resets the stop when it acts on it; left at 1, it would end the next call as
    // well.
    EXPECT_EQ(exit.stop.load(), 0) << "the stop was taken";
    provider.SetStall(false);
    // The next call runs again.
    EXPECT_EQ(UserName(signin, L"u-1001", &exit, &hr), L"<failed>");
    // The token was never issued by the provider, so a refusal is the sign that the request went
    // through this time.
    EXPECT_EQ(hr, NBX_E_AUTH);
    signin->Release();
}

TEST(SignInTexts, TooLongTextLeavesTheBufferAlone)
{
    CShareProvider provider(4, kKey, kSecret);
    SetProvider(4, provider.Base());
    CLibrary library;
    CExitCtrl exit;

    // The sign-in page: ask for the size, then offer one unit less.
    IVtrNubivexSignin* signin = library.Make(4);
    ASSERT_EQ(signin->Init(Wide(kKey).c_str(), Wide(kSecret).c_str()), S_OK);
    // The marker shows whether anything was written: even a lone terminator would change it.
    wchar_t probe[1] = {L'#'};
    int needed = 1;
    EXPECT_EQ(signin->LoginUrl(probe, &needed, &exit), E_FAIL);
    EXPECT_EQ(probe[0], L'#');
    ASSERT_GT(needed, 40);
    // Four units more than needed, so a write past the stated capacity would land in the buffer
    // and be seen.
    std::vector<wchar_t> buffer(static_cast<size_t>(needed) + 4, L'#');
    // The needed size was written back by the failed call, so the first call serves as the
    // question for the size.
    int capacity = needed - 1;
    EXPECT_EQ(signin->LoginUrl(buffer.data(), &capacity, &exit), E_FAIL);
    for (wchar_t unit : buffer)
        ASSERT_EQ(unit, L'#');
    signin->Release();

    Session s = SignedIn(library, 4, &exit);
    ASSERT_EQ(s.credentials.hr, S_OK);
    auto* nubivex = As<IVtrNubivex>(s.signin, IID_IVtrNubivex);
    IUnknown* out = nullptr;
    ASSERT_EQ(nubivex->Query(NBX_QUERY_USER_INFO, s.credentials.third.c_str(), &exit, &out), S_OK);
    auto* info = As<IVtrNubivexUserInfo>(out, IID_IVtrNubivexUserInfo);
    // Query and As each gave a reference to the result, so the first can go while info keeps the
    // object alive.
    out->Release();
    ASSERT_NE(info, nullptr);
    const std::wstring name = Wide(CShareProvider::kUserName);
    // Exactly the name's size fits; one unit less is refused and nothing written.
    std::vector<wchar_t> guarded(name.size() + 3, L'#');
    capacity = static_cast<int>(name.size());
    EXPECT_EQ(info->GetName(guarded.data(), &capacity), 0);
    // The library's getter counts the terminator, unlike ProgramText. For a name of 5 units a
    // capacity of 5 is refused and 6 comes back as the size to offer.
    EXPECT_EQ(capacity, static_cast<int>(name.size() + 1));
    for (wchar_t unit : guarded)
        ASSERT_EQ(unit, L'#');
    capacity = static_cast<int>(name.size() + 1);
    EXPECT_NE(info->GetName(guarded.data(), &capacity), 0);
    EXPECT_EQ(std::wstring(guarded.data()), name);
    // The unit right behind the terminator still holds its marker, so the getter wrote the name
    // and its terminator and no more.
    EXPECT_EQ(guarded[name.size() + 1], L'#');
    info->Release();
    nubivex->Release();

    auto* mixi = As<IVtrMixiLogin>(s.signin, IID_IVtrMixiLogin);
    wchar_t renewal[260];
    capacity = 260;
    ASSERT_EQ(mixi->Renewal(renewal, &capacity), S_OK);
    // The capacity now holds the length without the terminator, so the vector has room for the
    // text, its terminator and one marker unit.
    std::vector<wchar_t> small(static_cast<size_t>(capacity) + 2, L'#');
    int size = capacity; // one short of the terminator
    EXPECT_EQ(mixi->Renewal(small.data(), &size), E_FAIL);
    for (wchar_t unit : small)
        ASSERT_EQ(unit, L'#');
    mixi->Release();
    // The interfaces taken through As are released first, each on its own, and the sign-in
    // object's first reference goes last.
    s.signin->Release();
}

} // namespace
} // namespace nbxtest
