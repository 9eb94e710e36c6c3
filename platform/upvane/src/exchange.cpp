// The exchange objects and the library's two entry points. The client downloads packages on
// threads of its own and reports through the caller's callback; the update-information object
// reads the feed on a thread of its own and answers "not ready" until it has the answer.
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "feed.h"
#include "transfer.h"
#include "upvane/upvane.h"
#include "win/registry.h"
#include "win/text_convert.h"

// Carries an update from the feed to a running installer. The caller obtains its objects from the
// factory, then repeats QueryUpdateInfo until the answer is no longer "not ready". A hit comes
// back as a separate result object whose getters give version, address and digest. The address and
// a local path go to the client in a download command, and the outcome arrives in the callback on
// that job's thread. Both working objects pair a mutex with an atomic stop flag, and their worker
// threads use the object itself, so destruction has to deal with those threads first.
extern char** environ;

namespace upvane {

namespace {

// Handed to FetchToMemory as its size limit: 1,048,576 bytes.
constexpr size_t kFeedLimit = 1024 * 1024;
// The whole feed read, connection included: the program waits a little longer for the answer.
constexpr long kFeedTimeoutSeconds = 25;
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Vantrel\\NocterraNR\\1.0";
constexpr wchar_t kFeedValue[] = L"UpdateFeed";

// Shared reference count of the three objects.
template <class Interface> class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        // The count is kept in a local because the object may be gone by the return. The virtual
        // destructor below makes `delete this` run the derived class's cleanup, which stops its
        // threads.
        ULONG left = --m_ref;
        if (left == 0)
            delete this;
        return left;
    }
    virtual ~RefCounted() = default;

protected:
    // QueryInterface for the three objects: each knows IUnknown and one id of its own. A match
    // adds a reference that the caller must release; a mismatch clears *ppv.
    HRESULT Answer(REFIID riid, REFIID own, void** ppv)
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == own) {
            *ppv = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

private:
    // Starts at 1, so whoever creates an object already owns a reference and does not call AddRef
    // for it.
    std::atomic<ULONG> m_ref{1};
};

HRESULT CopyText(const std::wstring& text, wchar_t* buffer, unsigned size, unsigned* length)
{
    if (!length)
        return E_POINTER;
    *length = static_cast<unsigned>(text.size());
    if (!buffer)
        return S_OK;
    if (size < text.size() + 1)
        return E_INVALIDARG;
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    return S_OK;
}

// UTF-16 code units as stored in the records (not necessarily terminated).
std::wstring FromUtf16(const uint16_t* units, size_t count)
{
    std::u16string text;
    // The count is tested before the unit is read, since a full field has no terminator: "en" in
    // the ten-unit language field stops at the first zero, ten non-zero units stop at the count.
    for (size_t i = 0; i < count && units[i]; ++i)
        text.push_back(static_cast<char16_t>(units[i]));
    return NrUtf16ToWide(text);
}

// Decodes little-endian byte pairs, so the data needs no alignment: 0x41 0x00 becomes U+0041.
// Unlike FromUtf16 it goes by length alone and does not stop at a zero unit.
std::wstring FromUtf16Bytes(const uint8_t* bytes, size_t byteCount)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < byteCount; i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return NrUtf16ToWide(text);
}

std::wstring ReadFeedSetting()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    // Read whole: a longer address is the feed that is set, never "no feed".
    std::wstring value;
    DWORD type = 0;
    LONG status = NrRegQueryText(key, kFeedValue, &value, &type);
    RegCloseKey(key);
    // An unreadable value or one of another type than REG_SZ counts as no setting, which
    // QueryUpdateInfo reports as VTR_E_NO_FEED. The key is closed before this test so that both
    // outcomes release it.
    if (status != ERROR_SUCCESS || type != REG_SZ)
        return {};
    return value;
}

