// The table operations of the metadata cache.
#include "browser/db_file_op.h"

#include <wchar.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/gv_sqlite_write_trans.h"
#include "core/gv_tracklog.h"
#include "win/system_info.h"
#include "win/timers.h"
#include "zel/zel_numbers.h"

using namespace Galvane3;

namespace {

// Keeps one row per photo path in tblFile: the frame size, times, camera data and thumbnail.
// GetFileInfo runs this query and passes the row to ReadRow, which fills a tagDB_FILE_INFO;
// DBFileRowMatches then compares that record with a file's size and time, and DBFileRowToPhotoInfo
// turns it into photo info. BatchInsertFileInfo and DeleteFileInfo write inside a CGVDBWriteTrans
// that shares their result variable. Columns are addressed by position throughout, so the order of
// this list is a contract with the indexes 0 to 27 in ReadRow.
const wchar_t kSelectRow[] =
    L"SELECT FilePath, FileSize, FrameWidth, FrameHeight, ModifyTime, ExistShootingTime, ShootingTime, "
    L"ExistExifInfo, CameraMaker, CameraModel, Software, ExposureTimeMul, ExposureTimeDiv, ISOSpeedRat, "
    L"FNumberMul, FNumberDiv, MaxFNumberMul, MaxFNumberDiv, ExposureTimeBiasMul, ExposureTimeBiasDiv, "
    L"FocalLengthMul, FocalLengthDiv, ThumbImageWidth, ThumbImageHeight, ThumbDataSize, ThumbData, "
    L"ThumbMaskDataSize, ThumbMaskData FROM tblFile WHERE FilePath=?";

// Same 28 columns in the same order as kSelectRow, so parameter n here is column n there: 13 is
// the ISO speed and 25 the thumbnail data in both. A new column needs a placeholder here, a bind
// in BatchInsertFileInfo and a read in ReadRow; putting it anywhere but at the end shifts the
// later indexes in all of them.
const wchar_t kInsertRow[] =
    L"INSERT INTO tblFile(FilePath, FileSize, FrameWidth, FrameHeight, ModifyTime, ExistShootingTime, "
    L"ShootingTime, ExistExifInfo, CameraMaker, CameraModel, Software, ExposureTimeMul, ExposureTimeDiv, "
    L"ISOSpeedRat, FNumberMul, FNumberDiv, MaxFNumberMul, MaxFNumberDiv, ExposureTimeBiasMul, "
    L"ExposureTimeBiasDiv, FocalLengthMul, FocalLengthDiv, ThumbImageWidth, ThumbImageHeight, ThumbDataSize, "
    L"ThumbData, ThumbMaskDataSize, ThumbMaskData) "
    L"VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const wchar_t kDeleteRow[] = L"DELETE FROM tblFile WHERE FilePath=?";

int ThreadId()
{
    return static_cast<int>(GetCurrentThreadId());
}

// Any failing step turns into `fail`; the first failure is kept.
struct CStep {
    HRESULT hr = S_OK;
    bool operator()(HRESULT step)
    {
        if (SUCCEEDED(hr) && FAILED(step))
            hr = step;
        return SUCCEEDED(hr);
    }
};

// `capacity` counts characters, not bytes. The buffer starts zeroed, and `out` is assigned only on
// success, so a failed read leaves the caller's string as it was.
HRESULT ReadText(IGVSQRecordSet* rows, int index, CZelStringW& out, size_t capacity = DBFILE_TEXT_CHARS)
{
    std::vector<wchar_t> buffer(capacity, 0);
    int size = static_cast<int>(capacity);
    HRESULT hr = rows->GetText(index, buffer.data(), &size);
    if (SUCCEEDED(hr))
        out = buffer.data();
    return hr;
}

// A size column and its blob: the size must be the blob's length and below the limit. An
// empty block (size 0) leaves `block` null.
HRESULT ReadBlob(IGVSQRecordSet* rows, int sizeIndex, int blobIndex, DWORD& size, tagGVSHARED_BLOCK& block)
{
    INT64 stored = 0;
    // The limit itself is refused too. The range check comes before the cast to DWORD below, which
    // would otherwise turn a negative or huge stored number into a plausible size.
    if (FAILED(rows->GetInt64(sizeIndex, &stored)) || stored < 0 || stored >= DBFILE_MAX_BLOB_BYTES)
        return DBFILE_E_BAD_ROW;
    int length = 0;
    // With no buffer this call only asks for the length. It also runs for a stored size of 0, so a
    // row that says 0 but carries data is rejected.
    if (FAILED(rows->GetBlob(blobIndex, nullptr, &length)) || length != stored)
        return DBFILE_E_BAD_ROW;
    size = static_cast<DWORD>(stored);
    if (!size)
        return S_OK;
    BYTE* data = GVSharedBlockAllocate(size);
    if (!data)
        return E_OUTOFMEMORY;
    // The memory goes into `block` before it is filled, so a failed copy below leaves it with the
    // caller's block instead of leaking it here.
    GVSharedBlockReset(block, data);
    int capacity = length;
    return SUCCEEDED(rows->GetBlob(blobIndex, data, &capacity)) ? S_OK : DBFILE_E_BAD_ROW;
}

// Fills `out` field by field while reading, so after a failure it may hold part of a row and must
// not be used. DBFILE_E_OTHER_FILE means the row belongs to another path, DBFILE_E_BAD_ROW that
// its contents do not hold together, and E_FAIL that no image could be made of it.
HRESULT ReadRow(IGVSQRecordSet* rows, const wchar_t* path, tagDB_FILE_INFO* out)
{
    // The key compares without case: the row may be another file's, which is left alone.
    // Room for the path asked for, however long: a longer text is another path anyway.
    CZelStringW rowPath;
    // The extra 1 is the terminator. A path of 10 characters still gets DBFILE_TEXT_CHARS if that
    // is larger than 11; one longer than that constant gets its own length plus 1.
    size_t room = std::max<size_t>(DBFILE_TEXT_CHARS, wcslen(path) + 1);
    if (FAILED(ReadText(rows, 0, rowPath, room)) || wcscmp(rowPath, path) != 0)
        return DBFILE_E_OTHER_FILE;
    out->strFilePath = rowPath;

    CStep ok;
    INT64 fileSize = 0;
    int flag = 0;
    ok(rows->GetInt64(1, &fileSize));
    // The column is signed, the field is not. BatchInsertFileInfo casts the other way, so the same
    // 64 bits come back.
    out->ullFileSize = static_cast<ULONGLONG>(fileSize);
    ok(DBReadInteger(rows, 2, &out->nFrameWidth));
    ok(DBReadInteger(rows, 3, &out->nFrameHeight));
    ok(rows->GetFileTime(4, &out->ftModifyTime));
    ok(DBReadInteger(rows, 5, &flag));
    out->bExistShootingTime = flag;
    // The time column is read only when its flag is set; otherwise `ftShootingTime` keeps whatever
    // `out` came with. The camera columns below follow the same rule with their own flag.
    if (flag)
        ok(rows->GetFileTime(6, &out->ftShootingTime));
    ok(DBReadInteger(rows, 7, &flag));
    out->bExistExifInfo = flag;
    if (flag) {
        ok(ReadText(rows, 8, out->strCameraMaker));
        ok(ReadText(rows, 9, out->strCameraModel));
        ok(ReadText(rows, 10, out->strSoftware));
        ok(DBReadInteger(rows, 13, &out->nISOSpeed));
        // Entry i belongs to column 11 + i: i = 0 is the exposure numerator in column 11, i = 2
        // the gap at 13, i = 10 the focal length divisor in 21. Removing the null entry would move
        // each value after it one column off.
        LONG* values[] = {&out->nExposureTimeMul, &out->nExposureTimeDiv, nullptr,
                          &out->nFNumberMul,      &out->nFNumberDiv,      &out->nMaxFNumberMul,
                          &out->nMaxFNumberDiv,   &out->nExposureBiasMul, &out->nExposureBiasDiv,
                          &out->nFocalLengthMul,  &out->nFocalLengthDiv};
        for (int i = 0; i < 11; ++i) {
            // The gap is the ISO speed, read above into its unsigned field.
            if (values[i])
                ok(DBReadInteger(rows, 11 + i, values[i]));
        }
    }
    LONG width = 0, height = 0;
    ok(DBReadInteger(rows, 22, &width));
    ok(DBReadInteger(rows, 23, &height));
    // The one test for all the steps above. It stands before the blobs so that a row with broken
    // plain columns costs no thumbnail allocation.
    if (FAILED(ok.hr))
        return DBFILE_E_BAD_ROW;

    CGVImageBufferHolder buffer;
    buffer->width = width;
    buffer->height = height;
    HRESULT hr = ReadBlob(rows, 24, 25, buffer->dataSize, buffer->pixels);
    if (SUCCEEDED(hr))
        hr = ReadBlob(rows, 26, 27, buffer->maskSize, buffer->mask);
    if (FAILED(hr))
        return hr;
    // A row without thumbnail data is no cache hit, but it is whole: it stays.
    CGVAutoPtr<CGVImage> image(new CGVImage());
    if (FAILED(image->SetData(GVIMAGE_TYPE_FILE, *buffer)))
        return E_FAIL;
    out->pThumbnail = static_cast<IGVImage2*>(image.Get());
    return S_OK;
}

} // namespace

