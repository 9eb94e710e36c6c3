// The photo browser's photo record and photo set as other modules see them. Sets of photos
// cross to the plug-ins through these two interfaces, so their slot order is the contract.
#pragma once

#include "win/types.h"
#include "win/unknown.h"

namespace Galvane3 {
struct IGVImage2;
}

// {79E7A676-1364-496A-A4F9-210425586E12}
inline constexpr IID IID_IMediaInfoBase = {
    0x79E7A676, 0x1364, 0x496A, {0xA4, 0xF9, 0x21, 0x04, 0x25, 0x58, 0x6E, 0x12}};
// {96564116-0896-4C9D-A1F9-8934DE117EA2}
inline constexpr IID IID_IMediaInfoSet = {
    0x96564116, 0x0896, 0x4C9D, {0xA1, 0xF9, 0x89, 0x34, 0xDE, 0x11, 0x7E, 0xA2}};

// One photo of a folder.
struct IMediaInfoBase : public IUnknown {
    // Copies the full path with its terminator; callers give MAX_PATH + 1 characters.
    virtual HRESULT GetFilePath(wchar_t* buffer) = 0;                 // 3
    virtual ULONGLONG GetFileSize() = 0;                              // 4
    virtual HRESULT GetModifyTime(FILETIME* time) = 0;                // 5
    virtual HRESULT GetShootingTime(FILETIME* time, int* exists) = 0; // 6
    // Width then height.
    virtual HRESULT GetFrameSize(int* size) = 0; // 7
    // 1 with a referenced thumbnail, else 0.
    virtual int GetThumbnail(Galvane3::IGVImage2** thumbnail) = 0; // 8
    virtual HRESULT GetISOSpeed(UINT* speed) = 0;                  // 9
};

// An ordered set of photos.
struct IMediaInfoSet : public IUnknown {
    virtual int GetCount() = 0; // 3
    // 1 with the photo at `index`, referenced for the caller; 0 out of range or for a null out.
    virtual int GetItem(UINT index, IMediaInfoBase** item) = 0; // 4
};
