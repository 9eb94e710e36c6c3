// The registered picture routines of the photo-edit plug-in.
#include "sharing/share_picture_funcs.h"

#include <atomic>

namespace {

SharePictureFuncs g_funcs;
std::atomic<bool> g_registered{false};

} // namespace

void SharingSetPictureFuncs(const SharePictureFuncs* funcs)
{
    // Registered once when the library starts, before any sharing thread exists.
    g_registered.store(false);
    if (!funcs || !funcs->loadPictureFitScreen || !funcs->exportPictureToFile || !funcs->destroyPicture ||
        !funcs->freeDib)
        return;
    g_funcs = *funcs;
    g_registered.store(true);
}

const SharePictureFuncs* SharingGetPictureFuncs()
{
    return g_registered.load() ? &g_funcs : nullptr;
}
