// Web sharing's place in the plug-in: its upload host registered with the photo-edit code, and
// the folder its files come from (layouts, icons, the web-sharing library).
#pragma once

#include "core/zel_string.h"

class CRetaskaMgr;
struct IEditUploadHost;

// Makes CUploadHost the edit window's upload host and registers the photo-edit routines web
// sharing decodes and writes pictures with; the plug-in calls it when it starts.
// A build that registered an upload host of its own keeps it.
void SharingRegisterUploadHost();
// The edit window's upload host: a CUploadHost bound to the manager behind the window's
// interface; letting it go runs Shutdown first. Null without memory.
IEditUploadHost* SharingCreateEditUploadHost(CRetaskaMgr* manager);
// The plug-in's own folder (the library file's), or the folder set below.
CZelStringW SharingModuleFolder();
// Another folder in its place (a test's); null or empty goes back to the library's own.
void SharingSetModuleFolder(const wchar_t* folder);
