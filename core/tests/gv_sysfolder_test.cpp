// System folders and machine facts: the version cut and the data folder, the first-run marker,
// special folders from the test home's XDG folders and their fallback chains, folder paths,
// disk and drive facts, and the path texts.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/gv_sysfolder.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"
#include "win/registry.h"
#include "win/shell_folders.h"
#include "win/system_info.h"
#include "testing/wide_path.h"
#include "win/text_convert.h"

namespace {

namespace fs = std::filesystem;

// An unset variable gives an empty text, so no null pointer reaches the conversion.
std::wstring Env(const char* name)
{
    return NrUtf8ToWide(getenv(name) ? getenv(name) : "");
}

// Version identity, part count and shell functions are process-wide: each test starts from
// the program's defaults and puts them back.
class SysFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NrSetProgramVersionInfo(L"NocterraNR", L"1.2.3.4");
        SetVersionPartCount(2);
        m_functions = GVGetShellFolderFunctions();
    }
    // GoogleTest runs this even after a failed ASSERT has left the test early, so replaced
    // functions do not leak into the next test.
    void TearDown() override
    {
        NrSetProgramVersionInfo(nullptr, nullptr);
        SetVersionPartCount(2);
        GVSetShellFolderFunctions(m_functions);
    }
    GVSHELL_FOLDER_FUNCTIONS m_functions;
};

// The tests use counts from 1 to 4. A value outside that range is dropped and the former count
// stays, rather than being moved to the nearest bound.
TEST_F(SysFolderTest, VersionPartCountIgnoresValuesOutOfRange)
{
    EXPECT_EQ(GetVersionPartCount(), 2);
    for (int bad : {0, 5, -1}) {
        SetVersionPartCount(bad);
        EXPECT_EQ(GetVersionPartCount(), 2) << bad;
    }
    SetVersionPartCount(3);
    EXPECT_EQ(GetVersionPartCount(), 3);
}

// The same version is cut in two ways. The product version keeps its separators, so "1, 2, 3, 4"
// cut to three parts is "1, 2, 3", while the folder level turns commas into dots and becomes "1.
// 2. 3". A suffix such as "-beta" stays in the product version but not in the folder level, and a
// version with fewer parts than asked is left as it is.
TEST_F(SysFolderTest, VersionCutTable)
{
    struct Case {
        const wchar_t* version;
        int count;
        const wchar_t* productVersion;
        const wchar_t* folderLevel;
    };
    const Case cases[] = {
        {L"1.2.3.4", 3, L"1.2.3", L"1.2.3"},
        {L"1.2.3.4", 4, L"1.2.3.4", L"1.2.3.4"},
        {L"1.2.3.4", 2, L"1.2", L"1.2"},
        {L"1.2.3.4", 1, L"1", L"1"},
        {L"1, 2, 3, 4", 3, L"1, 2, 3", L"1. 2. 3"},
        {L"1, 2, 3, 4", 4, L"1, 2, 3, 4", L"1. 2. 3. 4"},
        {L"2.0", 3, L"2.0", L"2.0"},
        {L"1.2-beta", 2, L"1.2-beta", L"1.2"},
        {L"", 3, L"", L""},
    };
    for (const Case& c : cases) {
        std::string label = NrWideToUtf8(c.version) + " / " + std::to_string(c.count);
        NrSetProgramVersionInfo(L"NocterraNR", c.version);
        SetVersionPartCount(c.count);
        wchar_t version[GV_SYSFOLDER_MAX_PATH];
        ASSERT_TRUE(GetProductVersion(version));
        EXPECT_EQ(std::wstring(version), c.productVersion) << label;

        wchar_t folder[GV_SYSFOLDER_MAX_PATH];
        ASSERT_TRUE(GetUserProductDataFolder(folder)) << label;
        // For the empty version the folder level is empty too, so the expected path ends with the
        // slash after the product name.
        std::wstring expected = Env("XDG_DATA_HOME") + L"/Vantrel/NocterraNR/" + c.folderLevel;
        EXPECT_EQ(std::wstring(folder), expected) << label;
        // Asking for the folder also creates it, together with the levels above it.
        EXPECT_TRUE(fs::is_directory(NrWideToUtf8(folder))) << label;
    }
}

TEST_F(SysFolderTest, IdentityTexts)
{
    wchar_t buffer[GV_SYSFOLDER_MAX_PATH];
    ASSERT_TRUE(GetMakerName(buffer));
    EXPECT_EQ(std::wstring(buffer), L"Vantrel");
    ASSERT_TRUE(GetProductName(buffer));
    EXPECT_EQ(std::wstring(buffer), L"NocterraNR");
    EXPECT_FALSE(GetMakerName(nullptr));
    EXPECT_FALSE(GetProductVersion(nullptr));
    CutVersionParts(nullptr);  // tolerated
}

