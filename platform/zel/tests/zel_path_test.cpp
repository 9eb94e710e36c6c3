// In-place path operations, the path tests and find-first/next over a temporary folder.
#include <wchar.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "win/text_convert.h"
#include "zel/zel_path.h"

namespace {

std::wstring W(const std::string& s)
{
    return NrUtf8ToWide(s);
}

// A ZEL_MAX_PATH buffer holding `text`.
struct PathBuf {
    explicit PathBuf(const wchar_t* text)
    {
        // The fill must come before the copy: it marks the guard characters, and whatever lies
        // after the text's terminator. The text has to be shorter than ZEL_MAX_PATH, or the copy
        // itself would run into the guard.
        wmemset(buf, L'#', ZEL_MAX_PATH + 8);
        wcscpy(buf, text);
    }
    wchar_t buf[ZEL_MAX_PATH + 8]; // guard characters past the buffer's end
    bool GuardIntact() const
    {
        for (int i = ZEL_MAX_PATH; i < ZEL_MAX_PATH + 8; ++i)
            if (buf[i] != L'#')
                return false;
        return true;
    }
};

TEST(ZelPath, FindFileNameAndExtensionTable)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
        const wchar_t* extension;
    };
    // In "/photos/album/" the last separator is followed by the end, so no new element starts
    // there and the name is "album/"; the same separator clears any dot seen, so the extension is
    // empty. In "/photos.d/noext" the dot belongs to the folder and is dropped at the next
    // separator. In "/a//b" only the second slash is followed by a name.
    const Case cases[] = {
        {L"/photos/IMG_0001.JPG", L"IMG_0001.JPG", L".JPG"},
        {L"/photos/album/", L"album/", L""},
        {L"C:\\Users\\me\\a.b.png", L"a.b.png", L".png"},
        {L"/photos.d/noext", L"noext", L""},
        {L"name.txt", L"name.txt", L".txt"},
        {L"/", L"/", L""},
        {L"", L"", L""},
        {L"/a//b", L"b", L""},
        {L"/home/.profile", L".profile", L".profile"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ZelPathFindFileName(c.path), c.name) << testing::PrintToString(std::wstring(c.path));
        EXPECT_STREQ(ZelPathFindExtension(c.path), c.extension)
            << testing::PrintToString(std::wstring(c.path));
    }
    EXPECT_EQ(ZelPathFindFileName(nullptr), nullptr);
    EXPECT_EQ(ZelPathFindExtension(nullptr), nullptr);
}

TEST(ZelPath, AppendTable)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* more;
        BOOL ok;
        const wchar_t* expected;
    };
    // For "\\UI\\App_MainFrame.xml" the leading backslash is skipped, one slash is put in after
    // "/data", and the inner backslash is rewritten once the parts are joined. "/" already ends in
    // a separator, so "tmp" follows it directly. A null addition counts as an empty one and
    // succeeds without a write.
    const Case cases[] = {
        {L"/data", L"Log.ini", TRUE, L"/data/Log.ini"},
        {L"/data/", L"Log.ini", TRUE, L"/data/Log.ini"},
        {L"/data", L"\\UI\\App_MainFrame.xml", TRUE, L"/data/UI/App_MainFrame.xml"},
        {L"", L"name", TRUE, L"name"},
        {L"/data", L"", TRUE, L"/data"},
        {L"/data", nullptr, TRUE, L"/data"},
        {L"/", L"tmp", TRUE, L"/tmp"},
    };
    for (const Case& c : cases) {
        PathBuf p(c.path);
        EXPECT_EQ(ZelPathAppend(p.buf, c.more), c.ok);
        EXPECT_STREQ(p.buf, c.expected);
    }
    EXPECT_FALSE(ZelPathAppend(nullptr, L"x"));
}

