// Machine facts over Linux: uname, statvfs, /proc/self/mountinfo with sysfs and the volume-label
// links of /dev/disk/by-label, /proc/asound.
#include "win/system_info.h"

#include <ctype.h>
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

// Guards the two strings below, so a reader gets each one whole while another thread sets them.
std::mutex g_versionLock;
std::wstring g_productName;
std::wstring g_productVersion;

// Mount points in mountinfo escape blanks and backslashes as octal ("\040").
std::string Unescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank. A first digit of at most 3 keeps the
        // value within one byte.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::mutex g_sourcesLock;
NRDRIVE_SOURCES g_sources;

// Hands out a copy, so callers read the files without holding the lock.
NRDRIVE_SOURCES Sources()
{
    std::lock_guard<std::mutex> guard(g_sourcesLock);
    return g_sources;
}

// One line of mountinfo: "id parent major:minor root point options... - type source ...".
struct MountEntry {
    std::string device; // "major:minor"
    // The folder inside the filesystem that is mounted: "/" for a whole filesystem, something
    // deeper for a bind mount of a subfolder.
    std::string root;
    std::string point;
    std::string type;
    // A device such as "/dev/sdb1", or whatever else the filesystem names as its origin, such as
    // "server:/share".
    std::string source;
};

// Keeps the order of the text, which later decides the drive letters. "36 25 8:17 / /media/usb rw
// - vfat /dev/sdb1 rw" yields device 8:17, point /media/usb and type vfat; lines that are too
// short are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view mountinfo)
{
    std::vector<MountEntry> entries;
    std::istringstream in{std::string(mountinfo)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        MountEntry e;
        std::string id, parent;
        if (!(fields >> id >> parent >> e.device >> e.root >> e.point))
            continue;
        std::string word;
        // The number of optional fields varies, so words are skipped up to the lone "-". Without
        // one, the next read fails and the line is dropped.
        while (fields >> word && word != "-") {
        }
        if (!(fields >> e.type >> e.source))
            continue;
        // Decoded only after the split: a blank restored earlier would cut the path into two
        // fields.
        e.point = Unescape(e.point);
        e.source = Unescape(e.source);
        entries.push_back(e);
    }
    return entries;
}

