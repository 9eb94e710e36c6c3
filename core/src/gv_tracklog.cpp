// The diagnostic log: registry level, "Log.ini" switches and the print.
#include "core/gv_tracklog.h"

#include <stdarg.h>

#include <chrono>

#include "core/gv_path.h"
#include "win/debug.h"
#include "win/ini.h"
#include "win/registry.h"
#include "win/wformat.h"
#include "zel/zel_path.h"

// Prints diagnostic lines when a level in the registry allows them, and keeps a separate set of
// switches read from an ini file. TrackLogPrint reads the level anew on each call, so a registry
// change takes effect at the next print; it does not consult the switches. Those sit in one
// process-wide object that GVReadTrackLogSwitches fills from Log.ini.
GVTRACKLOG_SWITCHES& GVTrackLogSwitches()
{
    static GVTRACKLOG_SWITCHES switches;
    return switches;
}

void GVReadTrackLogSwitchesFrom(const wchar_t* iniPath)
{
    if (!iniPath || !ZelPathFileExists(iniPath))
        return;
    GVTRACKLOG_SWITCHES& switches = GVTrackLogSwitches();
    // A key absent from an existing file sets its switch to 0, while a missing file leaves the
    // switches as they were.
    switches.nLog = static_cast<int>(GetPrivateProfileIntW(L"Section", L"LOG", 0, iniPath));
    switches.nDetailLog = static_cast<int>(GetPrivateProfileIntW(L"Section", L"DETAILLOG", 0, iniPath));
    switches.nPerformanceLog =
        static_cast<int>(GetPrivateProfileIntW(L"Section", L"PERFORMANCELOG", 0, iniPath));
}

long long GVMonotonicMicroseconds()
{
    // Only differences between two results mean anything; setting the wall clock does not disturb
    // them.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void GVReadTrackLogSwitches()
{
    CZelStringW folder = GVGetModuleFolder();
    if (folder.IsEmpty())
        return;
    CZelStringW path = GVPathAppend(folder, L"Log.ini");
    if (!path.IsEmpty())
        GVReadTrackLogSwitchesFrom(path);
}

LONG ReadTrackLogLevel()
{
    // Opened for reading only: a diagnostic read must not create a machine-wide key.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vantrel\\TrackLog", 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return -1;
    LONG level = -1;
    DWORD type = 0;
    DWORD size = sizeof(level);
    if (RegQueryValueExA(key, "LogLevel", nullptr, &type, reinterpret_cast<LPBYTE>(&level), &size) !=
            ERROR_SUCCESS ||
        size != sizeof(level))
        level = -1;
    RegCloseKey(key);
    // Higher levels act as 2, so a print at level 3 never appears; -1 passes through as
    // unreadable.
    return level > 2 ? 2 : level;
}

void TrackLogPrint(int level, const wchar_t* format, ...)
{
    if (!format)
        return;
    LONG current = ReadTrackLogLevel();
    // With a current level of 1, a print at 1 appears and one at 2 does not; 0 or -1 silences
    // every print.
    if (current <= 0 || current < level)
        return;
    wchar_t line[TRACKLOG_BUFFER_CHARS];
    va_list args;
    va_start(args, format);
    int written = _vsnwprintf(line, TRACKLOG_BUFFER_CHARS, format, args);
    va_end(args);
    // A refused format prints nothing; a long line is printed cut, always terminated.
    line[TRACKLOG_BUFFER_CHARS - 1] = 0;
    if (written < 0 && line[0] == 0)
        return;
    OutputDebugStringW(line);
}
