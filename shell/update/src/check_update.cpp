// The update check's worker thread. See check_update.h.
#include "update/check_update.h"

#include <sys/random.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/gv_path.h"
#include "update/update_package.h"
#include "win/module.h"
#include "win/text_convert.h"
#include "xml/com.h"

using namespace Galvane3;

namespace {

// Runs an update check on the worker thread: it loads the exchange library, queries it until it
// has an answer, reads the digest, address and version, and sends a download command. The end of
// the download is reported on a thread of the library, where the file is hashed, moved into the
// update folder and announced to the UI events. m_downloadLock guards the id and texts that pass
// between those two threads. The library's objects belong to the worker and go in OnThreadEnd,
// before the module is freed. LaunchInstaller shares just the module name with the worker.
const int kProduct = VTR_PRODUCT_NUMBER;

// Stands in for CoCreateGuid: a random (version 4) id.
GUID NewDownloadId()
{
    GUID id{};
    if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id))
        id.Data1 = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The top four bits of Data3 become 0100 and the top two of Data4[0] become 10, the marks of a
    // version 4 id: 0xABCD turns into 0x4BCD and 0xFF into 0xBF.
    id.Data3 = static_cast<uint16_t>((id.Data3 & 0x0FFF) | 0x4000);
    id.Data4[0] = static_cast<uint8_t>((id.Data4[0] & 0x3F) | 0x80);
    return id;
}

void CopyUtf16(uint16_t* out, size_t count, const wchar_t* text)
{
    std::u16string units = NrWideToUtf16(text ? text : L"");
    for (size_t i = 0; i < count; ++i)
        out[i] = i < units.size() ? units[i] : 0;
}

// Low byte first, whatever the machine's own order, and no terminator: 'A' (0x0041) adds 41 00.
// The reader depends on the byte counts in the header.
void AppendUtf16(std::vector<uint8_t>& data, const std::u16string& text)
{
    for (char16_t c : text) {
        data.push_back(static_cast<uint8_t>(c & 0xFF));
        data.push_back(static_cast<uint8_t>(c >> 8));
    }
}

// Whole: a program path past MAX_PATH came back cut, and the library was looked for in a
// folder above the program's.
CZelStringW ProgramPath()
{
    return CZelStringW(NrModuleFileName(nullptr).c_str());
}

// The library by the program's name for it, beside the program unless the name is a path.
HMODULE LoadExchangeLibrary(const wchar_t* name)
{
    if (!name || !name[0])
        return nullptr;
    // A name that is a path is used as it stands. Another name is joined to the program's folder,
    // since a bare one would be left to the loader's own search.
    if (name[0] == L'/')
        return LoadLibraryW(name);
    CZelStringW folder = ProgramPath();
    if (!GVPathRemoveFileSpec(folder))
        return nullptr;
    CZelStringW path = GVPathAppend(folder, name);
    return path.IsEmpty() ? nullptr : LoadLibraryW(path);
}

// An object of the library asked for one of its interfaces; the created object is released
// either way. 1 with *out set, 0 otherwise.
int CreateExchangeObject(PFN_CreateExchangeDataClentObject create, const CLSID& clsid, const IID& iid,
                         void** out)
{
    void* object = nullptr;
    if (FAILED(create(clsid, &object)) || !object)
        return 0;
    IUnknown* unknown = static_cast<IUnknown*>(object);
    void* part = nullptr;
    HRESULT hr = unknown->QueryInterface(iid, &part);
    // QueryInterface adds a reference for the pointer it returns, so dropping the creation
    // reference leaves the caller with exactly one, or frees the object when the interface was
    // refused.
    unknown->Release();
    if (FAILED(hr) || !part)
        return 0;
    *out = part;
    return 1;
}

} // namespace