TEST_F(SysFolderTest, RegistryThatCannotBeWrittenCountsAsFirstRunAndRefusesTheProbe)
{
    // A folder below a plain file can be made by nobody, root included.
    nrtest::CTempDir dir;
    fs::path file = dir.WriteFile("plain", "x");
    {
        // The inner block ends this guard before the machine-wide probe, so the two checks do not
        // depend on each other's variable.
        nrtest::CEnvGuard config("XDG_CONFIG_HOME", (file / "config").string());
        // No other test here uses version 8.0, so a marker stored elsewhere cannot turn the answer
        // into 0.
        NrSetProgramVersionInfo(L"NocterraNR", L"8.0");
        EXPECT_EQ(IsFirstRun(), 1);
        EXPECT_EQ(IsFirstRun(), 1) << "nothing could be stored";
    }
    nrtest::CEnvGuard machine("NOCTERRA_HKLM_ROOT", (file / "hklm").string());
    EXPECT_FALSE(CanWriteLocalMachine());
}

TEST_F(SysFolderTest, TheUserDataFolderIsPrivateOtherFoldersAreNot)
{
    nrtest::CTempDir dir;
    nrtest::CEnvGuard data("XDG_DATA_HOME", (dir / "share").string());
    // Permissions of new folders depend on the process's umask. Fixing it at 022 makes the
    // ordinary result 0777 less 022, that is 0755, whatever mask the tests were started with.
    mode_t savedMask = umask(022);
    wchar_t user[GV_SYSFOLDER_MAX_PATH];
    bool gotUser = GetUserProductDataFolder(user);
    int plain = CreateFolderPath(nrtest::WidePath(dir / "plain" / "level").c_str());
    // With TRUE each level this call makes is private, not just the last one, so both "owned" and
    // "level" are checked for 0700 below.
    int owned = CreateFolderPath(nrtest::WidePath(dir / "owned" / "level").c_str(), TRUE);
    // The mask goes back before the first ASSERT, since a failing one would leave the test with
    // the changed mask in force for the whole process.
    umask(savedMask);
    ASSERT_TRUE(gotUser);
    ASSERT_EQ(plain, 0);
    ASSERT_EQ(owned, 0);
    auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()); };
    // The levels below the XDG folder (which the shell-folder lookup makes): Vantrel,
    // NocterraNR and the version.
    for (fs::path level = NrWideToUtf8(user); level != dir / "share"; level = level.parent_path())
        EXPECT_EQ(mode(level), 0700u) << level;
    EXPECT_EQ(mode(dir / "owned"), 0700u);
    EXPECT_EQ(mode(dir / "owned" / "level"), 0700u);
    EXPECT_EQ(mode(dir / "plain"), 0755u);
    EXPECT_EQ(mode(dir / "plain" / "level"), 0755u);
}