// Returns S_OK only when a row with exactly this path was read in full. No row at all gives
// E_FAIL, while ReadRow's own codes pass through, so a caller can tell a missing row from a
// damaged one.
HRESULT CDBFileOP::GetFileInfo(IGVSQConnection* connection, const wchar_t* path, tagDB_FILE_INFO* out)
{
    // The unsigned subtraction in the log stays right when the tick counter wraps: a start of
    // 0xFFFFFFF0 and an end of 0x10 give 0x20, 32 ms.
    DWORD start = GetTickCount();
    if (!connection || !path || !out)
        return E_FAIL;
    // Declared before `rows` so that it is destroyed after it: the record set is released while
    // its command still exists.
    CGVAutoPtr<IGVSQCommand> command;
    CGVAutoPtr<IGVSQRecordSet> rows;
    HRESULT hr = connection->CreateCommand(&command);
    if (SUCCEEDED(hr))
        hr = command->Prepare(kSelectRow);
    if (SUCCEEDED(hr))
        hr = command->BindText(0, path);
    if (SUCCEEDED(hr))
        hr = command->ExecuteQuery(&rows);
    if (SUCCEEDED(hr))
        hr = (rows && !rows->IsEOF()) ? ReadRow(rows.Get(), path, out) : E_FAIL;
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CDBFileOP::GetFileInfo :%ls ,time = %d\n", ThreadId(), path,
                       static_cast<int>(GetTickCount() - start));
    return hr;
}