TEST(ZelPath, ResultsThatWouldNotFitAreRefusedNotCut)
{
    // 250 letters and the leading slash make 251 characters, and joining adds one more slash. That
    // puts a 7-character name on the last length that fits and an 8-character name one past it.
    std::wstring folder(250, L'f');
    folder.insert(0, L"/");
    PathBuf p(folder.c_str());
    EXPECT_TRUE(ZelPathAppend(p.buf, L"1234567")); // 251 + 1 + 7 = 259 and the terminator fit
    EXPECT_EQ(wcslen(p.buf), 259u);
    PathBuf q(folder.c_str());
    // The length is checked before the first write, so a refused append leaves neither a stray
    // slash nor part of the name behind.
    EXPECT_FALSE(ZelPathAppend(q.buf, L"12345678")); // 260 characters leave no room
    EXPECT_STREQ(q.buf, folder.c_str()) << "unchanged";
    EXPECT_TRUE(q.GuardIntact());

    // The longest text the buffer can hold: its terminator takes the last place, so even one more
    // character has to be refused.
    std::wstring full(ZEL_MAX_PATH - 1, L'x');
    PathBuf r(full.c_str());
    EXPECT_EQ(ZelPathAddSlash(r.buf), nullptr) << "no room for the slash";
    EXPECT_EQ(wcslen(r.buf), full.size());
    EXPECT_TRUE(r.GuardIntact());
}

TEST(ZelPath, SlashesTable)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* added;
        const wchar_t* removed;
    };
    // A trailing backslash is turned into '/' instead of gaining a second separator. The empty
    // path stays empty when a slash is added, since "/" would turn it into the root. Removing
    // keeps a lone "/", because only paths longer than one character are cut.
    const Case cases[] = {
        {L"/data", L"/data/", L"/data"},
        {L"/data/", L"/data/", L"/data"},
        {L"/data\\", L"/data/", L"/data"},
        {L"/", L"/", L"/"},
        {L"", L"", L""},
        {L"rel/dir", L"rel/dir/", L"rel/dir"},
    };
    for (const Case& c : cases) {
        PathBuf add(c.path);
        wchar_t* end = ZelPathAddSlash(add.buf);
        EXPECT_STREQ(add.buf, c.added);
        // Both operations return the address of the terminator, so a caller can go on writing
        // there without measuring the path again.
        EXPECT_EQ(end, add.buf + wcslen(add.buf));
        PathBuf remove(c.path);
        end = ZelPathRemoveSlash(remove.buf);
        EXPECT_STREQ(remove.buf, c.removed);
        EXPECT_EQ(end, remove.buf + wcslen(remove.buf));
    }
}

TEST(ZelPath, RemoveFileSpecTable)
{
    struct Case {
        const wchar_t* path;
        BOOL cut;
        const wchar_t* expected;
    };
    // "/a" has its only separator at the start, so the root stays, while "/" has nothing to cut
    // and answers FALSE. A bare name becomes empty and still counts as cut. The backslashes left
    // in "C:\\dir" show that the cut does not rewrite separators.
    const Case cases[] = {
        {L"/a/b", TRUE, L"/a"},
        {L"/a/b/", TRUE, L"/a/b"}, // a trailing slash is what goes
        {L"/a", TRUE, L"/"},
        {L"/", FALSE, L"/"},
        {L"name", TRUE, L""},
        {L"", FALSE, L""},
        {L"C:\\dir\\file.txt", TRUE, L"C:\\dir"},
    };
    for (const Case& c : cases) {
        PathBuf p(c.path);
        EXPECT_EQ(ZelPathRemoveFileSpec(p.buf), c.cut) << testing::PrintToString(std::wstring(c.path));
        EXPECT_STREQ(p.buf, c.expected);
    }
    EXPECT_FALSE(ZelPathRemoveFileSpec(nullptr));
}

TEST(ZelPath, ExistenceAndFolders)
{
    nrtest::CTempDir dir;
    dir.WriteFile("file.txt", "x");
    std::filesystem::create_directory(dir / "sub");
    std::wstring base = W(dir.Path().string());
    EXPECT_TRUE(ZelPathFileExists((base + L"/file.txt").c_str()));
    EXPECT_TRUE(ZelPathFileExists((base + L"\\file.txt").c_str())) << "either separator";
    EXPECT_FALSE(ZelPathIsDirectory((base + L"/file.txt").c_str()));
    EXPECT_TRUE(ZelPathIsDirectory((base + L"/sub").c_str()));
    EXPECT_TRUE(ZelPathIsDirectory((base + L"/sub/").c_str()));
    EXPECT_FALSE(ZelPathFileExists((base + L"/missing").c_str()));
    // The value for invalid attributes has all bits set, the directory bit among them. Without its
    // own check for that value, a missing path would pass as a folder.
    EXPECT_FALSE(ZelPathIsDirectory((base + L"/missing").c_str()));
    EXPECT_FALSE(ZelPathFileExists(L""));
    EXPECT_FALSE(ZelPathFileExists(nullptr));
    EXPECT_FALSE(ZelPathIsDirectory(nullptr));
}