TEST_F(SysFolderTest, FirstRunAnswersOneThenZeroPerVersion)
{
    NrSetProgramVersionInfo(L"NocterraNR", L"7.1.0.0");
    EXPECT_EQ(IsFirstRun(), 1);
    EXPECT_EQ(IsFirstRun(), 0);
    EXPECT_EQ(IsFirstRun(), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vantrel\\NocterraNR\\7.1", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    // size goes in as the room in stored and comes back as the length of the value, so it has to
    // be set before the query.
    DWORD stored = 0, size = sizeof stored, type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"HasBeenRun", nullptr, &type, reinterpret_cast<LPBYTE>(&stored), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(stored, 2u) << "this system counts as Windows 2000 or later";

    NrSetProgramVersionInfo(L"NocterraNR", L"7.2.0.0");
    EXPECT_EQ(IsFirstRun(), 1) << "another version is another key";
    EXPECT_EQ(IsFirstRun(), 0);

    // An old marker of 1 does not count for a system that writes 2.
    NrSetProgramVersionInfo(L"NocterraNR", L"7.3.0.0");
    // This key is made by hand with the older marker before IsFirstRun sees the version. The
    // answer is still 1, and the 0 after it shows that the call replaced the marker.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vantrel\\NocterraNR\\7.3", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    RegSetValueExW(key, L"HasBeenRun", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    EXPECT_EQ(IsFirstRun(), 1);
    EXPECT_EQ(IsFirstRun(), 0);
}

TEST_F(SysFolderTest, SpecialFoldersAreTheXdgFoldersOfTheHome)
{
    // The test home has no user-dirs.dirs: the XDG default folders below $HOME.
    std::wstring home = Env("HOME");
    wchar_t buffer[GV_SYSFOLDER_MAX_PATH];

    ASSERT_TRUE(GetMyDocumentsFolder(buffer, TRUE));
    EXPECT_EQ(std::wstring(buffer), home + L"/Documents");
    // FALSE does not keep the folder from being made here, as the directory check below shows.
    ASSERT_TRUE(GetMyPicturesFolder(buffer, FALSE));
    EXPECT_EQ(std::wstring(buffer), home + L"/Pictures");
    EXPECT_TRUE(fs::is_directory(NrWideToUtf8(buffer))) << "the pictures lookup always asks for creation";
    ASSERT_TRUE(GetMyMusicFolder(buffer));
    EXPECT_EQ(std::wstring(buffer), home + L"/Music");
    ASSERT_TRUE(GetMyVideosFolder(buffer));
    EXPECT_EQ(std::wstring(buffer), home + L"/Videos");

    // The three application data kinds all lead to the same XDG data folder. A kind without a
    // folder answers the NONE code and leaves an empty text in the buffer, not the folder of the
    // previous row.
    struct Case {
        int kind;
        int code;
        std::wstring folder;
    };
    const Case cases[] = {
        {CSIDL_PERSONAL, GV_SPECIAL_FOLDER_FOUND, home + L"/Documents"},
        {CSIDL_APPDATA, GV_SPECIAL_FOLDER_FOUND, Env("XDG_DATA_HOME")},
        {CSIDL_LOCAL_APPDATA, GV_SPECIAL_FOLDER_FOUND, Env("XDG_DATA_HOME")},
        {CSIDL_COMMON_APPDATA, GV_SPECIAL_FOLDER_FOUND, Env("XDG_DATA_HOME")},
        {CSIDL_PROGRAM_FILES, GV_SPECIAL_FOLDER_FOUND, L"/opt"},
        {CSIDL_MYPICTURES, GV_SPECIAL_FOLDER_FOUND, home + L"/Pictures"},
        {0x33, GV_SPECIAL_FOLDER_NONE, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetSpecialFolder(buffer, c.kind, FALSE), c.code) << c.kind;
        EXPECT_EQ(std::wstring(buffer), c.folder) << c.kind;
    }
    EXPECT_EQ(GetSpecialFolder(nullptr, CSIDL_PERSONAL, FALSE), GV_SPECIAL_FOLDER_NONE);
}

// A buffer of 260 places holds 259 characters and the terminator, so 259 is the last length that
// fits. For the longer ones the buffer lookups must answer failure and an empty text.
TEST_F(SysFolderTest, ALongPicturesFolderIsReadWholeAndNeverSwappedForAnother)
{
    // The XDG pictures folder at the buffers' bound (259 characters), one over, and the 322 and
    // 340 characters a user's machine gave. The whole lookup answers it; the buffer lookups
    // refuse it, and never answer a fallback folder below the documents in its place.
    nrtest::CTempDir base;
    std::wstring documents = Env("HOME") + L"/Documents";
    for (size_t length : {size_t(259), size_t(260), size_t(322), size_t(340)}) {
        SCOPED_TRACE(length);
        std::string folder = base.Path().string() + "/";
        // The path is built from names of at most 200 characters, because common Linux file
        // systems refuse a single name above 255 bytes. With a base of 21 characters and a length
        // of 322, the first name gives 221, the slash 222, and a second name of 100 completes it.
        while (folder.size() < length) {
            folder += std::string(std::min<size_t>(200, length - folder.size()), 'p');
            if (folder.size() < length)
                folder += '/';
        }
        fs::path dirs = fs::path(getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs";
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the lookups below read the complete file.
        std::ofstream(dirs) << "XDG_PICTURES_DIR=\"" + folder + "\"\n";
        CZelStringW whole;
        ASSERT_TRUE(GetMyPicturesFolderPath(&whole, FALSE));
        EXPECT_EQ(NrWideToUtf8(whole.GetString()), folder);
        // The same string object is used again, so this also checks that the lookup replaces the
        // old text and does not append to it.
        EXPECT_EQ(GetSpecialFolderPath(&whole, CSIDL_MYPICTURES, FALSE), GV_SPECIAL_FOLDER_FOUND);
        EXPECT_EQ(NrWideToUtf8(whole.GetString()), folder);

        // The buffer starts with text so that a refusal which left it untouched would show; it has
        // to come back empty.
        wchar_t buffer[GV_SYSFOLDER_MAX_PATH] = L"junk";
        const bool fits = length < GV_SYSFOLDER_MAX_PATH;
        // Both values are tried because the fallback folder is only made when creation is asked
        // for, so TRUE is the case that could leave a wrong folder behind.
        for (BOOL create : {FALSE, TRUE}) {
            EXPECT_EQ(GetMyPicturesFolder(buffer, create), fits ? 1 : 0) << create;
            EXPECT_EQ(NrWideToUtf8(buffer), fits ? folder : "") << create;
        }
        EXPECT_EQ(GetSpecialFolder(buffer, CSIDL_MYPICTURES, TRUE),
                  fits ? GV_SPECIAL_FOLDER_FOUND : GV_SPECIAL_FOLDER_NONE);
        EXPECT_EQ(NrWideToUtf8(buffer), fits ? folder : "");
        EXPECT_FALSE(fs::exists(NrWideToUtf8(documents + L"/My Pictures"))) << "no folder in its place";
        // The next length writes its own file, and after the last one the home is back to the
        // default folders that other tests expect.
        fs::remove(dirs);
    }
}

// Stands in for a shell whose lookups answer nothing for some kinds.
std::set<int> g_failingKinds;
// The set is read at each call, so a test can change which kinds fail without installing the
// function again. Kinds outside the set go to the real lookup.
BOOL PartialShell(HWND owner, LPWSTR path, int kind, BOOL create)
{
    // The creation flag may be combined with the kind, so it is masked out before the set is
    // searched; otherwise a lookup with the flag would slip past.
    if (g_failingKinds.count(kind & ~CSIDL_FLAG_CREATE)) {
        path[0] = 0;
        return FALSE;
    }
    return SHGetSpecialFolderPathW(owner, path, kind, create);
}

// Stores the value, or deletes it when there is none. The result of the deletion is not checked,
// so a value that does not exist is no failure. A failing ASSERT here leaves this helper but not
// the calling test.
void SetShellFoldersValue(const wchar_t* name, const std::optional<std::wstring>& value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (value)
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                       static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, name);
    RegCloseKey(key);
}

// Each kind has its own chain. The test takes the answers away one after the other, so the order
// of the checks matters: the registry value must be deleted before the folder below the documents
// can be seen as the next choice.
TEST_F(SysFolderTest, FallbacksWhenALookupAnswersNothing)
{
    g_failingKinds = {CSIDL_MYPICTURES, CSIDL_MYMUSIC, CSIDL_COMMON_APPDATA, CSIDL_PROGRAM_FILES, CSIDL_APPDATA};
    GVSetShellFolderFunctions({&PartialShell, nullptr, nullptr});
    std::wstring documents = Env("HOME") + L"/Documents";
    wchar_t buffer[GV_SYSFOLDER_MAX_PATH];

    // Pictures: the registry's "Shell Folders" value, then a folder below the documents.
    nrtest::CTempDir registered;
    SetShellFoldersValue(L"My Pictures", nrtest::WidePath(registered.Path()));
    ASSERT_TRUE(GetMyPicturesFolder(buffer, TRUE));
    EXPECT_EQ(std::wstring(buffer), nrtest::WidePath(registered.Path()));
    SetShellFoldersValue(L"My Pictures", std::nullopt);
    ASSERT_TRUE(GetMyPicturesFolder(buffer, TRUE));
    EXPECT_EQ(std::wstring(buffer), documents + L"/My Pictures");
    EXPECT_TRUE(fs::is_directory(NrWideToUtf8(buffer)));
    // The folder exists by now from the call above, yet a lookup without creation still refuses
    // it. GetSpecialFolder tells this case apart with its own code, NOT_CREATED, rather than NONE.
    EXPECT_FALSE(GetMyPicturesFolder(buffer, FALSE)) << "without creation the fallback is not made";
    EXPECT_EQ(GetSpecialFolder(buffer, CSIDL_MYPICTURES, FALSE), GV_SPECIAL_FOLDER_NOT_CREATED);

    // The music lookup takes no creation argument and makes its fallback folder itself.
    ASSERT_TRUE(GetMyMusicFolder(buffer));
    EXPECT_EQ(std::wstring(buffer), documents + L"/My Music");
    EXPECT_TRUE(fs::is_directory(NrWideToUtf8(buffer)));

    struct Case {
        int kind;
        int code;
        std::wstring folder;
    };
    std::wstring passwdData = L"/.local/share";
    // Program files is among the failing kinds and still gives "/opt", so its fallback equals the
    // normal answer. The documents kind is not in the set and shows that the other lookups still
    // work.
    const Case cases[] = {
        {CSIDL_PROGRAM_FILES, GV_SPECIAL_FOLDER_FOUND, L"/opt"},
        {CSIDL_PERSONAL, GV_SPECIAL_FOLDER_FOUND, documents},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetSpecialFolder(buffer, c.kind, FALSE), c.code) << c.kind;
        EXPECT_EQ(std::wstring(buffer), c.folder) << c.kind;
    }
    // Application data without an answer: the account's own XDG default (not created here).
    EXPECT_EQ(GetSpecialFolder(buffer, CSIDL_APPDATA, FALSE), GV_SPECIAL_FOLDER_FOUND);
    // Just the end of the path is compared, because the account's home folder need not be the HOME
    // of the test.
    EXPECT_TRUE(std::wstring(buffer).ends_with(passwdData)) << NrWideToUtf8(buffer);
    // Common data asks again for the user's application data.
    g_failingKinds = {CSIDL_COMMON_APPDATA};
    EXPECT_EQ(GetSpecialFolder(buffer, CSIDL_COMMON_APPDATA, FALSE), GV_SPECIAL_FOLDER_FOUND);
    EXPECT_EQ(std::wstring(buffer), Env("XDG_DATA_HOME"));
}