CGVThreadCheckUpdate::CGVThreadCheckUpdate(IGVEventServ* uiEvents) : m_pUIEvents(uiEvents)
{
    if (m_pUIEvents)
        m_pUIEvents->AddRef();
    // Work events of this thread reach CheckProc through this handler. The reference taken here
    // keeps it valid until the destructor has unregistered it.
    m_pWorkHandler = new CGVEvetnHandler(this, &CGVThreadCheckUpdate::CheckProc, EVT_THREAD_WORK);
    m_pWorkHandler->AddRef();
    RegisterObserver(m_pWorkHandler);
}

CGVThreadCheckUpdate::~CGVThreadCheckUpdate()
{
    // The worker must be gone before the handler and the event service it posts to.
    SetStopping();
    // With the flag already up, a query loop in progress leaves after its current call and sleep
    // instead of using up its 1500 attempts.
    Stop();
    UnregisterObserver(m_pWorkHandler);
    m_pWorkHandler->Release();
    if (m_pUIEvents)
        m_pUIEvents->Release();
}

void CGVThreadCheckUpdate::OnThreadStart()
{
    CoInitialize(nullptr);
}

void CGVThreadCheckUpdate::OnThreadEnd()
{
    // The objects are dropped on the thread that created them, and before COM is closed there.
    ReleaseExchange();
    CoUninitialize();
}

void CGVThreadCheckUpdate::SetStopping()
{
    // Counted before the flag goes up, so a query finishing between these two lines counts as made
    // after the stop. Calling this again, as the destructor does, takes the count anew.
    m_nQueriesAtStop = m_nQueries.load();
    m_nStopping = 1;
}

// Builds in order: module, client, product, update information. What already exists is kept, so
// RunCheck can call this at the start of each check and reuse the loaded library.
int CGVThreadCheckUpdate::InitExchange()
{
    if (!m_hModule) {
        m_hModule = LoadExchangeLibrary(m_strModuleName);
        if (!m_hModule)
            return 0;
    }
    auto create = reinterpret_cast<PFN_CreateExchangeDataClentObject>(
        GetProcAddress(m_hModule, "CreateExchangeDataClentObject"));
    if (!create)
        return 0;
    if (!m_pClient) {
        void* object = nullptr;
        if (FAILED(create(CLSID_VtrExchangeClient, &object)) || !object)
            return 0;
        m_pClient = static_cast<IVtrExchangeClient*>(object);
        DWORD ms = 0, ls = 0;
        if (GetProgramFileVersion(&ms, &ls)) {
            VtrProductInfo info{kProduct, ms, ls};
            if (FAILED(m_pClient->SetProductInfo(&info)))
                return 0;
        }
        // The library hands `this` back as the context of NotifyCallback, so this object must
        // outlive the client's threads; ReleaseExchange closes the client for that reason.
        m_pClient->SetNotifyCallback(&CGVThreadCheckUpdate::NotifyCallback, this);
    }
    if (!m_pProduct && !CreateExchangeObject(create, CLSID_VtrExchangeProduct, IID_IVtrExchangeProduct,
                                             reinterpret_cast<void**>(&m_pProduct)))
        return 0;
    if (m_pUpdateInfo)
        return 1;
    return CreateExchangeObject(create, CLSID_VtrExchangeUpdateInfo, IID_IVtrExchangeUpdateInfoProperty,
                                reinterpret_cast<void**>(&m_pUpdateInfo));
}

// The code of the objects lives in the module, so FreeLibrary comes last. The pointers are cleared
// so that a second call does nothing and InitExchange can build them again.
void CGVThreadCheckUpdate::ReleaseExchange()
{
    if (m_pProduct) {
        m_pProduct->Release();
        m_pProduct = nullptr;
    }
    if (m_pUpdateInfo) {
        m_pUpdateInfo->Release();
        m_pUpdateInfo = nullptr;
    }
    if (m_pClient) {
        // Close waits for the library's threads: no notification arrives after it.
        m_pClient->Close();
        m_pClient->Release();
        m_pClient = nullptr;
    }
    if (m_hModule) {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
    }
}

