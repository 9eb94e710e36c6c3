// The handle table of the named objects and CloseHandle, which other layers extend with
// closers of their own kinds of handle.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "objects.h"

namespace nrwin {
namespace {

struct CHandles {
    std::mutex lock;
    std::unordered_map<HANDLE, std::shared_ptr<CKernelObject>> objects;
    UINT_PTR next = 0x1004; // small multiples of 4, as kernel handles are
    std::vector<NrHandleCloser> closers;
};

CHandles& Handles()
{
    static CHandles* handles = new CHandles;
    return *handles;
}

} // namespace

HANDLE AddHandle(std::shared_ptr<CKernelObject> object)
{
    auto& h = Handles();
    std::lock_guard<std::mutex> guard(h.lock);
    HANDLE handle = reinterpret_cast<HANDLE>(h.next);
    h.next += 4;
    h.objects[handle] = std::move(object);
    return handle;
}

std::shared_ptr<CKernelObject> FindHandle(HANDLE handle)
{
    auto& h = Handles();
    std::lock_guard<std::mutex> guard(h.lock);
    auto it = h.objects.find(handle);
    return it == h.objects.end() ? nullptr : it->second;
}

} // namespace nrwin

using namespace nrwin;

BOOL CloseHandle(HANDLE handle)
{
    auto& h = Handles();
    std::shared_ptr<CKernelObject> object;
    std::vector<NrHandleCloser> closers;
    {
        std::lock_guard<std::mutex> guard(h.lock);
        auto it = h.objects.find(handle);
        if (it != h.objects.end()) {
            object = std::move(it->second);
            h.objects.erase(it);
        }
        closers = h.closers;
    }
    if (object)
        return TRUE; // the object closes its file when the last user lets go
    for (auto closer : closers)
        if (closer(handle))
            return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

void NrRegisterHandleCloser(NrHandleCloser closer)
{
    if (!closer)
        return;
    auto& h = Handles();
    std::lock_guard<std::mutex> guard(h.lock);
    h.closers.push_back(closer);
}