// With no lookup function at all the chains end elsewhere than with one that fails: the data kinds
// fall back to the program's own folder and report it with the PROGRAM code, while program files
// has nothing left and answers NONE.
TEST_F(SysFolderTest, FallbacksWhenTheShellLookupsAreMissing)
{
    GVSetShellFolderFunctions({nullptr, nullptr, nullptr});
    wchar_t buffer[GV_SYSFOLDER_MAX_PATH];
    // On Linux this link names the running executable, so its parent is the program folder to
    // compare with.
    std::wstring program = NrUtf8ToWide(fs::read_symlink("/proc/self/exe").parent_path().string());

    for (int kind : {CSIDL_APPDATA, CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA}) {
        EXPECT_EQ(GetSpecialFolder(buffer, kind, TRUE), GV_SPECIAL_FOLDER_PROGRAM) << kind;
        EXPECT_EQ(std::wstring(buffer), program) << kind;
    }
    // The documents fallback is named in the buffer although it was not made, so a caller must
    // look at the code before using the path.
    EXPECT_EQ(GetSpecialFolder(buffer, CSIDL_PERSONAL, FALSE), GV_SPECIAL_FOLDER_NOT_CREATED);
    EXPECT_TRUE(std::wstring(buffer).ends_with(L"/My Documents"));
    EXPECT_EQ(GetSpecialFolder(buffer, CSIDL_MYPICTURES, FALSE), GV_SPECIAL_FOLDER_NOT_CREATED);
    EXPECT_EQ(GetSpecialFolder(buffer, CSIDL_PROGRAM_FILES, FALSE), GV_SPECIAL_FOLDER_NONE);
    EXPECT_FALSE(GetMyDocumentsFolder(buffer, FALSE));

    // A data folder on a fallback base is used as it is, without the product levels.
    ASSERT_TRUE(GetUserProductDataFolder(buffer));
    EXPECT_EQ(std::wstring(buffer), program);
    ASSERT_TRUE(GetProductDataFolder(buffer));
    EXPECT_EQ(std::wstring(buffer), program);
    EXPECT_FALSE(GetProductDataFolder(nullptr));
}

