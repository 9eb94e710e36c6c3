// Path helpers: splitting and joining tables over POSIX paths, the 260-character limit,
// folder chains, tree deletion that keeps out of linked folders, and the shell copy/delete.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/gv_path.h"
#include "testing/temp_dir.h"
#include "testing/unprivileged.h"
#include "win/module.h"
#include "testing/wide_path.h"
#include "win/text_convert.h"

namespace {

namespace fs = std::filesystem;

// Copies the text up to its first null into a standard string, so results compare and print easily
// and don't depend on the CZelStringW living on.
std::wstring S(const CZelStringW& s)
{
    return std::wstring(s.GetString());
}

// 300 characters exceed the 259 a GV_MAX_PATH buffer can hold beside its null, and kLongPath comes
// to 306.
const std::wstring kLong(300, L'x');
const std::wstring kLongPath = L"/home/" + kLong;

TEST(GVPath, SplittingTable)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* root;
        const wchar_t* name;
        const wchar_t* extension;
    };
    // Both slashes separate, and a root is reported as "/" even when written as a backslash.
    // Trailing separators are skipped when looking for the name. Only the last dot of the name
    // starts the extension, so archive.tar.gz gives .gz and the dot in user.d gives none. Null
    // acts like an empty path.
    const Case cases[] = {
        {L"/home/user/Pictures/img_01.jpg", L"/", L"img_01.jpg", L".jpg"},
        {L"\\home\\user\\Pictures\\IMG.JPG", L"/", L"IMG.JPG", L".JPG"},
        {L"/home/user/Pictures/", L"/", L"Pictures", L""},
        {L"/home/user/Pictures\\", L"/", L"Pictures", L""},
        {L"/home/user.d/file", L"/", L"file", L""},
        {L"/home/archive.tar.gz", L"/", L"archive.tar.gz", L".gz"},
        {L"relative/name.png", L"", L"name.png", L".png"},
        {L"name", L"", L"name", L""},
        {L"/", L"/", L"", L""},
        {L"", L"", L"", L""},
        {nullptr, L"", L"", L""},
    };
    for (const Case& c : cases) {
        std::string label = c.path ? NrWideToUtf8(c.path) : "<null>";
        EXPECT_EQ(S(GVGetPathRoot(c.path)), c.root) << label;
        EXPECT_EQ(S(GVGetFileName(c.path)), c.name) << label;
        EXPECT_EQ(S(GVGetFileExtension(c.path)), c.extension) << label;
    }
    // At 1101 characters the root comes back empty, although the path starts with a slash.
    std::wstring tooLongForRoot = L"/" + std::wstring(1100, L'r');
    EXPECT_EQ(S(GVGetPathRoot(tooLongForRoot.c_str())), L"");
}

