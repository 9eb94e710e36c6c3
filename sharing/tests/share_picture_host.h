// A test host whose image slots are the photo-edit plug-in's own routines (resize, picture from
// a DIB) and whose thumbnails can be held at a gate, for the merge, upload and thumbnail tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "share_test_host.h"
#include "sharing/upload_image_data.h"

namespace sharetest {

class CPictureHost : public CTestHost {
public:
    using CTestHost::CTestHost;

    // Decoding hooks set by the test (null: the slot fails).
    std::function<HRESULT(const BYTE*, SIZE, BYTE**, DWORD*, int)> resize;
    std::function<int(const BYTE*, ZELPICTURE**)> createPicture;

    HRESULT ResizeDib(const BYTE* dib, SIZE target, BYTE** out, DWORD* length, int mode) override
    {
        return resize ? resize(dib, target, out, length, mode) : E_FAIL;
    }
    int CreatePictureFromDib(const BYTE* dib, ZELPICTURE** out) override
    {
        return createPicture ? createPicture(dib, out) : 0;
    }
    CZelStringW* GetAppTitle(CZelStringW* out) override
    {
        *out = L"NocterraNR";
        return out;
    }

    // A 4 x 3 raw thumbnail per file; while the gate is closed each call waits at it.
    HRESULT LoadThumbnail(const wchar_t* path, CUploadImageData** out) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            ++m_waiting;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_gateOpen; });
            --m_waiting;
        }
        ++thumbnailCalls;
        if (!path || !out)
            return E_FAIL;
        static const BYTE bytes[40 + 16 * 3] = {40};
        CUploadImageData* image = new CUploadImageData;
        image->AddRef();
        image->SetRawData(bytes, int(sizeof bytes), 4, 3);
        *out = image;
        return S_OK;
    }
    void CloseGate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateOpen = false;
    }
    void OpenGate()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_gateOpen = true;
        m_changed.notify_all();
    }
    // Waits until a thumbnail decode waits at the closed gate.
    bool WaitAtGate()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_waiting > 0; });
    }
    std::atomic<int> thumbnailCalls{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_gateOpen = true;
    int m_waiting = 0;
};

} // namespace sharetest