TEST_F(SysFolderTest, ProgramAndDataFolderPaths)
{
    std::wstring program = NrUtf8ToWide(fs::read_symlink("/proc/self/exe").parent_path().string());
    wchar_t buffer[GV_SYSFOLDER_MAX_PATH];
    ASSERT_TRUE(GetProgramFolder(buffer));
    EXPECT_EQ(std::wstring(buffer), program);

    // The buffer is both input and output. The folder part of the input is dropped and just the
    // file name is put behind the program folder.
    wcscpy(buffer, L"/somewhere/else/App.set");
    ASSERT_TRUE(GetPathInProgramFolder(buffer));
    EXPECT_EQ(std::wstring(buffer), program + L"/App.set");

    // With three parts the version level becomes "1.2.3". The input below uses backslashes, which
    // count as separators too, and the digits in its file name are not touched.
    SetVersionPartCount(3);
    wcscpy(buffer, L"\\x\\NocterraNR_1_2.db");
    ASSERT_TRUE(GetPathInProductDataFolder(buffer));
    EXPECT_EQ(std::wstring(buffer), Env("XDG_DATA_HOME") + L"/Vantrel/NocterraNR/1.2.3/NocterraNR_1_2.db");
}

// Levels that exist are passed over, and doubled or trailing separators add no level: "a", two
// backslashes, "b" and a backslash give just a/b. The result is 0 on success, -2 when a plain file
// stands where a folder is needed, and -1 for a null, empty or too long path.
TEST_F(SysFolderTest, CreateFolderPathLevelByLevel)
{
    nrtest::CTempDir dir;
    fs::create_directory(dir / "one");
    EXPECT_EQ(CreateFolderPath(nrtest::WidePath(dir / "one" / "two" / "three").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir / "one" / "two" / "three"));
    EXPECT_EQ(CreateFolderPath((nrtest::WidePath(dir / "a") + L"\\\\b\\").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    dir.WriteFile("file", "x");
    EXPECT_EQ(CreateFolderPath(nrtest::WidePath(dir / "file" / "sub").c_str()), -2);
    EXPECT_EQ(CreateFolderPath(nullptr), -1);
    EXPECT_EQ(CreateFolderPath(L""), -1);
    EXPECT_EQ(CreateFolderPath((nrtest::WidePath(dir.Path()) + L"/" + std::wstring(300, L'x')).c_str()), -1);
}

TEST_F(SysFolderTest, DiskAndDriveFacts)
{
    nrtest::CTempDir dir;
    EXPECT_EQ(GetDiskFreeBytes(nullptr), 0u);
    EXPECT_EQ(GetDiskFreeBytes(L""), 0u);
    struct statvfs st;
    ASSERT_EQ(statvfs(dir.Path().c_str(), &st), 0);
    // Neither "missing" nor the file in it exists, and the answer still has to be that of the file
    // system holding the test folder.
    ULONGLONG free = GetDiskFreeBytes(nrtest::WidePath(dir / "missing" / "file.jpg").c_str());
    EXPECT_GT(free, 0u);
    // Another process may write meanwhile; the figure is that of the same file system.
    ULONGLONG statFree = static_cast<ULONGLONG>(st.f_frsize) * st.f_bavail;
    // The values are unsigned, so the smaller is taken from the larger; the other way round the
    // difference would wrap to a huge number. A drift of up to 1 GiB is accepted.
    EXPECT_LT(free > statFree ? free - statFree : statFree - free, 1ull << 30);

    DWORD mask = GetFixedDrivesMask();
    // Bit i stands for the letter 'a' + i, so bit 2 is drive c. The next check wants each fixed
    // drive to be a known logical drive too.
    EXPECT_NE(mask & (1u << 2), 0u);
    EXPECT_EQ(mask & ~GetLogicalDrives(), 0u);
    wchar_t best = GetDriveWithMostFreeSpace();
    ASSERT_GE(best, L'c');
    ASSERT_LE(best, L'z');
    // The letter is turned back into its bit, for example 'c' - 'a' = 2, to show that the chosen
    // drive is a fixed one.
    EXPECT_NE(mask & (1u << (best - L'a')), 0u);
    wchar_t root[] = {best, L':', L'\\', 0};
    ULONGLONG bestFree = GetDiskFreeBytes(root);
    // The loop starts at 2 and so leaves out the letters a and b. Free space can change between
    // two calls, hence the same 1 GiB of slack in the comparison.
    for (int i = 2; i < 26; ++i) {
        wchar_t other[] = {static_cast<wchar_t>(L'a' + i), L':', L'\\', 0};
        if (mask & (1u << i)) {
            EXPECT_LE(GetDiskFreeBytes(other), bestFree + (1ull << 30)) << NrWideToUtf8(other);
        }
    }
}

TEST_F(SysFolderTest, AMachineWithoutPrinterOrCdDrive)
{
    EXPECT_FALSE(HasDefaultPrinter());
    EXPECT_FALSE(HasCdDriveWithMedia(0));
    EXPECT_FALSE(HasCdDriveWithMedia(L'D'));
    // Whether a sound device exists depends on the machine, so the answer is compared with the
    // device count and not with a fixed value.
    EXPECT_EQ(HasSoundDevice() != 0, waveOutGetNumDevs() > 0);
}

// The system counts as 10.0 without a service pack. The major number decides first: 6.3 with
// service pack 9 is met because 10 is above 6. With equal major numbers the minor one and then the
// service pack count, so 10.1 and 10.0 with service pack 1 are not met.
TEST_F(SysFolderTest, WindowsVersionTable)
{
    struct Case {
        DWORD major9x, minor9x, majorNT, minorNT;
        WORD servicePack;
        BOOL atLeast;
    };
    const Case cases[] = {
        {5, 0, 5, 0, 0, 1}, {5, 0, 5, 0, 3, 1}, {0, 0, 10, 0, 0, 1}, {0, 0, 6, 3, 9, 1},
        {0, 0, 10, 1, 0, 0}, {0, 0, 11, 0, 0, 0}, {0, 0, 10, 0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWindowsVersionAtLeast(c.major9x, c.minor9x, c.majorNT, c.minorNT, c.servicePack), c.atLeast)
            << c.majorNT << "." << c.minorNT << " sp " << c.servicePack;
}

TEST_F(SysFolderTest, RegistryProbesAndValues)
{
    EXPECT_TRUE(CanWriteLocalMachine());
    HKEY key = nullptr;
    // The probe writes a key to learn whether the machine-wide branch is writable, and must leave
    // nothing behind.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Temp0", 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND)
        << "the probe key is removed again";

    // With the 4-byte wchar_t of Linux these 25 places are 100 bytes. "11.0.1" needs 7 * 4 = 28 of
    // them; the text of 40 digits needs 41 * 4 = 164.
    wchar_t version[25];
    EXPECT_FALSE(GetBrowserVersion(version));
    EXPECT_FALSE(GetBrowserVersion(nullptr));
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    std::wstring value = L"11.0.1";
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    EXPECT_TRUE(GetBrowserVersion(version));
    EXPECT_EQ(std::wstring(version), value);
    std::wstring tooLong(40, L'9');
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(tooLong.c_str()),
                   static_cast<DWORD>((tooLong.size() + 1) * sizeof(wchar_t)));
    EXPECT_FALSE(GetBrowserVersion(version)) << "a value beyond the 100-byte buffer is refused";
    RegCloseKey(key);
    // Without this a version would remain in the registry, and the first check above would fail if
    // the test ran again on the same store.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Internet Explorer");
}

// The path is split after the last separator and before the last dot. "a.b.jpg" gives "a.b" and
// ".jpg", and ".hidden" is all extension with an empty name. Backslashes come back as slashes, so
// the remade path can differ from the input.
TEST(SysFolderPathTexts, SplitAndMakeTable)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* directory;
        const wchar_t* name;
        const wchar_t* extension;
        const wchar_t* remade;
    };
    const Case cases[] = {
        {L"/home/user/a.jpg", L"/home/user/", L"a", L".jpg", L"/home/user/a.jpg"},
        {L"\\home\\user\\a.b.jpg", L"/home/user/", L"a.b", L".jpg", L"/home/user/a.b.jpg"},
        {L"/home/user/", L"/home/user/", L"", L"", L"/home/user/"},
        {L"/noext", L"/", L"noext", L"", L"/noext"},
        {L"name.txt", L"", L"name", L".txt", L"name.txt"},
        {L"/home/.hidden", L"/home/", L"", L".hidden", L"/home/.hidden"},
    };
    for (const Case& c : cases) {
        std::string label = NrWideToUtf8(c.path);
        // The drive starts as "x" to show that the split empties it, since these paths have no
        // drive part.
        wchar_t drive[GV_SYSFOLDER_MAX_PATH] = L"x", dir[GV_SYSFOLDER_MAX_PATH], name[GV_SYSFOLDER_MAX_PATH],
                ext[GV_SYSFOLDER_MAX_PATH];
        ASSERT_TRUE(SplitPath(c.path, drive, dir, name, ext)) << label;
        EXPECT_EQ(std::wstring(drive), L"") << label;
        EXPECT_EQ(std::wstring(dir), c.directory) << label;
        EXPECT_EQ(std::wstring(name), c.name) << label;
        EXPECT_EQ(std::wstring(ext), c.extension) << label;
        wchar_t remade[GV_SYSFOLDER_MAX_PATH];
        ASSERT_TRUE(MakePath(remade, drive, dir, name, ext)) << label;
        EXPECT_EQ(std::wstring(remade), c.remade) << label;

        // The class has to agree with the free functions on the same rows.
        CPathParts parts;
        ASSERT_TRUE(parts.SetPath(c.path));
        EXPECT_EQ(std::wstring(parts.GetName()), c.name);
        EXPECT_EQ(std::wstring(parts.Compose()), c.remade) << label;
    }
    wchar_t out[GV_SYSFOLDER_MAX_PATH];
    // Missing separators and the dot are filled in: "pictures" becomes "/pictures/" and "png"
    // becomes ".png".
    ASSERT_TRUE(MakePath(out, L"", L"pictures", L"b", L"png"));
    EXPECT_EQ(std::wstring(out), L"/pictures/b.png");
    ASSERT_TRUE(MakePath(out, L"D", nullptr, L"b", L"png"));
    EXPECT_EQ(std::wstring(out), L"D:") << "a drive without a directory is the drive alone";
    EXPECT_FALSE(SplitPath(nullptr, nullptr, nullptr, nullptr, nullptr));
    std::wstring longName = L"/home/" + std::wstring(300, L'n') + L".jpg";
    // The directory "/home/" alone would fit, but the name of 300 characters does not. The whole
    // split is refused, and the output, which held "D:" before, is emptied.
    EXPECT_FALSE(SplitPath(longName.c_str(), nullptr, out, nullptr, nullptr));
    EXPECT_EQ(out[0], L'\0');
}

