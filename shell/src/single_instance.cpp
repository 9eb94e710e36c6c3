// Single-instance test of the program start.
#include "shell/single_instance.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <chrono>
#include <thread>

#include "shell/assist_wnd.h"
#include "win/text.h"
#include "win/window.h"

namespace {

void ReleaseAtExit()
{
    ReleaseInstanceMutexes();
}

enum class HandOverResult { NoWindow, HandedOver, NotHandedOver };

// Activates the running instance's window and hands it the command line.
HandOverResult HandOver(const wchar_t* commandLine)
{
    HWND running = FindWindowW(AppAssistWndKind::Program().pszClassName, nullptr);
    if (!running || !IsWindow(running))
        return HandOverResult::NoWindow;
    PostMessageW(running, WM_APP_ACTIVATE_MAIN, 0, 0);
    if (commandLine && *commandLine) {
        CCmdlineMapping mapping;
        if (mapping.WriteCmdline(running, commandLine) != 1)
            return HandOverResult::NotHandedOver;
        PostMessageW(running, WM_APP_TAKE_CMDLINE, mapping.GetSender(), mapping.GetSerial());
    }
    return HandOverResult::HandedOver;
}

} // namespace

InstanceMutexInfo& GetInstanceMutexInfo()
{
    static InstanceMutexInfo* info = [] {
        auto* made = new InstanceMutexInfo();
        BuildInstanceMutexNames(*made, INSTANCE_MUTEX_BASE_NAME, IsGlobalNamespaceSupported() != 0);
        atexit(ReleaseAtExit);
        return made;
    }();
    return *info;
}

int IsGlobalNamespaceSupported(const OSVERSIONINFOW& version)
{
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT && version.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS)
        return 0;
    return version.dwMajorVersion >= 5 ? 1 : 0;
}

int IsGlobalNamespaceSupported()
{
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(&version))
        return 0;
    return IsGlobalNamespaceSupported(version);
}

void BuildInstanceMutexNames(InstanceMutexInfo& info, const wchar_t* baseName, bool globalNamespace)
{
    CZelStringW key(baseName);
    key.MakeLower();
    wchar_t* text = key.GetBuffer(key.GetLength());
    for (wchar_t* p = text; p && *p; ++p) {
        if (*p == L':' || *p == L'\\')
            *p = L'_';
    }
    key.ReleaseBuffer();
    info.strNameB = key + L"local";
    CZelStringW nameA = globalNamespace ? CZelStringW(L"Global\\") + key : key;
    info.szNameA[0] = L'\0';
    // The key is built from a fixed base name; a name that would not fit stays empty.
    if (nameA.GetLength() < INSTANCE_MUTEX_NAME_CHARS)
        wcscpy(info.szNameA, nameA);
}

int ClassifyInstanceMutexes(bool createdA, DWORD lastErrorA, DWORD lastErrorB)
{
    if (createdA) {
        if (lastErrorA == ERROR_SUCCESS)
            return INSTANCE_FIRST;
        if (lastErrorA == ERROR_ALREADY_EXISTS)
            return INSTANCE_RUNNING;
        return INSTANCE_UNDECIDED;
    }
    if (lastErrorA != ERROR_ACCESS_DENIED)
        return INSTANCE_UNDECIDED;
    // Another user or session holds the global mutex; the session's own mutex tells whether an
    // instance runs here too.
    if (lastErrorB == ERROR_ALREADY_EXISTS || lastErrorB == ERROR_ACCESS_DENIED)
        return INSTANCE_RUNNING;
    return INSTANCE_ACCESS_DENIED;
}

int CreateInstanceMutexes()
{
    InstanceMutexInfo& info = GetInstanceMutexInfo();
    SetLastError(ERROR_SUCCESS);
    info.hMutexA = CreateMutexW(nullptr, FALSE, info.szNameA);
    DWORD errorA = GetLastError();
    SetLastError(ERROR_SUCCESS);
    info.hMutexB = CreateMutexW(nullptr, FALSE, info.strNameB);
    DWORD errorB = GetLastError();
    return ClassifyInstanceMutexes(info.hMutexA != nullptr, errorA, errorB);
}

void ReleaseInstanceMutexes()
{
    InstanceMutexInfo& info = GetInstanceMutexInfo();
    for (HANDLE* handle : {&info.hMutexB, &info.hMutexA}) {
        if (*handle) {
            ReleaseMutex(*handle);
            CloseHandle(*handle);
            *handle = nullptr;
        }
    }
}

int HandleInstanceMutexResult(int result, const wchar_t* commandLine, int waitMs, int* looks)
{
    if (result == INSTANCE_ACCESS_DENIED) {
        // Ending without a word would look like a program that does not start; ending with 0
        // would tell a launcher that it did.
        fprintf(stderr, "NocterraNR is already running for another user; this start ends.\n");
        fflush(stderr);
        return -1;
    }
    if (result == INSTANCE_UNDECIDED) {
        fprintf(stderr, "NocterraNR: whether NocterraNR runs already cannot be told (its single-instance "
                        "lock could not be made); this start goes on, and a later start may not find it.\n");
        fflush(stderr);
        return 0;
    }
    if (result != INSTANCE_RUNNING)
        return 0;
    // A text the mapping cannot hold is not handed over (the running instance is still brought
    // forward): a start that ended with code 0 and nothing said looked as if the file had been
    // opened.
    const size_t units = CCmdlineMapping::UnitsOf(commandLine);
    // The running instance makes its window a moment after it takes the mutex, and destroys it
    // a moment before it lets the mutex go; a start in either moment waits for the window or
    // for the mutex, polling both, rather than drop its command line.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (looks)
            ++*looks;
        const HandOverResult handed = HandOver(commandLine);
        if (handed == HandOverResult::HandedOver)
            return 1;
        if (handed == HandOverResult::NotHandedOver) {
            if (units > CMDLINE_MAPPING_MAX_UNITS)
                fprintf(stderr,
                        "NocterraNR: the command line is too long to hand to the running NocterraNR (%zu "
                        "UTF-16 units, at most %d); nothing was handed over.\n",
                        units, CMDLINE_MAPPING_MAX_UNITS);
            else
                fprintf(stderr, "NocterraNR: the command line could not be handed to the running NocterraNR; "
                                "nothing was handed over.\n");
            fflush(stderr);
            return -1;
        }
        // This start's own handles would keep the mutex held for everyone: let them go while
        // looking again.
        ReleaseInstanceMutexes();
        const int again = CreateInstanceMutexes();
        if (again != INSTANCE_RUNNING)
            return HandleInstanceMutexResult(again, commandLine, waitMs, looks);
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(INSTANCE_HAND_OVER_POLL_MS));
    }
    fprintf(stderr, "NocterraNR is starting or ending but did not answer; this start ends without handing "
                    "over its command line.\n");
    fflush(stderr);
    return -1;
}

int CheckSingleInstance(const wchar_t* commandLine)
{
    return HandleInstanceMutexResult(CreateInstanceMutexes(), commandLine);
}
