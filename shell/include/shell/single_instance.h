// Single instance per user session: two named mutexes tell a start whether an instance runs
// already; a second start activates the running instance, hands it its command line through a
// 4 KB named mapping of its own and ends. The mutexes and the mapping live in the window model's private
// per-user folder, so only the same user's starts ever meet.
#pragma once

#include <stddef.h>

#include "core/zel_string.h"
#include "win/single_instance.h"
#include "win/system_info.h"
#include "win/types.h"

#define INSTANCE_FIRST 0
#define INSTANCE_RUNNING 1
#define INSTANCE_ACCESS_DENIED 2
#define INSTANCE_UNDECIDED (-1)

#define INSTANCE_MUTEX_BASE_NAME L"VantrelNocterraNR_MUTEXTNAME"
#define INSTANCE_MUTEX_NAME_CHARS 260

// The hand-over mappings: UTF-16LE text from byte 0 with a zero unit after it. One per start
// that hands over, named after the base name, the sender's process id and a serial, which the
// message announcing it carries (wParam and lParam), so that quick starts never share one.
#define CMDLINE_MAPPING_NAME L"C88AAB8B-EEA7-475a-9332-BFC6A937AA6B"
#define CMDLINE_MAPPING_BYTES 4096
// UTF-16 units a handed-over text may hold; the terminator takes the last one.
#define CMDLINE_MAPPING_MAX_UNITS (CMDLINE_MAPPING_BYTES / 2 - 1)

struct InstanceMutexInfo {
    HANDLE hMutexA = nullptr;
    HANDLE hMutexB = nullptr;
    wchar_t szNameA[INSTANCE_MUTEX_NAME_CHARS] = {};
    CZelStringW strNameB;
};

// The process's record, with its names built and ReleaseInstanceMutexes registered for
// process end on first use.
InstanceMutexInfo& GetInstanceMutexInfo();
// 1 when the system version has a global object namespace (major version 5 or higher on the
// NT or the older consumer platform).
int IsGlobalNamespaceSupported(const OSVERSIONINFOW& version);
int IsGlobalNamespaceSupported();
// Fills both names from the base name: lower-cased, ':' and '\' made '_'; B is that key and
// "local", A is "Global\" and the key where the namespace exists, else the key alone.
void BuildInstanceMutexNames(InstanceMutexInfo& info, const wchar_t* baseName, bool globalNamespace);

// The outcome table of the two mutex creations, mutex A first.
int ClassifyInstanceMutexes(bool createdA, DWORD lastErrorA, DWORD lastErrorB);
// Creates both mutexes (unowned, kept open for the life of the process) and classifies.
int CreateInstanceMutexes();
// Releases and closes mutex B, then A, each when open.
void ReleaseInstanceMutexes();

#define INSTANCE_HAND_OVER_WAIT_MS 10000
#define INSTANCE_HAND_OVER_POLL_MS 10

// Nonzero when this process must end now: 1 when another instance of this user runs (it has
// been activated and, for a non-empty command line, given the text); -1, a line on standard
// error saying why, when this start failed: the global mutex is held by another user's
// instance, an instance holds the mutex but neither showed its window nor ended within
// INSTANCE_HAND_OVER_WAIT_MS (the text was not handed over), or the command line could not be
// handed over (one of more than CMDLINE_MAPPING_MAX_UNITS UTF-16 units is refused, the running
// instance activated all the same). An instance that is
// still starting or already ending has no window: the start waits for its window, or for the
// mutex to come free and then is the instance itself (0, holding the mutexes). 0 too when the
// mutexes could not be made at all (undecided): a line on standard error says that this start
// goes on unguarded.
int CheckSingleInstance(const wchar_t* commandLine);
// The decision for a known mutex outcome, waiting at most `waitMs` for a window or the mutex
// (tests give a shorter bound), looking again every INSTANCE_HAND_OVER_POLL_MS; `looks`, when
// given, counts the looks.
int HandleInstanceMutexResult(int result, const wchar_t* commandLine, int waitMs = INSTANCE_HAND_OVER_WAIT_MS,
                              int* looks = nullptr);

class CCmdlineMapping {
public:
    virtual ~CCmdlineMapping() = default;
    // 1 when the text was placed in the mapping and the mapping handed to the process that
    // owns `firstInstance`; 0 for a null window, a null or empty text, one of more than
    // CMDLINE_MAPPING_MAX_UNITS UTF-16 units, and any failure. The mapping is named by
    // GetSender() and GetSerial().
    int WriteCmdline(HWND firstInstance, const wchar_t* text);
    // UTF-16 units of a text as the mapping holds it, without the terminator (0 for null).
    static size_t UnitsOf(const wchar_t* text);
    WPARAM GetSender() const { return m_sender; }
    LPARAM GetSerial() const { return m_serial; }
    // The text in the mapping a sender announced, which is then removed (each hand-over is read
    // once); empty when there is none.
    CZelStringW ReadCmdline(WPARAM sender, LPARAM serial);
    static CZelStringW MappingName(WPARAM sender, LPARAM serial);

private:
    WPARAM m_sender = 0;
    LPARAM m_serial = 0;
};