// Runs each download as a Job on its own thread. m_lock covers the job list and the callback pair,
// but is not held during a transfer or a callback.
class Client final : public RefCounted<IVtrExchangeClient> {
public:
    ~Client() override { Close(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // The client's own interface is asked for by its class id; the header declares no separate
        // IID for it.
        return Answer(riid, CLSID_VtrExchangeClient, ppv);
    }
    HRESULT SetProductInfo(const VtrProductInfo* info) override
    {
        if (!info)
            return E_POINTER;
        std::lock_guard<std::mutex> guard(m_lock);
        m_info = *info;
        return S_OK;
    }
    HRESULT Close() override
    {
        // Raised first so that running transfers can see it and jobs ending from now on skip their
        // notification. It is not lowered again: a closed client refuses further commands. A
        // second Close, such as the destructor's, finds an empty list.
        m_closing = true;
        std::vector<std::unique_ptr<Job>> jobs;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The jobs are moved out under the lock but joined after it is released. A job on its
            // way through Notify needs the same mutex, so joining with it held would deadlock.
            jobs.swap(m_jobs);
            m_callback = nullptr;
            m_context = nullptr;
        }
        for (auto& job : jobs)
            Collect(*job);
        return S_OK;
    }
    HRESULT SendCommand(const VtrExchangeCommand* command) override
    {
        // The size must be this build's packed size, 26 bytes with a 64-bit pointer (four 4-byte
        // fields, 2 and 8), so a caller built with another layout is turned away before its fields
        // are used.
        if (!command || command->size != static_cast<int32_t>(sizeof(VtrExchangeCommand)) ||
            command->one != 1 || command->fifty != 50 || !command->data)
            return E_INVALIDARG;
        if (m_closing)
            return E_FAIL;
        if (command->subCommand == VTR_CMD_DOWNLOAD)
            return StartDownload(static_cast<const uint8_t*>(command->data), command->dataSize);
        // Only checks that the data can hold a download id. The finished job itself is collected
        // by the next download command or by Close.
        if (command->subCommand == VTR_CMD_DOWNLOAD_DONE)
            return command->dataSize >= sizeof(GUID) ? S_OK : E_INVALIDARG;
        return E_NOTIMPL;
    }
    HRESULT SetNotifyCallback(PFN_VTR_NOTIFY callback, void* context) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_callback = callback;
        m_context = context;
        return S_OK;
    }

private:
    struct Job {
        GUID id{};
        std::thread thread;
        // Set as the thread's last step, after the callback has returned, so joining a job marked
        // done waits only for the thread to exit.
        std::atomic<bool> done{false};
    };

    static void Collect(Job& job)
    {
        if (!job.thread.joinable())
            return;
        // Close from inside the callback: the thread cannot wait for itself.
        if (job.thread.get_id() == std::this_thread::get_id())
            job.thread.detach();
        else
            job.thread.join();
    }

    // Checks the packed command, then starts a thread with its own copies of both texts, so the
    // caller's buffer is free once this returns. S_OK means started; the result comes through the
    // callback.
    HRESULT StartDownload(const uint8_t* data, size_t size)
    {
        if (size < VTR_DOWNLOAD_HEADER_SIZE)
            return E_INVALIDARG;
        VtrDownloadHeader header;
        // Copied out rather than cast, because the caller's bytes may not be aligned for the
        // record.
        memcpy(&header, data, sizeof header);
        // Widened to size_t first, so on a 64-bit build two huge lengths cannot wrap round to a
        // matching sum. An address of 60 bytes and a path of 40 need exactly 1572 + 60 + 40 =
        // 1672; a size of 1671 or 1673 is refused.
        size_t needed = VTR_DOWNLOAD_HEADER_SIZE + size_t(header.addressBytes) + header.pathBytes;
        // OR-ing the lengths tests both for oddness at once: UTF-16 text has an even byte count,
        // so 60 and 41 are refused.
        if (header.addressBytes == 0 || header.pathBytes == 0 ||
            (header.addressBytes | header.pathBytes) & 1 || needed != size)
            return E_INVALIDARG;
        std::string address =
            NrWideToUtf8(FromUtf16Bytes(data + VTR_DOWNLOAD_HEADER_SIZE, header.addressBytes));
        std::string path = NrWideToUtf8(
            FromUtf16Bytes(data + VTR_DOWNLOAD_HEADER_SIZE + header.addressBytes, header.pathBytes));
        if (path.empty() || path[0] != '/')
            return E_INVALIDARG;

        std::lock_guard<std::mutex> guard(m_lock);
        // Ended jobs are collected here, on the caller's thread, never in their own callback.
        for (auto it = m_jobs.begin(); it != m_jobs.end();) {
            // A command sent from within a callback comes through here on the job's own thread.
            // That job is not yet done, so it is passed over and does not try to join itself.
            if ((*it)->done) {
                Collect(**it);
                it = m_jobs.erase(it);
            } else {
                ++it;
            }
        }
        auto job = std::make_unique<Job>();
        job->id = header.downloadId;
        // The Job lives on the heap, so this pointer stays good when the vector grows or the
        // unique_ptr moves into it.
        Job* raw = job.get();
        job->thread = std::thread([this, raw, address, path] { RunDownload(raw, address, path); });
        m_jobs.push_back(std::move(job));
        return S_OK;
    }

    void RunDownload(Job* job, const std::string& address, const std::string& path)
    {
        std::string error;
        bool ok = DownloadToFile(
            address, path, [this] { return m_closing.load(); }, &error);
        if (!m_closing)
            Notify(job->id, ok ? VTR_RESULT_DOWNLOADED : VTR_RESULT_DOWNLOAD_FAILED, ok ? 0 : 1);
        job->done = true;
    }

    void Notify(const GUID& id, int type, int value)
    {
        PFN_VTR_NOTIFY callback;
        void* context;
        {
            // The pair is copied under the lock and called without it, because the receiver may
            // call SendCommand or SetNotifyCallback, which take the same non-recursive mutex.
            // Close clears the pair, so a job arriving later finds no callback.
            std::lock_guard<std::mutex> guard(m_lock);
            callback = m_callback;
            context = m_context;
        }
        if (!callback)
            return;
        VtrResultRecord result{};
        result.size = sizeof result;
        result.type = type;
        result.value = value;
        result.downloadId = id;
        VtrNotification notification{};
        notification.size = sizeof notification;
        notification.kind = VTR_NOTIFY_RESULT;
        // Both records live on this stack frame: the receiver must copy what it wants to keep
        // before it returns.
        notification.result = &result;
        callback(&notification, context);
    }

    std::mutex m_lock;
    VtrProductInfo m_info{};
    PFN_VTR_NOTIFY m_callback = nullptr;      // guarded by m_lock
    void* m_context = nullptr;                // guarded by m_lock
    std::vector<std::unique_ptr<Job>> m_jobs; // guarded by m_lock
    std::atomic<bool> m_closing{false};
};