CZelStringW CGVThreadCheckUpdate::ReadText(IVtrExchangeUpdateInfoProperty* result,
                                           HRESULT (IVtrExchangeUpdateInfoProperty::*get)(wchar_t*, unsigned,
                                                                                          unsigned*))
{
    // The getter is called twice: without a buffer to learn the length, then with room for one
    // character more. A failure, a length of 0 or one above 65535 gives an empty text.
    unsigned length = 0;
    if (FAILED((result->*get)(nullptr, 0, &length)) || length < 1 || length > 65535)
        return CZelStringW();
    std::vector<wchar_t> buffer(length + 1, L'\0');
    if (FAILED((result->*get)(buffer.data(), length + 1, &length)))
        return CZelStringW();
    // The second call may report a different length, so the index is held to the last element:
    // after a first answer of 7 the buffer has 8, and the highest index used is 7.
    buffer[std::min<size_t>(length, buffer.size() - 1)] = L'\0';
    return CZelStringW(buffer.data());
}

LONG CGVThreadCheckUpdate::CheckProc(UINT arg1, LONG, IGVEventParam*)
{
    int answer = RunCheck();
    if (m_pUIEvents && !IsStopping())
        m_pUIEvents->PostEvent(EVT_UPDATE_CHECK_ANSWER, static_cast<UINT>(answer), static_cast<LONG>(arg1),
                               nullptr);
    return answer;
}

CZelStringW CGVThreadCheckUpdate::GetOfferedVersion()
{
    std::lock_guard<std::mutex> guard(m_downloadLock);
    return m_strOfferedVersion;
}

int CGVThreadCheckUpdate::RunCheck()
{
    if (!InitExchange())
        return UPDATE_ANSWER_FAILED;

    wchar_t language[MAX_PATH + 1] = {};
    unsigned length = MAX_PATH;
    ReadLanguageSet(&length, language);
    // When the key cannot be opened, length is still MAX_PATH and the array still zero: the
    // terminator lands in the extra last element and "en" is used.
    language[std::min<unsigned>(length, MAX_PATH)] = L'\0';
    if (!language[0])
        wcscpy(language, L"en");
    CZelStringW version = GetFileVersionText(ProgramPath());

    VtrUpdateRequest request{};
    request.size = sizeof request;
    CopyUtf16(request.language, 10, language);
    request.product = kProduct;
    CopyUtf16(request.version, 20, version);

    if (FAILED(m_pProduct->RegisterProduct(kProduct, 0, 3, &request.product, m_pClient)))
        return UPDATE_ANSWER_FAILED;

    IVtrExchangeUpdateInfoProperty* result = nullptr;
    // Stays in place when stopping is set before the first query, and then ends as
    // UPDATE_ANSWER_FAILED.
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < UPDATE_QUERY_ATTEMPTS && !IsStopping(); ++attempt) {
        // A not-ready answer may have set a result too; the next query would overwrite the pointer
        // and lose that reference.
        if (result) {
            result->Release();
            result = nullptr;
        }
        BYTE block[16] = {};
        hr = m_pUpdateInfo->QueryUpdateInfo(kProduct, &request, &result, 0, 0, block, m_pClient);
        ++m_nQueries;
        if (hr != VTR_E_NOT_READY)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(UPDATE_QUERY_SLEEP_MS));
        if (IsStopping())
            break;
    }
    // The texts below are read through result, so success without an object is turned into a
    // failure.
    if (SUCCEEDED(hr) && !result)
        hr = E_FAIL;
    if (FAILED(hr)) {
        if (result)
            result->Release();
        switch (hr) {
        case VTR_E_NO_UPDATE:
            return UPDATE_ANSWER_UP_TO_DATE;
        case VTR_E_NOT_READY: // no answer within the loop's bound
        case VTR_E_FEED_UNREACHABLE:
            return UPDATE_ANSWER_NO_CONNECTION;
        case VTR_E_BAD_FEED:
            return UPDATE_ANSWER_NOT_UNDERSTOOD;
        case VTR_E_NO_FEED:
            return UPDATE_ANSWER_NO_SOURCE;
        default:
            return UPDATE_ANSWER_FAILED;
        }
    }

    // Code that cannot be checked is never fetched: the digest comes first.
    CZelStringW digest = ReadText(result, &IVtrExchangeUpdateInfoProperty::GetPackageDigest);
    CZelStringW address = ReadText(result, &IVtrExchangeUpdateInfoProperty::GetText);
    CZelStringW offered = ReadText(result, &IVtrExchangeUpdateInfoProperty::GetVersionText);
    result->Release();
    if (!IsSha256Text(digest) || address.IsEmpty())
        return UPDATE_ANSWER_NOT_UNDERSTOOD;

    CZelStringW updateFolder = GetUpdateFolder();
    CZelStringW downloadFolder = GetUpdateDownloadFolder();
    if (updateFolder.IsEmpty() || downloadFolder.IsEmpty())
        return UPDATE_ANSWER_FAILED;
    GVDeleteFolderTree(downloadFolder);
    // The parent comes first, because a call creates a single level and the download folder lies
    // inside the update folder.
    if (!EnsurePrivateFolder(updateFolder) || !EnsurePrivateFolder(downloadFolder))
        return UPDATE_ANSWER_FAILED;

    CZelStringW name = MakePackageName(address);
    CZelStringW target = GVPathAppend(downloadFolder, name);
    if (target.IsEmpty())
        return UPDATE_ANSWER_FAILED;
    GUID id = NewDownloadId();
    {
        // Filled in before the command is sent: the library's thread may report the download
        // before SendDownloadCommand has returned.
        std::lock_guard<std::mutex> guard(m_downloadLock);
        m_downloadId = id;
        m_strPackageName = name;
        m_strDownloadFile = target;
        m_strPackageDigest = digest;
        m_strOfferedVersion = offered;
    }
    // UPDATE_ANSWER_OFFERED means here that the library took the command; whether the package is
    // kept is decided later, in MovePackage.
    return SendDownloadCommand(id, address, target) ? UPDATE_ANSWER_OFFERED : UPDATE_ANSWER_FAILED;
}

