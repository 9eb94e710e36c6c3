// The user-information object that IVtrNubivex::Query(NBX_QUERY_USER_INFO) hands out.
#pragma once

#include <atomic>
#include <string>

#include "nubivex/nubivex.h"

namespace nubivex {

// Holds one user's id and name, fixed at construction, behind an atomic reference count, so
// references may be taken and dropped on different threads.
class CNubivexUserInfo final : public IVtrNubivexUserInfo {
public:
    CNubivexUserInfo(std::wstring id, std::wstring name) : m_id(std::move(id)), m_name(std::move(name)) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override;
    int GetId(wchar_t* buffer, int* capacity) override;
    int Reserved4() override { return 0; }
    int GetName(wchar_t* buffer, int* capacity) override;

private:
    // Private, so that the object ends only through Release and cannot live on the stack.
    ~CNubivexUserInfo() = default;
    // The creator owns this first reference.
    std::atomic<ULONG> m_ref{1};
    const std::wstring m_id;
    const std::wstring m_name;
};

} // namespace nubivex
