// File and folder calls: attributes (links reported, not followed), creation and removal, and
// folder listing with Windows patterns.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "win/files.h"
#include "testing/wide_path.h"
#include "win/text_convert.h"

namespace {

namespace fs = std::filesystem;

// Runs the Windows-style file calls on real entries and checks the answers against the Linux view
// of them from stat and std::filesystem. Paths go in as wide text from nrtest::WidePath, and
// NrNativePath turns wide paths back into native bytes. List gathers a whole search as a set, for
// tests where order does not matter; tests of order or of single fields drive the find calls
// themselves. The last error has to be read right after the call that failed, before another call
// can replace it.
std::set<std::wstring> List(const std::wstring& pattern)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    // A search without a match gives an empty set, which is what the *.gif case expects.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already filled in the first entry, so it is stored before the next one is
    // asked for.
    do
        names.insert(data.cFileName);
    while (FindNextFileW(find, &data));
    // FindNextFileW returns false at the end and on an error alike; only the last error tells a
    // complete listing from one that broke off. It is read before FindClose, which could change
    // it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return names;
}

TEST(WinFiles, NativePathUsesSlashes)
{
    EXPECT_EQ(NrNativePath(L"\\home\\user/Pictures\\a.jpg"), "/home/user/Pictures/a.jpg");
    EXPECT_EQ(NrNativePath(nullptr), "");
}

