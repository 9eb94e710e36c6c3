// CWebShareSyncExitCtrl: what the web-sharing library polls during a blocking call. Raising it
// makes the running call end at its next poll; the poll that says stop also lowers it. Raised
// on the UI thread, polled on the library's and the sign-in thread's.
#pragma once

#include <atomic>

#include "core/gv_object.h"
#include "nubivex/nubivex.h"

class CWebShareSyncExitCtrl : public IVtrNubivexSyncExitCtrl, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    // The exit-control IID and IUnknown; E_FAIL otherwise.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    // 1 while lowered; once raised, lowers it and answers 0.
    int ShouldContinue() override { return m_cancel.exchange(0) ? 0 : 1; }
    void Raise() { m_cancel.store(1); }
    bool IsRaised() const { return m_cancel.load() != 0; }

private:
    std::atomic<int32_t> m_cancel{0};
};
