// Making the two pictures of a merge: the preview for the upload dialog and the share image
// written as a JPEG file, from a list of photos (each with its file and, optionally, an image
// the dialog already has). Photos are decoded at a reduced scale close to their tile and only
// then resized exactly, so a merge of large photos never holds them at full size.
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <vector>

#include "core/gv_photo_helper.h"
#include "core/zel_string.h"
#include "win/types.h"

struct ZELPICTURE;

// What a merge needs from outside: the host's DIB resize (mode 0 exact size) and picture
// making, the abort poll handed to decoding, the cancel flag and the export's software text.
struct MergeImageServices {
    std::function<HRESULT(const BYTE* dib, SIZE target, BYTE** out, DWORD* length, int mode)> resizeDib;
    std::function<int(const BYTE* dib, ZELPICTURE** picture)> createPicture;
    Galvane3::GVLoadCallback abortCheck = nullptr;
    void* abortContext = nullptr;
    const std::atomic<int32_t>* cancel = nullptr;
    CZelStringW appTitle;
};

// One photo of the list as the merge sees it: its path and, when the entry brings an image,
// that image's bytes and size (a packed DIB when it can be used as a tile).
struct MergeEntryView {
    CZelStringW path;
    const BYTE* bits = nullptr;
    DWORD bitsSize = 0;
    LONG width = 0;
    LONG height = 0;
};

// Decodes the photo to fit a box of 4/3 of the target and resizes it to exactly tw x th. E_FAIL
// for a missing or unreadable file, a target larger than the photo on either side (never
// enlarged) or a failed step; E_ABORT when the abort poll said stop.
HRESULT LoadScaledDib(const wchar_t* path, const MergeImageServices& services, LONG tw, LONG th,
                      std::vector<BYTE>* dib);

// The preview as a packed 24-bit DIB: one entry alone, or the entries stacked. False when no
// photo gave a tile or the cancel flag rose.
bool MakeMergePreview(const std::vector<MergeEntryView>& entries, const MergeImageServices& services,
                      std::vector<BYTE>* dib);

// The share image: the path of the file to upload in *result, empty when none was made. One
// JPEG, PNG or GIF narrower than 880 is shared from its own file; otherwise the picture is
// written to `sharePath` (an older file there deleted first).
bool MakeMergeShare(const std::vector<MergeEntryView>& entries, const MergeImageServices& services,
                    const wchar_t* sharePath, CZelStringW* result);

// True for an existing file that is not a folder.
bool ShareFileExists(const wchar_t* path);
