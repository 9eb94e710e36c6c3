// System folders and machine facts over the platform's shell folders, registry, disk and
// drive calls.
#include "core/gv_sysfolder.h"

#include <pwd.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/gv_path.h"
#include "gv_path_text.h"
#include "win/files.h"
#include "win/registry.h"
#include "win/shell_folders.h"
#include "win/system_info.h"
#include "win/text_convert.h"
#include "zel/zel_path.h"

namespace {

using gvpath::IsSeparator;
using gvpath::Slashed;

const wchar_t kMaker[] = L"Vantrel";
// The size in characters, terminator included, of the fixed buffers here. Functions that take a
// bare wchar_t* without a length pass it to CopyOut, so a caller's buffer must have room for this
// many.
constexpr int kMax = GV_SYSFOLDER_MAX_PATH;

std::atomic<int> g_versionPartCount{2};

// Guards g_functions as a whole, so that a reader cannot get pointers from two different tables.
std::mutex g_functionsLock;
GVSHELL_FOLDER_FUNCTIONS g_functions{&SHGetSpecialFolderPathW, &SHGetFolderPathW, &NrGetShellFolderPath};

// Copies a whole text into a destination of `length` characters; false (destination emptied
// when it has room for that) when it does not fit.
bool CopyOut(const std::wstring& text, wchar_t* destination, int length)
{
    if (!destination || length < 1)
        return false;
    // The terminator needs a place too: with length 10 a text of 9 characters fits and one of 10
    // is refused.
    if (text.size() >= static_cast<size_t>(length)) {
        destination[0] = 0;
        return false;
    }
    // The text is a string of its own, so the destination may be the very buffer the caller built
    // it from; PathInFolder and GetPathInCurrentFolder rely on this.
    wmemcpy(destination, text.c_str(), text.size() + 1);
    return true;
}

// The user's home from the password database: a fallback that needs no environment.
std::wstring PasswdHome()
{
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    // A user without an entry gives a return value of 0 with `found` still null, so both are
    // tested. pw_dir points into `buf` and has to be converted before the buffer goes.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_dir)
        return std::wstring();
    return NrUtf8ToWide(found->pw_dir);
}

struct Parts {
    std::wstring directory, name, extension; // directory keeps its trailing '/'
};

// Cuts at the last '/' and then at the last dot after it: "/a/b.c/d.tar.gz" gives "/a/b.c/",
// "d.tar" and ".gz". The three parts joined give the slashed path back, which the functions that
// drop or swap one part depend on.
Parts Split(const wchar_t* path)
{
    std::wstring s = Slashed(path);
    Parts parts;
    size_t slash = s.find_last_of(L'/');
    size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    parts.directory = s.substr(0, nameStart);
    std::wstring rest = s.substr(nameStart);
    // Only the text after the last '/' is searched, so a dot in a folder name is not taken for an
    // extension. A name such as ".profile" is all extension and leaves the name empty.
    size_t dot = rest.find_last_of(L'.');
    parts.name = dot == std::wstring::npos ? rest : rest.substr(0, dot);
    parts.extension = dot == std::wstring::npos ? std::wstring() : rest.substr(dot);
    return parts;
}

// One shell lookup in the order the machine offers them, at the folder's whole length when
// the machine offers that; empty when none answers.
std::wstring ShellLookup(const GVSHELL_FOLDER_FUNCTIONS& fns, int kind, BOOL create)
{
    // The choice goes by which function is present, not by which one succeeds: when the
    // whole-length function is there, its failure is the final answer and the two buffer functions
    // are not asked.
    if (fns.pfnGetShellFolderPath) {
        std::wstring folder;
        return fns.pfnGetShellFolderPath(kind, create, &folder) ? folder : std::wstring();
    }
    wchar_t buffer[kMax] = L"";
    bool got = false;
    if (fns.pfnSHGetSpecialFolderPathW)
        got = fns.pfnSHGetSpecialFolderPathW(nullptr, buffer, kind, create) != FALSE;
    else if (fns.pfnSHGetFolderPathW)
        got = SUCCEEDED(fns.pfnSHGetFolderPathW(nullptr, kind | CSIDL_FLAG_CREATE, nullptr, 0, buffer));
    return got ? std::wstring(buffer) : std::wstring();
}

// Declared ahead because SpecialFolder and BelowDocuments call each other. The recursion ends
// after one step: BelowDocuments asks only for CSIDL_PERSONAL, and that kind does not lead back to
// it.
int SpecialFolder(std::wstring* folder, int kind, BOOL create);

// My Documents (created) + "/" + sub, created; empty when there is no documents folder to
// build on (the folder would otherwise land at the file-system root).
std::wstring BelowDocuments(const wchar_t* sub, bool create, int* code)
{
    // Without `create` the documents folder is not even looked up, since that lookup would itself
    // create it.
    if (!create) {
        *code = GV_SPECIAL_FOLDER_NOT_CREATED;
        return std::wstring();
    }
    std::wstring documents;
    int documentsCode = SpecialFolder(&documents, CSIDL_PERSONAL, TRUE);
    if (documentsCode < 0 || documentsCode == GV_SPECIAL_FOLDER_NOT_CREATED || documents.empty()) {
        *code = GV_SPECIAL_FOLDER_NOT_CREATED;
        return std::wstring();
    }
    std::wstring folder = documents + L"/" + sub;
    *code = GV_SPECIAL_FOLDER_CREATED;
    CreateFolderPath(folder.c_str());
    return folder;
}

// The registry's "Shell Folders" value of a folder, whole; empty when there is none.
std::wstring ShellFoldersValue(const wchar_t* valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER,
                      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::wstring();
    std::wstring value;
    NrRegQueryText(key, valueName, &value);
    RegCloseKey(key);
    return value;
}

// The shell's folder of a kind asked with the create flag, whole; empty when none answers.
std::wstring ShellFolderByCreateFlag(int kindWithCreate)
{
    GVSHELL_FOLDER_FUNCTIONS fns = GVGetShellFolderFunctions();
    // The whole-length function takes the create wish as an argument of its own, so the flag bit
    // is taken out of the kind first.
    if (fns.pfnGetShellFolderPath)
        return ShellLookup(fns, kindWithCreate & ~CSIDL_FLAG_CREATE, TRUE);
    wchar_t buffer[kMax] = L"";
    if (fns.pfnSHGetFolderPathW &&
        SUCCEEDED(fns.pfnSHGetFolderPathW(nullptr, kindWithCreate, nullptr, 0, buffer)))
        return buffer;
    return std::wstring();
}

// The music and video folders: the shell's folder, else the registry's "Shell Folders"
// value, else a folder below the documents folder.
BOOL MediaFolder(wchar_t* buffer, int kind, const wchar_t* valueName, const wchar_t* fallbackName)
{
    if (!buffer)
        return 0;
    buffer[0] = 0;
    std::wstring folder = ShellFolderByCreateFlag(kind | CSIDL_FLAG_CREATE);
    if (folder.empty())
        folder = ShellFoldersValue(valueName);
    if (folder.empty()) {
        // The code is not needed here: an empty folder text alone tells that this last source
        // failed as well.
        int code = 0;
        folder = BelowDocuments(fallbackName, true, &code);
    }
    return !folder.empty() && CopyOut(folder, buffer, kMax) ? 1 : 0;
}

// Declared ahead for ProductDataFolderWhole; the definition stands in a later unnamed namespace,
// which is the same one within this source.
int CreateLevels(const std::wstring& path, BOOL ownerOnly);

// The data folder of a kind + "/Vantrel/<product>/<version>", whole, its levels created; a
// fallback base folder is used as it is. Empty when there is no base.
std::wstring ProductDataFolderWhole(int kind)
{
    std::wstring base;
    int code = SpecialFolder(&base, kind, TRUE);
    if (base.empty() || code != GV_SPECIAL_FOLDER_FOUND)
        return base; // a fallback base is used as it is
    wchar_t product[kMax], version[kMax];
    GetProductName(product);
    GetProductVersion(version);
    // GetProductVersion has already dropped the surplus parts; this pass also turns the separators
    // left into dots. With two parts, "1,2,3,4" arrives as "1,2" and becomes "1.2", so the folder
    // name does not depend on how the version is written.
    CutVersionParts(version);
    std::wstring folder = base + L"/" + kMaker + L"/" + product + L"/" + version;
    // CreateLevels is called directly because CreateFolderPath refuses paths of kMax characters or
    // more, and this folder may be longer. Levels made below the user's own data folder are for
    // the owner only; those below the common one are not.
    CreateLevels(Slashed(folder.c_str()), kind == CSIDL_APPDATA);
    return folder;
}

BOOL ProductDataFolder(wchar_t* buffer, int kind)
{
    if (!buffer)
        return 0;
    buffer[0] = 0;
    // A folder that does not fit is refused, never cut and never answered as an empty success.
    std::wstring folder = ProductDataFolderWhole(kind);
    return !folder.empty() && CopyOut(folder, buffer, kMax) ? 1 : 0;
}

BOOL PathInFolder(wchar_t* buffer, BOOL (*getFolder)(wchar_t*))
{
    if (!buffer)
        return 0;
    // The buffer is input and output at once. Its parts are copied out before it is overwritten,
    // and its directory is dropped: "/x/y.txt" becomes the folder + "/y.txt". If getFolder fails,
    // the buffer keeps the caller's text.
    Parts parts = Split(buffer);
    wchar_t folder[kMax];
    if (!getFolder(folder))
        return 0;
    return CopyOut(std::wstring(folder) + L"/" + parts.name + parts.extension, buffer, kMax) ? 1 : 0;
}

} // namespace