// Puts the whole batch in one transaction with one prepared statement. S_OK does not mean that
// each record was stored: those without a thumbnail, with a failed bind or refused by the table
// are passed over without touching `hr`.
HRESULT CDBFileOP::BatchInsertFileInfo(IGVSQConnection* connection, const CDBFileInfoList& records)
{
    DWORD start = GetTickCount();
    HRESULT hr = S_OK;
    {
        // The transaction holds the address of `hr`, and the inner braces end it before the time
        // is logged and `hr` is returned. Without that scope the log would leave out the closing
        // of the transaction.
        CGVDBWriteTrans trans(connection, &hr);
        CGVAutoPtr<IGVSQCommand> command;
        if (FAILED(trans.Begin(&command)))
            return E_FAIL;
        if (FAILED(command->Prepare(kInsertRow))) {
            hr = E_FAIL; // rolled back
            return hr;
        }
        for (const tagDB_FILE_INFO& record : records) {
            IGVImage2* thumb = record.pThumbnail.Get();
            DWORD dataSize = thumb ? thumb->GetDIB24Size() : 0;
            const BYTE* data = thumb ? thumb->GetDIB24Bits() : nullptr;
            // Nothing to show from this one; the records after it still go in.
            if (!dataSize || !data)
                continue;
            LONG size[2] = {0, 0};
            thumb->GetSize(size);
            CStep ok;
            ok(command->BindText(0, record.strFilePath));
            ok(command->BindInt64(1, static_cast<INT64>(record.ullFileSize)));
            ok(command->BindInt(2, record.nFrameWidth));
            ok(command->BindInt(3, record.nFrameHeight));
            ok(command->BindFileTime(4, &record.ftModifyTime));
            ok(command->BindInt(5, record.bExistShootingTime));
            ok(command->BindFileTime(6, &record.ftShootingTime));
            ok(command->BindInt(7, record.bExistExifInfo));
            ok(command->BindText(8, record.strCameraMaker));
            ok(command->BindText(9, record.strCameraModel));
            ok(command->BindText(10, record.strSoftware));
            ok(command->BindInt(11, record.nExposureTimeMul));
            ok(command->BindInt(12, record.nExposureTimeDiv));
            ok(command->BindUInt(13, record.nISOSpeed));
            ok(command->BindInt(14, record.nFNumberMul));
            ok(command->BindInt(15, record.nFNumberDiv));
            ok(command->BindInt(16, record.nMaxFNumberMul));
            ok(command->BindInt(17, record.nMaxFNumberDiv));
            ok(command->BindInt(18, record.nExposureBiasMul));
            ok(command->BindInt(19, record.nExposureBiasDiv));
            ok(command->BindInt(20, record.nFocalLengthMul));
            ok(command->BindInt(21, record.nFocalLengthDiv));
            ok(command->BindInt(22, size[0]));
            ok(command->BindInt(23, size[1]));
            ok(command->BindUInt(24, dataSize));
            ok(command->BindBlob(25, data, static_cast<int>(dataSize)));
            DWORD maskSize = thumb->GetMaskSize();
            const BYTE* mask = thumb->GetMask();
            if (maskSize && mask) {
                ok(command->BindUInt(26, maskSize));
                ok(command->BindBlob(27, mask, static_cast<int>(maskSize)));
            } else {
                // Both mask parameters are bound in this case too. The statement is reused for
                // each record, so nothing may depend on what the previous one left bound; the size
                // 0 is what ReadBlob takes as no mask.
                ok(command->BindUInt(26, 0));
                ok(command->BindText(27, L""));
            }
            // A row that cannot go in (its path is there already) is skipped.
            if (SUCCEEDED(ok.hr))
                command->Execute();
        }
    }
    // The count is the size of the list handed in, skipped records included.
    GV_TRACE_LOG(L"---->(TID:%d)CDBFileOP::BatchInsertFileInfo %d:time = %d\n", ThreadId(),
                 static_cast<int>(records.size()), static_cast<int>(GetTickCount() - start));
    return hr;
}