TEST(GVPath, DriveRootTable)
{
    struct Case {
        const wchar_t* path;
        bool root;
    };
    const Case cases[] = {
        {L"/", true},     {L"\\", true}, {L"/home", false}, {L"/home/", false},
        {L"home", false}, {L"", false},  {nullptr, false},  {L"C:\\", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GVIsDriveRoot(c.path), c.root) << (c.path ? NrWideToUtf8(c.path) : "<null>");
}

TEST(GVPath, JoiningTable)
{
    struct Case {
        const wchar_t* folder;
        const wchar_t* name;
        const wchar_t* joined;
    };
    // Exactly one slash joins the two parts, whichever of them brings its own. A name that starts
    // with a slash is still placed below the folder instead of replacing it, and an empty name
    // adds no slash.
    const Case cases[] = {
        {L"/home/user", L"Log.ini", L"/home/user/Log.ini"},
        {L"/home/user/", L"Log.ini", L"/home/user/Log.ini"},
        {L"\\home\\user", L"sub\\Log.ini", L"/home/user/sub/Log.ini"},
        {L"/home/user", L"/Log.ini", L"/home/user/Log.ini"},
        {L"/", L"etc", L"/etc"},
        {L"/home/user", L"", L"/home/user"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(S(GVPathAppend(c.folder, c.name)), c.joined) << NrWideToUtf8(c.joined);
        wchar_t out[GV_MAX_PATH];
        // The buffer overload takes its output between folder and name, and must give the same
        // text as the string form.
        EXPECT_TRUE(GVPathAppend(c.folder, out, c.name));
        EXPECT_EQ(std::wstring(out), c.joined);
    }
}

// The forms on strings take a path whole, at any length; those that fill a 260-character
// buffer refuse a longer one rather than cut it. The string forms refused anything past 259
// characters too, and a program folder that long lost every file beside the program.
TEST(GVPath, StringFormsTakePathsWholeBufferFormsRefuseNotCut)
{
    struct Case {
        std::wstring folder;
        const wchar_t* name;
        bool fitsTheBuffer;
    };
    // The folder has 256 characters. A slash and "ab" make 259, and the closing null fills the
    // 260th place; "abc" leaves no room for it. The third case also reaches 260, as 251 + 1 + 8.
    const std::wstring fits = L"/" + std::wstring(255, L'f');
    const Case cases[] = {
        {fits, L"ab", true},   // 259 characters: the buffer's last
        {fits, L"abc", false}, // one over
        {L"/" + std::wstring(250, L'f'), L"name.jpg", false},
        {kLongPath, L"a", false}, // far over
        {L"/" + std::wstring(4000, L'g'), L"sub\\x.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.size());
        std::wstring joined = c.folder + L"/" + c.name;
        // The helpers turn backslashes into slashes, so the expected text for sub\x.png has to be
        // converted too.
        std::replace(joined.begin(), joined.end(), L'\\', L'/');
        EXPECT_EQ(S(GVPathAppend(c.folder.c_str(), c.name)), joined);
        // Starting from junk shows that a refusal empties the buffer, so a caller who ignores the
        // result finds neither old text nor a cut path.
        wchar_t out[GV_MAX_PATH] = L"junk";
        EXPECT_EQ(GVPathAppend(c.folder.c_str(), out, c.name), c.fitsTheBuffer);
        EXPECT_EQ(std::wstring(out), c.fitsTheBuffer ? joined : L"");

        // These helpers change the string in place, so the cut gets a copy of its own. Adding and
        // then removing the slash must lead back to the same text at any length.
        CZelStringW added(joined.c_str()), cut(joined.c_str());
        EXPECT_TRUE(GVPathAddSlash(added));
        EXPECT_EQ(S(added), joined + L"/");
        EXPECT_TRUE(GVPathRemoveSlash(added));
        EXPECT_EQ(S(added), joined);
        EXPECT_TRUE(GVPathRemoveFileSpec(cut));
        // Only the part after the last slash goes: the last case loses x.png and keeps the folder
        // sub.
        EXPECT_EQ(S(cut), joined.substr(0, joined.rfind(L'/')));
    }
    wchar_t out[GV_MAX_PATH] = L"junk";
    // A null folder is refused too, and the buffer is still emptied.
    EXPECT_FALSE(GVPathAppend(nullptr, out, L"a"));
    EXPECT_EQ(out[0], L'\0');
    EXPECT_EQ(S(GVPathAppend(nullptr, L"a")), L"");
}

// A module loaded from a folder past 260 characters: its folder whole; the buffer form
// refuses it. It came back empty.
TEST(GVPath, TheFolderOfAModuleInALongFolderIsReadWhole)
{
    nrtest::CTempDir dir;
    fs::path folder = dir.Path();
    // Three names of 100 characters add 303 with their slashes, which passes the 260 limit while
    // each name stays below the 255 bytes that common Linux file systems allow.
    for (int level = 0; level < 3; ++level)
        folder /= std::string(100, static_cast<char>('a' + level));
    fs::create_directories(folder);
    // The library is loaded from a copy, so the path the loader knows for it is the long one.
    fs::copy_file(CORE_TEST_MODULE_PATH, folder / "module.so");
    ASSERT_GT(folder.string().size(), 300u);
    void* module = dlopen((folder / "module.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // The handle from dlopen serves directly as the HMODULE, so it has to stay open until both
    // folder calls are done.
    EXPECT_EQ(S(GVGetModuleFolder(static_cast<HMODULE>(module))), nrtest::WidePath(folder));
    wchar_t buffer[GV_MAX_PATH] = L"junk";
    EXPECT_EQ(GVGetModuleFolderBuf(buffer, static_cast<HMODULE>(module)), nullptr);
    EXPECT_EQ(buffer[0], L'\0');
    dlclose(module);
}

TEST(GVPath, SlashesAndFileSpecInPlace)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* added;
        const wchar_t* removed;
        const wchar_t* cut;
        bool cutDone;
    };
    // The root survives all three changes, and cutting /home stops at "/". With a trailing slash
    // the cut removes just that slash, since the name after it is empty. Adding a slash to an
    // empty path leaves it empty; otherwise it would turn into the root.
    const Case cases[] = {
        {L"/home/user", L"/home/user/", L"/home/user", L"/home", true},
        {L"/home/user/", L"/home/user/", L"/home/user", L"/home/user", true},
        {L"\\home\\user", L"/home/user/", L"/home/user", L"/home", true},
        {L"/home", L"/home/", L"/home", L"/", true},
        {L"/", L"/", L"/", L"/", false},
        {L"name", L"name/", L"name", L"", true},
        {L"", L"", L"", L"", false},
    };
    for (const Case& c : cases) {
        std::string label = NrWideToUtf8(c.path);
        CZelStringW added(c.path), removed(c.path), cut(c.path);
        EXPECT_TRUE(GVPathAddSlash(added)) << label;
        EXPECT_EQ(S(added), c.added) << label;
        EXPECT_TRUE(GVPathRemoveSlash(removed)) << label;
        EXPECT_EQ(S(removed), c.removed) << label;
        // Only the cut reports whether there was anything to remove. The two slash helpers return
        // true even when the text was already right.
        EXPECT_EQ(GVPathRemoveFileSpec(cut), c.cutDone) << label;
        EXPECT_EQ(S(cut), c.cut) << label;
    }
}

TEST(GVPath, ModuleFolderIsTheExecutablesFolder)
{
    // On Linux this link names the file of the running program, which gives an expected value that
    // doesn't come from the code under test.
    fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(S(GVGetModuleFolder()), nrtest::WidePath(exe.parent_path()));
    wchar_t buffer[GV_MAX_PATH];
    ASSERT_EQ(GVGetModuleFolderBuf(buffer), buffer);
    // The buffer form ends with a slash so a file name can be appended directly; the string form
    // has none.
    EXPECT_EQ(std::wstring(buffer), nrtest::WidePath(exe.parent_path()) + L"/");
    // A null buffer is answered with null, while a null module in the next check means the program
    // itself.
    EXPECT_EQ(GVGetModuleFolderBuf(nullptr), nullptr);
    EXPECT_EQ(S(GVGetModuleFolder(nullptr)), nrtest::WidePath(exe.parent_path()));
}

TEST(GVPath, ModuleFolderOfALoadedLibrary)
{
    // A library other than the program: the folder its file was loaded from.
    HMODULE module = nullptr;
    // FROM_ADDRESS makes the second argument an address inside the wanted module, hence the cast
    // of a function pointer to a string type. UNCHANGED_REFCOUNT takes no reference, so there is
    // nothing to free afterwards.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(&wcslen), &module));
    // Makes sure that wcslen really lives in another module; with a statically linked C library
    // the test would stop here instead of repeating the previous one.
    ASSERT_NE(module, GetModuleHandleW(nullptr));
    Dl_info info{};
    // dladdr supplies the expected file name independently of the helpers.
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&wcslen), &info), 0);
    fs::path library(info.dli_fname);
    EXPECT_EQ(S(GVGetModuleFolder(module)), nrtest::WidePath(library.parent_path()));
    wchar_t buffer[GV_MAX_PATH];
    ASSERT_EQ(GVGetModuleFolderBuf(buffer, module), buffer);
    EXPECT_EQ(std::wstring(buffer), nrtest::WidePath(library.parent_path()) + L"/");
}