// ---- version and identity ----

void SetVersionPartCount(int count)
{
    // A count outside 1 to 4 is ignored and the earlier one stays in force.
    if (count >= 1 && count <= 4)
        g_versionPartCount = count;
}

int GetVersionPartCount()
{
    return g_versionPartCount;
}

BOOL GetMakerName(wchar_t* buffer)
{
    return CopyOut(kMaker, buffer, kMax) ? 1 : 0;
}

BOOL GetProductName(wchar_t* buffer)
{
    return CopyOut(NrProgramProductName(), buffer, kMax) ? 1 : 0;
}

BOOL GetProductVersion(wchar_t* buffer)
{
    if (!buffer)
        return 0;
    std::wstring version = NrProgramProductVersion();
    // One comma anywhere makes the comma the separator, and dots then count as ordinary
    // characters.
    wchar_t separator = version.find(L',') != std::wstring::npos ? L',' : L'.';
    int count = GetVersionPartCount();
    // With a count of 4 the text is kept whole, however many parts it has.
    if (count < 4) {
        int seen = 0;
        for (size_t i = 0; i < version.size(); ++i) {
            if (version[i] == separator && ++seen == count) {
                version.resize(i);
                break;
            }
        }
    }
    return CopyOut(version, buffer, kMax) ? 1 : 0;
}