TEST(WinFiles, AttributesTable)
{
    nrtest::CTempDir dir;
    dir.WriteFile("file.txt", "x");
    dir.WriteFile(".hidden", "x");
    dir.WriteFile("readonly.txt", "x");
    chmod((dir / "readonly.txt").c_str(), 0444);
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "folderlink");
    fs::create_symlink(dir / "file.txt", dir / "filelink");
    // The target is never created, so this link leads nowhere.
    fs::create_symlink(dir / "missing", dir / "danglinglink");
    // A FIFO with a photo's name: the kind has to come from the entry and not from its extension,
    // since opening a FIFO for reading can wait for a writer.
    ASSERT_EQ(mkfifo((dir / "pipe.jpg").c_str(), 0644), 0);
    fs::create_symlink(dir / "pipe.jpg", dir / "pipelink.jpg");

    struct Case {
        const char* name;
        DWORD attrs;
    };
    // Values are compared whole, not bit by bit. FILE_ATTRIBUTE_NORMAL is only valid alone, so a
    // link to a plain file carries the reparse bit and nothing else. A link also shows the kind of
    // its target: the directory bit for a folder, the device bit for a FIFO or for nothing at all.
    const Case cases[] = {
        {"file.txt", FILE_ATTRIBUTE_NORMAL},
        {".hidden", FILE_ATTRIBUTE_HIDDEN},
        {"readonly.txt", FILE_ATTRIBUTE_READONLY},
        {"folder", FILE_ATTRIBUTE_DIRECTORY},
        {"folderlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        {"filelink", FILE_ATTRIBUTE_REPARSE_POINT},
        {"danglinglink", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE},
        {"pipe.jpg", FILE_ATTRIBUTE_DEVICE},
        {"pipelink.jpg", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetFileAttributesW(nrtest::WidePath(dir / c.name).c_str()), c.attrs) << c.name;
    EXPECT_EQ(GetFileAttributesW(nrtest::WidePath(dir / "absent").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(L""), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
}

TEST(WinFiles, CreateAndRemoveFolders)
{
    nrtest::CTempDir dir;
    std::wstring folder = nrtest::WidePath(dir / "new");
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(dir / "new"));
    EXPECT_FALSE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The parent folder a does not exist, and only the last part of a path is created, so this is
    // a missing path and not a missing file.
    EXPECT_FALSE(CreateDirectoryW(nrtest::WidePath(dir / "a" / "b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    dir.WriteFile("new/inner.txt", "x");
    EXPECT_FALSE(RemoveDirectoryW(folder.c_str())) << "not empty";
    EXPECT_FALSE(DeleteFileW(folder.c_str())) << "DeleteFileW never removes a folder";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(DeleteFileW(nrtest::WidePath(dir / "new" / "inner.txt").c_str()));
    // A trailing separator is accepted. The folder can go now only because inner.txt was deleted
    // first.
    EXPECT_TRUE(RemoveDirectoryW((folder + L"\\").c_str()));
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(WinFiles, OwnerOnlyFoldersAreClosedToOthers)
{
    nrtest::CTempDir dir;
    // A fixed mask makes the shared folder's mode predictable: 0777 without 022 is 0755. The
    // owner-only folder must come out as 0700.
    mode_t savedMask = umask(022);
    BOOL owned = NrCreateOwnerOnlyDirectoryW(nrtest::WidePath(dir / "owned").c_str());
    BOOL shared = CreateDirectoryW(nrtest::WidePath(dir / "shared").c_str(), nullptr);
    BOOL again = NrCreateOwnerOnlyDirectoryW(nrtest::WidePath(dir / "owned").c_str());
    // Saved at once, because the next call and the checks below may change the last error.
    DWORD againError = GetLastError();
    BOOL orphan = NrCreateOwnerOnlyDirectoryW(nrtest::WidePath(dir / "a" / "b").c_str());
    DWORD orphanError = GetLastError();
    // Put back before the first ASSERT, which could leave the test early and let the changed mask
    // reach later tests.
    umask(savedMask);
    ASSERT_TRUE(owned);
    ASSERT_TRUE(shared);
    struct stat st;
    ASSERT_EQ(stat((dir / "owned").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((dir / "shared").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_FALSE(again);
    EXPECT_EQ(againError, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(orphan);
    EXPECT_EQ(orphanError, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(WinFiles, DeletingLinksLeavesTheirTargets)
{
    nrtest::CTempDir dir;
    dir.WriteFile("target/keep.txt", "keep");
    fs::create_directory_symlink(dir / "target", dir / "folderlink");
    fs::create_symlink(dir / "target" / "keep.txt", dir / "filelink");

    EXPECT_TRUE(DeleteFileW(nrtest::WidePath(dir / "filelink").c_str()));
    // A link to a folder is removed as a folder, a link to a file with DeleteFileW.
    EXPECT_TRUE(RemoveDirectoryW(nrtest::WidePath(dir / "folderlink").c_str()))
        << "removes the link, as Windows does";
    // symlink_status looks at the link itself. A plain exists follows it, and would also report a
    // link that is still there but dangling as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "filelink")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "folderlink")));
    EXPECT_EQ(nrtest::ReadFile(dir / "target" / "keep.txt"), "keep");
}

TEST(WinFiles, FindWithPatterns)
{
    nrtest::CTempDir dir;
    // The file in sub must not turn up under *.jpg: a search covers one folder and does not
    // descend.
    for (const char* name : {"a.jpg", "B.JPG", "c.png", "noext", "sub/d.jpg"})
        dir.WriteFile(name, "x");
    std::wstring base = nrtest::WidePath(dir.Path()) + L"\\";

    struct Case {
        const wchar_t* pattern;
        std::set<std::wstring> names;
    };
    // As on Windows, *.* also matches names without a dot, such as noext and sub, and letter case
    // is ignored, so *.jpg finds B.JPG. The entries . and .. are listed when the pattern matches
    // them.
    const Case cases[] = {
        {L"*.*", {L".", L"..", L"a.jpg", L"B.JPG", L"c.png", L"noext", L"sub"}},
        {L"*", {L".", L"..", L"a.jpg", L"B.JPG", L"c.png", L"noext", L"sub"}},
        {L"*.jpg", {L"a.jpg", L"B.JPG"}},
        {L"?.png", {L"c.png"}},
        {L"noext", {L"noext"}},
        {L"*.gif", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(List(base + c.pattern), c.names) << NrWideToUtf8(c.pattern);

    WIN32_FIND_DATAW data;
    // Two failures are told apart: the folder exists but nothing matches, which is file not found,
    // and the folder itself is absent, which is path not found.
    EXPECT_EQ(FindFirstFileW((base + L"*.gif").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFileW((base + L"absent\\*.*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

// A Windows file system lists a folder by its names in capitals; the browser's photo list
// follows the listing, so the order must not be the directory's hash order.
TEST(WinFiles, FindListsInTheOrderOfTheNamesInCapitals)
{
    nrtest::CTempDir dir;
    for (const char* name :
         {"b.jpg", "_x.jpg", "A.jpg", "9.jpg", "c.JPG", "10.jpg", "Night_06.jpg", "night_05.jpg"})
        dir.WriteFile(name, "x");
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((nrtest::WidePath(dir.Path()) + L"/*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do
        names.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    EXPECT_TRUE(FindClose(find));
    // Compared in capitals, NIGHT_05 comes before NIGHT_06, while raw bytes would put the capital
    // N first. The underscore, 0x5F, sorts after the capitals, so _x.jpg is last; in lower case it
    // would come before a. Digits compare one by one, so 10 precedes 9.
    EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"10.jpg", L"9.jpg", L"A.jpg", L"b.jpg",
                                                L"c.JPG", L"night_05.jpg", L"Night_06.jpg", L"_x.jpg"}));

    // An entry removed after the folder was read is passed over.
    find = FindFirstFileW((nrtest::WidePath(dir.Path()) + L"/*.jpg").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, L"10.jpg");
    // 9.jpg would be the next match after 10.jpg, so the search has to step over it to A.jpg.
    std::filesystem::remove(dir / "9.jpg");
    ASSERT_TRUE(FindNextFileW(find, &data));
    EXPECT_STREQ(data.cFileName, L"A.jpg");
    EXPECT_TRUE(FindClose(find));
}

TEST(WinFiles, NamesThatAreNotUtf8AreListedApartAndOpen)
{
    nrtest::CTempDir dir;
    // A lone E9 or E8 byte is not valid UTF-8, while C3 A9 is. If each bad byte became the same
    // replacement character, the first two names would fall together and neither could be opened.
    const std::string names[] = {"caf\xE9.jpg", "caf\xE8.jpg", "caf\xC3\xA9.jpg", "\xFF\xFE"};
    for (const std::string& name : names)
        dir.WriteFile(name, "content of " + name);
    std::set<std::wstring> listed = List(nrtest::WidePath(dir.Path()) + L"/*");
    listed.erase(L".");
    listed.erase(L"..");
    EXPECT_EQ(listed.size(), std::size(names)) << "distinct names stay distinct";
    std::set<std::string> back;
    for (const std::wstring& name : listed) {
        const std::wstring path = nrtest::WidePath(dir.Path()) + L"/" + name;
        EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
        // Cuts off the folder and its slash, leaving the bytes of the name, which must equal those
        // it was created with.
        back.insert(NrNativePath(path.c_str()).substr(dir.Path().string().size() + 1));
    }
    EXPECT_EQ(back, std::set<std::string>(std::begin(names), std::end(names)));
    // A folder of such a name is the current folder and is named back.
    const std::string folder = "d\xE9";
    fs::create_directory(dir / folder);
    const fs::path was = fs::current_path();
    fs::current_path(dir / folder);
    wchar_t buffer[4096];
    ASSERT_GT(GetCurrentDirectoryW(4096, buffer), 0u);
    fs::current_path(was);
    EXPECT_EQ(NrNativePath(buffer), (dir / folder).string());
}

// Linux allows '\\' in a name. Listed, it is an escape that names the entry itself:
// DCIM/IMG_0001.JPG and a file two folders up are other files, and a folder named like a photo
// is a folder. Written in a path, '\\' is still a separator.
TEST(WinFiles, NamesHoldingABackslashAreListedAsThemselves)
{
    nrtest::CTempDir dir;
    dir.WriteFile("home.jpg", "home");
    dir.WriteFile("photos/trip/DCIM/IMG_0001.JPG", "camera folder");
    dir.WriteFile("photos/trip/DCIM\\IMG_0001.JPG", "one name");
    dir.WriteFile("photos/trip/..\\..\\home.jpg", "not home");
    dir.WriteFile("photos/trip/own.jpg", "own");
    fs::create_directory(dir / "photos/trip/Folder\\IMG.JPG");
    const std::wstring trip = nrtest::WidePath(dir / "photos" / "trip");
    // The escape is the backslash's code added to 0xDC00: 0x5C gives 0xDC5C. That is a lone low
    // surrogate, which valid text does not contain, so it cannot be confused with a real
    // character.
    const std::wstring one = L"DCIM\xDC5CIMG_0001.JPG", up = L"..\xDC5C..\xDC5Chome.jpg",
                       folder = L"Folder\xDC5CIMG.JPG";
    EXPECT_EQ(List(trip + L"/*"),
              (std::set<std::wstring>{L".", L"..", L"DCIM", one, up, L"own.jpg", folder}));
    // The first and fourth paths differ only in escape against separator, yet must open different
    // files. In the last, the real separators climb from photos/trip to the top of the temporary
    // folder, while the escaped form in the second names an entry inside trip.
    struct {
        std::wstring path;
        const char* content;
    } opened[] = {
        {trip + L"/" + one, "one name"},
        {trip + L"/" + up, "not home"},
        {trip + L"/own.jpg", "own"},
        {trip + L"\\DCIM\\IMG_0001.JPG", "camera folder"},
        {trip + L"\\..\\..\\home.jpg", "home"},
    };
    for (const auto& o : opened) {
        const DWORD attributes = GetFileAttributesW(o.path.c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << NrWideToDisplayUtf8(o.path);
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_DIRECTORY) << NrWideToDisplayUtf8(o.path);
        EXPECT_EQ(nrtest::ReadFile(NrNativePath(o.path.c_str())), o.content) << NrWideToDisplayUtf8(o.path);
    }
    const DWORD attributes = GetFileAttributesW((trip + L"/" + folder).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(WinFiles, FindReportsSizesAndKinds)
{
    nrtest::CTempDir dir;
    dir.WriteFile("five.bin", "12345");
    fs::create_directory(dir / "sub");
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(nrtest::WidePath(dir / "five.bin").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    // The high half counts steps of 2^32 times 100 ns, about 429 seconds since 1601, so it is
    // non-zero for any present-day file.
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    FindClose(find);
    find = FindFirstFileW(nrtest::WidePath(dir / "sub").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(find);
}

// A link is listed as what it points at: a replaced target shows its own size and time, which
// the link's own (never changed) would hide from every cache keyed on them.
TEST(WinFiles, FindDescribesALinkByItsTarget)
{
    nrtest::CTempDir dir;
    dir.WriteFile("target.jpg", std::string(300, 't'));
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "target.jpg", dir / "link.jpg");
    fs::create_directory_symlink(dir / "folder", dir / "folderlink");
    fs::create_symlink(dir / "missing.jpg", dir / "dangling.jpg");
    // These two links point at each other, so following either one never reaches a file.
    fs::create_symlink(dir / "loop2.jpg", dir / "loop1.jpg");
    fs::create_symlink(dir / "loop1.jpg", dir / "loop2.jpg");
    // The target's time and the link's own far apart.
    const struct timespec targetTime[2] = {{1500000000, 0}, {1600000000, 0}};
    const struct timespec linkTime[2] = {{1000000000, 0}, {1000000000, 0}};
    // The first entry of each pair is the access time, the second the modification time. The
    // target is thus modified at 1600000000 and the link, through AT_SYMLINK_NOFOLLOW, at
    // 1000000000, so the listing shows which one was read.
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "target.jpg").c_str(), targetTime, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "link.jpg").c_str(), linkTime, AT_SYMLINK_NOFOLLOW), 0);

    auto find = [&](const char* name, WIN32_FIND_DATAW* data) {
        HANDLE found = FindFirstFileW(nrtest::WidePath(dir / name).c_str(), data);
        if (found == INVALID_HANDLE_VALUE)
            return false;
        // The result lives in the caller's structure, so the search can be closed before its
        // fields are checked.
        FindClose(found);
        return true;
    };
    WIN32_FIND_DATAW target, data;
    ASSERT_TRUE(find("target.jpg", &target));
    ASSERT_TRUE(find("link.jpg", &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(data.nFileSizeLow, 300u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, target.ftLastWriteTime.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, target.ftLastWriteTime.dwHighDateTime);

    // The target replaced by a larger file: the link's listing follows it.
    dir.WriteFile("new.jpg", std::string(900, 'n'));
    // The link stores a path, not a file, so after the rename it leads to the new 900-byte file
    // without being touched itself.
    fs::rename(dir / "new.jpg", dir / "target.jpg");
    ASSERT_TRUE(find("link.jpg", &data));
    EXPECT_EQ(data.nFileSizeLow, 900u);
    // The new file was written just now and the old target is dated 1600000000. That gap is far
    // more than the 429 seconds one step of the high half covers, so the halves must differ.
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, target.ftLastWriteTime.dwHighDateTime);

    // A folder's link stays marked for walks to keep out; a link to nothing, or a loop, is no
    // file to open and has no size.
    struct Case {
        const char* name;
        DWORD attributes;
    } cases[] = {
        {"folderlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
        {"dangling.jpg", FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT},
        {"loop1.jpg", FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(find(c.name, &data)) << c.name;
        EXPECT_EQ(data.dwFileAttributes, c.attributes) << c.name;
        EXPECT_EQ(data.nFileSizeLow, 0u) << c.name;
    }
}

TEST(WinFiles, CurrentDirectory)
{
    wchar_t small[2];
    DWORD need = GetCurrentDirectoryW(2, small);
    std::wstring cwd = NrUtf8ToWide(fs::current_path().string());
    // When the buffer is too small the result is the size needed, with the terminator; on success
    // it is the length without it. For /tmp that would be 5 and then 4.
    EXPECT_EQ(need, cwd.size() + 1);
    wchar_t buf[4096];
    EXPECT_EQ(GetCurrentDirectoryW(4096, buf), cwd.size());
    EXPECT_EQ(std::wstring(buf), cwd);
}

} // namespace
