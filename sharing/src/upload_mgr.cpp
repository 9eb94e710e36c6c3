// The upload manager: the checks of a share, the usage report and the host accessors.
#include "sharing/upload_mgr.h"

#include <sys/stat.h>
#include <wctype.h>

#include <atomic>
#include <new>
#include <string>

#include "sharing/upload_account_store.h"
#include "sharing/web_share_library.h"
#include "win/text.h"
#include "win/text_convert.h"
#include "lumora/application.h"

namespace {

// Null until SharingSetUploadDialogRunner is called, and ShowUploadDialog then returns 0 after its
// checks. Being atomic, it can be set and read from different threads without a lock.
std::atomic<PFN_RunUploadDialog> g_dialogRunner{nullptr};

// The host's message box: buttons, icons and the Yes answer.
const int kButtonOk = 1;
const int kButtonYes = 4;
const int kButtonNo = 8;
const int kIconQuestion = 1;
const int kIconWarning = 2;
// An answer has its own numbering, apart from the button flags: Yes is offered as 4 but comes back
// as 2, so the two constants must not be swapped.
const int kAnswerYes = 2;

// Room the warning texts are formatted into, terminator included.
const size_t kMessageChars = 260;

// Null, an empty path, a failed stat and anything that is not a regular file, such as a folder,
// all count as not existing.
bool IsExistingFile(const wchar_t* path)
{
    struct stat st;
    return path && *path && stat(NrWideToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasGifExtension(const CZelStringW& path)
{
    const wchar_t* text = path.GetString();
    size_t length = wcslen(text);
    // The length test comes first because the pointer arithmetic would otherwise start before the
    // text. The comparison ignores case, so "A.GIF" matches.
    return length >= 4 && lstrcmpiW(text + length - 4, L".gif") == 0;
}

} // namespace

// The translated text with its "%d" directives filled in order from `values` ("%%" is a
// percent sign, anything else stays as written): the text never steers a formatter.
CZelStringW FormatShareCounts(const CZelStringW& text, std::initializer_list<int> values)
{
    std::wstring out;
    auto next = values.begin();
    const wchar_t* p = text.GetString();
    while (*p) {
        // The "%%" test precedes the "%d" one and consumes both characters, so "%%d" yields a
        // literal "%d" and uses up no value.
        if (p[0] == L'%' && p[1] == L'%') {
            out += L'%';
            p += 2;
        } else if (p[0] == L'%' && p[1] == L'd' && next != values.end()) {
            // Each directive takes the next value: "%d of %d" with {12, 9} gives "12 of 9".
            // Surplus values are ignored, and once they run out a further "%d" is copied as
            // written.
            out += std::to_wstring(*next++);
            p += 2;
        } else {
            out += *p++;
        }
    }
    // Leaves one place for the terminator, so at most 259 characters are kept.
    if (out.size() > kMessageChars - 1)
        out.resize(kMessageChars - 1);
    return CZelStringW(out.c_str());
}

void SharingSetUploadDialogRunner(PFN_RunUploadDialog runner)
{
    g_dialogRunner.store(runner);
}

PFN_RunUploadDialog SharingGetUploadDialogRunner()
{
    return g_dialogRunner.load();
}

// Packs one service byte followed by the user name, trimmed of white space at both ends, as UTF-16
// with the low byte first and no terminator. Service 2 with " Ab " gives 01 41 00 62 00. A null or
// blank name leaves just the service byte.
std::vector<uint8_t> BuildShareUsageData(int service, const wchar_t* userName)
{
    std::wstring name(userName ? userName : L"");
    size_t first = 0;
    while (first < name.size() && iswspace(static_cast<wint_t>(name[first])))
        ++first;
    size_t last = name.size();
    while (last > first && iswspace(static_cast<wint_t>(name[last - 1])))
        --last;
    std::u16string units = NrWideToUtf16(std::wstring_view(name).substr(first, last - first));
    std::vector<uint8_t> data;
    data.reserve(1 + 2 * units.size());
    // Services 1 and 2 become 0 and 1, and every other value is reported as 2.
    data.push_back(service == 1 ? 0 : service == 2 ? 1 : 2);
    for (char16_t unit : units) {
        data.push_back(static_cast<uint8_t>(unit & 0xFF));
        data.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return data;
}

HRESULT CUploadMgr::Init(IUploadMgrHost* host, const wchar_t* libraryFolder)
{
    if (!host)
        return E_FAIL;
    // Stored before GetProfile, which reaches the profile through m_pHost.
    m_pHost = host;
    IAPPProfile* profile = GetProfile();
    if (!profile)
        return E_FAIL;
    // An existing store or library is kept, so a repeated Init neither replaces them nor loads the
    // library from another folder. Both allocations are non-throwing, and S_OK does not promise
    // that either object exists: users of the pointers must test for null.
    if (!m_pAccountStore)
        m_pAccountStore = new (std::nothrow) UploadAccountStore(profile);
    if (!m_pLibrary) {
        m_pLibrary = new (std::nothrow) WebShareLibrary();
        if (m_pLibrary) {
            m_pLibrary->owner = this;
            m_pLibrary->Load(libraryFolder);
        }
    }
    return S_OK;
}

// Returns 1 once the runner has been called, whatever came of the dialog, and 0 when a check, the
// user's answer or a missing runner ends the call earlier.
int CUploadMgr::ShowUploadDialog(const std::vector<CZelStringW>& paths, int service)
{
    if (paths.empty())
        return 0;
    // One existing file is enough to go on. The entries built below still take in every path,
    // missing ones included.
    bool anyExists = false;
    for (const CZelStringW& path : paths)
        if (IsExistingFile(path)) {
            anyExists = true;
            break;
        }
    if (!anyExists)
        return 0;

    PubLumora::Window* window = GetMainWindow();
    PubLumora::Element* owner = window ? window->GetContent() : nullptr;
    int count = static_cast<int>(paths.size());
    // The limit binds service 2 alone, and a selection of exactly SHARE_MAX_FILES passes. Without
    // a host the share is still refused, just without the message.
    if (count > SHARE_MAX_FILES && service == 2) {
        if (m_pHost) {
            CZelStringW text;
            GetString(&text, "IDS_SELECTUPLOADWARN");
            m_pHost->MessageBox(owner, FormatShareCounts(text, {count, SHARE_MAX_FILES}), kButtonOk, kIconWarning,
                                kButtonOk);
        }
        return 0;
    }

    std::vector<ShareFileEntry> entries;
    bool hasGif = false;
    try {
        entries.reserve(paths.size());
        for (const CZelStringW& path : paths) {
            entries.push_back(ShareFileEntry{path, CGVAutoPtr<CUploadImageData>()});
            hasGif = hasGif || HasGifExtension(path);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }

    // A lone GIF goes through unasked, while two or more files with at least one GIF among them
    // need the user's consent. With no host to ask, the share is refused.
    if (count >= 2 && hasGif) {
        if (!m_pHost)
            return 0;
        CZelStringW text;
        GetString(&text, "IDS_SELECTSHAREWARN2");
        int answer = m_pHost->MessageBox(owner, FormatShareCounts(text, {count, SHARE_MAX_FILES}),
                                         kButtonYes | kButtonNo, kIconQuestion, kButtonYes);
        // Anything but an explicit Yes counts as a refusal.
        if (answer != kAnswerYes)
            return 0;
    }

    PFN_RunUploadDialog runner = SharingGetUploadDialogRunner();
    if (!runner)
        return 0;
    runner(this, entries, service);
    return 1;
}

// This getter and the four after it give up the reference the host handed out before returning.
// Callers get a borrowed pointer: they must not release it, and it stays valid only while someone
// else holds the object. Null stands for no host, a failed call or an empty result.
PubLumora::Application* CUploadMgr::GetApplication()
{
    PubLumora::Application* application = nullptr;
    if (!m_pHost || FAILED(m_pHost->GetApplication(&application)) || !application)
        return nullptr;
    application->Release();
    return application;
}

PubLumora::Window* CUploadMgr::GetMainWindow()
{
    PubLumora::Window* window = nullptr;
    if (!m_pHost || FAILED(m_pHost->GetMainWindow(&window)) || !window)
        return nullptr;
    window->Release();
    return window;
}

PubLumora::Resources* CUploadMgr::GetResources()
{
    PubLumora::Resources* resources = nullptr;
    if (!m_pHost || FAILED(m_pHost->GetResources(&resources)) || !resources)
        return nullptr;
    resources->Release();
    return resources;
}

Galvane3::IGVEventServ* CUploadMgr::GetEventServ()
{
    Galvane3::IGVEventServ* service = nullptr;
    if (!m_pHost || FAILED(m_pHost->GetEventServ(&service)) || !service)
        return nullptr;
    service->Release();
    return service;
}

IAPPProfile* CUploadMgr::GetProfile()
{
    IAPPProfile* profile = nullptr;
    if (!m_pHost || FAILED(m_pHost->GetProfile(&profile)) || !profile)
        return nullptr;
    profile->Release();
    return profile;
}

// Returns `out` itself so calls can be chained. Without a host the string is emptied, so the
// caller never reads stale text, and a null `out` comes straight back.
CZelStringW* CUploadMgr::GetString(CZelStringW* out, const char* key)
{
    if (!out)
        return out;
    if (m_pHost)
        return m_pHost->GetString(out, key);
    out->Empty();
    return out;
}

CZelStringW* CUploadMgr::GetAppTitle(CZelStringW* out)
{
    if (!out)
        return out;
    if (m_pHost)
        return m_pHost->GetAppTitle(out);
    out->Empty();
    return out;
}

void CUploadMgr::ReportShareUsage(CUploadMgr* manager, int service, const wchar_t* userName)
{
    if (!manager || !manager->m_pHost)
        return;
    std::vector<uint8_t> data;
    // Running out of memory drops the usage report and does not reach the caller as an exception.
    try {
        data = BuildShareUsageData(service, userName);
    } catch (const std::bad_alloc&) {
        return;
    }
    manager->m_pHost->ReportUsage(USAGE_SHARE_UPLOAD, static_cast<int>(data.size()), data.data());
}

void CUploadMgr::DestroyAccountStore()
{
    delete m_pAccountStore;
    m_pAccountStore = nullptr;
}

// Teardown must run while the object is still whole, hence before the delete. Clearing the pointer
// makes a second call harmless and lets a later Init build a new library.
void CUploadMgr::DestroyLibrary()
{
    if (!m_pLibrary)
        return;
    m_pLibrary->Teardown();
    delete m_pLibrary;
    m_pLibrary = nullptr;
}