void CutVersionParts(wchar_t* text)
{
    if (!text)
        return;
    int count = GetVersionPartCount();
    int seen = 0;
    for (wchar_t* p = text; *p; ++p) {
        // Every character other than a space, a digit or a letter counts as a separator. With a
        // count of 2, "1,2,3" gets a dot for its first comma and the terminator for its second:
        // "1.2". The text can only keep its length or shrink, so it is changed in place.
        if (*p == L' ' || iswdigit(static_cast<wint_t>(*p)) || iswalpha(static_cast<wint_t>(*p)))
            continue;
        if (++seen == count) {
            *p = 0;
            return;
        }
        *p = L'.';
    }
}

// ---- folders ----

GVSHELL_FOLDER_FUNCTIONS GVGetShellFolderFunctions()
{
    std::lock_guard<std::mutex> guard(g_functionsLock);
    // A copy is handed out, so callers run the functions without holding the lock, and a table set
    // meanwhile does not disturb a lookup under way.
    return g_functions;
}

void GVSetShellFolderFunctions(const GVSHELL_FOLDER_FUNCTIONS& functions)
{
    std::lock_guard<std::mutex> guard(g_functionsLock);
    g_functions = functions;
}

namespace {

int SpecialFolder(std::wstring* out, int kind, BOOL create)
{
    GVSHELL_FOLDER_FUNCTIONS fns = GVGetShellFolderFunctions();
    int code = GV_SPECIAL_FOLDER_NONE;
    std::wstring folder;
    // One function present is enough for this branch. The other branch serves a machine that
    // offers none, and its codes tell the caller that the folder is a substitute.
    if (fns.pfnGetShellFolderPath || fns.pfnSHGetSpecialFolderPathW || fns.pfnSHGetFolderPathW) {
        folder = ShellLookup(fns, kind, create);
        // When there is no common data folder the user's own is asked for, and it is still
        // answered as found.
        if (folder.empty() && kind == CSIDL_COMMON_APPDATA)
            folder = ShellLookup(fns, CSIDL_APPDATA, create);
        if (!folder.empty()) {
            code = GV_SPECIAL_FOLDER_FOUND;
        } else if (kind == CSIDL_APPDATA || kind == CSIDL_LOCAL_APPDATA || kind == CSIDL_COMMON_APPDATA) {
            // The machine's fixed place for application data, here the user's XDG default.
            std::wstring home = PasswdHome();
            if (!home.empty()) {
                folder = home + L"/.local/share";
                code = GV_SPECIAL_FOLDER_FOUND;
            }
        } else if (kind == CSIDL_PROGRAM_FILES) {
            folder = L"/opt";
            code = GV_SPECIAL_FOLDER_FOUND;
        } else if (kind == CSIDL_MYPICTURES) {
            folder = BelowDocuments(L"My Pictures", create != FALSE, &code);
        }
    } else {
        if (kind == CSIDL_PERSONAL) {
            std::wstring home = PasswdHome();
            // Without `create` the folder text is still handed back together with this code, so a
            // caller has to judge by the code and not by whether the text is empty.
            code = GV_SPECIAL_FOLDER_NOT_CREATED;
            if (!home.empty()) {
                folder = home + L"/My Documents";
                if (create) {
                    CreateFolderPath(folder.c_str());
                    code = GV_SPECIAL_FOLDER_CREATED;
                }
            }
        } else if (kind == CSIDL_APPDATA || kind == CSIDL_LOCAL_APPDATA || kind == CSIDL_COMMON_APPDATA) {
            // The program's own folder serves as the data folder. Because of its separate code,
            // ProductDataFolderWhole adds no maker, product or version levels below it.
            folder = GVGetModuleFolder().GetString();
            code = GV_SPECIAL_FOLDER_PROGRAM;
        } else if (kind == CSIDL_MYPICTURES) {
            folder = BelowDocuments(L"My Pictures", create != FALSE, &code);
        }
    }
    *out = folder;
    return code;
}

} // namespace

