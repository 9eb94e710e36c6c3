// The enumeration routines over a fake home and machine, and the node trees built from their
// results.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/folder_enum_routines.h"
#include "browser/folder_node_builder.h"
#include "folder_test_helpers.h"
#include "testing/env_guard.h"
#include "win/shell_folders.h"
#include "win/text.h"

namespace {

namespace fs = std::filesystem;
using nrtest::ChildLocations;
using nrtest::ChildNames;
using nrtest::Utf8;
using nrtest::Wide;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

CGVAutoPtr<CSGVMyComputerFolder> WholeTree()
{
    // The routine fills a result that the caller made, so the top node has to exist, with its
    // type, before the call. The check is an EXPECT because a fatal one cannot be used in a
    // function that returns a value.
    CGVAutoPtr<CSGVMyComputerFolder> tree(
        new CSGVMyComputerFolder(SGVFT_DESKTOP_ROOT, CZelStringW(), CZelStringW()));
    EXPECT_EQ(SGVFSEnumWholeTree(nullptr, tree, 0, nullptr), S_OK);
    return tree;
}

// What `find <folder> -maxdepth 1 -mindepth 1 -type d ! -name '.*'` lists, in logical order.
std::vector<std::string> FoundFolders(const std::string& folder)
{
    // find serves as an independent listing. Names with a leading dot are left out, and `-type d`
    // does not follow links, so this helper fits only folders without linked sub-folders; the test
    // of links spells out its lists instead.
    std::string command =
        "find '" + folder + "' -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f\\n'";
    std::vector<std::string> names;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty list does not pass unnoticed, since the callers compare it with folders known to
    // have children.
    if (!pipe)
        return names;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        // fgets keeps the line end, which would otherwise become part of the name.
        std::string name(line);
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        names.push_back(name);
    }
    pclose(pipe);
    // find prints in directory order, so the names are sorted with the comparison that the
    // children are expected to follow.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return StrCmpLogicalW(Wide(a), Wide(b)) < 0;
    });
    return names;
}

TEST(SGVFSRoutines, WholeTreeOfAHome)
{
    nrtest::CFakeHome fake;
    CGVAutoPtr<CSGVMyComputerFolder> tree = WholeTree();
    EXPECT_EQ(tree->IsEnumerated(), 1);
    ASSERT_EQ(tree->GetChildCount(), 3u) << "user, computer, desktop; no libraries on this system";

    CSGVMyComputerFolder* user = tree->GetChildAt(0);
    EXPECT_EQ(user->GetType(), SGVFT_USER);
    EXPECT_EQ(Utf8(user->GetName()), "alice");
    EXPECT_EQ(Utf8(user->GetFirstLocation()), "");
    EXPECT_EQ(user->IsEnumerated(), 1);
    // The user group holds the pictures folder alone, although music and videos can be looked up
    // as known folders too.
    ASSERT_EQ(user->GetChildCount(), 1u);
    CSGVMyComputerFolder* pictures = user->GetChildAt(0);
    EXPECT_EQ(pictures->GetType(), SGVFT_MY_PICTURES);
    EXPECT_EQ(Utf8(pictures->GetName()), "Pictures");
    EXPECT_EQ(Utf8(pictures->GetFirstLocation()), fake.pictures + "/");
    // The pictures folder is entered but not listed, while the desktop further down is listed at
    // once. The flag tells "not asked yet" from "has no sub-folders".
    EXPECT_EQ(pictures->IsEnumerated(), 0);
    EXPECT_EQ(pictures->GetChildCount(), 0u);

    CSGVMyComputerFolder* computer = tree->GetChildAt(1);
    EXPECT_EQ(computer->GetType(), SGVFT_COMPUTER);
    EXPECT_EQ(computer->IsEnumerated(), 1);
    EXPECT_THAT(ChildNames(computer), ElementsAre("/", "My Data (" + fake.machine.data + ")"))
        << "no USB stick, network share or loop device";
    EXPECT_THAT(ChildLocations(computer), ElementsAre("/", fake.machine.data + "/"));
    EXPECT_EQ(computer->GetChildAt(1)->GetType(), SGVFT_DRIVE);

    CSGVMyComputerFolder* desktop = tree->GetChildAt(2);
    EXPECT_EQ(desktop->GetType(), SGVFT_DESKTOP);
    EXPECT_EQ(Utf8(desktop->GetName()), "Desktop");
    EXPECT_EQ(Utf8(desktop->GetFirstLocation()), fake.desktop + "/");
    EXPECT_EQ(desktop->IsEnumerated(), 1);
    // The fixed list pins the order, with b9 before b10 and case ignored. The comparison after it
    // ties the same children to what is on the disk.
    EXPECT_THAT(ChildNames(desktop), ElementsAre("alpha", "b9", "b10", "Trip 2024", "Zeta"));
    EXPECT_EQ(ChildNames(desktop), FoundFolders(fake.desktop));
    for (UINT i = 0; i < desktop->GetChildCount(); ++i)
        EXPECT_EQ(desktop->GetChildAt(i)->GetType(), SGVFT_DESKTOP_SUBFOLDER);
}