// A file that cannot be opened gives empty text, hence no mounts, and only the root drive remains.
std::string ReadMountInfo()
{
    std::ifstream in(Sources().mountInfo);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Either sign is enough: the source's name, or major number 7, which Linux gives to loop devices.
// The match starts at position 0, so "17:0" does not count.
bool IsLoopDevice(const MountEntry& e)
{
    return e.source.compare(0, 9, "/dev/loop") == 0 || e.device.compare(0, 2, "7:") == 0;
}

// The root test leaves out bind mounts of subfolders, and the source test leaves out filesystems
// without a device, such as tmpfs or proc.
bool IsBlockDrive(const MountEntry& e)
{
    return e.root == "/" && e.source.compare(0, 5, "/dev/") == 0 && !IsLoopDevice(e);
}

bool IsNetworkType(const std::string& type)
{
    static const char* const kTypes[] = {
        "nfs",         "nfs4",      "cifs",        "smb3",        "smbfs",    "ncpfs",      "afs",
        "ceph",        "glusterfs", "lustre",      "9p",          "sshfs",    "fuse.sshfs", "fuse.glusterfs",
        "fuse.cephfs", "davfs",     "fuse.davfs2", "fuse.rclone", "fuse.s3fs"};
    for (const char* t : kTypes)
        if (type == t)
            return true;
    return false;
}

// Empty when the file is missing or unreadable, which IsRemovable takes as "no answer here".
std::string ReadWord(const fs::path& file)
{
    std::ifstream in(file);
    std::string word;
    in >> word;
    return word;
}

// sysfs keeps "removable" on the disk; a partition's folder lies inside its disk's.
bool IsRemovable(const MountEntry& e, const std::string& sysRoot)
{
    std::error_code ec;
    std::vector<fs::path> candidates{fs::path(sysRoot) / "dev" / "block" / e.device};
    // A second way by name, for filesystems such as btrfs whose number in mountinfo is not that of
    // the disk.
    candidates.push_back(fs::path(sysRoot) / "class" / "block" / fs::path(e.source).filename());
    for (const fs::path& link : candidates) {
        fs::path node = fs::canonical(link, ec);
        if (ec)
            continue;
        // For sdb1 the partition's own folder has no "removable", so its parent sdb answers; a
        // disk mounted whole answers for itself. The first value found decides.
        for (const fs::path& folder : {node, node.parent_path()}) {
            std::string value = ReadWord(folder / "removable");
            if (!value.empty())
                return value == "1";
        }
    }
    return false;
}

// The entry mounted last on the folder (the one visible there), or null.
const MountEntry* MountAt(const std::vector<MountEntry>& entries, const std::string& folder)
{
    // The result points into the caller's vector, which must outlive it and stay unchanged. The
    // loop runs to the end so that a later mount replaces an earlier one.
    const MountEntry* found = nullptr;
    for (const MountEntry& e : entries)
        if (e.point == folder)
            found = &e;
    return found;
}

// The order matters: a network source such as "server:/share" would fail the block test, so its
// type is checked first. "/" counts as fixed even without a block device, as with an overlay root,
// while any other folder then is no drive.
UINT TypeOfMount(const MountEntry* e, bool isRoot, const std::string& sysRoot)
{
    if (!e)
        return isRoot ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
    if (IsNetworkType(e->type))
        return DRIVE_REMOTE;
    if (!IsBlockDrive(*e))
        return isRoot ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
    return IsRemovable(*e, sysRoot) ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

// udev writes a label's blanks and other unsafe bytes as "\xHH".
std::string DecodeLabel(const std::string& name)
{
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // "MY\x20DISK" becomes "MY DISK". A backslash not followed by x and two hex digits is kept
        // as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
            isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += name[i];
        }
    }
    return out;
}

// The label whose link points at the mount's device; the links name devices of /dev by their
// last element ("../../sdb1"), so the device is matched by that element.
std::string LabelOf(const MountEntry& e, const std::string& byLabel)
{
    if (e.source.compare(0, 5, "/dev/") != 0)
        return std::string();
    std::error_code ec;
    // The source may itself be a link, as /dev/mapper names are, so it is resolved to the node
    // that the label links name too, such as dm-0.
    std::string device = fs::weakly_canonical(e.source, ec).filename().string();
    if (ec || device.empty())
        device = fs::path(e.source).filename().string();
    // With an error code passed, a missing label folder gives an empty loop and so no label.
    for (const fs::directory_entry& entry : fs::directory_iterator(byLabel, ec)) {
        std::error_code lec;
        fs::path target = fs::read_symlink(entry.path(), lec);
        if (lec)
            continue;
        if (target.lexically_normal().filename() == device)
            return DecodeLabel(entry.path().filename().string());
    }
    return std::string();
}

std::vector<std::string> DriveMounts()
{
    return NrDriveMountsFromMountInfo(ReadMountInfo());
}

// A drive root as a native folder without its trailing '/' ("/" stays), empty when the text
// names no drive root. `needSlash` asks for the trailing separator Windows requires.
std::string RootFolder(LPCWSTR root, bool needSlash)
{
    if (!root || !root[0])
        return std::string();
    std::string native;
    if (root[1] == L':' && iswalpha(static_cast<wint_t>(root[0]))) {
        // "C:\" passes, "C:" passes only when no slash is needed, and "C:\a" is refused. root[3]
        // is read only after root[2] proved to be a separator, so the test stays inside the text.
        bool slash = root[2] == L'\\' || root[2] == L'/';
        if (!(root[2] == 0 || (slash && root[3] == 0)) || (needSlash && !slash))
            return std::string();
        return NrDriveFolder(root[0]);
    }
    native = NrNativePath(root);
    // The first-character test also rejects an empty text before back() is called on it.
    if (native[0] != '/' || (needSlash && native.back() != '/'))
        return std::string();
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    return native;
}