int GetSpecialFolder(wchar_t* buffer, int kind, BOOL create)
{
    if (!buffer)
        return GV_SPECIAL_FOLDER_NONE;
    buffer[0] = 0;
    std::wstring folder;
    int code = SpecialFolder(&folder, kind, create);
    // A folder that does not fit is refused whole, never cut nor swapped for a fallback.
    if (!folder.empty() && !CopyOut(folder, buffer, kMax))
        return GV_SPECIAL_FOLDER_NONE;
    return code;
}

int GetSpecialFolderPath(CZelStringW* folder, int kind, BOOL create)
{
    if (!folder)
        return GV_SPECIAL_FOLDER_NONE;
    std::wstring whole;
    // Unlike GetSpecialFolder there is no fixed buffer here, so a path of kMax characters or more
    // is answered whole instead of being refused.
    int code = SpecialFolder(&whole, kind, create);
    *folder = whole.c_str();
    return code;
}

BOOL GetMyDocumentsFolder(wchar_t* buffer, BOOL create)
{
    int code = GetSpecialFolder(buffer, CSIDL_PERSONAL, create);
    // This test depends on the numeric order of the GV_SPECIAL_FOLDER_ codes: renumbering them
    // changes which answers count as success.
    return code >= GV_SPECIAL_FOLDER_FOUND && code <= GV_SPECIAL_FOLDER_PROGRAM ? 1 : 0;
}

BOOL GetMyPicturesFolderPath(CZelStringW* folder, BOOL create)
{
    if (!folder)
        return 0;
    std::wstring whole = ShellFolderByCreateFlag(CSIDL_MYPICTURES | CSIDL_FLAG_CREATE);
    if (whole.empty())
        whole = ShellFoldersValue(L"My Pictures");
    // Stands for the first two sources: a folder from the shell or the registry counts as found,
    // and only the last fallback puts its own code here.
    int code = GV_SPECIAL_FOLDER_FOUND;
    if (whole.empty())
        code = SpecialFolder(&whole, CSIDL_MYPICTURES, create);
    *folder = whole.c_str();
    return (code == GV_SPECIAL_FOLDER_FOUND || code == GV_SPECIAL_FOLDER_CREATED) && !whole.empty() ? 1 : 0;
}

BOOL GetMyPicturesFolder(wchar_t* buffer, BOOL create)
{
    if (!buffer)
        return 0;
    CZelStringW folder;
    BOOL found = GetMyPicturesFolderPath(&folder, create);
    // A folder that does not fit is refused whole, never cut nor swapped for a fallback.
    if (!CopyOut(folder.GetString(), buffer, kMax))
        return 0;
    return found;
}

BOOL GetMyMusicFolder(wchar_t* buffer)
{
    return MediaFolder(buffer, CSIDL_MYMUSIC, L"My Music", L"My Music");
}

BOOL GetMyVideosFolder(wchar_t* buffer)
{
    // The two names differ on purpose of use: the first is the registry value that is read, the
    // second the folder made below the documents folder.
    return MediaFolder(buffer, CSIDL_MYVIDEO, L"My Video", L"My Videos");
}

BOOL GetUserProductDataFolder(wchar_t* buffer)
{
    return ProductDataFolder(buffer, CSIDL_APPDATA);
}

