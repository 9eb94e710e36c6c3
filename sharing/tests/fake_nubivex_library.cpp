// A stand-in web-sharing library for one test: its sign-in object signs nothing in, and its
// Upload waits, inside the call, until the test lets it return an id, so a cancel can be made
// to land while the library is taking the file. Cancel of the running upload ends it with
// OnDone(E_ABORT), as the real library does. The test steers it through FakeNubivexControl.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "nubivex/nubivex.h"
#include "win/unknown.h"

// Hands out, through DllGetClassObject, an object that answers for both sign-in and upload, and
// lets a test hold an upload open. The test gets the shared control from FakeNubivexGetControl,
// waits on changed for inUpload, and later sets release under the mutex and notifies; until then
// Upload does not return. Cancel notes each id and, once Upload has stored its callback, ends that
// upload through OnDone. The mutex guards the control's fields and the stored callback.
struct FakeNubivexControl {
    std::mutex mutex;
    std::condition_variable changed;
    bool inUpload = false;
    bool release = false;
    std::vector<int> cancels;
    int doneCalls = 0;
};

namespace {

// One control serves all CFakeSignin objects, and nothing here resets it: a second upload finds
// release still set and returns without waiting unless the test clears it.
FakeNubivexControl g_control;
const int kUploadId = 7;

class CFakeSignin final : public IVtrNubivexSignin, public IVtrNubivex {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_FAIL;
        // The object has two interface bases; answering IUnknown through the same one each time
        // keeps its COM identity stable.
        if (riid == IID_IVtrNubivexSignin || riid == IID_IUnknown)
            *ppv = static_cast<IVtrNubivexSignin*>(this);
        else if (riid == IID_IVtrNubivex)
            *ppv = static_cast<IVtrNubivex*>(this);
        else
            return E_FAIL;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The result is kept in a local because m_refs can't be read after the delete.
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Init(const wchar_t*, const wchar_t*) override { return S_OK; }
    HRESULT Restore(const wchar_t*, const wchar_t*, const wchar_t*) override { return S_OK; }
    HRESULT SetPageCallback(IVtrNubivexPageCB*) override { return S_OK; }
    HRESULT LoginUrl(wchar_t*, int*, IVtrNubivexSyncExitCtrl*) override { return E_FAIL; }
    HRESULT Complete(const wchar_t*, wchar_t*, int, wchar_t*, int, wchar_t*, int,
                     IVtrNubivexSyncExitCtrl*) override
    {
        return E_FAIL;
    }
    int Judge(const wchar_t*, const wchar_t*) override { return NBX_JUDGE_GO_ON; }

    HRESULT Reserved3() override { return E_NOTIMPL; }
    HRESULT Reserved4() override { return E_NOTIMPL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT Query(int, const wchar_t*, IVtrNubivexSyncExitCtrl*, IUnknown**) override { return E_FAIL; }
    int Upload(IVtrNubivexMediaObject* picture, IVtrNubivexUploadCB* callback) override
    {
        if (!picture || !callback)
            return -1;
        std::unique_lock<std::mutex> lock(g_control.mutex);
        g_control.inUpload = true;
        g_control.changed.notify_all();
        // Waiting gives up the mutex, so the test can set release and Cancel can note an id
        // meanwhile. The condition also covers a release set before this call.
        g_control.changed.wait(lock, [] { return g_control.release; });
        // Stored only after the release: a Cancel(7) during the wait is noted in cancels but finds
        // no callback and sends no OnDone.
        callback->AddRef();
        m_callback = callback;
        return kUploadId;
    }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT Cancel(int id) override
    {
        IVtrNubivexUploadCB* callback = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_control.mutex);
            g_control.cancels.push_back(id);
            if (id == kUploadId) {
                // Taking the pointer out under the lock means a second Cancel(7) finds null, so
                // OnDone goes out once per stored callback. The reference taken in Upload moves
                // along and is released below.
                callback = m_callback;
                m_callback = nullptr;
            }
        }
        if (callback) {
            // Called without the mutex, which is not recursive, so the callback may call Cancel
            // again without a deadlock.
            callback->OnDone(E_ABORT, nullptr);
            callback->Release();
            std::lock_guard<std::mutex> lock(g_control.mutex);
            // Counted after OnDone has returned, so a test that sees the count knows the callback
            // has finished.
            ++g_control.doneCalls;
        }
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{0};
    IVtrNubivexUploadCB* m_callback = nullptr; // g_control.mutex
};

} // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID, REFIID iid, void** out)
{
    if (!out)
        return E_FAIL;
    *out = nullptr;
    CFakeSignin* signin = new CFakeSignin;
    // The count starts at 0, so this reference keeps the object alive during the query. On success
    // it goes 1, 2, 1 and the caller owns the last one; for a refused interface it goes 1, 0 and
    // the object is deleted, with *out still null.
    signin->AddRef();
    HRESULT hr = signin->QueryInterface(iid, out);
    signin->Release();
    return hr;
}

extern "C" __attribute__((visibility("default"))) FakeNubivexControl* FakeNubivexGetControl()
{
    return &g_control;
}
