// The metadata cache's file: version rule and schema.
#include "browser/db_connection.h"

#include <wchar.h>

#include "core/gv_path.h"
#include "core/gv_sqlite_connection.h"
#include "core/gv_sqlite_write_trans.h"
#include "core/gv_tracklog.h"
#include "win/system_info.h"
#include "win/timers.h"

using namespace Galvane3;

namespace {

const wchar_t kCreateVersion[] = L"CREATE TABLE tblVersion(\n"
                                 L"\t\t\t\tVersionNum\t\t\tINTEGER NOT NULL\n"
                                 L"\t\t\t\t)";

const wchar_t kCreateFile[] = L"CREATE TABLE tblFile(\n"
                              L"\t\t\t\tFilePath\t\t\tVARCHAR(260) NOT NULL COLLATE NOCASE PRIMARY KEY,\n"
                              L"\t\t\t\tFileSize\t\t\tINT64 NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tFrameWidth\t\t\tINTEGER DEFAULT 0,\n"
                              L"\t\t\t\tFrameHeight\t\t\tINTEGER DEFAULT 0,\n"
                              L"\t\t\t\tModifyTime\t\t\tFILETIME NOT NULL,\n"
                              L"\t\t\t\tExistShootingTime\t\tBOOLEAN NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tShootingTime\t\t\tFILETIME,\n"
                              L"\t\t\t\tExistExifInfo\t\t\tBOOLEAN NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tCameraMaker\t\t\tVARCHAR(64) COLLATE NOCASE,\n"
                              L"\t\t\t\tCameraModel\t\t\tVARCHAR(64) COLLATE NOCASE,\n"
                              L"\t\t\t\tSoftware\t\t\tVARCHAR(64) COLLATE NOCASE,\n"
                              L"\t\t\t\tExposureTimeMul\t\t\tINTEGER,\n"
                              L"\t\t\t\tExposureTimeDiv\t\t\tINTEGER,\n"
                              L"\t\t\t\tISOSpeedRat\t\t\tINTEGER,\n"
                              L"\t\t\t\tFNumberMul\t\t\tINTEGER,\n"
                              L"\t\t\t\tFNumberDiv\t\t\tINTEGER,\n"
                              L"\t\t\t\tMaxFNumberMul\t\t\tINTEGER,\n"
                              L"\t\t\t\tMaxFNumberDiv\t\t\tINTEGER,\n"
                              L"\t\t\t\tExposureTimeBiasMul\t\tINTEGER,\n"
                              L"\t\t\t\tExposureTimeBiasDiv\t\tINTEGER,\n"
                              L"\t\t\t\tFocalLengthMul\t\t\tINTEGER,\n"
                              L"\t\t\t\tFocalLengthDiv\t\t\tINTEGER,\n"
                              L"\t\t\t\tThumbImageWidth\t\t\tINTEGER NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tThumbImageHeight\t\tINTEGER NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tThumbDataSize\t\t\tINTEGER NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tThumbData\t\t\tBLOB,\n"
                              L"\t\t\t\tThumbMaskDataSize\t\tINTEGER NOT NULL DEFAULT 0,\n"
                              L"\t\t\t\tThumbMaskData\t\t\tBLOB\n"
                              L"\t\t\t\t)";

const wchar_t kCreateIndex[] = L"CREATE UNIQUE INDEX idxtblFileUnique ON tblFile(FilePath)";

// The schema version of the open file: 0 without tblVersion; E_FAIL when it cannot be read.
HRESULT ReadVersion(IGVSQConnection* connection, int* version)
{
    CGVAutoPtr<IGVSQRecordSet> rows;
    int count = 0;
    if (FAILED(connection->ExecuteWithResult(L"select count(*) from sqlite_master where name = 'tblVersion'",
                                             &rows)) ||
        !rows || rows->IsEOF() || FAILED(rows->GetInt(0, &count)))
        return E_FAIL;
    if (count == 0) {
        *version = 0;
        return S_OK;
    }
    rows = nullptr;
    if (FAILED(connection->ExecuteWithResult(L"select VersionNum from tblVersion", &rows)) || !rows ||
        rows->IsEOF() || FAILED(rows->GetInt(0, version)))
        return E_FAIL;
    return S_OK;
}

HRESULT CreateSchema(IGVSQConnection* connection)
{
    HRESULT hr = S_OK;
    CGVDBWriteTrans trans(connection, &hr);
    CGVAutoPtr<IGVSQCommand> command;
    hr = trans.Begin(&command);
    for (const wchar_t* sql : {kCreateVersion, kCreateFile, kCreateIndex}) {
        if (SUCCEEDED(hr))
            hr = command->Prepare(sql);
        if (SUCCEEDED(hr))
            hr = command->Execute();
    }
    if (SUCCEEDED(hr))
        hr = command->Prepare(L"delete from tblVersion");
    if (SUCCEEDED(hr))
        hr = command->Execute();
    if (SUCCEEDED(hr))
        hr = command->Prepare(L"insert into tblVersion(VersionNum) values(?)");
    if (SUCCEEDED(hr))
        hr = command->BindInt(0, DBCACHE_VERSION);
    if (SUCCEEDED(hr))
        hr = command->Execute();
    // The transaction ends here: committed when all went well (hr then holds the commit's
    // result), rolled back otherwise.
    return hr;
}

} // namespace

HRESULT CDBConnection::Init(const wchar_t* folder)
{
    DWORD start = GetTickCount();
    if (!folder || !*folder)
        return E_FAIL;
    GVCreateFolderChain(folder);
    wchar_t path[GV_MAX_PATH] = {};
    if (!GVPathAppend(folder, path, DBCACHE_FILE_NAME))
        return E_FAIL;

    CGVAutoPtr<CGVSQConnection> connection(new CGVSQConnection());
    connection->EnableLogicalNoCase();
    // The file holds a thumbnail of every photo browsed: only its user may read it.
    connection->EnableOwnerOnlyFile();
    if (FAILED(connection->Open(path, L"", L"")))
        return E_FAIL;

    int version = 0;
    HRESULT hr = ReadVersion(connection.Get(), &version);
    if (SUCCEEDED(hr) && version > DBCACHE_VERSION)
        hr = E_FAIL;
    if (SUCCEEDED(hr) && version == 0) {
        connection->Close();
        GVShellDelete(path);
        hr = connection->Open(path, L"", L"");
        if (SUCCEEDED(hr)) {
            DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
            CZelStringW root = GVGetPathRoot(path);
            if (GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
                wchar_t pragma[64] = {};
                swprintf(pragma, 64, L"PRAGMA page_size = %d",
                         static_cast<int>(sectorsPerCluster * bytesPerSector));
                connection->Execute(pragma);
            }
            hr = CreateSchema(connection.Get());
        }
    }
    if (FAILED(hr)) {
        // A newer or unreadable file stays exactly as it was; the program runs without cache.
        connection->Close();
        GV_TRACE_LOG(L"---->(TID:%d)CDBConnection::Init ,time = %d\n", static_cast<int>(GetCurrentThreadId()),
                     static_cast<int>(GetTickCount() - start));
        return hr;
    }
    m_pConnection = static_cast<IGVSQConnection*>(connection.Get());
    GV_TRACE_LOG(L"---->(TID:%d)CDBConnection::Init ,time = %d\n", static_cast<int>(GetCurrentThreadId()),
                 static_cast<int>(GetTickCount() - start));
    return S_OK;
}
