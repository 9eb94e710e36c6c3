// WebShareLibrary: the record of the web-sharing library loaded for one upload manager, and
// the path of the temporary share picture. The library ("Nubivex.dll") is loaded by absolute
// path from the plug-in's own folder and pinned: a thread of it may still be ending a
// cancelled request when the manager goes, so FreeLibrary only gives the handle back.
#pragma once

#include "core/zel_string.h"
#include "win/types.h"

#include <vector>

class CUploadMgr;
class CWebShareConnection;
class CQLMergePhotoThread;
struct ShareFileEntry;

// The library's file name as the plug-in names it (".so" on disk).
#define WEBSHARE_LIBRARY_NAME L"Nubivex.dll"
// Folder inside the user's private temporary folder, and the share picture in it.
#define WEBSHARE_TEMP_FOLDER L"{C96B4F02-8CCC-4721-876C-967C39374BE7}"
#define WEBSHARE_TEMP_IMAGE L"UploadShareTmp.jpg"

struct WebShareLibrary {
    HMODULE module = nullptr; // null when the library could not be loaded
    CUploadMgr* owner = nullptr;
    CQLMergePhotoThread* mergeThread = nullptr; // made by the first QueueMerge, one reference

    // A new connection for service 1..4 over this library, one reference for the caller.
    // E_FAIL without out-pointer or module.
    HRESULT CreateConnection(CWebShareConnection** out, int service);
    // Loads the library from `folder` (the plug-in's folder) and pins it; module stays null when
    // it is missing or cannot be loaded. Nothing is looked up elsewhere.
    void Load(const wchar_t* folder);
    // The merge of a service-2 share (merge_photo_thread.cpp): QueueMerge makes and starts the
    // merge thread on first use and appends the entries; StartMerge runs it once, reporting to
    // the upload dialog; StopMergeThread stops it (after its run) and lets it go.
    void QueueMerge(const std::vector<ShareFileEntry>& entries);
    void StartMerge(CUploadMgr* manager);
    void StopMergeThread();
    // Stops the merge thread, deletes the share picture, clears the owner, gives the handle back (the library stays
    // mapped) and clears the module.
    void Teardown();
};

// The temporary share picture: GetTempPathW's private folder, WEBSHARE_TEMP_FOLDER (created
// owner-only when missing), WEBSHARE_TEMP_IMAGE. False and an empty path when the folder
// cannot be had or is anything but a real folder (a link in its place is refused).
bool GetShareImagePath(CZelStringW* out);
// Deletes the share picture, when there is one.
void DeleteShareImage();