TEST(SGVFSRoutines, SubFoldersAreWhatFindListsInLogicalOrder)
{
    nrtest::CFakeHome fake;
    for (const std::string& folder :
         {fake.home, fake.pictures, fake.desktop, fake.photos, fake.machine.data}) {
        CGVAutoPtr<CSGVMyComputerFolder> parent(
            new CSGVMyComputerFolder(SGVFT_DRIVE_SUBFOLDER, Wide(folder + "/"), L""));
        // The path is set on the parent before the listing because each child takes it over from
        // there.
        parent->SetPath(L"carried");
        ASSERT_EQ(SGVFSEnumSubFolders(Wide(folder + "/"), nullptr, parent, 0, nullptr), S_OK);
        EXPECT_EQ(ChildNames(parent), FoundFolders(folder)) << folder;
        // Without this check two empty lists would count as equal and the comparison above would
        // prove nothing.
        EXPECT_FALSE(ChildNames(parent).empty()) << folder;
        for (UINT i = 0; i < parent->GetChildCount(); ++i) {
            EXPECT_EQ(Utf8(parent->GetChildAt(i)->GetPath()), "carried");
            std::string location = Utf8(parent->GetChildAt(i)->GetFirstLocation());
            // A location is the folder, the name and a closing separator, so it can be passed on
            // as it is to list the next level.
            EXPECT_EQ(location, folder + "/" + Utf8(parent->GetChildAt(i)->GetName()) + "/");
        }
    }
    // The child type follows the parent's.
    struct Case {
        int32_t parent;
        int32_t child;
    };
    // The folder stays the same and only the parent's type changes, so a different child type can
    // come only from it. Music and pictures both lead to user sub-folders, and the computer has no
    // child type.
    for (Case c :
         {Case{SGVFT_LIBRARY_FOLDER, SGVFT_LIBRARY_FOLDER}, Case{SGVFT_MY_MUSIC, SGVFT_USER_SUBFOLDER},
          Case{SGVFT_MY_PICTURES, SGVFT_USER_SUBFOLDER}, Case{SGVFT_USER_SUBFOLDER, SGVFT_USER_SUBFOLDER},
          Case{SGVFT_DRIVE, SGVFT_DRIVE_SUBFOLDER}, Case{SGVFT_DESKTOP, SGVFT_DESKTOP_SUBFOLDER},
          Case{SGVFT_DESKTOP_SUBFOLDER, SGVFT_DESKTOP_SUBFOLDER}, Case{SGVFT_COMPUTER, SGVFT_NONE}}) {
        CGVAutoPtr<CSGVMyComputerFolder> parent(new CSGVMyComputerFolder(c.parent, Wide(fake.photos), L""));
        ASSERT_EQ(SGVFSEnumSubFolders(Wide(fake.photos), nullptr, parent, 0, nullptr), S_OK)
            << "no trailing '/'";
        ASSERT_EQ(parent->GetChildCount(), 3u);
        EXPECT_EQ(parent->GetChildAt(0)->GetType(), c.child) << c.parent;
        EXPECT_EQ(parent->IsEnumerated(), 1);
    }
    CGVAutoPtr<CSGVMyComputerFolder> parent(new CSGVMyComputerFolder(SGVFT_DRIVE, L"/", L""));
    // A file, a missing folder and a null location fail alike. The parent must then stay unmarked,
    // or it would pass for a folder that was listed and found empty.
    EXPECT_EQ(SGVFSEnumSubFolders(Wide(fake.desktop + "/note.txt"), nullptr, parent, 0, nullptr), E_FAIL);
    EXPECT_EQ(SGVFSEnumSubFolders(Wide(fake.desktop + "/gone/"), nullptr, parent, 0, nullptr), E_FAIL);
    EXPECT_EQ(SGVFSEnumSubFolders(nullptr, nullptr, parent, 0, nullptr), E_FAIL);
    EXPECT_EQ(parent->IsEnumerated(), 0);
}