// Index 0 is drive C.
std::vector<std::string> DriveFolders()
{
    // A letter is only a position in this list: "/" is C and the mounts follow in mountinfo order.
    // Nothing is remembered between calls, so unmounting one drive moves the later ones up a
    // letter.
    std::vector<std::string> folders{"/"};
    for (const std::string& m : DriveMounts()) {
        if (folders.size() >= 24) // C..Z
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
        // A letter without a drive gives an empty path, which makes StatNearest fail.
        if (folder.empty())
            return std::string();
        std::string rest = NrNativePath(path + 2);
        // Leading separators go so that the join below adds exactly one: "a" becomes "/a" on the
        // root drive and "/media/usb/a" on a drive mounted there.
        while (!rest.empty() && rest[0] == '/')
            rest.erase(0, 1);
        return rest.empty() ? folder : (folder == "/" ? "/" + rest : folder + "/" + rest);
    }
    return NrNativePath(path);
}

// Climbs to the nearest existing parent, so space can be asked for a folder not yet made: with
// only "/data" present, "/data/new/x" is answered for "/data". A relative name of which no part
// exists ends empty and fails.
bool StatNearest(LPCWSTR path, struct statvfs* out)
{
    std::string native = ResolveDrivePath(path);
    if (native.empty())
        return false;
    fs::path p(native);
    std::error_code ec;
    while (!p.empty() && !fs::exists(p, ec)) {
        fs::path parent = p.parent_path();
        // The parent of "/" is "/" again, so without this stop the loop could run forever.
        if (parent == p)
            break;
        p = parent;
    }
    return !p.empty() && statvfs(p.c_str(), out) == 0;
}

} // namespace

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// This is the kernel's thread id, so in the main thread it equals the process id.
DWORD GetCurrentThreadId()
{
    return static_cast<DWORD>(gettid());
}

BOOL GetVersionExW(LPOSVERSIONINFOW info)
{
    // The caller must fill in the size field before the call; a smaller value is refused and
    // nothing is written.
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
    // The kernel release serves as the build number: 6.8 gives 6 * 1000 + 8 = 6008. A release that
    // cannot be parsed leaves 0.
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
    // statvfs counts its blocks in f_frsize units; f_bsize steps in only when that is zero.
    uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    // f_bavail leaves out the blocks reserved for privileged users, while f_bfree below includes
    // them.
    if (freeForCaller)
        freeForCaller->QuadPart = unit * st.f_bavail;
    if (total)
        total->QuadPart = unit * st.f_blocks;
    if (totalFree)
        totalFree->QuadPart = unit * st.f_bfree;
    return TRUE;
}

// Reports one sector per cluster, so the block counts of statvfs pass through unscaled. A null or
// empty root asks about "/".
BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters)
{
    struct statvfs st;
    if (!StatNearest(root && root[0] ? root : L"/", &st)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // Values beyond 32 bits stop at the maximum instead of wrapping: 0x100000001 would otherwise
    // be reported as 1.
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
    for (const MountEntry& e : ParseMountInfo(mountinfo)) {
        // "/" is left out because DriveFolders and GetLogicalDriveStringsW put it first
        // themselves.
        if (!IsBlockDrive(e) || e.point == "/" || e.point.empty() || e.point[0] != '/')
            continue;
        std::error_code ec;
        // A mount point can also be a single file, which cannot serve as a drive.
        if (!fs::is_directory(e.point, ec))
            continue;
        bool seen = false;
        // Mounts stacked on one folder repeat its point in the text; counted twice, it would take
        // two letters.
        for (const std::string& m : mounts)
            seen = seen || m == e.point;
        if (!seen)
            mounts.push_back(e.point);
    }
    return mounts;
}

void NrSetDriveSources(const NRDRIVE_SOURCES& sources)
{
    std::lock_guard<std::mutex> guard(g_sourcesLock);
    g_sources = sources;
}

NRDRIVE_SOURCES NrGetDriveSources()
{
    return Sources();
}

// C is index 0, D is 1 and so on; A, B and letters beyond the last drive give an empty text. The
// mounts are read anew on each call.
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
    // Bit 0 stands for A, so index i goes to bit 2 + i: the root and one mount give binary 1100.
    // DriveFolders stops at 24 entries, which keeps the shift at 25 or less.
    for (size_t i = 0; i < count; ++i)
        mask |= 1u << (2 + i);
    return mask;
}

