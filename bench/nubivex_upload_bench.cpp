// A 50 MB upload through the web-sharing library to the loopback test service, against the
// curl tool sending the same file as the same multipart form (`curl -F`); and the listing of a
// large account's 5,000 albums, in one answer and in pages, with the memory it takes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>
#include <string>
#include <thread>

#include "nubivex/nubivex.h"
#include "testing/browser_agent.h"
#include "testing/share_provider.h"
#include "win/registry.h"
#include "win/text_convert.h"

namespace {

// Each benchmark sets up outside its timed loop: a Scratch redirects the settings folders, a
// provider is started, the library is loaded with dlopen and SignIn returns a session. Scratch has
// to come first, because SignIn writes the registry key under the variables it sets. The library
// reports the end of an upload or a listing through a sink's OnDone, so each iteration starts one
// operation and blocks in the sink's Wait before the next. Interface pointers are released before
// dlclose, since their code lives in the loaded module.
constexpr size_t kFileSize = 50u * 1024 * 1024;

// Where the benchmark keeps its settings and its file: never the real home.
struct Scratch {
    Scratch()
    {
        char folder[] = "/tmp/nbx-bench-XXXXXX";
        root = mkdtemp(folder);
        // The last argument 1 replaces an earlier value, so a later benchmark in the same process
        // moves on from the folder that the previous Scratch removed.
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("NOCTERRA_HKLM_ROOT", (root + "/hklm").c_str(), 1);
        file = root + "/big.jpg";
        // The fixed seed gives the same bytes in every run. They are noise and not a real JPEG,
        // whatever the file's extension says.
        std::mt19937 random(5);
        std::string bytes(kFileSize, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~Scratch() { std::system(("rm -rf '" + root + "'").c_str()); }
    std::string root, file;
};

// Turns the upload's callback into a blocking call for one upload at a time. It lives on the
// benchmark's stack, so AddRef and Release count nothing and the sink must outlive the upload.
class CDoneSink final : public IVtrNubivexUploadCB {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    int OnStart() override { return 0; }
    int OnProgress(ULONG, ULONG, ULONG, ULONG) override { return 0; }
    int OnDone(HRESULT hr, IVtrNubivexMediaObject*) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        result = hr;
        done = true;
        m_changed.notify_all();
        return 0;
    }
    HRESULT Wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The flag is tested under the lock, so an OnDone that comes before Wait is not lost, and
        // a spurious wakeup goes back to sleep.
        m_changed.wait(guard, [&] { return done; });
        // Cleared for the next iteration; otherwise the next Wait would return at once with the
        // old result.
        done = false;
        return result;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool done = false;
    HRESULT result = S_OK;
};

class CPath final : public IVtrNubivexMediaObject {
public:
    explicit CPath(std::wstring path) : m_path(std::move(path)) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // The same id that the curl command sends as its album field.
    int GetId(wchar_t* b, int* c) override { return Text(L"al-1", b, c); }
    int Kind() override { return NBX_MEDIA_KIND_PHOTO; }
    HRESULT MediaReserved5() override { return E_NOTIMPL; }
    int MediaReserved6() override { return 0; }
    int MediaReserved7() override { return 0; }
    int GetPath(wchar_t* b, int* c) override { return Text(m_path, b, c); }
    int GetLink(wchar_t*, int*) override { return 0; }
    HRESULT MediaReserved10() override { return E_NOTIMPL; }

private:
    // Gives the length without the terminator, both as the return value and in capacity, even when
    // nothing was copied. A null buffer therefore just asks for the size: L"al-1" gives 4. The
    // capacity pointer itself must not be null.
    static int Text(const std::wstring& text, wchar_t* buffer, int* capacity)
    {
        int length = static_cast<int>(text.size());
        if (buffer && *capacity >= length)
            wcscpy(buffer, text.c_str());
        *capacity = length;
        return length;
    }
    std::wstring m_path;
};

// A signed-in service-1 session against `provider`; its access token in `token`.
IVtrNubivex* SignIn(void* module, nrtest::CShareProvider& provider, std::string* token)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\NocterraNR\\1.0\\WebShare", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    std::wstring base = NrUtf8ToWide(provider.Base());
    // The size is in bytes and includes the terminator: with a 4-byte wchar_t, a base of 21
    // characters is stored as 22 * 4 = 88 bytes.
    RegSetValueExW(key, L"Provider1", 0, REG_SZ, reinterpret_cast<const BYTE*>(base.c_str()),
                   static_cast<DWORD>((base.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    auto entry = reinterpret_cast<PFN_NubivexDllGetClassObject>(dlsym(module, "DllGetClassObject"));
    void* out = nullptr;
    if (!entry || entry(CLSID_NubivexService1, IID_IVtrNubivexSignin, &out) != S_OK)
        return nullptr;
    auto* signin = static_cast<IVtrNubivexSignin*>(out);
    wchar_t address[2048];
    int capacity = 2048;
    wchar_t first[512] = {}, second[512] = {}, third[512] = {};
    if (signin->Init(L"bench-key", L"bench-secret") != S_OK ||
        signin->LoginUrl(address, &capacity, nullptr) != S_OK)
        return nullptr;
    // Plays the browser's part of the sign-in: the first fetch opens the login address and yields
    // a redirect, the second follows it, and Complete then gets that same redirect address.
    nrtest::AgentReply reply = nrtest::AgentFetch(NrWideToUtf8(address));
    nrtest::AgentFetch(reply.location);
    if (signin->Complete(NrUtf8ToWide(reply.location).c_str(), first, 512, second, 512, third, 512,
                         nullptr) != S_OK)
        return nullptr;
    *token = NrWideToUtf8(first);
    // Cleared because it still holds the sign-in pointer; if the query failed and left it alone,
    // that pointer would be returned as the wrong interface. The query comes before Release so
    // that the object is still referenced when asked.
    out = nullptr;
    signin->QueryInterface(IID_IVtrNubivex, &out);
    signin->Release();
    return static_cast<IVtrNubivex*>(out);
}

void BM_LibraryUpload50MB(benchmark::State& state)
{
    Scratch scratch;
    nrtest::CShareProvider provider(1, "bench-key", "bench-secret");
    void* module = dlopen(NUBIVEX_PATH, RTLD_NOW | RTLD_LOCAL);
    std::string token;
    IVtrNubivex* nubivex = module ? SignIn(module, provider, &token) : nullptr;
    if (!nubivex) {
        state.SkipWithError("no signed-in session");
        return;
    }
    CPath picture(NrUtf8ToWide(scratch.file));
    CDoneSink sink;
    for (auto _ : state) {
        // Wait is reached only when Upload returned a positive value. After a refused start no
        // OnDone may come, and waiting could block for good.
        if (nubivex->Upload(&picture, &sink) <= 0 || sink.Wait() != S_OK) {
            state.SkipWithError("upload failed");
            break;
        }
    }
    // Three iterations give 3 * 52,428,800 = 157,286,400 bytes, from which the library prints a
    // rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    nubivex->Release();
    dlclose(module);
}

void BM_CurlToolUpload50MB(benchmark::State& state)
{
    Scratch scratch;
    nrtest::CShareProvider provider(1, "bench-key", "bench-secret");
    void* module = dlopen(NUBIVEX_PATH, RTLD_NOW | RTLD_LOCAL);
    std::string token;
    // The session is needed here just for its access token; the upload itself goes through curl.
    IVtrNubivex* nubivex = module ? SignIn(module, provider, &token) : nullptr;
    if (!nubivex) {
        state.SkipWithError("no signed-in session");
        return;
    }
    // The token is the provider's own test token, safe to show on a command line.
    std::string command =
        "curl -s -f -o /dev/null -H 'Authorization: Bearer " + token +
        "' -F title= -F description= -F tags= -F privacy=0 -F album=al-1 -F message= -F 'file=@" +
        scratch.file + "' " + provider.Base() + "/api/photos";
    for (auto _ : state) {
        // The time includes starting the shell and curl. With -f, curl exits non-zero on an HTTP
        // error status, so a rejected upload is not timed as a success.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    nubivex->Release();
    dlclose(module);
}

// Counts what a listing told and waits for its end.
class CListingSink final : public IVtrNubivexGetMediaCB {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT OnAlbums(IVtrNubivexAlbumCollection* albums) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Overwrites rather than adds, so the check for 5,000 passes only if the last OnAlbums
        // before OnDone carries the whole list, in the paged run too.
        count = albums->Count();
        return S_OK;
    }
    HRESULT OnDone(HRESULT hr) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        result = hr;
        done = true;
        m_changed.notify_all();
        return S_OK;
    }
    HRESULT Wait()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] { return done; });
        done = false;
        return result;
    }
    // Read without the lock, but after Wait, whose locking makes the writes that came before
    // OnDone visible.
    int count = 0;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool done = false;
    HRESULT result = S_OK;
};