BOOL GetCommonProductDataFolder(wchar_t* buffer)
{
    return ProductDataFolder(buffer, CSIDL_COMMON_APPDATA);
}

BOOL GetUserProductDataFolderPath(CZelStringW* folder)
{
    if (!folder)
        return 0;
    std::wstring whole = ProductDataFolderWhole(CSIDL_APPDATA);
    *folder = whole.c_str();
    return whole.empty() ? 0 : 1;
}

BOOL GetProductDataFolder(wchar_t* buffer)
{
    if (!buffer)
        return 0;
    GetUserProductDataFolder(buffer);
    return 1;
}

BOOL GetProgramFolder(wchar_t* buffer)
{
    CZelStringW folder = GVGetModuleFolder();
    return !folder.IsEmpty() && CopyOut(folder.GetString(), buffer, kMax) ? 1 : 0;
}

BOOL GetPathInProgramFolder(wchar_t* buffer)
{
    return PathInFolder(buffer, &GetProgramFolder);
}

BOOL GetPathInProductDataFolder(wchar_t* buffer)
{
    return PathInFolder(buffer, &GetProductDataFolder);
}

namespace {

// Every missing level of a '/' path, at any length: 0, or -2 at the first that cannot be made.
int CreateLevels(const std::wstring& s, BOOL ownerOnly)
{
    // Each level in turn, outermost first; the root itself always exists.
    for (size_t i = 1; i <= s.size(); ++i) {
        // A level ends before a '/' or at the end of the text. For "/a/b" the levels are "/a" at i
        // = 2 and "/a/b" at i = 4, where i equals the size and s[i] must not be looked at as a
        // character of the path.
        if (i < s.size() && s[i] != L'/')
            continue;
        // This also passes over the root, where s[0] is the '/', and over a slash at the end of
        // the path.
        if (s[i - 1] == L'/')
            continue; // "a//b": the same level again
        std::wstring level = s.substr(0, i);
        // A level that exists keeps the access rights it has; ownerOnly applies only to levels
        // made here.
        if (ZelPathFileExists(level.c_str()))
            continue;
        BOOL made =
            ownerOnly ? NrCreateOwnerOnlyDirectoryW(level.c_str()) : CreateDirectoryW(level.c_str(), nullptr);
        // Levels made before the failing one are left in place.
        if (!made)
            return -2;
    }
    return 0;
}

} // namespace

int CreateFolderPath(const wchar_t* path, BOOL ownerOnly)
{
    // With -1 nothing has been tried: the path is null, empty, or has no terminator within kMax
    // characters. With -2 from CreateLevels, outer levels may already have been made.
    if (!path || !path[0] || wcsnlen(path, kMax) >= static_cast<size_t>(kMax))
        return -1;
    return CreateLevels(Slashed(path), ownerOnly);
}

// ---- machine facts ----

