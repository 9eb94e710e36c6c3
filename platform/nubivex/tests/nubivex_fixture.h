// What the library's tests share: the library loaded as the plug-in loads it, the program's
// exit control and page notice, the service settings, and a sign-in driven up to the moment
// the user's browser is sent back.
#pragma once

#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "nubivex/nubivex.h"
#include "testing/browser_agent.h"
#include "testing/machine_setting.h"
#include "testing/share_provider.h"
#include "win/text_convert.h"

namespace nbxtest {

// Walks a sign-in through the library as its host program would. CLibrary makes the object, which
// is given the key and secret through Init; LoginUrl then yields the page, BrowserSignsIn plays
// the user's browser, and Complete trades the returned address for credentials. SignedIn runs
// these steps in that order, and UserName can query the session afterwards. Services 2 and 4 have
// interfaces of their own, so some helpers branch on the service number. Objects must be released
// before their CLibrary is destroyed.
inline const char* kKey = "app-key-7";
inline const char* kSecret = "app-secret-7";

class CLibrary {
public:
    CLibrary()
    {
        // A failed load is not reported here: m_entry stays null, and Make then returns null.
        m_module = dlopen(NUBIVEX_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m_module)
            m_entry = reinterpret_cast<PFN_NubivexDllGetClassObject>(dlsym(m_module, "DllGetClassObject"));
    }
    ~CLibrary()
    {
        // Unloads the code behind objects that Make returned, so none may still be in use.
        if (m_module)
            dlclose(m_module);
    }
    // A new sign-in object of `service` (one reference), null on failure.
    IVtrNubivexSignin* Make(int service) const
    {
        static const CLSID classes[] = {CLSID_NubivexService1, CLSID_NubivexService2, CLSID_NubivexService3,
                                        CLSID_NubivexService4};
        void* out = nullptr;
        // service has to be 1 to 4, as it indexes the array directly.
        if (!m_entry || m_entry(classes[service - 1], IID_IVtrNubivexSignin, &out) != S_OK)
            return nullptr;
        return static_cast<IVtrNubivexSignin*>(out);
    }

private:
    void* m_module = nullptr;
    PFN_NubivexDllGetClassObject m_entry = nullptr;
};

// Returns a second reference that the caller must release; the one held through `object` is
// untouched. T must be the interface that iid names, because the cast from void* checks nothing. A
// null object gives null.
template <class T> T* As(IUnknown* object, const IID& iid)
{
    void* out = nullptr;
    return object && object->QueryInterface(iid, &out) == S_OK ? static_cast<T*>(out) : nullptr;
}

// The program's exit control: clears itself once it said stop.
class CExitCtrl final : public IVtrNubivexSyncExitCtrl {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    // The count is constant because the test owns the object, which must outlive the calls it is
    // passed to.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    int ShouldContinue() override
    {
        ++polls;
        // Reading and clearing in one atomic step makes one stop end one wait: after stop = 1 the
        // next poll returns 0 and those after it 1 again.
        return stop.exchange(0) ? 0 : 1;
    }
    std::atomic<int> stop{0};
    std::atomic<int> polls{0};
};

// The program's page notice: keeps every address it is told.
class CPageSink final : public IVtrNubivexPageCB {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    // Counts without ever deleting, so a test can see whether the references taken on the sink
    // were given back.
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    void OnPage(const wchar_t* address) override
    {
        // The reference is taken out under the lock, so two pages cannot release it twice, but it
        // is released only after the lock is dropped. Release may run code that comes back to this
        // sink, which would block on m_lock if it were still held.
        IUnknown* release = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_pages.push_back(address);
            release = releaseOnPage;
            releaseOnPage = nullptr;
            m_changed.notify_all();
        }
        if (release)
            release->Release();
    }
    bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The condition is tested before waiting, so pages that came earlier count too. False
        // means the time ran out with fewer than `count` pages.
        return m_changed.wait_for(guard, timeout, [&] { return m_pages.size() >= count; });
    }
    std::vector<std::wstring> Pages()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Returns a copy, which later pages do not change.
        return m_pages;
    }
    std::atomic<int> refs{0};
    IUnknown* releaseOnPage = nullptr; // guarded by m_lock

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::wstring> m_pages;
};

// The machine setting naming service `service`'s address; empty removes it.
inline void SetProvider(int service, const std::string& base)
{
    // The service number is part of the value's name: service 2 reads "Provider2".
    nrtest::SetMachineText(L"SOFTWARE\\Vantrel\\NocterraNR\\1.0\\WebShare", L"Provider" + std::to_wstring(service),
                           NrUtf8ToWide(base));
}

inline std::wstring Wide(const std::string& text)
{
    return NrUtf8ToWide(text);
}
inline std::string Narrow(const std::wstring& text)
{
    return NrWideToUtf8(text);
}

