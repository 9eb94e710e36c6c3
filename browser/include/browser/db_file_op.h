// The metadata cache's table tblFile: the in-memory row record and the three operations on it
// (read one row back whole, write a batch in one transaction, delete one row). Every value of
// every statement is bound; no text of a path reaches the SQL itself.
#pragma once

#include <utility>
#include <vector>

#include "browser/media_info.h"
#include "core/gv_image.h"
#include "core/gv_object.h"
#include "core/gv_sqlite.h"
#include "core/zel_string.h"

// GetFileInfo's answers for a row that is there but must not be used. The caller deletes a
// row that cannot be read back whole and decodes the photo again; a row that belongs to
// another file (the key ignores case, the file system does not) is neither used nor deleted.
#define DBFILE_E_BAD_ROW NR_HRESULT(0x8A210001u)
#define DBFILE_E_OTHER_FILE NR_HRESULT(0x8A210002u)

// Longest text a row's text column may hold, terminator included.
#define DBFILE_TEXT_CHARS 260
// A thumbnail blob or mask blob this long or longer is not a thumbnail: the row is bad.
#define DBFILE_MAX_BLOB_BYTES (1 << 20)

// One row of tblFile.
struct tagDB_FILE_INFO {
    CZelStringW strFilePath;
    FILETIME ftModifyTime{};
    ULONGLONG ullFileSize = 0;
    int nFrameWidth = 0;
    int nFrameHeight = 0;
    int bExistShootingTime = 0;
    FILETIME ftShootingTime{};
    int bExistExifInfo = 0;
    CZelStringW strCameraMaker;
    CZelStringW strCameraModel;
    CZelStringW strSoftware;
    UINT nISOSpeed = 0;
    LONG nExposureTimeMul = 0, nExposureTimeDiv = 0;
    LONG nFNumberMul = 0, nFNumberDiv = 0;
    LONG nMaxFNumberMul = 0, nMaxFNumberDiv = 0;
    LONG nExposureBiasMul = 0, nExposureBiasDiv = 0;
    LONG nFocalLengthMul = 0, nFocalLengthDiv = 0;
    CGVAutoPtr<Galvane3::IGVImage2> pThumbnail;
};

typedef std::vector<tagDB_FILE_INFO> CDBFileInfoList;

// A row is the file's only when it was written for this size and last-write time (both
// halves) and holds a frame size the picture readers would accept (zelSizeWithinLimits).
bool DBFileRowMatches(const tagDB_FILE_INFO& row, ULONGLONG fileSize, const FILETIME& modifyTime);
// The photo information a row holds: frame, shooting time and, under the rule parsing uses
// (an ISO speed, or a positive exposure time or f-number), the EXIF summary.
void DBFileRowToPhotoInfo(const tagDB_FILE_INFO& row, tagPHOTO_INFO& info);

// An integer column read whole (64 bits) and held to the range of the field it is read into:
// a value beyond it is no value of the row (E_FAIL), never its low 32 bits.
template <typename T> HRESULT DBReadInteger(Galvane3::IGVSQRecordSet* rows, int index, T* value)
{
    INT64 whole = 0;
    // Compared by value, not through a cast of T's limits: an unsigned 64-bit maximum cast to
    // INT64 is -1 and would refuse every value.
    if (FAILED(rows->GetInt64(index, &whole)) || !std::in_range<T>(whole))
        return E_FAIL;
    *value = static_cast<T>(whole);
    return S_OK;
}

class CDBFileOP {
public:
    // The row of exactly this path: S_OK with its thumbnail as a type-2 image. E_FAIL for a
    // null argument, no row, or a row without thumbnail data; DBFILE_E_OTHER_FILE for a row
    // whose path differs from `path`; DBFILE_E_BAD_ROW for a row that cannot be read whole
    // (a text over 259 characters or of the wrong kind, a size column that is not its blob's
    // length or is 1 MB or more).
    static HRESULT GetFileInfo(Galvane3::IGVSQConnection* connection, const wchar_t* path,
                               tagDB_FILE_INFO* out);
    // Writes the records in one write transaction on the calling thread's connection. A record
    // without thumbnail data is skipped; a row that cannot be inserted (its path is there
    // already) is skipped. The commit's result, E_FAIL when the transaction or the statement
    // cannot be begun (nothing written).
    static HRESULT BatchInsertFileInfo(Galvane3::IGVSQConnection* connection, const CDBFileInfoList& records);
    // Deletes the row of the path in its own write transaction.
    static HRESULT DeleteFileInfo(Galvane3::IGVSQConnection* connection, const wchar_t* path);
};
