// A folder enumeration request: the fixed-size record handed between threads, the task that
// wraps one request for the enumeration thread with its cancelled flag, and SGVFSEnumerate,
// which runs a request by its folder type.
#pragma once

#include <stdint.h>

#include <atomic>

#include "browser/folder_enum_result.h"
#include "core/gv_object.h"
#include "win/types.h"

// A Linux path of PATH_MAX (4096) bytes with the trailing '/' of a location.
#define SGVFS_REQUEST_TEXT_CHARS 4097

// Copied between threads whole, by sizeof: with 4-byte wide characters it is 32788 bytes.
struct tagSGVFS_ENUM_REQUEST {
    int32_t nSize;                                // sizeof the record
    int32_t nType;                                // folder type of the place; 0 is refused
    wchar_t szLocation[SGVFS_REQUEST_TEXT_CHARS]; // file-system location of the place
    wchar_t szPath[SGVFS_REQUEST_TEXT_CHARS];     // library file, or usually empty
    int32_t nFullTree;                            // 1: the whole tree from the top down to the place
};
typedef tagSGVFS_ENUM_REQUEST SGVFS_ENUM_REQUEST;
static_assert(sizeof(SGVFS_ENUM_REQUEST) == 8 + 2 * SGVFS_REQUEST_TEXT_CHARS * sizeof(wchar_t) + 4,
              "the request record has no padding");

// Fills a request; false (the record left empty, type 0) when the location or path does not
// fit its field: a request never names a cut path.
bool SGVFSInitEnumRequest(SGVFS_ENUM_REQUEST* request, int32_t type, const wchar_t* location,
                          const wchar_t* path, int32_t fullTree);
// A whole copy of the record with both texts terminated inside their fields.
void SGVFSCopyEnumRequest(SGVFS_ENUM_REQUEST* target, const SGVFS_ENUM_REQUEST* source);

class CSGVMyComputerEnumTask : public Galvane3::CGVUnknown {
public:
    explicit CSGVMyComputerEnumTask(const SGVFS_ENUM_REQUEST& request);

    // Set by the thread that posts a newer request while the routines read it on the worker.
    void Cancel() { m_nCancelled.store(1); }
    bool IsCancelled() const { return m_nCancelled.load() != 0; }
    const SGVFS_ENUM_REQUEST& GetRequest() const { return m_request; }

private:
    std::atomic<int32_t> m_nCancelled{0};
    SGVFS_ENUM_REQUEST m_request;
};

class CSGVMyComputerServ;

// Runs one request. Type 0 is E_FAIL. A place that no longer exists gives a result of the
// requested type that is not available; types 8 and 13 and an unknown type give an empty
// result of type 0. A full-tree request builds the whole tree and lists every folder from its
// group down to the place. A cancellable run whose task was cancelled answers E_FAIL and
// stores nothing. Otherwise the result is stored with a reference and S_OK answered.
HRESULT SGVFSEnumerate(int32_t fullTree, int32_t type, CSGVMyComputerServ* service, const wchar_t* location,
                       const wchar_t* path, ISGVMyComputerFolder** result, int cancellable,
                       CSGVMyComputerEnumTask* task);