// Each step runs only if the one before it succeeded, and its result goes into the same `hr` the
// transaction points to, so a failure is visible there when the scope closes.
HRESULT CDBFileOP::DeleteFileInfo(IGVSQConnection* connection, const wchar_t* path)
{
    DWORD start = GetTickCount();
    if (!connection || !path)
        return E_FAIL;
    HRESULT hr = S_OK;
    {
        CGVDBWriteTrans trans(connection, &hr);
        CGVAutoPtr<IGVSQCommand> command;
        hr = trans.Begin(&command);
        if (SUCCEEDED(hr))
            hr = command->Prepare(kDeleteRow);
        if (SUCCEEDED(hr))
            hr = command->BindText(0, path);
        if (SUCCEEDED(hr))
            hr = command->Execute();
    }
    GV_TRACE_LOG(L"---->(TID:%d)CDBFileOP::DeleteFileInfo :%ls ,time = %d\n", ThreadId(), path,
                 static_cast<int>(GetTickCount() - start));
    return hr;
}

// Size and both halves of the time must be equal, with no tolerance: a file whose time moved
// backwards is as much a mismatch as a newer one.
bool DBFileRowMatches(const tagDB_FILE_INFO& row, ULONGLONG fileSize, const FILETIME& modifyTime)
{
    // The frame is the photo's frame from here on: the row's is held to the readers' limits,
    // so a damaged or forged row cannot give a negative or enormous one.
    return row.ullFileSize == fileSize && row.ftModifyTime.dwLowDateTime == modifyTime.dwLowDateTime &&
           row.ftModifyTime.dwHighDateTime == modifyTime.dwHighDateTime &&
           zelSizeWithinLimits(row.nFrameWidth, row.nFrameHeight);
}

void DBFileRowToPhotoInfo(const tagDB_FILE_INFO& row, tagPHOTO_INFO& info)
{
    info.Reset();
    info.bHasShootingTime = row.bExistShootingTime;
    info.ftShootingTime = row.ftShootingTime;
    info.nWidth = row.nFrameWidth;
    info.nHeight = row.nFrameHeight;
    // One usable exposure value is enough: ISO 0 with an exposure of 1/60 passes, while ISO 0, 1/0
    // and 0/0 fail. Camera names or a focal length alone do not count, and `pExifInfo` then stays
    // as Reset left it. `bExistExifInfo` is not consulted.
    bool usable = row.nISOSpeed != 0 || (row.nExposureTimeMul > 0 && row.nExposureTimeDiv > 0) ||
                  (row.nFNumberMul > 0 && row.nFNumberDiv > 0);
    if (!usable)
        return;
    auto* summary = new tagPHOTO_EXIF_INFO();
    summary->strMaker = row.strCameraMaker;
    summary->strModel = row.strCameraModel;
    summary->strSoftware = row.strSoftware;
    summary->nISOSpeed = row.nISOSpeed;
    summary->ExposureTime[0] = row.nExposureTimeMul;
    summary->ExposureTime[1] = row.nExposureTimeDiv;
    summary->FNumber[0] = row.nFNumberMul;
    summary->FNumber[1] = row.nFNumberDiv;
    summary->MaxFNumber[0] = row.nMaxFNumberMul;
    summary->MaxFNumber[1] = row.nMaxFNumberDiv;
    summary->ExposureBias[0] = row.nExposureBiasMul;
    summary->ExposureBias[1] = row.nExposureBiasDiv;
    summary->FocalLength[0] = row.nFocalLengthMul;
    summary->FocalLength[1] = row.nFocalLengthDiv;
    // Set last, once the summary is complete. From here on it is reached only through `info`.
    info.pExifInfo = summary;
}