class Product final : public RefCounted<IVtrExchangeProduct> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        return Answer(riid, IID_IVtrExchangeProduct, ppv);
    }
    HRESULT RegisterProduct(int product, int, int, const int32_t* productField,
                            IVtrExchangeClient* client) override
    {
        // The number must be given twice and agree, by value and through the pointer. Neither
        // pointer is kept after the call.
        if (!productField || *productField != product || !client)
            return E_INVALIDARG;
        return S_OK;
    }
};

// Plays two roles, fixed at construction. The factory's object runs queries and holds the last
// error text; an object built from an UpdateEntry is a finished result that serves the getters and
// refuses queries.
class UpdateInfo final : public RefCounted<IVtrExchangeUpdateInfoProperty> {
public:
    UpdateInfo() = default;
    explicit UpdateInfo(const UpdateEntry& entry) : m_isResult(true), m_entry(entry) {}
    ~UpdateInfo() override
    {
        // The worker writes into this object, so it has to end before the members go. The flag is
        // what the fetch is given to learn that it should stop.
        m_stopping = true;
        if (m_worker.joinable())
            m_worker.join();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        return Answer(riid, IID_IVtrExchangeUpdateInfoProperty, ppv);
    }

    HRESULT QueryUpdateInfo(int product, const VtrUpdateRequest* request,
                            IVtrExchangeUpdateInfoProperty** result, int, int, BYTE block[16],
                            IVtrExchangeClient* client) override
    {
        if (m_isResult)
            return E_UNEXPECTED;
        if (!request || request->size != static_cast<int32_t>(sizeof(VtrUpdateRequest)) || !result ||
            !client || request->product != product)
            return E_INVALIDARG;
        *result = nullptr;
        if (block)
            memset(block, 0, 16);
        std::lock_guard<std::mutex> guard(m_lock);
        // Only a call that finds the object idle uses the request to start a read. Later calls
        // must still pass valid arguments, but they get the answer to the request that started it.
        if (m_state == State::Idle) {
            std::wstring feed = ReadFeedSetting();
            if (feed.empty()) {
                m_error = L"no update feed is named in the settings";
                return VTR_E_NO_FEED;
            }
            std::wstring language = FromUtf16(request->language, 10);
            std::wstring version = FromUtf16(request->version, 20);
            m_state = State::Running;
            m_worker = std::thread([this, feed, product, language, version] {
                ReadFeed(NrWideToUtf8(feed), product, language, version);
            });
            return VTR_E_NOT_READY;
        }
        if (m_state == State::Running)
            return VTR_E_NOT_READY;
        // Done is set under m_lock as the worker's last act, so it no longer needs the lock and
        // this join is brief. Going back to Idle means an answer is delivered once: the next call
        // reads the setting and the feed afresh.
        m_worker.join();
        m_state = State::Idle;
        // The new object's first reference passes to the caller. It holds its own copy of the
        // entry, so it stays valid through later queries and after this object is released.
        if (m_answer == S_OK)
            *result = new UpdateInfo(m_found);
        return m_answer;
    }
    HRESULT GetProduct(int32_t* product) override
    {
        if (!product)
            return E_POINTER;
        if (!m_isResult)
            return E_FAIL;
        *product = m_entry.product;
        return S_OK;
    }
    HRESULT GetVersionText(wchar_t* buffer, unsigned size, unsigned* length) override
    {
        return m_isResult ? CopyText(m_entry.version, buffer, size, length) : E_FAIL;
    }
    HRESULT GetLanguage(wchar_t* buffer, unsigned size, unsigned* length) override
    {
        return m_isResult ? CopyText(m_entry.language, buffer, size, length) : E_FAIL;
    }
    HRESULT GetPackageDigest(wchar_t* buffer, unsigned size, unsigned* length) override
    {
        return m_isResult ? CopyText(m_entry.sha256, buffer, size, length) : E_FAIL;
    }
    HRESULT GetLastErrorText(wchar_t* buffer, unsigned size, unsigned* length) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return CopyText(m_error, buffer, size, length);
    }
    HRESULT Reserved9() override { return E_NOTIMPL; }
    HRESULT GetText(wchar_t* buffer, unsigned size, unsigned* length) override
    {
        return m_isResult ? CopyText(m_entry.url, buffer, size, length) : E_FAIL;
    }

