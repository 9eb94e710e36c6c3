// Web sharing's place in the plug-in: its upload host registered with the photo-edit code, and
// the folder its files come from (layouts, icons, the web-sharing library).
#pragma once

#include "core/zel_string.h"

// Makes CUploadHost the edit window's upload host and registers the photo-edit routines web
// sharing decodes and writes pictures with; the plug-in calls it when it starts.
void SharingRegisterUploadHost();
// The plug-in's own folder (the library file's), or the folder set below.
CZelStringW SharingModuleFolder();
// Another folder in its place (a test's); null or empty goes back to the library's own.
void SharingSetModuleFolder(const wchar_t* folder);