TEST(GVPath, CreateFolderChainOutermostFirst)
{
    nrtest::CTempDir dir;
    fs::path deep = dir / "one" / "two" / "three";
    // The path ends in a backslash on purpose: a trailing separator must not count as one more
    // level.
    EXPECT_EQ(GVCreateFolderChain((nrtest::WidePath(deep) + L"\\").c_str()), S_OK);
    EXPECT_TRUE(fs::is_directory(deep));

    // Existing: nothing created, S_OK.
    auto before = fs::last_write_time(deep);
    EXPECT_EQ(GVCreateFolderChain(nrtest::WidePath(deep).c_str()), S_OK);
    // Making or removing an entry inside a folder updates its write time, so an equal time shows
    // that the second call changed nothing in it.
    EXPECT_EQ(fs::last_write_time(deep), before);
    EXPECT_TRUE(fs::is_empty(deep));

    // Only the first level exists: the second, then the third are made.
    fs::create_directory(dir / "a");
    EXPECT_EQ(GVCreateFolderChain(nrtest::WidePath(dir / "a" / "b" / "c").c_str()), S_OK);
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
}

TEST(GVPath, CreateFolderChainFailures)
{
    nrtest::CTempDir dir;
    dir.WriteFile("file", "x");
    struct Case {
        const char* name;
        std::wstring path;
    };
    // The chain needs an existing folder to start from: a plain file can't serve as one, and a
    // relative path whose first folder is missing has none. The last case fails on its length.
    const Case cases[] = {
        {"empty", L""},
        {"below a file", nrtest::WidePath(dir / "file" / "sub")},
        {"no existing folder to start from", L"no-such-relative-folder/sub"},
        {"too long", nrtest::WidePath(dir.Path()) + L"/" + kLong},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GVCreateFolderChain(c.path.c_str()), E_FAIL) << c.name;
    EXPECT_EQ(GVCreateFolderChain(nullptr), E_FAIL);
    // A relative path would be created in the working directory of the test run, so this checks
    // that the refusal left nothing there.
    EXPECT_FALSE(fs::exists("no-such-relative-folder"));

    // A folder that may not be written: the chain stops there. Run as an unprivileged user
    // (root passes every permission check), from inside the test folder; the same call
    // succeeds once the folder opens.
    fs::create_directories(dir / "locked");
    // Mode 0500 lets the owner list and enter the folder but not create anything in it.
    chmod((dir / "locked").c_str(), 0500);
    int answer = nrtest::RunUnprivileged(
        [&] {
            if (GVCreateFolderChain(L"locked/x/y") != E_FAIL || fs::exists("locked/x"))
                return 1;
            // Changing the mode takes ownership of the folder, so the unprivileged user has to own
            // locked for the second half to work.
            chmod("locked", 0700);
            return GVCreateFolderChain(L"locked/x/y") == S_OK && fs::is_directory("locked/x/y") ? 0 : 2;
        },
        dir.Path(), {dir.Path(), dir / "locked"});
    EXPECT_EQ(answer, 0) << "1: a write into a read-only folder, 2: no write once it opened";
}