// The sign-in page of `signin` for `service` (through the service's own interface for 2).
inline HRESULT LoginUrl(IVtrNubivexSignin* signin, int service, std::wstring* address,
                        IVtrNubivexSyncExitCtrl* exit)
{
    // Zeroed, so that *address comes out empty when the call writes nothing.
    wchar_t buffer[2048] = {};
    // Goes in as the buffer's size and, on success, comes back as the text's length without the
    // terminator, which is checked below.
    int capacity = 2048;
    HRESULT hr = E_FAIL;
    if (service == 2) {
        auto* twitter = As<IVtrTwitterLogin>(signin, IID_IVtrTwitterLogin);
        if (!twitter)
            return E_FAIL;
        hr = twitter->LoginUrl(L"https://maker.example/", buffer, &capacity, exit);
        twitter->Release();
    } else {
        hr = signin->LoginUrl(buffer, &capacity, exit);
    }
    *address = buffer;
    if (hr == S_OK) {
        EXPECT_EQ(static_cast<size_t>(capacity), address->size());
    }
    return hr;
}

// The browser opens the sign-in page; the service answers with the way back. Empty when it
// did not send the browser back.
inline std::string BrowserSignsIn(const std::wstring& loginUrl)
{
    nrtest::AgentReply reply = nrtest::AgentFetch(Narrow(loginUrl));
    // The redirect is returned, not followed, so the caller decides when the browser goes back.
    if (!reply.reached || reply.status != 302)
        return {};
    return reply.location;
}

struct Credentials {
    // Starts as a failure, so a sign-in that stops early cannot pass for a finished one.
    HRESULT hr = E_FAIL;
    std::wstring first, second, third;
};

inline Credentials Complete(IVtrNubivexSignin* signin, int service, const std::wstring& page,
                            IVtrNubivexSyncExitCtrl* exit)
{
    wchar_t first[2048] = {}, second[2048] = {}, third[260] = {};
    Credentials c;
    // `service` must be the number signin was made with, since only services 2 and 4 offer the
    // interfaces asked for here.
    if (service == 2) {
        auto* twitter = As<IVtrTwitterLogin>(signin, IID_IVtrTwitterLogin);
        c.hr = twitter->Complete(page.c_str(), first, 2048, second, 2048, third, 260, exit);
        twitter->Release();
    } else if (service == 4) {
        auto* mixi = As<IVtrMixiLogin>(signin, IID_IVtrMixiLogin);
        c.hr = mixi->Complete(L"https://partner.example/oauth/login_success.html", page.c_str(), first, 2048,
                              second, 2048, third, 260, exit);
        mixi->Release();
    } else {
        c.hr = signin->Complete(page.c_str(), first, 2048, second, 2048, third, 260, exit);
    }
    c.first = first;
    c.second = second;
    c.third = third;
    return c;
}

// The user's name through Query(8); "<hr>" text on failure.
inline std::wstring UserName(IVtrNubivexSignin* signin, const wchar_t* userId, IVtrNubivexSyncExitCtrl* exit,
                             HRESULT* result = nullptr)
{
    auto* nubivex = As<IVtrNubivex>(signin, IID_IVtrNubivex);
    if (!nubivex)
        return L"<no IVtrNubivex>";
    IUnknown* out = nullptr;
    HRESULT hr = nubivex->Query(NBX_QUERY_USER_INFO, userId, exit, &out);
    nubivex->Release();
    // Set as soon as Query has answered, whatever becomes of the name; without IVtrNubivex it
    // keeps its old value.
    if (result)
        *result = hr;
    if (hr != S_OK || !out)
        return L"<failed>";
    auto* info = As<IVtrNubivexUserInfo>(out, IID_IVtrNubivexUserInfo);
    // `info` holds its own reference, so `out` can go before the name is read.
    out->Release();
    if (!info)
        return L"<no user information>";
    wchar_t name[260] = {};
    int capacity = 260;
    int written = info->GetName(name, &capacity);
    info->Release();
    // The texts in angle brackets differ by step, so a failed comparison shows where the query
    // stopped.
    return written ? std::wstring(name) : L"<no name>";
}

// A signed-in session of `service` against `provider`.
struct Session {
    // One reference that the struct does not release; the test has to, even when the sign-in
    // failed half-way.
    IVtrNubivexSignin* signin = nullptr;
    Credentials credentials;
};

inline Session SignedIn(const CLibrary& library, int service, CExitCtrl* exit)
{
    Session s;
    s.signin = library.Make(service);
    // Each early return leaves credentials.hr at E_FAIL, so checking that one field is enough.
    if (!s.signin || s.signin->Init(Wide(kKey).c_str(), Wide(kSecret).c_str()) != S_OK)
        return s;
    std::wstring address;
    if (LoginUrl(s.signin, service, &address, exit) != S_OK)
        return s;
    std::string back = BrowserSignsIn(address);
    // The address must be opened and answered with 200 before Complete is handed the same one.
    if (back.empty() || nrtest::AgentFetch(back).status != 200)
        return s;
    s.credentials = Complete(s.signin, service, Wide(back), exit);
    return s;
}

// A port nothing listens on.
inline int ClosedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in `address` is still 0, so the kernel picks a free one, which getsockname then
    // reads back. Since listen is never called and the socket is closed, a connection to that port
    // finds no listener.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    close(fd);
    return port;
}

} // namespace nbxtest