ULONGLONG GetDiskFreeBytes(const wchar_t* path)
{
    if (!path || !path[0])
        return 0;
    // The figure is what the caller may use, which can be less than the free space of the disk
    // where quotas apply.
    ULARGE_INTEGER freeForCaller;
    if (GetDiskFreeSpaceExW(path, &freeForCaller, nullptr, nullptr))
        return freeForCaller.QuadPart;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (GetDiskFreeSpaceW(path, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
        return static_cast<ULONGLONG>(sectorsPerCluster) * bytesPerSector * freeClusters;
    return 0;
}

DWORD GetFixedDrivesMask()
{
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        wchar_t root[] = {static_cast<wchar_t>(L'a' + i), L':', L'\\', 0};
        // Bit 0 stands for a:, bit 1 for b: and so on. The drive type is asked only for letters
        // the mask holds.
        if ((mask & (1u << i)) && GetDriveTypeW(root) != DRIVE_FIXED)
            mask &= ~(1u << i);
    }
    return mask;
}

wchar_t GetDriveWithMostFreeSpace()
{
    wchar_t best = L'c';
    // c: is the starting answer whether or not it is a fixed drive, so the function has a letter
    // to return even when no other drive qualifies.
    ULONGLONG bestFree = GetDiskFreeBytes(L"c:\\");
    DWORD mask = GetFixedDrivesMask();
    // Starts at d:, because c: is already measured; a: and b: are left out.
    for (int i = 3; i < 26; ++i) {
        if (!(mask & (1u << i)))
            continue;
        wchar_t root[] = {static_cast<wchar_t>(L'a' + i), L':', L'\\', 0};
        ULONGLONG free = GetDiskFreeBytes(root);
        // Strictly greater, so on equal free space the earlier letter stays.
        if (free > bestFree) {
            bestFree = free;
            best = root[0];
        }
    }
    return best;
}

BOOL HasCdDriveWithMedia(wchar_t letter)
{
    DWORD mask = GetLogicalDrives();
    for (int i = 3; i < 26; ++i) {
        wchar_t drive = static_cast<wchar_t>(L'a' + i);
        // A letter of 0 asks about each drive from d: to z:. Any other letter is matched without
        // regard to case, and a, b or c match nothing.
        if (letter && static_cast<wchar_t>(towlower(static_cast<wint_t>(letter))) != drive)
            continue;
        wchar_t root[] = {drive, L':', L'\\', 0};
        if (!(mask & (1u << i)) || GetDriveTypeW(root) != DRIVE_CDROM)
            continue;
        std::string folder = NrDriveFolder(drive);
        // The medium is judged by whether the folder standing for the drive can be read.
        if (!folder.empty() && access(folder.c_str(), R_OK) == 0)
            return 1;
    }
    return 0;
}

BOOL HasDefaultPrinter()
{
    // No print dialog or printer drivers exist on this platform: a machine without a
    // default printer.
    return 0;
}

BOOL HasSoundDevice()
{
    return waveOutGetNumDevs() >= 1 ? 1 : 0;
}

BOOL GetBrowserVersion(wchar_t* buffer)
{
    if (!buffer)
        return 0;
    buffer[0] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return 0;
    // A size in bytes, not characters: where wchar_t takes four bytes this is 25 characters, and
    // the caller's buffer must hold them. A longer value makes the query fail.
    const DWORD kBytes = 100;
    DWORD size = kBytes;
    DWORD type = 0;
    LONG rc = RegQueryValueExW(key, L"Version", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) {
        // The query may have written to the buffer before its answer was rejected, for instance
        // with a value of another type, so it is emptied again.
        buffer[0] = 0;
        return 0;
    }
    // Ends a value that fills all the bytes without a terminator of its own, at the cost of its
    // last character.
    buffer[kBytes / sizeof(wchar_t) - 1] = 0;
    return 1;
}

BOOL IsWindowsVersionAtLeast(DWORD major9x, DWORD minor9x, DWORD majorNT, DWORD minorNT, WORD servicePack)
{
    OSVERSIONINFOW info{};
    // GetVersionExW recognises the structure by this size, so it has to be set before the call.
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info))
        return 0;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS)
        return info.dwMajorVersion > major9x ||
               (info.dwMajorVersion == major9x && info.dwMinorVersion >= minor9x);
    if (info.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 0;
    // The parts are compared from the most significant down, and a later one counts only when
    // those before it are equal. Asked for 5.1 with pack 2, a 5.2 without any pack passes and a
    // 5.1 with "Service Pack 1" does not.
    if (info.dwMajorVersion != majorNT)
        return info.dwMajorVersion > majorNT;
    if (info.dwMinorVersion != minorNT)
        return info.dwMinorVersion > minorNT;
    // Stays 0 when the system names no service pack, which satisfies only a request for pack 0.
    int pack = 0;
    if (info.szCSDVersion[0])
        swscanf(info.szCSDVersion, L"Service Pack %d", &pack);
    return pack >= servicePack ? 1 : 0;
}

// Asking has a side effect: the marker is stored on the way, so a second call in the same run
// normally answers 0. Callers that need the answer twice should keep it.
BOOL IsFirstRun()
{
    wchar_t product[kMax], version[kMax];
    GetProductName(product);
    GetProductVersion(version);
    // The version in the key is cut to the set number of parts. With two parts, going from 1.2.3
    // to 1.2.4 is no first run, while going to 1.3 is one.
    std::wstring keyName = std::wstring(L"Software\\") + kMaker + L"\\" + product + L"\\" + version;
    DWORD marker = IsWindowsVersionAtLeast(5, 0, 5, 0, 0) ? 2 : 1;

    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
        return 1;
    if (disposition == REG_OPENED_EXISTING_KEY) {
        DWORD stored = 0;
        DWORD size = sizeof stored;
        DWORD type = 0;
        if (RegQueryValueExW(key, L"HasBeenRun", nullptr, &type, reinterpret_cast<LPBYTE>(&stored), &size) !=
                ERROR_SUCCESS ||
            size != sizeof stored)
            stored = 0;
        // Marker 1 is content with any stored value but 0, while marker 2 wants exactly 2. A
        // stored 1 met with marker 2 therefore counts as a first run again and is then overwritten
        // with 2.
        if ((marker == 1 && stored != 0) || (marker == 2 && stored == 2)) {
            RegCloseKey(key);
            return 0;
        }
    }
    // A marker the registry cannot store leaves this run the first one, and the next too: the
    // registry says once why its file cannot be written.
    RegSetValueExW(key, L"HasBeenRun", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&marker), sizeof marker);
    RegCloseKey(key);
    return 1;
}

