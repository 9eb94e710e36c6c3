// Small builders for the browser's record, set and cache tests: times in seconds since 1970,
// EXIF summaries of one camera, parsed information and records.
#pragma once

#include <string>

#include "browser/media_info.h"

namespace browsertest {

// 1970-01-01 plus `seconds`, as a FILETIME.
FILETIME TimeAt(long long seconds);

// A summary of one camera: 1/60 s, f/2.8, ISO 800, 4.3 mm.
tagPHOTO_EXIF_INFO Exif();

// Parsed information of a 4000 x 3000 photo shot at `seconds`, with the summary `exif`
// (null: none). A negative time gives a photo without shooting time.
tagPHOTO_INFO Info(long long seconds, const tagPHOTO_EXIF_INFO* exif, int width = 4000, int height = 3000);

// A new record (count 1, held by the caller's holder).
CGVAutoPtr<CMediaInfo> Record(const std::wstring& path, ULONGLONG size = 1000,
                              long long modifySeconds = 1000);
// The same, parsed with `info`.
CGVAutoPtr<CMediaInfo> Parsed(const std::wstring& path, const tagPHOTO_INFO& info);

} // namespace browsertest
