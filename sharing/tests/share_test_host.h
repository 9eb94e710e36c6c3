// What the connection tests put around a connection: an event service that records what is
// posted to the UI thread (from any thread), and an upload-manager host that answers the
// application keys from the settings and hands out that event service.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/gv_event_serv.h"
#include "core/gv_object.h"
#include "sharing/upload_mgr_host.h"
#include "sharing/web_share_settings.h"

namespace sharetest {

// Records posted events under a lock so that a test can wait for them and read them back, and
// offers a host that hands this service to the code under test. PostEvent appends to m_posted and
// wakes the waiters; WaitFor, Of and Count look at the same list, from which nothing is removed.
// CTestHost passes on the event service and the application keys from the settings, while its
// other slots fail or do nothing until a derived host overrides them.
class CRecordingEvents : public Galvane3::CGVEventServBase {
public:
    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override
    {
        // ppv is untyped, so the cast settles which base the caller gets: the IGVEventServ part
        // serves for both interfaces.
        if (riid == Galvane3::IID_IGVEventServ || riid == IID_IUnknown)
            return Galvane3::GVAnswerInterface(static_cast<Galvane3::IGVEventServ*>(this), ppv);
        return E_FAIL;
    }
    // The event's second argument is not kept. Copies made by Of point to the same param object as
    // the recorded entry.
    struct Posted {
        UINT type;
        LONG arg2;
        CGVAutoPtr<Galvane3::IGVEventParam> param;
    };
    HRESULT SendEvent(UINT, UINT, LONG, Galvane3::IGVEventParam*) override { return E_FAIL; }
    HRESULT PostEvent(UINT type, UINT, LONG arg2, Galvane3::IGVEventParam* param) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_posted.push_back(Posted{type, arg2, CGVAutoPtr<Galvane3::IGVEventParam>(param)});
        // Wakes every waiter, since each may be waiting for a different type or count.
        m_changed.notify_all();
        return S_OK;
    }
    // Waits until `count` events of `type` were posted; false after `timeout`.
    bool WaitFor(UINT type, size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> guard(m_lock);
        // The condition is tested before sleeping, so events posted earlier count too. The count
        // runs from the start of the recording: to wait for a second event of a type, ask for 2,
        // not 1.
        return m_changed.wait_for(guard, timeout, [&] { return CountLocked(type) >= count; });
    }
    std::vector<Posted> Of(UINT type)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The caller gets a copy in posting order and can walk it without the lock while other
        // threads go on posting.
        std::vector<Posted> out;
        for (const Posted& p : m_posted)
            if (p.type == type)
                out.push_back(p);
        return out;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_posted.size();
    }

private:
    // The caller must hold m_lock; taking it here would deadlock, as std::mutex is not recursive.
    size_t CountLocked(UINT type) const
    {
        size_t n = 0;
        for (const Posted& p : m_posted)
            n += p.type == type;
        return n;
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Posted> m_posted;
};

class CTestHost : public IUploadMgrHost {
public:
    // The pointer is stored without a reference of its own, so the event service must outlive this
    // host.
    explicit CTestHost(Galvane3::IGVEventServ* events) : m_events(events) {}
    HRESULT GetFramework(IAPPFramework**) override { return E_FAIL; }
    HRESULT GetEventServ(Galvane3::IGVEventServ** out) override
    {
        if (!out || !m_events)
            return E_FAIL;
        // The reference is taken for the caller, who has to release it.
        m_events->AddRef();
        *out = m_events;
        return S_OK;
    }
    HRESULT GetApplication(PubLumora::Application**) override { return E_FAIL; }
    HRESULT GetMainWindow(PubLumora::Window**) override { return E_FAIL; }
    HRESULT GetResources(PubLumora::Resources**) override { return E_FAIL; }
    HRESULT GetProfile(IAPPProfile**) override { return E_FAIL; }
    CZelStringW* GetString(CZelStringW* out, const char*) override { return out; }
    void NotifyModal(int) override {}
    int MessageBox(PubLumora::Element*, const wchar_t*, int, int, int) override { return -1; }
    HCURSOR GetCursor(int) override { return nullptr; }
    CZelStringW* GetWebShareLayoutPath(CZelStringW* out) override { return out; }
    CZelStringW* GetWebWinLayoutPath(CZelStringW* out) override { return out; }
    CZelStringW* GetIconsFolder(CZelStringW* out) override { return out; }
    CZelStringW* GetAppTitle(CZelStringW* out) override { return out; }
    HRESULT LoadThumbnail(const wchar_t*, CUploadImageData**) override { return E_FAIL; }
    int CalcDecodeScaleLevel(SIZE, SIZE) override { return 0; }
    HRESULT ResizeDib(const BYTE*, SIZE, BYTE**, DWORD*, int) override { return E_FAIL; }
    int CreatePictureFromDib(const BYTE*, ZELPICTURE**) override { return 0; }
    HRESULT LoadUserDefImg(const wchar_t*, int, const SIZE*, int, bool, Galvane3::GVLoadCallback, void*,
                           Galvane3::IGVImage2**) override
    {
        return E_FAIL;
    }
    HRESULT ReportUsage(int, int, const void*) override { return E_FAIL; }
    HRESULT GetAppKey(int service, CZelStringW* key, CZelStringW* secret) override
    {
        // Nothing is cached in the host; each call asks for the setting again and turns a false
        // answer into E_FAIL.
        return GetAppKeySetting(service, key, secret) ? S_OK : E_FAIL;
    }

private:
    Galvane3::IGVEventServ* m_events;
};

} // namespace sharetest
