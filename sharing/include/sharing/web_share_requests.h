// The upload dialog's and sign-in dialog's reports of the connection's requests: each posts
// its result to the UI thread's event service of the manager (EVT_SHARE_PROGRESS,
// EVT_SHARE_FILE_DONE, EVT_SHARE_ALBUMS). They run on the web-sharing library's threads.
#pragma once

#include <vector>

#include "sharing/share_payloads.h"
#include "win/types.h"

class CUploadMgr;

void UploadProgressToDialog(CUploadMgr* manager, ULONG doneLow, ULONG doneHigh, ULONG totalLow,
                            ULONG totalHigh);
void UploadDoneToDialog(CUploadMgr* manager, LONG result, const wchar_t* id);
void AlbumsToDialog(CUploadMgr* manager, LONG result, const std::vector<ShareAlbumInfo>& albums);