TEST(GVPath, DeleteFolderTreeLeavesNothingBehind)
{
    nrtest::CTempDir dir;
    // The tree holds a plain file, a hidden one and nested folders, followed by an empty folder
    // and a read-only file. A folder can only be removed once empty, so any entry missed would
    // fail the whole call.
    for (const char* name : {"tree/a.jpg", "tree/.hidden", "tree/sub/b.txt", "tree/sub/deeper/c"})
        dir.WriteFile(name, "data");
    fs::create_directory(dir / "tree" / "empty");
    // On POSIX systems, removing a file depends on the rights of its folder and not on the file's
    // own mode, so a read-only file has to go as well.
    chmod((dir / "tree" / "a.jpg").c_str(), 0444);
    EXPECT_EQ(GVDeleteFolderTree(nrtest::WidePath(dir / "tree").c_str()), S_OK);
    EXPECT_FALSE(fs::exists(dir / "tree"));
}

TEST(GVPath, DeleteFolderTreeNeverFollowsALinkOutOfTheTree)
{
    nrtest::CTempDir dir;
    dir.WriteFile("outside/keep.txt", "keep");
    dir.WriteFile("outside/nested/keep2.txt", "keep2");
    dir.WriteFile("tree/own.txt", "own");
    // The links cover a folder, a file and a folder one level deeper. Each link itself must be
    // deleted as an entry, while what it points to stays.
    fs::create_directory_symlink(dir / "outside", dir / "tree" / "folderlink");
    fs::create_symlink(dir / "outside" / "keep.txt", dir / "tree" / "filelink");
    fs::create_directory(dir / "tree" / "sub");
    fs::create_directory_symlink(dir / "outside" / "nested", dir / "tree" / "sub" / "deeplink");

    EXPECT_EQ(GVDeleteFolderTree((nrtest::WidePath(dir / "tree") + L"/").c_str()), S_OK);
    // symlink_status looks at the entry itself without following it, so even a dangling link left
    // at this place would count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
    EXPECT_EQ(nrtest::ReadFile(dir / "outside" / "keep.txt"), "keep");
    EXPECT_EQ(nrtest::ReadFile(dir / "outside" / "nested" / "keep2.txt"), "keep2");

    // A tree that is itself a link is refused whole.
    fs::create_directory_symlink(dir / "outside", dir / "linkedtree");
    // Going on through the link would empty the outside folder, so the call fails before it
    // touches anything.
    EXPECT_EQ(GVDeleteFolderTree(nrtest::WidePath(dir / "linkedtree").c_str()), E_FAIL);
    EXPECT_EQ(nrtest::ReadFile(dir / "outside" / "keep.txt"), "keep");
}

