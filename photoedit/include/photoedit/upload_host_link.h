// The edit window's way into web sharing. Web sharing is linked into the plug-in beside the
// photo-edit code and registers its upload host here when the library starts; the edit window
// makes one on its first share, hands it its own window, resources, texts and cursors, starts
// every share through it and, when it closes, shuts it down and deletes it.
#pragma once

#include <functional>
#include <vector>

#include "core/zel_string.h"
#include "win/types.h"

namespace PubLumora {
class Window;
class Resources;
} // namespace PubLumora

class CRetaskaMgr;
class CUICursorSet;

struct IUploadHostLink {
    // What the edit window owns (any may be null; none is held beyond the window's life).
    virtual void SetEditWindow(PubLumora::Window* window, PubLumora::Resources* resources,
                               std::function<CZelStringW(const char*)> strings, CUICursorSet* cursors) = 0;
    // Shares the files to service 1..4 (the upload manager is made on the first call).
    virtual void StartUpload(const std::vector<CZelStringW>& paths, int service) = 0;
    // Frees the upload manager, its account store and library; then lets the manager go.
    virtual void Shutdown() = 0;
    virtual ~IUploadHostLink() = default;
};

// A new upload host bound to the manager, or null.
typedef IUploadHostLink* (*PFN_CreateUploadHostLink)(CRetaskaMgr* manager);
// Registered once when the library starts; null removes.
void RetaskaSetUploadHostLinkFactory(PFN_CreateUploadHostLink factory);
PFN_CreateUploadHostLink RetaskaGetUploadHostLinkFactory();