BOOL CanWriteLocalMachine()
{
    // An array rather than a literal, because the class parameter of RegCreateKeyExW is not const.
    wchar_t keyClass[] = L"Software\\Temp0";
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Temp0", 0, keyClass, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 0;
    RegCloseKey(key);
    // A probe key that stays behind was not a write the hive could take back.
    return RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Temp0") == ERROR_SUCCESS ? 1 : 0;
}

// ---- path texts ----

BOOL SplitPath(const wchar_t* path, wchar_t* drive, wchar_t* directory, wchar_t* name, wchar_t* extension)
{
    if (!path)
        return 0;
    Parts parts = Split(path);
    // All three sizes are checked before anything is written, so the caller gets either every part
    // it asked for or only empty ones.
    if (parts.directory.size() >= kMax || parts.name.size() >= kMax || parts.extension.size() >= kMax) {
        for (wchar_t* part : {drive, directory, name, extension})
            if (part)
                part[0] = 0;
        return 0;
    }
    // No drive is split off on success; text such as "c:" stays in the directory or the name.
    if (drive)
        drive[0] = 0;
    if (directory)
        CopyOut(parts.directory, directory, kMax);
    if (name)
        CopyOut(parts.name, name, kMax);
    if (extension)
        CopyOut(parts.extension, extension, kMax);
    return 1;
}

BOOL MakePath(wchar_t* destination, const wchar_t* drive, const wchar_t* directory, const wchar_t* name,
              const wchar_t* extension)
{
    if (!destination)
        return 0;
    std::wstring out = Slashed(drive);
    // A bare letter gets its colon: "c" becomes "c:". A drive given as a path from the root, such
    // as "/mnt", is left as it is.
    if (!out.empty() && !IsSeparator(out[0]) && out.back() != L':')
        out += L':';
    std::wstring dir = Slashed(directory);
    if (!out.empty() && dir.empty())
        return CopyOut(out, destination, kMax) ? 1 : 0;
    if (!dir.empty()) {
        // Slashes at the join are brought down to one: drive "c:" with directory "//x" gives
        // "c:/x/", and "/mnt/" with "x" gives "/mnt/x/".
        size_t start = dir.find_first_not_of(L'/');
        dir = start == std::wstring::npos ? std::wstring() : dir.substr(start);
        if (!out.empty() && out.back() == L'/')
            out.pop_back();
        out += L"/" + dir;
        // A directory of slashes alone is empty by now, so the text already ends in '/' and must
        // not get a second one.
        if (out.back() != L'/')
            out += L'/';
    }
    out += name ? name : L"";
    if (extension && extension[0]) {
        out += L'.';
        // The dot is added above, so "txt" and ".txt" give the same result.
        out += extension[0] == L'.' ? extension + 1 : extension;
    }
    return CopyOut(out, destination, kMax) ? 1 : 0;
}

BOOL GetPathExtension(const wchar_t* path, wchar_t* destination, int length)
{
    if (!path)
        return 0;
    std::wstring extension = Split(path).extension;
    // The extension is answered without its dot. An empty one is passed on as it is, because
    // substr(1) on an empty string throws.
    return CopyOut(extension.empty() ? extension : extension.substr(1), destination, length) ? 1 : 0;
}

BOOL RemovePathExtension(const wchar_t* path, wchar_t* destination, int length)
{
    if (!path)
        return 0;
    Parts parts = Split(path);
    return CopyOut(parts.directory + parts.name, destination, length) ? 1 : 0;
}

BOOL ReplacePathExtension(const wchar_t* path, const wchar_t* extension, wchar_t* destination, int length)
{
    if (!path || !extension)
        return 0;
    Parts parts = Split(path);
    std::wstring out = parts.directory + parts.name;
    // An empty extension removes the old one: "/a/b.txt" becomes "/a/b". "bak" and ".bak" both
    // give "/a/b.bak".
    if (extension[0])
        out += std::wstring(L".") + (extension[0] == L'.' ? extension + 1 : extension);
    return CopyOut(out, destination, length) ? 1 : 0;
}

BOOL GetPathFileName(const wchar_t* path, wchar_t* destination, int length)
{
    if (!path)
        return 0;
    Parts parts = Split(path);
    return CopyOut(parts.name + parts.extension, destination, length) ? 1 : 0;
}

