// The rules behind a connection's upload and album requests that need no connection: which
// files a service takes as they are and to what size the others are converted, and which
// albums of a listing the user is offered.
#pragma once

#include <vector>

#include "nubivex/nubivex.h"
#include "sharing/share_payloads.h"
#include "win/types.h"

// The wall of service 1: offered first, uploaded to as "me".
#define SHARE_WALL_ALBUM_ID L"{0E5E521E-570C-4da2-9E5A-6A4544E09D4C}"
#define SHARE_WALL_ALBUM_VALUE 4
// The album service 1 fills itself; never offered.
#define SHARE_PROFILE_ALBUM_NAME L"Profile Pictures"

enum UploadTargetKind { UPLOAD_TARGET_REFUSED = -1, UPLOAD_TARGET_CONVERT = 0, UPLOAD_TARGET_AS_IS = 1 };

// For a w x h file whose extension (with its dot) is `extension`: UPLOAD_TARGET_AS_IS when the
// service takes the file itself, UPLOAD_TARGET_CONVERT with *target the size to convert it to,
// UPLOAD_TARGET_REFUSED for another service or a target with a zero side. The extension test
// is case-sensitive and by prefix.
UploadTargetKind GetUploadTarget(int service, const wchar_t* extension, LONG w, LONG h, SIZE* target);

// Appends the offered albums of a listing to `albums`: for service 1 with an empty list first
// the wall; then every item that answers the album part with a non-empty name other than
// "Profile Pictures" and a non-empty id. Items of service 2 are ignored. E_FAIL, `albums` left
// as it was, for a null collection and for one that takes the albums listed into `albums` so far
// past NBX_ALBUM_LIMIT; else S_OK.
HRESULT CollectShareAlbums(int service, IVtrNubivexAlbumCollection* collection,
                           std::vector<ShareAlbumInfo>* albums);