// The process's resident size or its peak since the last reset, in KB.
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // Matches the field at the start of a line, so it must include the colon. For "VmRSS:   5120
    // kB", atol skips the blanks and stops at the unit, giving 5120. Without a match the result is
    // -1.
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

void ResetPeak()
{
    // Writing 5 makes Linux set the peak, VmHWM, back to the current resident size. The temporary
    // stream closes at the end of the statement, so the reset is done on return.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// 5,000 albums with names of 255 and descriptions of 1,000 characters, none ASCII (about 19 MB
// as JSON), listed through service 1's drive; argument: albums a page (0: one answer).
void BM_LibraryListing5000Albums(benchmark::State& state)
{
    Scratch scratch;
    nrtest::CShareProvider provider(1, "bench-key", "bench-secret");
    std::vector<nrtest::CShareProvider::Album> albums;
    for (int i = 0; i < 5000; ++i) {
        std::string number = std::to_string(i);
        std::string name = number;
        // Counts characters, not bytes: for album 42, two digits and 253 three-byte characters
        // make 255 characters in 761 bytes.
        for (size_t n = number.size(); n < 255; ++n)
            name += "\xe5\xa4\x9c";
        std::string description;
        for (int n = 0; n < 1000; ++n)
            description += "\xe6\x98\x9f";
        albums.push_back({"al-" + std::to_string(i), name, description, 0, {}});
    }
    provider.SetAlbums(std::move(albums));
    provider.SetAlbumPages(static_cast<size_t>(state.range(0)));
    void* module = dlopen(NUBIVEX_PATH, RTLD_NOW | RTLD_LOCAL);
    std::string token;
    IVtrNubivex* nubivex = module ? SignIn(module, provider, &token) : nullptr;
    void* out = nullptr;
    if (!nubivex || nubivex->QueryInterface(IID_IVtrFacebookDrive, &out) != S_OK) {
        state.SkipWithError("no signed-in session");
        return;
    }
    auto* drive = static_cast<IVtrFacebookDrive*>(out);
    CListingSink sink;
    long peakKb = 0;
    for (auto _ : state) {
        // Taken just before the reset, so that memory used to build the albums or by an earlier
        // iteration stays out of the peak. With 60,000 KB before and a peak of 111,200 KB, the
        // difference is 51,200 KB, shown as 50 MB; the largest iteration counts.
        long before = StatusKb("VmRSS:");
        ResetPeak();
        if (drive->List(L"u-1001", &sink) <= 0 || sink.Wait() != S_OK || sink.count != 5000) {
            state.SkipWithError("listing failed");
            break;
        }
        peakKb = std::max(peakKb, StatusKb("VmHWM:") - before);
    }
    // The peak above what the process held before: the library's answer, its parse and the
    // 5,000 items, with the service's own streaming beside them.
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
    drive->Release();
    nubivex->Release();
    dlclose(module);
}

// Real time is used because this thread sleeps in Wait, and curl works in another process; this
// thread's CPU time would miss both. The fixed iteration count spares repeated trial runs, each of
// which would write the 50 MB file again.
BENCHMARK(BM_LibraryUpload50MB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlToolUpload50MB)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Registers two runs, each with its own setup: 0 for one answer, and 500 for 5,000 / 500 = 10
// pages.
BENCHMARK(BM_LibraryListing5000Albums)
    ->Arg(0)
    ->Arg(500)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