BOOL GetPathFolder(const wchar_t* path, wchar_t* destination, int length)
{
    if (!path)
        return 0;
    // The trailing '/' is kept. A bare file name gives an empty text and still counts as success.
    return CopyOut(Split(path).directory, destination, length) ? 1 : 0;
}

BOOL JoinText(wchar_t* destination, const wchar_t* first, const wchar_t* second, int length)
{
    if (!first || !second)
        return 0;
    // The joined text is complete before the destination is written, so the destination may be
    // `first` or `second` itself.
    return CopyOut(std::wstring(first) + second, destination, length) ? 1 : 0;
}

BOOL GetCurrentFolder(wchar_t* destination, int length)
{
    if (!destination || length < 1)
        return 0;
    wchar_t folder[4096];
    DWORD n = GetCurrentDirectoryW(4096, folder);
    // A folder too long for the buffer is reported by the size it would need, so a value of 4096
    // or more means the buffer holds no usable text.
    if (n == 0 || n >= 4096)
        return 0;
    std::wstring out(folder);
    // The root is "/" already and gets no second slash.
    if (out.back() != L'/')
        out += L'/';
    return CopyOut(out, destination, length) ? 1 : 0;
}

BOOL GetPathInCurrentFolder(wchar_t* destination, const wchar_t* name, int length)
{
    if (!name || !GetCurrentFolder(destination, length))
        return 0;
    // The destination holds the folder in between, so `length` has to suffice for the folder first
    // and then for folder and name together.
    return CopyOut(std::wstring(destination) + name, destination, length) ? 1 : 0;
}

BOOL GetPathInTempFolder(wchar_t* destination, const wchar_t* name, int length)
{
    if (!destination || !name || length < 1)
        return 0;
    wchar_t folder[kMax];
    DWORD n = GetTempPathW(kMax, folder);
    if (n == 0 || n >= static_cast<DWORD>(kMax))
        return 0;
    // No separator is put in between: by the contract of GetTempPathW its folder already ends in
    // one.
    return CopyOut(std::wstring(folder) + name, destination, length) ? 1 : 0;
}

const wchar_t* FindFileNameInPath(const wchar_t* path)
{
    if (!path)
        return nullptr;
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p)
        if (IsSeparator(*p))
            name = p + 1;
    // Points into the caller's text and lives as long as that does. For "/a/b/" it points at the
    // terminator, an empty name.
    return name;
}

CPathParts::CPathParts()
{
    m_szPath[0] = m_szDrive[0] = m_szDirectory[0] = m_szName[0] = m_szExtension[0] = 0;
}

bool CPathParts::SetPath(const wchar_t* path)
{
    if (!path || wcsnlen(path, kMax) >= static_cast<size_t>(kMax) ||
        !SplitPath(path, m_szDrive, m_szDirectory, m_szName, m_szExtension)) {
        // A refused path clears everything, so parts of an earlier path cannot mix with a later
        // one.
        m_szPath[0] = m_szDrive[0] = m_szDirectory[0] = m_szName[0] = m_szExtension[0] = 0;
        return false;
    }
    CopyOut(Slashed(path), m_szPath, kMax);
    return true;
}

void CPathParts::SetDrive(const wchar_t* drive)
{
    // Null or a text that does not fit is ignored and the earlier part stays. As with the other
    // part setters, m_szPath keeps its old text until Compose is called.
    if (drive && wcsnlen(drive, kMax) < static_cast<size_t>(kMax))
        CopyOut(drive, m_szDrive, kMax);
}

void CPathParts::SetDirectory(const wchar_t* directory)
{
    if (directory && wcsnlen(directory, kMax) < static_cast<size_t>(kMax))
        CopyOut(Slashed(directory), m_szDirectory, kMax);
}

void CPathParts::SetName(const wchar_t* name)
{
    if (name && wcsnlen(name, kMax) < static_cast<size_t>(kMax))
        CopyOut(name, m_szName, kMax);
}

void CPathParts::SetExtension(const wchar_t* extension)
{
    if (extension && wcsnlen(extension, kMax) < static_cast<size_t>(kMax))
        CopyOut(extension, m_szExtension, kMax);
}

const wchar_t* CPathParts::Compose()
{
    // The result is the object's own buffer, overwritten by the next SetPath or Compose. Parts
    // that each fit can still be too long together, and the answer is then an empty text, not
    // null.
    if (!MakePath(m_szPath, m_szDrive, m_szDirectory, m_szName, m_szExtension))
        m_szPath[0] = 0;
    return m_szPath;
}