// Collects the names a pattern matches into a set, so the tests do not depend on the order the
// file system lists them in. Entries marked as directories also go into `folders` when it is
// given. No match gives an empty set.
std::set<std::wstring> ListAll(const std::wstring& pattern, std::set<std::wstring>* folders = nullptr)
{
    std::set<std::wstring> names;
    ZEL_FIND_DATA data;
    HANDLE find = ZelFindFirstFile(pattern.c_str(), &data);
    if (find == ZEL_INVALID_FIND)
        return names;
    // The find-first call has already filled `data` with the first match, so it is stored before
    // the next one is asked for; testing first would lose it.
    do {
        names.insert(data.cFileName);
        if (folders && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            folders->insert(data.cFileName);
    } while (ZelFindNextFile(find, &data));
    ZelFindClose(find);
    return names;
}

TEST(ZelFind, ListsAFolderWithItsFoldersMarked)
{
    nrtest::CTempDir dir;
    dir.WriteFile("a.jpg", "1");
    dir.WriteFile("B.JPG", "22");
    dir.WriteFile("noext", "");
    dir.WriteFile("\xC3\xA9t\xC3\xA9.png", "3"); // "été.png"
    std::filesystem::create_directory(dir / "en");
    // A file inside the subfolder: it must be absent from the results below, which shows that the
    // listing does not descend.
    dir.WriteFile("en/Lang-Resource.xml", "<x/>");
    std::wstring base = W(dir.Path().string());

    std::set<std::wstring> folders;
    // "*.*" also matches names without a dot, such as "noext" and "en", and the entries "." and
    // "..".
    std::set<std::wstring> all = ListAll(base + L"/*.*", &folders);
    EXPECT_EQ(all, (std::set<std::wstring>{L".", L"..", L"a.jpg", L"B.JPG", L"noext", L"\u00e9t\u00e9.png",
                                           L"en"}));
    EXPECT_EQ(folders, (std::set<std::wstring>{L".", L"..", L"en"}));

    // The pattern's wildcards ignore case, as the platform's file names do.
    EXPECT_EQ(ListAll(base + L"\\*.jpg"), (std::set<std::wstring>{L"a.jpg", L"B.JPG"}));
    // '?' stands for one character, and both picture names have a single letter before the
    // extension.
    EXPECT_EQ(ListAll(base + L"/?.jpg"), (std::set<std::wstring>{L"a.jpg", L"B.JPG"}));
}

TEST(ZelFind, FindFirstAnswersInvalidWhenNothingMatchesAndNextFalseAtTheEnd)
{
    nrtest::CTempDir dir;
    std::wstring base = W(dir.Path().string());
    ZEL_FIND_DATA data;
    // The pattern is not "*.*" here, because that would match "." and ".." even in an empty
    // folder.
    EXPECT_EQ(ZelFindFirstFile((base + L"/*.png").c_str(), &data), ZEL_INVALID_FIND);
    EXPECT_EQ(ZelFindFirstFile((base + L"/missing/*.*").c_str(), &data), ZEL_INVALID_FIND);
    EXPECT_EQ(ZelFindFirstFile(L"", &data), ZEL_INVALID_FIND);
    EXPECT_EQ(ZelFindFirstFile(nullptr, &data), ZEL_INVALID_FIND);
    EXPECT_EQ(ZelFindFirstFile((base + L"/*.*").c_str(), nullptr), ZEL_INVALID_FIND);

    dir.WriteFile("only.png", "");
    HANDLE find = ZelFindFirstFile((base + L"/*.png").c_str(), &data);
    // The lines after this read `data` and go on with the handle, which only a successful find
    // provides.
    ASSERT_NE(find, ZEL_INVALID_FIND);
    EXPECT_STREQ(data.cFileName, L"only.png");
    EXPECT_FALSE(ZelFindNextFile(find, &data));
    EXPECT_FALSE(ZelFindNextFile(find, &data)) << "stays at the end";
    ZelFindClose(find);

    EXPECT_FALSE(ZelFindNextFile(ZEL_INVALID_FIND, &data));
    ZelFindClose(ZEL_INVALID_FIND);
    ZelFindClose(nullptr);
}

} // namespace