// A link to a folder lists as a folder, a link back up as well: one level is listed at a
// time, so the loop goes only as deep as the user opens it. Links to files and dangling links
// are no folders.
TEST(SGVFSRoutines, LinkedFoldersAreListedAsFolders)
{
    nrtest::CFakeHome fake;
    fs::path card = fs::path(fake.machine.data) / "card" / "DCIM";
    fs::create_directories(card / "100CANON");
    fs::create_directory_symlink(card, fs::path(fake.pictures) / "Phone");
    // The relative target is resolved from the folder that holds the link, so "up" leads to the
    // home itself.
    fs::create_directory_symlink("..", fs::path(fake.pictures) / "up");
    // These two links must not show up: one leads to a file, the other to nothing.
    fs::create_symlink(fake.desktop + "/note.txt", fs::path(fake.pictures) / "note link");
    fs::create_directory_symlink("/no/such/folder", fs::path(fake.pictures) / "dangling");

    CGVAutoPtr<CSGVMyComputerFolder> pictures(
        new CSGVMyComputerFolder(SGVFT_MY_PICTURES, Wide(fake.pictures + "/"), L""));
    ASSERT_EQ(SGVFSEnumSubFolders(Wide(fake.pictures + "/"), nullptr, pictures, 0, nullptr), S_OK);
    EXPECT_THAT(ChildNames(pictures), ElementsAre("2023", "2024", "Phone", "up"));
    EXPECT_THAT(ChildLocations(pictures), ElementsAre(fake.pictures + "/2023/", fake.pictures + "/2024/",
                                                      fake.pictures + "/Phone/", fake.pictures + "/up/"));

    // The linked folder's own sub-folders, through the link's path.
    CSGVMyComputerFolder* phone = pictures->GetChildAt(2);
    // The listing starts from the link's own location, and the child keeps that path instead of
    // the target's on the data disk.
    ASSERT_EQ(SGVFSEnumSubFolders(phone->GetFirstLocation(), nullptr, phone, 0, nullptr), S_OK);
    EXPECT_THAT(ChildLocations(phone), ElementsAre(fake.pictures + "/Phone/100CANON/"));

    // The link back up lists its target's folders, itself among them, one level deeper each time.
    CSGVMyComputerFolder* up = pictures->GetChildAt(3);
    ASSERT_EQ(SGVFSEnumSubFolders(up->GetFirstLocation(), nullptr, up, 0, nullptr), S_OK);
    EXPECT_THAT(ChildNames(up), ElementsAre("Desktop", "Pictures"));
    CSGVMyComputerFolder* again = up->GetChildAt(1);
    ASSERT_EQ(SGVFSEnumSubFolders(again->GetFirstLocation(), nullptr, again, 0, nullptr), S_OK);
    // Going through the link again makes the path longer by "Pictures/up/" and does not resolve it
    // back to the shorter one.
    EXPECT_THAT(ChildLocations(again), Contains(fake.pictures + "/up/Pictures/up/"));
}