TEST(GVPath, DeleteFolderTreeNeverReadsABackslashInANameAsASeparator)
{
    nrtest::CTempDir dir;
    dir.WriteFile("victim.txt", "keep");
    // On Linux a backslash is an ordinary character, so this creates one file inside tree. Turned
    // into a slash, its path would read tree/../victim.txt and name the file beside the tree.
    dir.WriteFile("tree/..\\victim.txt", "odd name");
    dir.WriteFile("tree/plain.txt", "x");
    EXPECT_EQ(GVDeleteFolderTree(nrtest::WidePath(dir / "tree").c_str()), S_OK);
    EXPECT_EQ(nrtest::ReadFile(dir / "victim.txt"), "keep");
    EXPECT_FALSE(fs::exists(dir / "tree")) << "the odd name is an entry of the tree and goes with it";
}

TEST(GVPath, DeleteFolderTreeRefusals)
{
    nrtest::CTempDir dir;
    dir.WriteFile("file.txt", "x");
    fs::create_directory(dir / "kept");
    struct Case {
        const char* name;
        std::wstring path;
    };
    // A path that leads to the root is refused however it is written, also when it gets there
    // through "..". A missing folder is a failure here, unlike in GVShellDelete, and a plain file
    // is not accepted as a tree.
    const Case cases[] = {
        {"root", L"/"},
        {"root, backslash", L"\\"},
        {"root through dots", nrtest::WidePath(dir.Path()) + L"/../../../../../../../../../../.."},
        {"network style", L"//host/share"},
        {"relative", L"kept"},
        {"missing", nrtest::WidePath(dir / "absent")},
        {"a file", nrtest::WidePath(dir / "file.txt")},
        {"empty", L""},
        {"too long", nrtest::WidePath(dir.Path()) + L"/" + kLong},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GVDeleteFolderTree(c.path.c_str()), E_FAIL) << c.name;
    EXPECT_EQ(GVDeleteFolderTree(nullptr), E_FAIL);
    EXPECT_TRUE(fs::exists(dir / "file.txt"));
    EXPECT_TRUE(fs::exists(dir / "kept"));
}

TEST(GVPath, ShellCopyAndDelete)
{
    nrtest::CTempDir dir;
    dir.WriteFile("a.jpg", "pixels");
    EXPECT_TRUE(
        GVShellCopyFile(nrtest::WidePath(dir / "a.jpg").c_str(), nrtest::WidePath(dir / "b.jpg").c_str()));
    EXPECT_EQ(nrtest::ReadFile(dir / "b.jpg"), "pixels");
    // A missing source and a null one both give false.
    EXPECT_FALSE(GVShellCopyFile(nrtest::WidePath(dir / "absent.jpg").c_str(),
                                 nrtest::WidePath(dir / "c.jpg").c_str()));
    EXPECT_FALSE(GVShellCopyFile(nullptr, nrtest::WidePath(dir / "c.jpg").c_str()));

    EXPECT_TRUE(GVShellDelete(nrtest::WidePath(dir / "b.jpg").c_str()));
    EXPECT_FALSE(fs::exists(dir / "b.jpg"));
    EXPECT_TRUE(GVShellDelete(nrtest::WidePath(dir / "b.jpg").c_str()))
        << "the shell's 0x402 for a missing file counts as done";
    // A folder goes with its contents, and the trailing slash is accepted.
    dir.WriteFile("folder/x.txt", "x");
    EXPECT_TRUE(GVShellDelete((nrtest::WidePath(dir / "folder") + L"/").c_str()));
    EXPECT_FALSE(fs::exists(dir / "folder"));
    // An empty or null path is a failure, although a path to a missing file counts as done.
    EXPECT_FALSE(GVShellDelete(L""));
    EXPECT_FALSE(GVShellDelete(nullptr));

    // Any other failure is false: a file in a folder that may not be written, as an
    // unprivileged user (see CreateFolderChainFailures).
    dir.WriteFile("locked/y.txt", "y");
    // Deleting a file needs write permission on its folder, which 0500 withholds. It still allows
    // entering, so the exists check inside can see the file.
    chmod((dir / "locked").c_str(), 0500);
    int answer = nrtest::RunUnprivileged(
        [&] {
            if (GVShellDelete(L"locked/y.txt") || !fs::exists("locked/y.txt"))
                return 1;
            chmod("locked", 0700);
            // Both conditions must hold for 0: the call reports success and the file is really
            // gone.
            return GVShellDelete(L"locked/y.txt") && !fs::exists("locked/y.txt") ? 0 : 2;
        },
        dir.Path(), {dir.Path(), dir / "locked", dir / "locked" / "y.txt"});
    EXPECT_EQ(answer, 0) << "1: deleted from a read-only folder, 2: not deleted once it opened";
}

} // namespace