int CGVThreadCheckUpdate::SendDownloadCommand(const GUID& downloadId, const wchar_t* address,
                                              const wchar_t* path)
{
    if (!m_pClient || !address || !path)
        return 0;
    std::u16string addressUnits = NrWideToUtf16(address);
    std::u16string pathUnits = NrWideToUtf16(path);
    VtrDownloadHeader header{};
    header.downloadId = downloadId;
    // Bytes, not characters: an address of 40 units gives 80. The address and then the path follow
    // the header directly, so these two counts are what separates them.
    header.addressBytes = static_cast<uint32_t>(addressUnits.size() * 2);
    header.pathBytes = static_cast<uint32_t>(pathUnits.size() * 2);
    size_t size = sizeof header + header.addressBytes + header.pathBytes;
    // The size travels in 16 bits: a longer command would be cut, so it is not sent.
    if (size > 0xFFFF)
        return 0;
    std::vector<uint8_t> data(reinterpret_cast<const uint8_t*>(&header),
                              reinterpret_cast<const uint8_t*>(&header) + sizeof header);
    AppendUtf16(data, addressUnits);
    AppendUtf16(data, pathUnits);
    VtrExchangeCommand command{sizeof(VtrExchangeCommand),  1,          50, VTR_CMD_DOWNLOAD,
                               static_cast<uint16_t>(size), data.data()};
    return SUCCEEDED(m_pClient->SendCommand(&command)) ? 1 : 0;
}

int CGVThreadCheckUpdate::NotifyCallback(const VtrNotification* notification, void* context)
{
    auto* self = static_cast<CGVThreadCheckUpdate*>(context);
    if (!self || self->IsStopping())
        return 1;
    self->OnExchangeNotify(notification);
    return 0;
}