// The user's known folders at the old 260-character buffer's bound, one over and far over:
// each is in the tree whole, with its name, under the user's heading.
TEST(SGVFSRoutines, LongKnownFoldersAreInTheTreeWhole)
{
    nrtest::CFakeHome fake;
    for (size_t length : {size_t(258), size_t(259), size_t(340), size_t(3000)}) {
        SCOPED_TRACE(length);
        // Levels of at most 200 characters, never one of a single character left over.
        std::string folder = (fake.Dir() / ("long" + std::to_string(length))).string();
        // What is still to be added, each level's separator included. It must reach exactly 0 so
        // that the path has the length under test.
        size_t left = length - folder.size();
        while (left > 0) {
            size_t level = std::min<size_t>(200, left - 1);
            // A remainder of 1 would be a separator without a name. With 202 left, a level of 200
            // would leave 1, so it becomes 199; 2 remain and the next round adds "/p".
            if (left - 1 - level == 1)
                --level;
            folder += "/" + std::string(level, 'p');
            left -= level + 1;
        }
        ASSERT_EQ(folder.size(), length);
        fs::create_directories(folder);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the lookup below reads it. Each round replaces the previous entry.
        std::ofstream(fake.home + "/.config/user-dirs.dirs") << "XDG_PICTURES_DIR=\"" << folder << "\"\n";
        CGVAutoPtr<CSGVMyComputerFolder> pictures;
        ASSERT_EQ(SGVFSGetSpecialFolder(nullptr, CSIDL_MYPICTURES, &pictures), S_OK);
        EXPECT_EQ(Utf8(pictures->GetFirstLocation()), folder + "/");
        EXPECT_EQ(Utf8(pictures->GetName()), folder.substr(folder.rfind('/') + 1));
        CGVAutoPtr<CSGVMyComputerFolder> user;
        ASSERT_EQ(SGVFSEnumUserFolder(nullptr, &user), S_OK);
        EXPECT_THAT(ChildLocations(user), ElementsAre(folder + "/"));
    }
}

// Linux paths run to 4096 bytes: folders far beyond 260 characters are listed whole, and so
// are their sub-folders.
TEST(SGVFSRoutines, FoldersOfLongPathsAreListedWhole)
{
    nrtest::CTempDir dir;
    std::string folder = dir.Path().string();
    // Three levels of 101 characters with their separators add 303, past 260 whatever the
    // temporary folder is. Each single name stays below Linux's limit of 255 bytes.
    for (int i = 0; i < 3; ++i)
        folder += "/" + std::string(100, char('a' + i));
    ASSERT_GT(folder.size(), 300u);
    // The name of 200 characters takes this folder beyond 500 characters, so both the parent and
    // its child are long.
    std::string deeper = folder + "/" + std::string(200, 'k');
    fs::create_directories(deeper + "/sub");
    fs::create_directories(folder + "/short");

    CGVAutoPtr<CSGVMyComputerFolder> parent(
        new CSGVMyComputerFolder(SGVFT_DRIVE_SUBFOLDER, Wide(folder + "/"), L""));
    ASSERT_EQ(SGVFSEnumSubFolders(Wide(folder + "/"), nullptr, parent, 0, nullptr), S_OK);
    EXPECT_THAT(ChildLocations(parent), ElementsAre(deeper + "/", folder + "/short/"));

    // The second listing starts from the long child, to show that a long path works as input as
    // well as in the output.
    CGVAutoPtr<CSGVMyComputerFolder> far(
        new CSGVMyComputerFolder(SGVFT_DRIVE_SUBFOLDER, Wide(deeper + "/"), L""));
    ASSERT_EQ(SGVFSEnumSubFolders(Wide(deeper + "/"), nullptr, far, 0, nullptr), S_OK);
    EXPECT_THAT(ChildLocations(far), ElementsAre(deeper + "/sub/"));
    EXPECT_THAT(ChildNames(far), ElementsAre("sub"));
}

