// Machine facts of Windows over Linux: sleeping, the system version, disk space, drives, sound
// devices, and the program's version identity. (The tick count belongs to the window model's
// clock, win/timers.h, so that tests can drive it.)
//
// Drives: Linux has no drive letters. Drive C is the root file system "/"; D, E, ... are the
// other mounted block-device file systems in the order of /proc/self/mountinfo (loop devices
// are no drives). GetLogicalDriveStringsW names the same drives by their native mount points.
// A drive is removable when sysfs marks its device or the device's disk "removable"; this
// machine has no CD drive and reports none. A drive path "d:\..." means the folder of that
// drive; any other path is a native path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

void Sleep(DWORD milliseconds);
// The kernel's id of the calling thread (what timing lines of the log print).
DWORD GetCurrentThreadId();

#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;
// This system reports itself as an NT system of version 10.0 without a service pack; the build
// number is the kernel's major * 1000 + minor. FALSE when the size field is not set.
BOOL GetVersionExW(LPOSVERSIONINFOW info);

// Free space of the file system holding the path (the nearest existing folder of it), from
// statvfs: bytes free for the caller, total bytes and free bytes. FALSE for an empty path or
// when nothing of it exists.
BOOL GetDiskFreeSpaceExW(LPCWSTR path, ULARGE_INTEGER* freeForCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree);
// The old form in sectors and clusters (a "sector" is the file system's fragment size, a
// cluster one sector); counts above 32 bits are capped as Windows caps them.
BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters);

#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
#define DRIVE_REMOTE 4
#define DRIVE_CDROM 5
#define DRIVE_RAMDISK 6

// Where the drive model reads the machine: the mount table, the sysfs root and the folder of
// volume-label links. Tests point them at fixtures; the defaults are the real ones.
struct NRDRIVE_SOURCES {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string sysRoot = "/sys";
    std::string diskByLabel = "/dev/disk/by-label";
};
void NrSetDriveSources(const NRDRIVE_SOURCES& sources);
NRDRIVE_SOURCES NrGetDriveSources();

// Bit 0 is drive A; C is always present.
DWORD GetLogicalDrives();
// The drives' native mount points, each with a trailing '/' and a terminator, "/" first, the
// list ended by a second terminator. Windows semantics: answers the characters written without
// the last terminator; a buffer too small (or null) answers the size needed with it and is
// left alone.
DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer);
// The type of a drive root: a letter form ("c:\", "C:") or a native mount point with or
// without its trailing '/'. DRIVE_REMOTE for a network file system (nfs, cifs, sshfs, ...)
// mounted there, DRIVE_REMOVABLE for a block device that sysfs marks removable, DRIVE_FIXED
// for the other block devices and for "/"; DRIVE_NO_ROOT_DIR for anything else (a folder
// that is no mount point, a loop device, a pseudo file system).
UINT GetDriveTypeW(LPCWSTR root);
// The volume facts of a drive root given with its trailing separator ("/mnt/data/", "d:\"):
// the label from the volume-label links (empty when the volume has none), a serial number,
// the longest name, flags and the file system's type name. FALSE with ERROR_INVALID_NAME for
// a path that is no drive root, ERROR_INSUFFICIENT_BUFFER when a text does not fit (never cut).
#define FILE_CASE_SENSITIVE_SEARCH 0x00000001u
#define FILE_CASE_PRESERVED_NAMES 0x00000002u
#define FILE_READ_ONLY_VOLUME 0x00080000u
BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                           LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize);
// The folder of drive `letter` (either case), empty when there is no such drive.
std::string NrDriveFolder(wchar_t letter);
// The mount points that become drives D, E, ...: whole file systems of a block device
// ("/dev/..." other than a loop device), mounted on a folder other than "/", each once, in the
// text's order.
std::vector<std::string> NrDriveMountsFromMountInfo(std::string_view mountinfo);

// Sound output devices: the playback devices the kernel's sound system lists
// (/proc/asound/pcm); 0 on a machine without sound.
UINT waveOutGetNumDevs();

// The program's version identity (what a Windows program keeps in its version resource).
// The program registers it once at start, before other threads run; empty until then.
void NrSetProgramVersionInfo(LPCWSTR productName, LPCWSTR productVersion);
std::wstring NrProgramProductName();
std::wstring NrProgramProductVersion();
