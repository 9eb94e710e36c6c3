// The records that sharing events carry (see share_events.h for who posts which). Each is held
// by value in the event's CGVEventParam. Copying a record copies every text into a block of its
// own, so a record posted from a worker or a library thread shares no string with its sender:
// the only shared thing a payload may hold is the reference-counted, locked preview image.
#pragma once

#include <stdint.h>

#include <vector>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "win/types.h"

class CUploadImageData;

// A copy of `text` in a block of its own (the empty text stays the shared empty block).
CZelStringW ShareTextCopy(const CZelStringW& text);

// Merge result codes (EVT_SHARE_MERGE_DONE).
#define MERGE_RESULT_OK 0x1000000
#define MERGE_RESULT_PREVIEW_FAILED 0x2000000
#define MERGE_RESULT_SHARE_FAILED 0x4000000

// EVT_SHARE_MERGE_DONE (8211). Its copies share the path's block: the merge report builds the
// record from a copy of its own path (ShareTextCopy), so only the payload and the short-lived
// record ever hold that block. A translation unit that makes, copies or destroys one includes
// the image holder's own header.
struct PARAM_UPLOAD_MERGEIMGCALLBACK {
    CZelStringW path;                     // the written share image (second report only)
    int32_t result = 0;                   // MERGE_RESULT_*
    CGVAutoPtr<CUploadImageData> preview; // first report only
};

// EVT_SHARE_FILE_DONE (8213).
struct PARAM_UPLOAD_CALLBACK {
    int32_t result = 0; // ShareResult of the finished upload
    CZelStringW id;     // the service's id of the item, empty on failure

    PARAM_UPLOAD_CALLBACK() = default;
    PARAM_UPLOAD_CALLBACK(int32_t code, const CZelStringW& itemId) : result(code), id(ShareTextCopy(itemId))
    {
    }
    PARAM_UPLOAD_CALLBACK(const PARAM_UPLOAD_CALLBACK& other)
        : result(other.result), id(ShareTextCopy(other.id))
    {
    }
    PARAM_UPLOAD_CALLBACK& operator=(const PARAM_UPLOAD_CALLBACK& other)
    {
        result = other.result;
        id = ShareTextCopy(other.id);
        return *this;
    }
};

// EVT_SHARE_NICKNAME (8214).
struct PARAM_UPLOAD_GETNICKNAMECALLBACK {
    CZelStringW name;   // the signed-in user's name
    int32_t result = 0; // 1 when a name was obtained, else 0 or another ShareResult

    PARAM_UPLOAD_GETNICKNAMECALLBACK() = default;
    PARAM_UPLOAD_GETNICKNAMECALLBACK(const CZelStringW& userName, int32_t code)
        : name(ShareTextCopy(userName)), result(code)
    {
    }
    PARAM_UPLOAD_GETNICKNAMECALLBACK(const PARAM_UPLOAD_GETNICKNAMECALLBACK& other)
        : name(ShareTextCopy(other.name)), result(other.result)
    {
    }
    PARAM_UPLOAD_GETNICKNAMECALLBACK& operator=(const PARAM_UPLOAD_GETNICKNAMECALLBACK& other)
    {
        name = ShareTextCopy(other.name);
        result = other.result;
        return *this;
    }
};

// One album of a listing.
struct ShareAlbumInfo {
    CZelStringW id;    // the album's id at the service
    CZelStringW name;  // its display name
    int32_t value = 0; // the album object's slot-7 number; 4 for the wall pseudo album

    ShareAlbumInfo() = default;
    ShareAlbumInfo(const CZelStringW& albumId, const CZelStringW& albumName, int32_t number)
        : id(ShareTextCopy(albumId)), name(ShareTextCopy(albumName)), value(number)
    {
    }
    ShareAlbumInfo(const ShareAlbumInfo& other)
        : id(ShareTextCopy(other.id)), name(ShareTextCopy(other.name)), value(other.value)
    {
    }
    ShareAlbumInfo& operator=(const ShareAlbumInfo& other)
    {
        id = ShareTextCopy(other.id);
        name = ShareTextCopy(other.name);
        value = other.value;
        return *this;
    }
};

// EVT_SHARE_ALBUMS (8215).
struct PARAM_UPLOAD_ALBUMCALLBACK {
    int32_t result = 0;                 // ShareResult of the listing
    std::vector<ShareAlbumInfo> albums; // in the order the service gave them

    PARAM_UPLOAD_ALBUMCALLBACK() = default;
    PARAM_UPLOAD_ALBUMCALLBACK(int32_t code, const std::vector<ShareAlbumInfo>& list)
        : result(code), albums(list)
    {
    }
};

// EVT_SHARE_PROGRESS (8216).
struct PARAM_UPLOAD_ONEFILE_CALLBACK {
    uint64_t done = 0;  // bytes sent of the current file
    uint64_t total = 0; // bytes of the current file
};

// EVT_WORKER_RUN (0xFFF00001) to the upload thread: one file of the upload dialog's list.
struct UploadFileInfo {
    int32_t state = 0;       // the dialog's own: 0 not uploaded, 1 uploaded, 2 failed
    CZelStringW path;        // the file to upload
    CZelStringW description; // description and message; title for services 1 and 4
    CZelStringW title;       // title for service 3
    CZelStringW extraText;   // the photo object's third text
    CZelStringW albumId;     // the chosen album's id
    int32_t privacy = 0;     // the privacy value chosen for the service

    UploadFileInfo() = default;
    UploadFileInfo(const UploadFileInfo& other)
        : state(other.state), path(ShareTextCopy(other.path)), description(ShareTextCopy(other.description)),
          title(ShareTextCopy(other.title)), extraText(ShareTextCopy(other.extraText)),
          albumId(ShareTextCopy(other.albumId)), privacy(other.privacy)
    {
    }
    UploadFileInfo& operator=(const UploadFileInfo& other)
    {
        if (this != &other) {
            state = other.state;
            path = ShareTextCopy(other.path);
            description = ShareTextCopy(other.description);
            title = ShareTextCopy(other.title);
            extraText = ShareTextCopy(other.extraText);
            albumId = ShareTextCopy(other.albumId);
            privacy = other.privacy;
        }
        return *this;
    }
};
