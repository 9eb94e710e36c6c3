// The Windows integer and record types the system's code is written in, with their Windows
// widths on Linux: LONG is 32-bit here (never `long`, which is 64-bit on Linux).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Gives the Windows type names fixed widths through the stdint types, so that records and
// arithmetic keep their Windows sizes on 64-bit Linux. WPARAM, LPARAM, LRESULT and the _PTR types
// follow the pointer size instead and can carry an address. Wide text is the exception in size,
// since wchar_t has four bytes on Linux. Result codes are signed 32-bit values whose sign tells
// failure from success, and the word and byte macros at the end split and join packed values.
typedef int32_t HRESULT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t INT;
// An integer, not a C++ bool: any non-zero value means true, so test against FALSE or zero rather
// than for equality with TRUE.
typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
// Four bytes on Linux, so a byte count is the length times sizeof(WCHAR), not times 2.
typedef wchar_t WCHAR;
typedef char CHAR;
typedef wchar_t* LPWSTR;
typedef const wchar_t* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef void* HANDLE;
typedef void* HMODULE;
typedef void* HINSTANCE;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
// A pointer to a struct of its own, so a void* HANDLE does not turn into a window handle without a
// cast.
typedef struct HWND__* HWND;
typedef void* PVOID;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef DWORD* PDWORD;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef LONG* LPLONG;
typedef BOOL* PBOOL;
typedef BOOL* LPBOOL;
typedef INT* LPINT;
typedef UINT* LPUINT;
typedef wchar_t* PWSTR;
typedef const wchar_t* PCWSTR;
typedef char* PSTR;
typedef const char* PCSTR;
typedef uint16_t ATOM;
typedef int8_t INT8;
typedef uint8_t UINT8;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
typedef uint32_t ULONG32;

// QuadPart overlays both halves, with LowPart first as little-endian order needs: LowPart 1 and
// HighPart 1 read as 4294967297.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};

// Calling-convention markers of the original declarations; one convention on Linux.
#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef APIENTRY
#define APIENTRY
#endif

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define MAX_PATH 260
#ifndef ARRAYSIZE
// Only for true arrays: on a wchar_t pointer it would give 8 / 4 = 2, whatever the buffer holds.
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
#endif
#ifndef _countof
#define _countof(a) (sizeof(a) / sizeof((a)[0]))
#endif
#define INFINITE 0xFFFFFFFFu

// HRESULT codes are built from unsigned literals so they are negative in a 32-bit HRESULT.
#define NR_HRESULT(v) static_cast<HRESULT>(static_cast<uint32_t>(v))
#define S_OK NR_HRESULT(0x00000000u)
#define S_FALSE NR_HRESULT(0x00000001u)
#define E_NOTIMPL NR_HRESULT(0x80004001u)
#define E_NOINTERFACE NR_HRESULT(0x80004002u)
#define E_POINTER NR_HRESULT(0x80004003u)
#define E_ABORT NR_HRESULT(0x80004004u)
#define E_FAIL NR_HRESULT(0x80004005u)
#define E_UNEXPECTED NR_HRESULT(0x8000FFFFu)
#define E_ACCESSDENIED NR_HRESULT(0x80070005u)
#define E_OUTOFMEMORY NR_HRESULT(0x8007000Eu)
#define E_INVALIDARG NR_HRESULT(0x80070057u)
// Tests the sign only, so S_FALSE (1) counts as success too.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
// The fields add up to 4 + 2 + 2 + 8 bytes without padding, which lets IsEqualGUID compare two
// values with memcmp.
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// Join the halves by shifting, not by a cast to a 64-bit pointer: the struct is only aligned to
// four bytes.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

#define LOWORD(l) static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xFFFF)
// The mask after the shift drops the sign bits a negative LONG brings along: 0x12345678 gives
// 0x1234.
#define HIWORD(l) static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xFFFF)
#define LOBYTE(w) static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xFF)
#define HIBYTE(w) static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xFF)
#define MAKEWORD(a, b)                                                                                       \
    static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8))
// The first argument is the low word. The shift is done unsigned, and a second word of 0x8000 or
// more makes the result negative.
#define MAKELONG(a, b)                                                                                       \
    static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(a))) |                                           \
                      (static_cast<DWORD>(static_cast<WORD>(b)) << 16))
