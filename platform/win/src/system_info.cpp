// Machine facts over Linux: uname, statvfs, /proc/self/mountinfo, /proc/asound.
#include "win/system_info.h"

#include <stdio.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "win/error.h"
#include "win/files.h"
#include "win/text_convert.h"

namespace fs = std::filesystem;

namespace {

std::mutex g_versionLock;
std::wstring g_productName;
std::wstring g_productVersion;

// Mount points in mountinfo escape blanks and backslashes as octal ("\040").
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> DriveMounts()
{
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return NrDriveMountsFromMountInfo(text.str());
}

// Index 0 is drive C.
std::vector<std::string> DriveFolders()
{
    std::vector<std::string> folders{"/"};
    for (const std::string& m : DriveMounts()) {
        if (folders.size() >= 24)  // C..Z
            break;
        folders.push_back(m);
    }
    return folders;
}

// "x:" or "x:\..." → the drive's folder followed by the rest; other paths stay native.
std::string ResolveDrivePath(LPCWSTR path)
{
    if (path && path[0] && path[1] == L':' && iswalpha(path[0])) {
        std::string folder = NrDriveFolder(path[0]);
        if (folder.empty())
            return std::string();
        std::string rest = NrNativePath(path + 2);
        while (!rest.empty() && rest[0] == '/')
            rest.erase(0, 1);
        return rest.empty() ? folder : (folder == "/" ? "/" + rest : folder + "/" + rest);
    }
    return NrNativePath(path);
}

bool StatNearest(LPCWSTR path, struct statvfs* out)
{
    std::string native = ResolveDrivePath(path);
    if (native.empty())
        return false;
    fs::path p(native);
    std::error_code ec;
    while (!p.empty() && !fs::exists(p, ec)) {
        fs::path parent = p.parent_path();
        if (parent == p)
            break;
        p = parent;
    }
    return !p.empty() && statvfs(p.c_str(), out) == 0;
}

}  // namespace

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetCurrentThreadId()
{
    return static_cast<DWORD>(gettid());
}

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = 0;
    struct utsname u;
    unsigned major = 0, minor = 0;
    if (uname(&u) == 0)
        sscanf(u.release, "%u.%u", &major, &minor);
    info->dwBuildNumber = major * 1000 + minor;
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR path, ULARGE_INTEGER* freeForCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree)
{
    struct statvfs st;
    if (!path || !path[0] || !StatNearest(path, &st)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    if (freeForCaller)
        freeForCaller->QuadPart = unit * st.f_bavail;
    if (total)
        total->QuadPart = unit * st.f_blocks;
    if (totalFree)
        totalFree->QuadPart = unit * st.f_bfree;
    return TRUE;
}

BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters)
{
    struct statvfs st;
    if (!StatNearest(root && root[0] ? root : L"/", &st)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    auto cap = [](uint64_t v) { return static_cast<DWORD>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v); };
    if (sectorsPerCluster)
        *sectorsPerCluster = 1;
    if (bytesPerSector)
        *bytesPerSector = cap(st.f_frsize ? st.f_frsize : st.f_bsize);
    if (freeClusters)
        *freeClusters = cap(st.f_bavail);
    if (totalClusters)
        *totalClusters = cap(st.f_blocks);
    return TRUE;
}

std::vector<std::string> NrDriveMountsFromMountInfo(std::string_view mountinfo)
{
    std::vector<std::string> mounts;
    std::istringstream in{std::string(mountinfo)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        if (!(fields >> id >> parent >> dev >> root >> point))
            continue;
        std::string word, type, source;
        while (fields >> word && word != "-") {
        }
        if (!(fields >> type >> source))
            continue;
        point = Unescape(point);
        if (root != "/" || source.compare(0, 5, "/dev/") != 0 || point == "/" || point.empty() || point[0] != '/')
            continue;
        std::error_code ec;
        if (!fs::is_directory(point, ec))
            continue;
        bool seen = false;
        for (const std::string& m : mounts)
            seen = seen || m == point;
        if (!seen)
            mounts.push_back(point);
    }
    return mounts;
}

std::string NrDriveFolder(wchar_t letter)
{
    wchar_t lower = static_cast<wchar_t>(towlower(static_cast<wint_t>(letter)));
    if (lower < L'c' || lower > L'z')
        return std::string();
    std::vector<std::string> folders = DriveFolders();
    size_t index = static_cast<size_t>(lower - L'c');
    return index < folders.size() ? folders[index] : std::string();
}

DWORD GetLogicalDrives()
{
    DWORD mask = 0;
    size_t count = DriveFolders().size();
    for (size_t i = 0; i < count; ++i)
        mask |= 1u << (2 + i);
    return mask;
}

UINT GetDriveTypeW(LPCWSTR root)
{
    if (!root || !root[0])
        return DRIVE_NO_ROOT_DIR;
    if (root[0] == L'/' || root[0] == L'\\')
        return root[1] == 0 ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
    bool rootForm = root[1] == L':' && (root[2] == 0 || ((root[2] == L'\\' || root[2] == L'/') && root[3] == 0));
    if (!rootForm || NrDriveFolder(root[0]).empty())
        return DRIVE_NO_ROOT_DIR;
    return DRIVE_FIXED;
}

UINT waveOutGetNumDevs()
{
    // Lines look like "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1".
    std::ifstream in("/proc/asound/pcm");
    std::string line;
    UINT count = 0;
    while (std::getline(in, line))
        if (line.find("playback") != std::string::npos)
            ++count;
    return count;
}

void NrSetProgramVersionInfo(LPCWSTR productName, LPCWSTR productVersion)
{
    std::lock_guard<std::mutex> guard(g_versionLock);
    g_productName = productName ? productName : L"";
    g_productVersion = productVersion ? productVersion : L"";
}

std::wstring NrProgramProductName()
{
    std::lock_guard<std::mutex> guard(g_versionLock);
    return g_productName;
}

std::wstring NrProgramProductVersion()
{
    std::lock_guard<std::mutex> guard(g_versionLock);
    return g_productVersion;
}