TEST(SGVFSRoutines, DisplayNames)
{
    nrtest::CFakeHome fake;
    struct Case {
        std::string path;
        std::string name;
    };
    // A drive with a label is shown as the label with its mount point in brackets, with or without
    // the closing separator. The share and the loop mount get only their last path part, like
    // plain folders, and "/" stands for itself.
    const Case cases[] = {
        {"/", "/"},
        {fake.machine.data + "/", "My Data (" + fake.machine.data + ")"},
        {fake.machine.data, "My Data (" + fake.machine.data + ")"},
        {fake.photos + "/", "photos"},
        {fake.desktop + "/Trip 2024/", "Trip 2024"},
        {fake.machine.stick + "/", "STICK (" + fake.machine.stick + ")"},
        {fake.machine.share + "/", "share"},
        {fake.machine.loop + "/", "core"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(SGVFSGetDisplayName(nullptr, Wide(c.path))), c.name) << c.path;
    EXPECT_EQ(Utf8(SGVFSGetDisplayName(nullptr, nullptr)), "");
}

TEST(SGVFSRoutines, KnownFoldersAndLibraries)
{
    nrtest::CFakeHome fake;
    struct Case {
        int csidl;
        int32_t type;
        std::string location;
        std::string name;
    };
    // Each known folder id leads to its own result type, with the closing separator added to the
    // location and the last path part as the name.
    const Case cases[] = {
        {CSIDL_DESKTOP, SGVFT_DESKTOP, fake.desktop + "/", "Desktop"},
        {CSIDL_MYPICTURES, SGVFT_MY_PICTURES, fake.pictures + "/", "Pictures"},
        {CSIDL_MYMUSIC, SGVFT_MY_MUSIC, fake.home + "/Music/", "Music"},
        {CSIDL_MYVIDEO, SGVFT_MY_VIDEOS, fake.home + "/Videos/", "Videos"},
    };
    for (const Case& c : cases) {
        CGVAutoPtr<CSGVMyComputerFolder> r;
        ASSERT_EQ(SGVFSGetSpecialFolder(nullptr, c.csidl, &r), S_OK) << c.csidl;
        EXPECT_EQ(r->GetType(), c.type);
        EXPECT_EQ(Utf8(r->GetFirstLocation()), c.location);
        EXPECT_EQ(Utf8(r->GetName()), c.name);
        EXPECT_EQ(r->IsEnumerated(), 0);
    }
    // Only the four ids above have a result type. Others fail, even real ones such as the profile
    // folder, and the holder stays empty.
    for (int csidl : {CSIDL_PERSONAL, CSIDL_PROFILE, 0x7777}) {
        CGVAutoPtr<CSGVMyComputerFolder> r;
        EXPECT_EQ(SGVFSGetSpecialFolder(nullptr, csidl, &r), E_FAIL) << csidl;
        EXPECT_FALSE(r);
    }

    // This system reports 10.0 and has no shell libraries.
    CGVAutoPtr<CSGVMyComputerFolder> libraries;
    // The call has to fail without handing out an empty group, which is why the whole tree above
    // has three groups and not four.
    EXPECT_EQ(SGVFSEnumLibraries(nullptr, 0, nullptr, &libraries), E_FAIL);
    EXPECT_FALSE(libraries);
    CGVAutoPtr<CSGVMyComputerFolder> library(new CSGVMyComputerFolder(SGVFT_PICTURES_LIBRARY, L"", L"P"));
    EXPECT_EQ(SGVFSEnumLibraryFolders(nullptr, library, 0, nullptr), E_FAIL);
    EXPECT_EQ(library->GetChildCount(), 0u);

    // Without a home there is no pictures folder and the user group has no name.
    {
        // The inner block limits the guard's life to these checks. The user group is still made
        // and marked as enumerated, so a missing home is not an error.
        nrtest::CEnvGuard noHome("HOME", nullptr);
        CGVAutoPtr<CSGVMyComputerFolder> user;
        ASSERT_EQ(SGVFSEnumUserFolder(nullptr, &user), S_OK);
        EXPECT_EQ(Utf8(user->GetName()), "");
        EXPECT_EQ(user->GetChildCount(), 0u);
        EXPECT_EQ(user->IsEnumerated(), 1);
    }
}

TEST(SGVFSRoutines, NodeTreeLeavesOutWhatCannotBeShown)
{
    nrtest::CFakeHome fake;
    fs::remove_all(fake.pictures);
    // Declared before the nodes, so that it is destroyed after them; they are built with its
    // address.
    nrtest::CRecordingOwner owner;
    CGVAutoPtr<CSGVMyComputerFolder> tree = WholeTree();
    // The caller owns the returned top node, so the unique_ptr takes it over at once. A null
    // result means that there was nothing to show.
    std::unique_ptr<CSGVFSDataBase> root(SGVFSBuildNodeTree(tree, &owner));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->m_nKind, SGVFS_NODE_ROOT);
    EXPECT_EQ(Utf8(root->m_strName), "[IDS_SGV_FS_DESKTOP]");

    std::vector<std::string> groups;
    for (CSGVFSDataBase* g = root->m_pFirstChild; g; g = g->m_pNextSibling)
        groups.push_back(Utf8(g->m_strName));
    // The names in square brackets are the defaults, made from text ids by the owner; the other
    // two come from the results themselves.
    EXPECT_THAT(groups, ElementsAre("alice", "[IDS_SGV_FS_COMPUTERROOT]", "Desktop"));
    CSGVFSDataComputerFolder* user = SGVFSAsFolder(root->m_pFirstChild);
    EXPECT_EQ(user->m_pFirstChild, nullptr) << "the missing pictures folder is left out";
    // The node counts as loaded although it has no children, so "none" can be told from "not asked
    // yet", the state of the drive below.
    EXPECT_EQ(user->m_nChildrenLoaded, 1) << "the enumerated flag";
    EXPECT_THAT(user->m_locations, IsEmpty());
    CSGVFSDataComputerFolder* computer = SGVFSAsFolder(user->m_pNextSibling);
    ASSERT_NE(computer->m_pFirstChild, nullptr);
    // The drives come in the order of the results: first "/", then the data disk as its next
    // sibling.
    CSGVFSDataComputerFolder* data = SGVFSAsFolder(computer->m_pFirstChild->m_pNextSibling);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->m_nType, SGVFT_DRIVE);
    EXPECT_EQ(Utf8(data->GetFirstLocation()), fake.machine.data + "/");
    EXPECT_EQ(data->m_nChildrenLoaded, 0) << "a drive's sub-folders are asked for later";
    CSGVFSDataComputerFolder* desktop = SGVFSAsFolder(computer->m_pNextSibling);
    int subFolders = 0;
    for (CSGVFSDataBase* c = desktop->m_pFirstChild; c; c = c->m_pNextSibling)
        ++subFolders;
    // The five desktop folders of the fake home: alpha, b9, b10, Trip 2024 and Zeta.
    EXPECT_EQ(subFolders, 5);

    // Default names of unnamed results.
    struct Case {
        int32_t type;
        const char* name;
    };
    // Libraries and computer have a text of their own; an unnamed user group falls back to the
    // fixed word.
    for (Case c : {Case{SGVFT_LIBRARIES, "[IDS_SGV_FS_LIBROOT]"},
                   Case{SGVFT_COMPUTER, "[IDS_SGV_FS_COMPUTERROOT]"}, Case{SGVFT_USER, "UnKnown"}}) {
        CGVAutoPtr<CSGVMyComputerFolder> r(new CSGVMyComputerFolder(c.type, L"", L""));
        std::unique_ptr<CSGVFSDataBase> node(SGVFSMakeNode(&owner, r));
        EXPECT_EQ(Utf8(node->m_strName), c.name);
    }
    // Without an owner no text can be loaded, so even the top, which has its own text above, gets
    // the fixed word.
    EXPECT_EQ(Utf8(SGVFSDefaultNodeName(nullptr, SGVFT_DESKTOP_ROOT)), "UnKnown");

    CGVAutoPtr<CSGVMyComputerFolder> gone(
        new CSGVMyComputerFolder(SGVFT_DRIVE_SUBFOLDER, L"/no/such/", L"x"));
    // An unavailable result gives no node at all. As the top of a tree that means null, and no
    // empty root is returned.
    EXPECT_EQ(SGVFSBuildNodeTree(gone, &owner), nullptr);
}

} // namespace
