// Shell folder lookups over the XDG folders of the test home, the private temporary folder and
// the shell file operation.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "testing/env_guard.h"
#include "testing/temp_dir.h"
#include "win/shell_folders.h"
#include "win/text_convert.h"

namespace {

namespace fs = std::filesystem;

std::string Home()
{
    return getenv("HOME");
}

std::string Lookup(int csidl, bool create)
{
    wchar_t buf[MAX_PATH] = L"junk";
    if (!SHGetSpecialFolderPathW(nullptr, buf, csidl, create)) {
        EXPECT_EQ(buf[0], L'\0') << "a failed lookup leaves the buffer empty";
        return "<none>";
    }
    return NrWideToUtf8(buf);
}

// user-dirs.dirs of the test home, removed again at the end of the scope.
class CUserDirs {
public:
    explicit CUserDirs(const std::string& text)
    {
        // XDG_CONFIG_HOME must be set, since a path cannot be built from a null pointer. The
        // constructor closes the file before it returns, so lookups made afterwards read the whole
        // text.
        m_path = fs::path(getenv("XDG_CONFIG_HOME")) / "user-dirs.dirs";
        std::FILE* f = std::fopen(m_path.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    ~CUserDirs() { fs::remove(m_path); }

private:
    fs::path m_path;
};

TEST(WinShellFolders, KindsResolveToTheFoldersOfTheHome)
{
    nrtest::CTempDir elsewhere;
    // The last line without its newline, as a hand edit leaves it.
    CUserDirs dirs(
        "# written by a test\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
        "XDG_MUSIC_DIR=\"" +
        (elsewhere / "Musik").string() + "\"");
    struct Case {
        int csidl;
        std::string expected;
    };
    // Pictures, Music and Desktop come from the file, Music with an absolute folder outside the
    // home. Documents and Videos have no line there and fall back to their English names under the
    // home. The two desktop kinds share one folder, as do the two per-user data kinds; the last
    // two rows have no folder at all.
    const Case cases[] = {
        {CSIDL_MYPICTURES, Home() + "/Bilder"},
        {CSIDL_MYMUSIC, (elsewhere / "Musik").string()},
        {CSIDL_PERSONAL, Home() + "/Documents"},
        {CSIDL_MYVIDEO, Home() + "/Videos"},
        {CSIDL_DESKTOPDIRECTORY, Home() + "/Schreibtisch"},
        {CSIDL_DESKTOP, Home() + "/Schreibtisch"},
        {CSIDL_PROFILE, Home()},
        {CSIDL_APPDATA, getenv("XDG_DATA_HOME")},
        {CSIDL_LOCAL_APPDATA, getenv("XDG_DATA_HOME")},
        {CSIDL_PROGRAM_FILES, "/opt"},
        {CSIDL_COMMON_APPDATA, "<none>"},
        {0x7777, "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lookup(c.csidl, false), c.expected) << c.csidl;

    // The loop above already looked Pictures up without the create flag, so this proves that a
    // plain lookup makes no folder. It has to stand before the creating lookup on the next line.
    EXPECT_FALSE(fs::exists(Home() + "/Bilder"));
    EXPECT_EQ(Lookup(CSIDL_MYPICTURES, true), Home() + "/Bilder");
    EXPECT_TRUE(fs::is_directory(Home() + "/Bilder")) << "created on request";

    wchar_t buf[MAX_PATH];
    // This form has no separate create argument; the request travels as a flag bit combined with
    // the folder kind.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYVIDEO | CSIDL_FLAG_CREATE, nullptr, 0, buf), S_OK);
    EXPECT_TRUE(fs::is_directory(Home() + "/Videos"));
    // A kind without a folder and a missing buffer are told apart by their codes, where the other
    // form can only answer false.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, buf), E_FAIL);
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, nullptr), E_INVALIDARG);
}

TEST(WinShellFolders, LookupsFailWithoutAHome)
{
    nrtest::CEnvGuard noHome("HOME", nullptr);
    EXPECT_EQ(Lookup(CSIDL_PERSONAL, false), "<none>");
    EXPECT_EQ(Lookup(CSIDL_PROFILE, false), "<none>");
    // The data folder does not need $HOME while XDG_DATA_HOME is set.
    EXPECT_EQ(Lookup(CSIDL_APPDATA, false), getenv("XDG_DATA_HOME"));
    // The second variable goes only after the data folder was found without HOME. With both
    // absent, nothing is left to derive it from.
    nrtest::CEnvGuard noData("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(Lookup(CSIDL_APPDATA, false), "<none>");
}

TEST(WinShellFolders, AFolderTooLongForTheBufferIsRefused)
{
    // The home alone has 301 characters, and "/Documents" brings the answer to 311, over the 260
    // of MAX_PATH. The folder need not exist because the lookup does not create it.
    std::string longHome = "/" + std::string(300, 'h');
    nrtest::CEnvGuard home("HOME", longHome.c_str());
    EXPECT_EQ(Lookup(CSIDL_PERSONAL, false), "<none>");
}

TEST(WinShellFolders, TheWholeLookupTakesAFolderOfAnyLengthTheBufferOnesRefuseIt)
{
    // A Pictures folder at the buffer's bound (259 characters), one over and far over; the
    // buffer lookups refuse the longer ones whole (never cut, nothing created), the whole
    // lookup answers and creates them.
    nrtest::CTempDir base;
    const std::string root = base.Path().string() + "/";
    // 259 characters and the terminator fill the 260 of MAX_PATH exactly; 260 characters would
    // need 261.
    for (size_t length : {size_t(259), size_t(260), size_t(340), size_t(1500)}) {
        SCOPED_TRACE(length);
        // Levels of at most 200 characters (a name's own bound is 255 bytes).
        std::string folder = root;
        // Grows the path to exactly the wanted length, the root's own characters included. With a
        // root of 20 characters and a length of 259, the first round adds 200 letters and a
        // separator (221) and the second the remaining 38 letters.
        while (folder.size() < length) {
            folder += std::string(std::min<size_t>(200, length - folder.size()), 'p');
            if (folder.size() < length)
                folder += '/';
        }
        CUserDirs dirs("XDG_PICTURES_DIR=\"" + folder + "\"\n");
        std::wstring whole = L"junk";
        ASSERT_TRUE(NrGetShellFolderPath(CSIDL_MYPICTURES, FALSE, &whole));
        EXPECT_EQ(NrWideToUtf8(whole), folder);
        EXPECT_EQ(whole.size(), length);
        EXPECT_EQ(Lookup(CSIDL_MYPICTURES, true), length < MAX_PATH ? folder : "<none>");
        // Belongs between the two creating lookups. At 259 characters the buffer lookup has just
        // made the folder; at the longer lengths it must still be absent until the whole lookup
        // below makes it.
        EXPECT_EQ(fs::is_directory(folder), length < MAX_PATH) << "a refused lookup creates nothing";
        ASSERT_TRUE(NrGetShellFolderPath(CSIDL_MYPICTURES, TRUE, &whole));
        EXPECT_TRUE(fs::is_directory(folder));
    }
    // A failed whole lookup clears the string it was given, and a null string is refused with
    // false.
    std::wstring none = L"junk";
    EXPECT_FALSE(NrGetShellFolderPath(CSIDL_COMMON_APPDATA, FALSE, &none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(NrGetShellFolderPath(CSIDL_MYPICTURES, FALSE, nullptr));
}

TEST(WinShellFolders, TheWholeTemporaryFolderOfALongTmpdir)
{
    // GetTempPathW answers the size needed for a buffer too small, never a cut folder; the
    // whole form answers the folder itself.
    nrtest::CTempDir base;
    // Split over two levels because a single name may not exceed 255 bytes; together they pass
    // MAX_PATH.
    std::string tmp = base.Path().string() + "/" + std::string(200, 't') + "/" + std::string(100, 'u');
    fs::create_directories(tmp);
    nrtest::CEnvGuard tmpdir("TMPDIR", tmp.c_str());
    std::string expected = tmp + "/nocterra-" + std::to_string(getuid()) + "/";
    std::wstring whole;
    ASSERT_TRUE(NrGetTempFolder(&whole));
    EXPECT_EQ(NrWideToUtf8(whole), expected);
    wchar_t buf[MAX_PATH] = L"junk";
    // On failure the answer counts the terminator, hence the one added. On success it does not, as
    // the private folder test below shows.
    EXPECT_EQ(GetTempPathW(MAX_PATH, buf), expected.size() + 1);
    EXPECT_STREQ(buf, L"junk") << "nothing written into a buffer too small";
}

TEST(WinShellFolders, TempFolderIsPrivateToTheUser)
{
    nrtest::CTempDir base;
    nrtest::CEnvGuard tmp("TMPDIR", base.Path().c_str());
    wchar_t buf[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, buf);
    std::string expected = (base / ("nocterra-" + std::to_string(getuid()))).string() + "/";
    ASSERT_EQ(n, expected.size());
    EXPECT_EQ(NrWideToUtf8(buf), expected);
    struct stat st;
    ASSERT_EQ(lstat(expected.c_str(), &st), 0);
    // The folder did not exist in the fresh base, so the call itself made it, with access for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(GetTempPathW(3, buf), expected.size() + 1) << "too small: the size needed";

    // A name taken by a link or a folder others may enter is not used.
    nrtest::CTempDir base2;
    nrtest::CEnvGuard tmp2("TMPDIR", base2.Path().c_str());
    std::string name = (base2 / ("nocterra-" + std::to_string(getuid()))).string();
    // The link leads to an existing folder, yet the name is still refused: what counts is the
    // entry itself, not where it points.
    fs::create_directory_symlink(base.Path(), name);
    EXPECT_EQ(GetTempPathW(MAX_PATH, buf), 0u);
    fs::remove(name);
    fs::create_directory(name);
    // Set explicitly because the mode of a newly created folder depends on the process's umask.
    // 0755 lets group and others enter, which is enough for a refusal.
    chmod(name.c_str(), 0755);
    EXPECT_EQ(GetTempPathW(MAX_PATH, buf), 0u);
}

// The file operation takes a list of names, each ended by a null, with an empty name closing the
// list. A single path therefore needs two nulls at its end: "/a" becomes '/', 'a', null, null.
std::wstring List2(const fs::path& a)
{
    std::wstring w = NrUtf8ToWide(a.string());
    w.push_back(L'\0');
    return w;  // the string's own terminator is the second one
}

// Runs one operation on a single source and hands back its code, so callers can expect failures
// too. The structure holds bare pointers into src and dst, which must stay alive until the call
// returns. A null destination is for deletions.
int Operation(UINT func, const fs::path& from, const fs::path* to)
{
    std::wstring src = List2(from);
    std::wstring dst = to ? List2(*to) : std::wstring();
    SHFILEOPSTRUCTW op{};
    op.wFunc = func;
    op.pFrom = src.c_str();
    op.pTo = to ? dst.c_str() : nullptr;
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    int rc = SHFileOperationW(&op);
    EXPECT_FALSE(op.fAnyOperationsAborted);
    return rc;
}

TEST(WinShellFolders, FileOperationCopiesAndDeletes)
{
    nrtest::CTempDir dir;
    dir.WriteFile("src/a.txt", "alpha");
    fs::create_directory(dir / "dest");
    fs::path dest = dir / "dest";
    EXPECT_EQ(Operation(FO_COPY, dir / "src" / "a.txt", &dest), 0);
    EXPECT_EQ(nrtest::ReadFile(dir / "dest" / "a.txt"), "alpha") << "into an existing folder";
    // The destination does not exist yet, so its last part becomes the copy's new name instead of
    // a folder to copy into.
    fs::path renamed = dir / "dest" / "b.txt";
    EXPECT_EQ(Operation(FO_COPY, dir / "src" / "a.txt", &renamed), 0);
    EXPECT_EQ(nrtest::ReadFile(renamed), "alpha");
    EXPECT_EQ(Operation(FO_COPY, dir / "absent", &dest), DE_INVALIDFILES);

    EXPECT_EQ(Operation(FO_DELETE, renamed, nullptr), 0);
    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_EQ(Operation(FO_DELETE, renamed, nullptr), DE_INVALIDFILES) << "already gone";

    // A folder tree goes whole; a link inside it goes without its target.
    dir.WriteFile("outside/keep.txt", "keep");
    // The folder still holds a.txt beside this link, so the deletion meets both a file and a link.
    // Following the link would empty the outside folder, which the last check rules out.
    fs::create_directory_symlink(dir / "outside", dir / "dest" / "link");
    EXPECT_EQ(Operation(FO_DELETE, dir / "dest", nullptr), 0);
    EXPECT_FALSE(fs::exists(dir / "dest"));
    EXPECT_EQ(nrtest::ReadFile(dir / "outside" / "keep.txt"), "keep");
}

TEST(WinShellFolders, FileOperationRefusesBadRequests)
{
    EXPECT_NE(SHFileOperationW(nullptr), 0);
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    // Two nulls in a row: the first name is already the empty one that ends the list.
    op.pFrom = L"\0";
    EXPECT_NE(SHFileOperationW(&op), 0) << "empty list";
    op.wFunc = FO_RENAME;
    // The written null and the literal's own close a list of one name. pTo is still null from the
    // zeroed structure.
    op.pFrom = L"/tmp/x\0";
    EXPECT_NE(SHFileOperationW(&op), 0);
}

} // namespace