void CGVThreadCheckUpdate::OnExchangeNotify(const VtrNotification* notification)
{
    if (!notification || notification->kind != VTR_NOTIFY_RESULT || !notification->result)
        return;
    const VtrResultRecord* result = notification->result;
    if (result->type == VTR_RESULT_DOWNLOADED) {
        GUID id;
        {
            // Held just for the copy: MovePackage locks the same mutex further on in this call,
            // and std::mutex cannot be locked twice by one thread.
            std::lock_guard<std::mutex> guard(m_downloadLock);
            id = m_downloadId;
        }
        // The library's client is used from its own thread here; it takes its own lock.
        if (m_pClient) {
            VtrExchangeCommand command{sizeof(VtrExchangeCommand),       1,  50, VTR_CMD_DOWNLOAD_DONE,
                                       static_cast<uint16_t>(sizeof id), &id};
            m_pClient->SendCommand(&command);
        }
    }
    // A package that was not kept is a failed download to the UI, which may have promised it.
    int type =
        result->type == VTR_RESULT_DOWNLOADED && !MovePackage() ? VTR_RESULT_DOWNLOAD_FAILED : result->type;
    // A type outside the range is posted as 0 with its value unchanged, so 10 becomes 0.
    UINT kind = (type >= 2 && type <= 9) ? static_cast<UINT>(type) : 0;
    if (m_pUIEvents && !IsStopping())
        m_pUIEvents->PostEvent(EVT_UPDATE_CHECK_RESULT, kind, result->value, nullptr);
}

int CGVThreadCheckUpdate::MovePackage()
{
    CZelStringW downloaded, name, digest;
    {
        std::lock_guard<std::mutex> guard(m_downloadLock);
        downloaded = m_strDownloadFile;
        name = m_strPackageName;
        digest = m_strPackageDigest;
    }
    if (downloaded.IsEmpty() || name.IsEmpty() || !IsPlainFile(downloaded))
        return 0;
    CZelStringW downloadFolder = GetUpdateDownloadFolder();
    CZelStringW actual = ComputeFileSha256(downloaded);
    // The computed digest is in lower case and the feed's may not be, hence a comparison that
    // ignores case. An unreadable file gives an empty digest and counts as a mismatch.
    if (actual.IsEmpty() || wcscasecmp(actual, digest) != 0) {
        // A package that does not match what the update information promised is never kept.
        GVDeleteFolderTree(downloadFolder);
        OnPackageChecked(0);
        return 0;
    }
    CZelStringW updateFolder = GetUpdateFolder();
    CZelStringW target = GVPathAppend(updateFolder, name);
    if (target.IsEmpty() || !EnsurePrivateFolder(updateFolder))
        return 0;
    // CopyPackageFile refuses a destination that exists, so an earlier package of the same name
    // has to go first.
    DeletePackage(target);
    // The record is written after a complete copy. If either step fails the copy is deleted again,
    // so that no package stays without its record.
    int copied = CopyPackageFile(downloaded, target) && WritePackageDigest(target, digest) ? 1 : 0;
    if (copied)
        GVDeleteFolderTree(downloadFolder);
    else
        DeletePackage(target);
    OnPackageChecked(copied);
    return copied;
}

int CGVThreadCheckUpdate::LaunchInstaller(const wchar_t* path)
{
    if (!path || !IsPlainFile(path))
        return 0;
    // Checked again just before it runs: the file may have changed since it was offered.
    if (!VerifyPackage(path)) {
        DeletePackage(path);
        return 0;
    }
    // A reference of its own: the worker may be loading or freeing the library meanwhile.
    HMODULE module = LoadExchangeLibrary(m_strModuleName);
    if (!module)
        return 0;
    int started = 0;
    auto start = reinterpret_cast<PFN_VXCreateProcess>(GetProcAddress(module, "VXCreateProcess"));
    if (start) {
        std::vector<wchar_t> commandLine(1024, L'\0');
        // The terminator needs a place as well: 1023 characters is the longest path that is
        // started.
        if (wcslen(path) < commandLine.size()) {
            wcscpy(commandLine.data(), path);
            DWORD result = 0;
            // Both the return value and result, which begins at 0, must be nonzero to count as
            // started.
            started = start(L"", commandLine.data(), L"", &result) && result ? 1 : 0;
        }
    }
    FreeLibrary(module);
    return started;
}