private:
    // Idle to Running when a query starts the worker, Running to Done when the worker has stored
    // its answer, Done to Idle when a query collects it.
    enum class State { Idle, Running, Done };

    void ReadFeed(const std::string& feed, int product, const std::wstring& language,
                  const std::wstring& version)
    {
        std::string body, error;
        UpdateEntry entry;
        // The default stands for a malformed feed and for any fetch result other than Done or
        // Unreachable.
        HRESULT answer = VTR_E_BAD_FEED;
        TransferResult read = FetchToMemory(
            feed, kFeedLimit, kFeedTimeoutSeconds, [this] { return m_stopping.load(); }, &body, &error);
        if (read == TransferResult::Unreachable)
            answer = VTR_E_FEED_UNREACHABLE;
        if (read == TransferResult::Done) {
            switch (ChooseUpdate(body, product, language, version, &entry, &error)) {
            case FeedAnswer::Update:
                answer = S_OK;
                break;
            case FeedAnswer::NoUpdate:
                answer = VTR_E_NO_UPDATE;
                break;
            case FeedAnswer::Malformed:
                break;
            }
        }
        // Taken only now, after the fetch and parse, so that polling calls get "not ready" at once
        // instead of waiting for the network. Answer, entry and error text change together with
        // the state.
        std::lock_guard<std::mutex> guard(m_lock);
        m_answer = answer;
        m_found = entry;
        m_error = FAILED(answer) && answer != VTR_E_NO_UPDATE ? std::wstring(error.begin(), error.end())
                                                              : std::wstring();
        m_state = State::Done;
    }

    const bool m_isResult = false;
    // Constant after construction, so the getters read it without the lock.
    const UpdateEntry m_entry;
    std::mutex m_lock;
    State m_state = State::Idle; // guarded by m_lock
    std::thread m_worker;        // started and joined under m_lock
    HRESULT m_answer = E_FAIL;   // guarded by m_lock
    UpdateEntry m_found;         // guarded by m_lock
    std::wstring m_error;        // guarded by m_lock
    std::atomic<bool> m_stopping{false};
};

} // namespace

} // namespace upvane

#define UPVANE_EXPORT extern "C" __attribute__((visibility("default")))

// Creates one of the three objects by class id and hands its only reference to the caller. *out is
// null on every failure that follows the pointer check. The cast to the interface comes before the
// conversion to void*, because the caller will use the pointer as exactly that interface.
UPVANE_EXPORT HRESULT CreateExchangeDataClentObject(CLSID clsid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    try {
        if (clsid == CLSID_VtrExchangeClient)
            *out = static_cast<IVtrExchangeClient*>(new upvane::Client());
        else if (clsid == CLSID_VtrExchangeProduct)
            *out = static_cast<IVtrExchangeProduct*>(new upvane::Product());
        else if (clsid == CLSID_VtrExchangeUpdateInfo)
            *out = static_cast<IVtrExchangeUpdateInfoProperty*>(new upvane::UpdateInfo());
        else
            return E_NOINTERFACE;
    } catch (...) {
        // An exception must not cross the C boundary, so a failed allocation becomes a result
        // code.
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The command line is the installer's path, whole: it is never split or handed to a shell,
// and the program gets it as its only argument.
UPVANE_EXPORT BOOL VXCreateProcess(LPCWSTR applicationName, LPWSTR commandLine, LPCWSTR folder, DWORD* result)
{
    if (result)
        *result = 0;
    // An application name or folder may be null or empty; one with content is refused rather than
    // ignored.
    if (!commandLine || !commandLine[0] || (applicationName && applicationName[0]) || (folder && folder[0]))
        return FALSE;
    try {
        std::string path = NrWideToUtf8(commandLine);
        struct stat info;
        // Requires an absolute path to an existing regular file, so no PATH search takes place and
        // a directory is refused.
        if (path[0] != '/' || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return FALSE;
        // One argument whatever the path contains: "/tmp/my setup" stays a single argv[0], spaces
        // included. The child inherits this process's environment.
        char* argv[] = {path.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            return FALSE;
        // Returns as soon as the child is started; *result carries its process id, and stays 0 on
        // failure.
        if (result)
            *result = static_cast<DWORD>(pid);
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}