UINT GetDriveTypeW(LPCWSTR root)
{
    std::string folder = RootFolder(root, false);
    if (folder.empty())
        return DRIVE_NO_ROOT_DIR;
    std::vector<MountEntry> entries = ParseMountInfo(ReadMountInfo());
    // The entries vector stays alive through this call, as MountAt returns a pointer into it.
    return TypeOfMount(MountAt(entries, folder), folder == "/", Sources().sysRoot);
}

// Writes each root with its own terminator and one more to close the list. "/" alone takes 3
// characters and returns 2; a missing or short buffer returns the full 3 and stays untouched.
DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer)
{
    std::wstring list = L"/";
    list.push_back(0);
    for (const std::string& m : DriveMounts()) {
        list += NrUtf8ToWide(m + "/");
        list.push_back(0);
    }
    DWORD needed = static_cast<DWORD>(list.size() + 1);
    if (!buffer || size < needed)
        return needed;
    list.copy(buffer, list.size());
    buffer[list.size()] = 0;
    return needed - 1;
}

namespace {

// A null buffer means the caller does not want this text and counts as success. Otherwise the size
// must exceed the length, to leave room for the terminator.
bool CopyOut(const std::string& text, LPWSTR buffer, DWORD size)
{
    if (!buffer)
        return true;
    std::wstring wide = NrUtf8ToWide(text);
    if (wide.size() >= size)
        return false;
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = 0;
    return true;
}

} // namespace

BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                           LPDWORD maxComponentLength, LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize)
{
    // The trailing separator is required here, so "C:" fails although GetDriveTypeW accepts it.
    std::string folder = RootFolder(root, true);
    UINT type = folder.empty() ? DRIVE_NO_ROOT_DIR : GetDriveTypeW(root);
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    NRDRIVE_SOURCES sources = Sources();
    std::vector<MountEntry> entries = ParseMountInfo(ReadMountInfo());
    const MountEntry* mount = MountAt(entries, folder);
    // "/" may have no entry of its own; label and filesystem name are then empty and the call
    // still succeeds.
    std::string label = mount ? LabelOf(*mount, sources.diskByLabel) : std::string();
    if (!CopyOut(label, volumeName, volumeNameSize) ||
        !CopyOut(mount ? mount->type : std::string(), fileSystemName, fileSystemNameSize)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    struct statvfs st {};
    // A failed statvfs does not fail the call: the serial number becomes 0, the name length 255
    // and the read-only flag stays off.
    bool stated = statvfs(folder.c_str(), &st) == 0;
    if (serialNumber)
        *serialNumber = stated ? static_cast<DWORD>(st.f_fsid) : 0;
    if (maxComponentLength)
        *maxComponentLength = stated ? static_cast<DWORD>(st.f_namemax) : 255;
    if (fileSystemFlags)
        *fileSystemFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES |
                           (stated && (st.f_flag & ST_RDONLY) ? FILE_READ_ONLY_VOLUME : 0);
    return TRUE;
}

UINT waveOutGetNumDevs()
{
    // Lines look like "00-00: ALC892 Analog : ALC892 Analog : playback 1 : capture 1".
    std::ifstream in("/proc/asound/pcm");
    std::string line;
    UINT count = 0;
    // Counts the devices that can play; capture-only lines are passed over, and without the file
    // the count is 0.
    while (std::getline(in, line))
        if (line.find("playback") != std::string::npos)
            ++count;
    return count;
}

// A null argument clears its string. Both are copied, so the caller's buffers may go away
// afterwards.
void NrSetProgramVersionInfo(LPCWSTR productName, LPCWSTR productVersion)
{
    std::lock_guard<std::mutex> guard(g_versionLock);
    g_productName = productName ? productName : L"";
    g_productVersion = productVersion ? productVersion : L"";
}

// Returns a copy made under the lock; it is empty until NrSetProgramVersionInfo has set a name.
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
