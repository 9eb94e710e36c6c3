// The registered maker of the edit window's upload host.
#include "photoedit/upload_host_link.h"

#include <atomic>

namespace {
std::atomic<PFN_CreateUploadHost> g_uploadHostFactory{nullptr};
}

void RetaskaSetUploadHostFactory(PFN_CreateUploadHost factory)
{
    g_uploadHostFactory.store(factory);
}

PFN_CreateUploadHost RetaskaGetUploadHostFactory()
{
    return g_uploadHostFactory.load();
}
