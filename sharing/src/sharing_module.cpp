// The folder web sharing takes its files from.
#include "sharing/sharing_module.h"

#include <mutex>

#include "photoedit/retaska_module.h"

namespace {
// Keeps an optional folder under a lock; readers get it when set and RetaskaModuleFolder()'s
// answer otherwise.
std::mutex g_folderLock;
CZelStringW g_folder;
} // namespace

CZelStringW SharingModuleFolder()
{
    {
        std::lock_guard<std::mutex> guard(g_folderLock);
        if (!g_folder.IsEmpty())
            return g_folder;
    }
    return RetaskaModuleFolder();
}

void SharingSetModuleFolder(const wchar_t* folder)
{
    std::lock_guard<std::mutex> guard(g_folderLock);
    // Null or empty text clears the folder, so the fallback applies again.
    g_folder = folder ? folder : L"";
}
