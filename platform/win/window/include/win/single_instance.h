// Named kernel objects that let one program instance find another: named mutexes (lock files
// held with flock), named file mappings (shared files mapped into memory) and the handles that
// close them. All names live in a private per-user runtime folder (0700, owned by the user);
// a lock left by a process that died is released by the kernel, so it never blocks the next
// start. Windows of another process are reached through FindWindowW and PostMessageW
// (win/window.h, win/messages.h).
#pragma once

#include "win/winmodel_api.h"

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

#ifndef INVALID_HANDLE_VALUE
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)))
#endif

#define SYNCHRONIZE 0x00100000L
#define MUTEX_ALL_ACCESS 0x001F0001L
#define MUTEX_MODIFY_STATE 0x0001L

#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

// A named mutex exists while some process holds a handle to it. Creating one that exists
// answers its handle with ERROR_ALREADY_EXISTS. "Global\" and "Local\" name two namespaces;
// both are per user here. `initialOwner` gives the calling thread ownership only when the
// mutex is new. A name that cannot be a file name answers null with ERROR_INVALID_NAME; a
// runtime folder that is not private answers null with ERROR_ACCESS_DENIED.
NR_WINMODEL_API HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no process holds the mutex.
NR_WINMODEL_API HANDLE OpenMutexW(DWORD access, BOOL inheritHandle, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER unless the calling thread owns the mutex.
NR_WINMODEL_API BOOL ReleaseMutex(HANDLE mutex);

// Only mappings backed by the paging file (`file` INVALID_HANDLE_VALUE). A named mapping
// outlives its handles, as if it had been handed to the running instance, so a later
// OpenFileMappingW by the same user finds it; an existing one is answered with its own size and
// ERROR_ALREADY_EXISTS.
NR_WINMODEL_API HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCWSTR name);
// Null with ERROR_FILE_NOT_FOUND when no mapping of that name exists.
NR_WINMODEL_API HANDLE OpenFileMappingW(DWORD access, BOOL inheritHandle, LPCWSTR name);
// Takes a named mapping's name away (open handles and views keep working): for a one-time
// mapping its reader is done with. FALSE with ERROR_FILE_NOT_FOUND when there is none.
NR_WINMODEL_API BOOL NrRemoveNamedMapping(LPCWSTR name);
// Offsets are multiples of 64 KB; 0 bytes maps the rest of the mapping.
NR_WINMODEL_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                                     SIZE_T bytes);
NR_WINMODEL_API BOOL UnmapViewOfFile(LPCVOID address);

#define PROCESS_DUP_HANDLE 0x0040
#define PROCESS_QUERY_INFORMATION 0x0400
#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002
// The calling process, as DuplicateHandle takes it.
#define NR_CURRENT_PROCESS (reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)))

// A handle of a running process of the same user; null with ERROR_INVALID_PARAMETER when there
// is no such process and ERROR_ACCESS_DENIED when it belongs to another user.
NR_WINMODEL_API HANDLE OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
// Within this process: a second handle to the same object. Into another process (a handle from
// OpenProcess): only a named mapping, which already outlives this process, so nothing has to
// move and `targetHandle` (when given) receives null; anything else answers FALSE with
// ERROR_NOT_SUPPORTED.
NR_WINMODEL_API BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                                     HANDLE* targetHandle, DWORD access, BOOL inheritHandle, DWORD options);

// Closes a mutex, mapping or process handle; other kinds of handle go to the closers that other layers
// register. FALSE with ERROR_INVALID_HANDLE for a handle nobody knows.
NR_WINMODEL_API BOOL CloseHandle(HANDLE handle);
// A closer answers TRUE when it knew and closed the handle.
typedef BOOL (*NrHandleCloser)(HANDLE handle);
NR_WINMODEL_API void NrRegisterHandleCloser(NrHandleCloser closer);

// The private folder of named objects, created 0700 on first use: $XDG_RUNTIME_DIR/
// nocterra-objects, or /tmp/nocterra-objects-<uid> without XDG_RUNTIME_DIR. Empty when it
// cannot be made private (not a folder, another owner, other users may enter it).
NR_WINMODEL_API BOOL NrGetObjectFolder(char* path, SIZE_T cbPath);
