// The registered maker of the edit window's upload host.
#include "photoedit/upload_host_link.h"

#include <atomic>

namespace {
std::atomic<PFN_CreateUploadHostLink> g_uploadHostLinkFactory{nullptr};
}

void RetaskaSetUploadHostLinkFactory(PFN_CreateUploadHostLink factory)
{
    g_uploadHostLinkFactory.store(factory);
}

PFN_CreateUploadHostLink RetaskaGetUploadHostLinkFactory()
{
    return g_uploadHostLinkFactory.load();
}
