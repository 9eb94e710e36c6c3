// The media-set tests' host, observer and picture folders.
#include "media_set_test_host.h"

#include <gtest/gtest.h>

#include <wchar.h>

#include <cstdlib>
#include <thread>

#include "core/gv_event_param.h"
#include "win/text.h"

namespace fs = std::filesystem;
using namespace Galvane3;

namespace msettest {

// Dispatches within the call and returns the result, whereas a posted event waits in the queue for
// Pump.
HRESULT CPumpedEventServ::SendEvent(UINT type, UINT arg1, LONG arg2, IGVEventParam* param)
{
    return m_eventQueue.DispatchEvent(tagGVEVENT_ITEM(type, arg1, arg2, param));
}

// Nothing is handled here. What a worker posts reaches its handler when the test pumps, so
// handlers run on the test's thread.
HRESULT CPumpedEventServ::PostEvent(UINT type, UINT arg1, LONG arg2, IGVEventParam* param)
{
    return m_eventQueue.PushEvent(tagGVEVENT_ITEM(type, arg1, arg2, param)) ? S_OK : E_FAIL;
}

// Runs until the queue is empty, including events that handlers post meanwhile. The count tells
// PumpUntil whether there was anything to do.
int CPumpedEventServ::Pump()
{
    int n = 0;
    while (m_eventQueue.PopAndDispatch())
        ++n;
    return n;
}

// The leading dot is part of the extension and case is ignored: ".JPG" gives 1, "jpg" gives 0.
int CTestExtServ::IsSupportedExtension(const wchar_t* extension)
{
    if (!extension)
        return 0;
    for (const wchar_t* known : {L".jpg", L".jpeg", L".png", L".tif"})
        if (_wcsicmp(extension, known) == 0)
            return 1;
    return 0;
}

// The caller receives a reference of its own and must release it.
HRESULT CTestHost::GetEventServ(IGVEventServ** out)
{
    if (!out)
        return E_FAIL;
    *out = m_serv.Get();
    (*out)->AddRef();
    return S_OK;
}

// Appends to the buffer, which must therefore hold a terminated string already and have room for
// the root. Fails while no root is set.
HRESULT CTestHost::GetUserDataRootFolder(wchar_t* buffer)
{
    if (!buffer || m_userDataRoot.empty())
        return E_FAIL;
    wcscat(buffer, m_userDataRoot.c_str());
    return S_OK;
}

HRESULT CTestHost::GetFileExtServ(IAPPFileExtServ** out)
{
    if (!out)
        return E_FAIL;
    *out = m_ext.Get();
    (*out)->AddRef();
    return S_OK;
}

HRESULT CRecordingObserver::OnNotify(UINT code, UINT, LONG, IGVEventParam* param, LONG, int* handled)
{
    Heard heard{static_cast<int>(code), L"", L"", 0};
    // The event's data is tried as one type, then the other. A group condition's photo path lands
    // in the folder field, which is where tests look for it. With neither type only the code is
    // recorded.
    if (auto* info = GVGetEventData<tagMEDIASET_NOTIFY_INFO>(param)) {
        heard.folder = info->strFolderPath.GetString();
        heard.file = info->strFilePath.GetString();
        heard.count = info->nCount;
    } else if (auto* condition = GVGetEventData<tagGroupCondition>(param)) {
        heard.folder = condition->strPath.GetString();
    }
    m_heard.push_back(heard);
    if (m_setHandled && handled)
        *handled = 1;
    return S_OK;
}

void CRecordingObserver::Listen(CMediaSetMgr* manager, const std::vector<int>& codes)
{
    for (int code : codes) {
        tagMEDIASET_OBSERVER observer;
        observer.pObject = this;
        // The callback is a pointer to a member function, so it is usable only together with the
        // object in pObject. This observer must therefore outlive its registrations.
        observer.pfnCallback = static_cast<MEDIASET_NOTIFY_CALLBACK>(&CRecordingObserver::OnNotify);
        observer.nCode = code;
        EXPECT_EQ(manager->RegisterObserver(&observer), S_OK);
    }
}

std::vector<int> CRecordingObserver::Codes() const
{
    std::vector<int> codes;
    for (const Heard& h : m_heard)
        codes.push_back(h.code);
    return codes;
}

int CRecordingObserver::CountOf(int code) const
{
    int n = 0;
    for (const Heard& h : m_heard)
        n += h.code == code;
    return n;
}

// Uses EXPECT because gtest's fatal assertions return from the function, which a constructor
// doesn't allow. A failed Create is reported and the test runs on.
CBrowserRig::CBrowserRig()
{
    m_hostElement = PubLumora::Element::Create(PubLumora::LUM_KIND_ELEMENT);
    m_browser = std::make_unique<CSimpleGalvane>();
    EXPECT_EQ(m_browser->Create(m_host, m_hostElement), S_OK);
    EXPECT_NE(Manager(), nullptr);
}

// The browser goes first, then the events still queued are dispatched, and last the element it was
// created in. The host is a member, so it is still alive for that Pump.
CBrowserRig::~CBrowserRig()
{
    m_browser->Destroy();
    m_browser.reset();
    m_host->m_serv->Pump();
    if (m_hostElement)
        m_hostElement->Release();
}

bool CBrowserRig::PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one met by the last Pump counts even if the
    // limit has just passed. The short sleep comes only when the queue was empty.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!m_host->m_serv->Pump())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Always takes the whole span, for tests that must show nothing further arrives. The last Pump
// catches what was posted during the final sleep.
void CBrowserRig::PumpFor(std::chrono::milliseconds span)
{
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        m_host->m_serv->Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_host->m_serv->Pump();
}

bool CBrowserRig::ShowFolders(const std::vector<fs::path>& folders, CRecordingObserver* observer)
{
    // Counted before the change, so that a notice from an earlier folder isn't taken for this one.
    // The observer must be listening for this code, or the wait runs to its limit and returns
    // false.
    int before = observer->CountOf(MEDIASET_NOTIFY_GROUPED);
    Manager()->ChangeFolder(Folders(folders));
    return PumpUntil([&] { return observer->CountOf(MEDIASET_NOTIFY_GROUPED) > before; });
}

CFolderList Folders(const std::vector<fs::path>& folders)
{
    CFolderList list;
    for (const fs::path& folder : folders)
        list.push_back(CZelStringW(folder.wstring().c_str()));
    return list;
}

bool Run(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// Single quotes keep the shell from splitting at spaces or expanding characters such as $. The
// path must not contain a single quote itself.
std::string Quote(const fs::path& path)
{
    return "'" + path.string() + "'";
}

const std::string& SmallJpeg()
{
    // convert runs once per process and the result is kept, even an empty one after a failure, so
    // callers check for empty. The file is read before its temporary folder goes.
    static const std::string bytes = [] {
        nrtest::CTempDir dir;
        fs::path file = dir / "small.jpg";
        if (!Run("convert -size 40x30 gradient:red-blue " + Quote(file)))
            return std::string();
        return nrtest::ReadFile(file);
    }();
    return bytes;
}

std::string JpegOfSize(int width, int height)
{
    std::string bytes = SmallJpeg();
    // The baseline frame header: FF C0, length, precision, height, width (big-endian).
    size_t sof = bytes.find("\xFF\xC0");
    // The last byte patched is at sof + 8, so nine bytes must be there. An empty SmallJpeg also
    // ends here.
    if (sof == std::string::npos || sof + 9 > bytes.size())
        return std::string();
    // Counted from the marker, height is at 5 and 6 and width at 7 and 8. A width of 4000 is
    // 0x0FA0, stored as 0F then A0. Both sizes must fit in 16 bits.
    bytes[sof + 5] = static_cast<char>(height >> 8);
    bytes[sof + 6] = static_cast<char>(height & 0xFF);
    bytes[sof + 7] = static_cast<char>(width >> 8);
    bytes[sof + 8] = static_cast<char>(width & 0xFF);
    // The reader refuses a header that claims more 8 x 8 blocks than the file has bits: bytes
    // after the end marker make the file long enough for the size it claims.
    const size_t blocks = static_cast<size_t>((width + 7) / 8) * static_cast<size_t>((height + 7) / 8);
    // The extra byte makes up for the division rounding down: 4000 x 3000 has 500 * 375 = 187500
    // blocks, and 23438 bytes give 187504 bits.
    bytes.append(blocks / 8 + 1, '\0');
    return bytes;
}

} // namespace msettest