// These functions work on the last extension, so ".old" stays. GetPathExtension answers without
// the dot, unlike SplitPath, and ReplacePathExtension takes the new extension with or without it.
TEST(SysFolderPathTexts, PieceFunctionsTable)
{
    const wchar_t* path = L"/home/user/photo.old.jpg";
    wchar_t out[GV_SYSFOLDER_MAX_PATH];
    ASSERT_TRUE(GetPathExtension(path, out, 260));
    EXPECT_EQ(std::wstring(out), L"jpg");
    ASSERT_TRUE(RemovePathExtension(path, out, 260));
    EXPECT_EQ(std::wstring(out), L"/home/user/photo.old");
    ASSERT_TRUE(ReplacePathExtension(path, L".tif", out, 260));
    EXPECT_EQ(std::wstring(out), L"/home/user/photo.old.tif");
    ASSERT_TRUE(ReplacePathExtension(path, L"png", out, 260));
    EXPECT_EQ(std::wstring(out), L"/home/user/photo.old.png");
    ASSERT_TRUE(GetPathFileName(path, out, 260));
    EXPECT_EQ(std::wstring(out), L"photo.old.jpg");
    ASSERT_TRUE(GetPathFolder(path, out, 260));
    EXPECT_EQ(std::wstring(out), L"/home/user/");
    // The length counts the terminator: "abcd" needs 5 places, and 4 are refused below.
    ASSERT_TRUE(JoinText(out, L"ab", L"cd", 5));
    EXPECT_EQ(std::wstring(out), L"abcd");
    // "/home/user/" has 11 characters, so the answer points into the given path at index 11 and is
    // no copy.
    EXPECT_EQ(FindFileNameInPath(path), path + 11);
    EXPECT_EQ(FindFileNameInPath(nullptr), nullptr);

    // Too small a destination is refused, never cut; null arguments and lengths below 1 too.
    EXPECT_FALSE(JoinText(out, L"ab", L"cd", 4));
    EXPECT_EQ(out[0], L'\0');
    // "photo.old.jpg" has 13 characters and needs 14 places with the terminator, so 13 is the
    // largest size that is refused.
    EXPECT_FALSE(GetPathFileName(path, out, 13));
    EXPECT_TRUE(GetPathFileName(path, out, 14));
    EXPECT_FALSE(GetPathFolder(path, out, 0));
    EXPECT_FALSE(GetPathFolder(nullptr, out, 10));
    EXPECT_FALSE(JoinText(nullptr, L"a", L"b", 10));
}

TEST(SysFolderPathTexts, CurrentAndTemporaryFolders)
{
    // The working folder may be longer than one ordinary buffer, so this one has four times the
    // room and its real size is passed along.
    wchar_t out[GV_SYSFOLDER_MAX_PATH * 4];
    std::wstring cwd = NrUtf8ToWide(fs::current_path().string());
    ASSERT_TRUE(GetCurrentFolder(out, GV_SYSFOLDER_MAX_PATH * 4));
    EXPECT_EQ(std::wstring(out), cwd + L"/");
    ASSERT_TRUE(GetPathInCurrentFolder(out, L"a.txt", GV_SYSFOLDER_MAX_PATH * 4));
    EXPECT_EQ(std::wstring(out), cwd + L"/a.txt");
    ASSERT_TRUE(GetPathInTempFolder(out, L"UploadShareTmp.jpg", GV_SYSFOLDER_MAX_PATH));
    // The temporary folder has a level named by the user id, so different users do not share it.
    // TMPDIR must be set for this line, because a std::string cannot be made from a null pointer.
    std::string expected = std::string(getenv("TMPDIR")) + "/nocterra-" + std::to_string(getuid()) + "/UploadShareTmp.jpg";
    EXPECT_EQ(NrWideToUtf8(out), expected);
    EXPECT_FALSE(GetPathInTempFolder(out, L"x", 3));
}

TEST(SysFolderPathTexts, PathPartsSetters)
{
    CPathParts parts;
    EXPECT_EQ(std::wstring(parts.Compose()), L"");
    parts.SetDirectory(L"\\data\\shots\\");
    parts.SetName(L"burst");
    parts.SetExtension(L".jpg");
    EXPECT_EQ(std::wstring(parts.Compose()), L"/data/shots/burst.jpg");
    // This name has 260 characters, one more than fits beside the terminator.
    std::wstring tooLong(GV_SYSFOLDER_MAX_PATH, L'n');
    parts.SetName(tooLong.c_str());
    EXPECT_EQ(std::wstring(parts.GetName()), L"burst") << "a name too long is ignored";
    std::wstring longPath = L"/" + tooLong;
    // Unlike the setter, a refused SetPath does not keep the former parts: "burst" is gone
    // afterwards and the name is empty.
    EXPECT_FALSE(parts.SetPath(longPath.c_str()));
    EXPECT_EQ(std::wstring(parts.GetName()), L"");
}

} // namespace
