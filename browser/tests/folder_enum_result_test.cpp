// Enumeration results (child order, availability, anchors), the request record and the
// dispatch of a request by its folder type.
#include <wchar.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/folder_enum_request.h"
#include "browser/folder_enum_result.h"
#include "folder_test_helpers.h"
#include "win/text.h"

namespace {

namespace fs = std::filesystem;
using nrtest::ChildLocations;
using nrtest::ChildNames;
using nrtest::Utf8;
using nrtest::Wide;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A result held by the test.
CGVAutoPtr<CSGVMyComputerFolder> Result(int32_t type, const std::string& location = "",
                                        const std::string& name = "")
{
    return CGVAutoPtr<CSGVMyComputerFolder>(new CSGVMyComputerFolder(type, Wide(location), Wide(name)));
}

// It returns void because a fatal gtest assertion needs that. A failed ASSERT_EQ leaves only this
// helper, and the calling test goes on.
void Add(CSGVMyComputerFolder* parent, int32_t type, const std::string& location,
         const std::string& name = "")
{
    // The local holder drops its reference on return, so from then on the parent's reference keeps
    // the child alive.
    CGVAutoPtr<CSGVMyComputerFolder> child = Result(type, location, name);
    ASSERT_EQ(parent->AddChild(child), S_OK);
}

TEST(SGVFSResult, ChildOrderByType)
{
    // Sub-folders by location in logical order, whatever the arrival order and letter case.
    CGVAutoPtr<CSGVMyComputerFolder> drive = Result(SGVFT_DRIVE, "/d/");
    // Digit runs compare as numbers and letter case is ignored, so 1, 2, 10 is the expected order.
    // A plain character comparison would put "img10" before "img2".
    for (const char* name : {"img10", "img2", "IMG1"})
        Add(drive, SGVFT_DRIVE_SUBFOLDER, std::string("/d/") + name + "/", name);
    EXPECT_THAT(ChildNames(drive), ElementsAre("IMG1", "img2", "img10"));

    // The trailing separator is not part of the key: "/d/b" sorts before "/d/b-c".
    CGVAutoPtr<CSGVMyComputerFolder> desk = Result(SGVFT_DESKTOP, "/d/");
    // By character code '-' comes before '/', so with the separator left in the key "/d/b-c/"
    // would sort before "/d/b/". Adding the longer name first makes sure that arrival order cannot
    // give the expected result.
    Add(desk, SGVFT_DESKTOP_SUBFOLDER, "/d/b-c/", "b-c");
    Add(desk, SGVFT_DESKTOP_SUBFOLDER, "/d/b/", "b");
    EXPECT_THAT(ChildNames(desk), ElementsAre("b", "b-c"));

    // Keys equal ignoring case keep their arrival order.
    CGVAutoPtr<CSGVMyComputerFolder> cased = Result(SGVFT_MY_PICTURES, "/p/");
    // The names differ from the locations here, so the expected list shows arrival order and not a
    // sort by name.
    Add(cased, SGVFT_USER_SUBFOLDER, "/p/Trip/", "first");
    Add(cased, SGVFT_USER_SUBFOLDER, "/p/trip/", "second");
    Add(cased, SGVFT_USER_SUBFOLDER, "/p/TRIP/", "third");
    EXPECT_THAT(ChildNames(cased), ElementsAre("first", "second", "third"));

    // Libraries by name; a library's folders in the library's own order; folders below a
    // library folder sorted again.
    CGVAutoPtr<CSGVMyComputerFolder> group = Result(SGVFT_LIBRARIES);
    // Names and locations run in opposite directions: by location "/a/" the order would be the
    // same, but by arrival Pictures would come first.
    Add(group, SGVFT_PICTURES_LIBRARY, "/z/", "Pictures");
    Add(group, SGVFT_OTHER_LIBRARY, "/a/", "Documents");
    EXPECT_THAT(ChildNames(group), ElementsAre("Documents", "Pictures"));
    CGVAutoPtr<CSGVMyComputerFolder> library = Result(SGVFT_PICTURES_LIBRARY, "", "Pictures");
    // The folders arrive in reverse alphabetical order and have to stay that way, because the
    // order inside a library belongs to the library and not to the sort.
    Add(library, SGVFT_LIBRARY_FOLDER, "/z/", "z");
    Add(library, SGVFT_LIBRARY_FOLDER, "/a/", "a");
    EXPECT_THAT(ChildNames(library), ElementsAre("z", "a"));
    CGVAutoPtr<CSGVMyComputerFolder> libraryFolder = Result(SGVFT_LIBRARY_FOLDER, "/z/", "z");
    // The children have the same type as in the library above, yet they are sorted. It is the
    // parent's type that decides between keeping and sorting.
    Add(libraryFolder, SGVFT_LIBRARY_FOLDER, "/z/y/", "y");
    Add(libraryFolder, SGVFT_LIBRARY_FOLDER, "/z/x/", "x");
    EXPECT_THAT(ChildNames(libraryFolder), ElementsAre("x", "y"));

    // Groups keep the order they were added in.
    CGVAutoPtr<CSGVMyComputerFolder> tree = Result(SGVFT_DESKTOP_ROOT);
    // The names are sorted neither upwards nor downwards, so only insertion order can produce the
    // expected list.
    Add(tree, SGVFT_USER, "", "zz");
    Add(tree, SGVFT_COMPUTER, "", "aa");
    Add(tree, SGVFT_DESKTOP, "/d/", "Desktop");
    EXPECT_THAT(ChildNames(tree), ElementsAre("zz", "aa", "Desktop"));
    EXPECT_EQ(tree->AddChild(nullptr), E_FAIL);
}

TEST(SGVFSResult, ManySubFoldersEndInLogicalOrder)
{
    // Whatever the listing order, the children end sorted as a stable sort would sort them.
    std::vector<std::string> names;
    // The remainders make names that collide when case is ignored: i = 1 gives "Shot1" and i = 171
    // gives "shot1". Such pairs test that equal keys stay in arrival order, which a list of
    // distinct names would not show.
    for (int i = 0; i < 400; ++i)
        names.push_back((i % 3 ? "Shot" : "shot") + std::to_string(i % 170) + (i % 7 ? "" : "b"));
    // The fixed seed makes the generator give the same numbers on each run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::shuffle(names.begin(), names.end(), random);
    CGVAutoPtr<CSGVMyComputerFolder> drive = Result(SGVFT_DRIVE, "/d/");
    for (const std::string& name : names)
        Add(drive, SGVFT_DRIVE_SUBFOLDER, "/d/" + name + "/", name);
    // The copy is taken after the shuffle, so equal names stand in the order in which they were
    // added. The stable sort keeps that order. Comparing names alone is enough because the
    // locations share the prefix "/d/".
    std::vector<std::string> expected = names;
    std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return StrCmpLogicalW(Wide(a), Wide(b)) < 0;
    });
    EXPECT_EQ(ChildNames(drive), expected);
}

TEST(SGVFSResult, ChildrenLocationsAndReferences)
{
    CGVAutoPtr<CSGVMyComputerFolder> parent = Result(SGVFT_DRIVE, "/d/");
    CGVAutoPtr<CSGVMyComputerFolder> child = Result(SGVFT_DRIVE_SUBFOLDER, "/d/a/", "a");
    parent->AddChild(child);
    // One reference belongs to the holder `child`, the second to the parent, which added its own
    // when the child was put in.
    EXPECT_EQ(child->RefCount(), 2) << "the parent holds one reference";

    ISGVMyComputerFolder* fetched = nullptr;
    // With one child the only valid index is 0. A bad index and a null out pointer both fail with
    // E_FAIL.
    EXPECT_EQ(parent->GetChild(1, &fetched), E_FAIL) << "an index equal to the count";
    EXPECT_EQ(parent->GetChild(0, nullptr), E_FAIL);
    ASSERT_EQ(parent->GetChild(0, &fetched), S_OK);
    EXPECT_EQ(fetched, static_cast<ISGVMyComputerFolder*>(child.Get()));
    // GetChild adds a reference for the caller, here the third, which is why the raw pointer has
    // to be released by hand on the next line.
    EXPECT_EQ(child->RefCount(), 3);
    fetched->Release();
    // GetChildAt hands out a plain pointer without a reference and gives null past the end, so its
    // result must not be released.
    EXPECT_EQ(parent->GetChildAt(0), child.Get());
    EXPECT_EQ(parent->GetChildAt(1), nullptr);
    parent->ReleaseChildren();
    EXPECT_EQ(parent->GetChildCount(), 0u);
    // The count went from 3 to 2 with the Release above and to 1 with the parent's reference. A
    // reference added by GetChildAt would leave 2 here.
    EXPECT_EQ(child->RefCount(), 1);

    // The list starts with an entry so that clearing can be told apart from adding nothing.
    SGVFS_LOCATIONS list{CZelStringW(L"junk")};
    CGVAutoPtr<CSGVMyComputerFolder> none = Result(SGVFT_USER, "", "alice");
    // The call reports 1 even when there is no location to give, so the return value does not tell
    // whether the list has entries; callers have to look at the list.
    EXPECT_EQ(none->GetLocations(&list), 1);
    EXPECT_THAT(list, IsEmpty()) << "an empty location is not kept; the caller's list is cleared";
    EXPECT_EQ(Utf8(none->GetFirstLocation()), "");
    none->SetLocations({CZelStringW(L"/a/"), CZelStringW(L"/b/")});
    none->GetLocations(&list);
    EXPECT_EQ(list.size(), 2u);
    void* unused = nullptr;
    EXPECT_EQ(none->QueryInterface(IID_IUnknown, &unused), E_FAIL) << "no interface is handed out";
}

TEST(SGVFSResult, Availability)
{
    nrtest::CFakeHome fake;
    // The test does not create this folder, so a location below it stands for one that has
    // vanished.
    std::string missing = fake.Dir().Path().string() + "/gone/";
    struct Case {
        const char* what;
        int32_t type;
        std::vector<std::string> locations;
        std::string path;
        int available;
    };
    // The expected values follow the type. An empty result is unavailable even with an existing
    // location, while groups need no location at all. A drive has to be a fixed one, and a plain
    // folder has to exist. A library needs both its file's path and at least one existing folder:
    // one gone and one left gives 1, all gone or none listed gives 0.
    const Case cases[] = {
        {"empty result", SGVFT_NONE, {fake.home + "/"}, "", 0},
        {"top", SGVFT_DESKTOP_ROOT, {}, "", 1},
        {"libraries group", SGVFT_LIBRARIES, {}, "", 1},
        {"user group", SGVFT_USER, {}, "", 1},
        {"computer", SGVFT_COMPUTER, {}, "", 1},
        {"fixed drive", SGVFT_DRIVE, {fake.machine.data + "/"}, "", 1},
        {"removable drive with media", SGVFT_DRIVE, {fake.machine.stick + "/"}, "", 0},
        {"network share", SGVFT_DRIVE, {fake.machine.share + "/"}, "", 0},
        {"folder", SGVFT_DRIVE_SUBFOLDER, {fake.photos + "/"}, "", 1},
        {"folder gone", SGVFT_DRIVE_SUBFOLDER, {missing}, "", 0},
        {"folder without location", SGVFT_DESKTOP_SUBFOLDER, {}, "", 0},
        {"library without its file's path", SGVFT_PICTURES_LIBRARY, {fake.pictures + "/"}, "", 0},
        {"library with one folder left",
         SGVFT_PICTURES_LIBRARY,
         {missing, fake.pictures + "/"},
         "/l.library-ms",
         1},
        {"library with every folder gone", SGVFT_OTHER_LIBRARY, {missing}, "/l.library-ms", 0},
        {"library without folders", SGVFT_OTHER_LIBRARY, {}, "/l.library-ms", 0},
    };
    for (const Case& c : cases) {
        // The result is made without a location and then given the whole list, because a library
        // may have several and the constructor takes only one.
        CGVAutoPtr<CSGVMyComputerFolder> r = Result(c.type);
        SGVFS_LOCATIONS list;
        for (const std::string& l : c.locations)
            list.push_back(Wide(l));
        r->SetLocations(list);
        r->SetPath(Wide(c.path));
        EXPECT_EQ(r->IsAvailable(), c.available) << c.what;
    }
}

TEST(SGVFSResult, AnchorOfARequestedType)
{
    CGVAutoPtr<CSGVMyComputerFolder> tree = Result(SGVFT_DESKTOP_ROOT);
    CGVAutoPtr<CSGVMyComputerFolder> libraries = Result(SGVFT_LIBRARIES);
    CGVAutoPtr<CSGVMyComputerFolder> libA = Result(SGVFT_PICTURES_LIBRARY, "/a/", "A");
    CGVAutoPtr<CSGVMyComputerFolder> libB = Result(SGVFT_OTHER_LIBRARY, "/b/", "B");
    // The anchor of a library folder is found by the library file's path, so both libraries need
    // distinct paths before the search.
    libA->SetPath(L"/L/A.library-ms");
    libB->SetPath(L"/L/B.library-ms");
    libraries->AddChild(libA);
    libraries->AddChild(libB);
    CGVAutoPtr<CSGVMyComputerFolder> user = Result(SGVFT_USER);
    CGVAutoPtr<CSGVMyComputerFolder> computer = Result(SGVFT_COMPUTER);
    CGVAutoPtr<CSGVMyComputerFolder> desktop = Result(SGVFT_DESKTOP, "/h/Desktop/");
    for (CSGVMyComputerFolder* group : {libraries.Get(), user.Get(), computer.Get(), desktop.Get()})
        tree->AddChild(group);

    struct Case {
        int32_t type;
        const wchar_t* path;
        CSGVMyComputerFolder* anchor;
    };
    // A requested type maps to the group it hangs under: drives to the computer, user folders to
    // the user group. Among libraries the path must match exactly, letter case included, so
    // "b.library-ms" finds nothing. The desktop and the computer hang directly under the top and
    // get null.
    const Case cases[] = {
        {SGVFT_LIBRARY_FOLDER, L"/L/B.library-ms", libB},
        {SGVFT_LIBRARY_FOLDER, L"/L/b.library-ms", nullptr},
        {SGVFT_MY_PICTURES, L"", user},
        {SGVFT_USER_SUBFOLDER, L"", user},
        {SGVFT_DRIVE, L"", computer},
        {SGVFT_DRIVE_SUBFOLDER, L"", computer},
        {SGVFT_DESKTOP_SUBFOLDER, L"", desktop},
        {SGVFT_DESKTOP, L"", nullptr},
        {SGVFT_COMPUTER, L"", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SGVFSFindAnchor(tree, c.type, c.path), c.anchor) << c.type;
    EXPECT_EQ(SGVFSFindAnchor(nullptr, SGVFT_DRIVE, L""), nullptr);
}

TEST(SGVFSRequest, RecordIsCopiedWholeAndNeverNamesACutPath)
{
    // Each text takes 4097 * 4 = 16388 bytes, both together 32776, which leaves 12 bytes for the
    // number fields.
    EXPECT_EQ(sizeof(SGVFS_ENUM_REQUEST), 32788u) << "4097 four-byte characters per text";
    SGVFS_ENUM_REQUEST request;
    ASSERT_TRUE(SGVFSInitEnumRequest(&request, SGVFT_DRIVE_SUBFOLDER, L"/d/a/", L"", 1));
    EXPECT_EQ(request.nSize, 32788);
    EXPECT_EQ(request.nType, SGVFT_DRIVE_SUBFOLDER);
    EXPECT_EQ(request.nFullTree, 1);
    EXPECT_STREQ(request.szLocation, L"/d/a/");

    // The longest text that fits has 4096 characters; the terminator takes the last of the 4097
    // places.
    std::wstring longest(SGVFS_REQUEST_TEXT_CHARS - 1, L'x');
    EXPECT_TRUE(SGVFSInitEnumRequest(&request, SGVFT_DRIVE_SUBFOLDER, longest.c_str(), L"", 0));
    // One character more would leave no place for the terminator. The request is refused instead
    // of shortened, since a shortened path could name another folder.
    std::wstring tooLong(SGVFS_REQUEST_TEXT_CHARS, L'x');
    EXPECT_FALSE(SGVFSInitEnumRequest(&request, SGVFT_DRIVE_SUBFOLDER, tooLong.c_str(), L"", 0));
    EXPECT_EQ(request.nType, SGVFT_NONE) << "a refused request cannot be run";
    // The same bound holds for the second text, the path, even when the location is short.
    EXPECT_FALSE(SGVFSInitEnumRequest(&request, SGVFT_PICTURES_LIBRARY, L"/a/", tooLong.c_str(), 0));

    // A record whose texts run to the end of their fields is terminated in the copy.
    SGVFS_ENUM_REQUEST full;
    // Both fields are filled to the last place without a terminator, so the copy has to put one in
    // itself. That costs the last character: wcslen gives 4096 for each text below.
    wmemset(full.szLocation, L'y', SGVFS_REQUEST_TEXT_CHARS);
    wmemset(full.szPath, L'z', SGVFS_REQUEST_TEXT_CHARS);
    // This size is smaller than the record. The copy must neither take it over nor let it limit
    // how much is copied.
    full.nSize = 4108;
    full.nType = SGVFT_DRIVE;
    full.nFullTree = 1;
    SGVFS_ENUM_REQUEST copy;
    SGVFSCopyEnumRequest(&copy, &full);
    EXPECT_EQ(copy.nSize, 32788);
    EXPECT_EQ(copy.nFullTree, 1) << "the last field lies beyond the first 4108 bytes";
    EXPECT_EQ(wcslen(copy.szLocation), static_cast<size_t>(SGVFS_REQUEST_TEXT_CHARS - 1));
    EXPECT_EQ(wcslen(copy.szPath), static_cast<size_t>(SGVFS_REQUEST_TEXT_CHARS - 1));
}

// Runs one request synchronously and hands over the result.
CGVAutoPtr<ISGVMyComputerFolder> Enumerate(int32_t type, const std::string& location,
                                           const std::string& path = "", int fullTree = 0,
                                           HRESULT expected = S_OK)
{
    // Starts as null so that a failed run leaves the returned holder empty. Callers that expect a
    // result use the holder straight away.
    ISGVMyComputerFolder* out = nullptr;
    EXPECT_EQ(SGVFSEnumerate(fullTree, type, nullptr, Wide(location), Wide(path), &out, 0, nullptr), expected)
        << type << " " << location;
    CGVAutoPtr<ISGVMyComputerFolder> result;
    // Attach takes over the reference that the enumeration handed out. Adding another one here
    // would keep the result alive for good.
    result.Attach(out);
    return result;
}

TEST(SGVFSEnumerate, DispatchByType)
{
    nrtest::CFakeHome fake;
    ISGVMyComputerFolder* out = nullptr;
    // The type for "nothing" is an error and gives no object, unlike the unknown types 99 and -1
    // below, which succeed with an empty result.
    EXPECT_EQ(SGVFSEnumerate(0, SGVFT_NONE, nullptr, L"/", L"", &out, 0, nullptr), E_FAIL);
    EXPECT_EQ(out, nullptr);

    // Groups have no result of their own, nor has the libraries group on this system.
    struct Empty {
        int32_t type;
        int fullTree;
    };
    // The location passed in exists, so an empty answer comes from the type alone. The computer
    // and libraries groups are tried with and without the full tree, because both ways have to end
    // in the same empty result.
    for (Empty e : {Empty{SGVFT_USER, 0}, Empty{SGVFT_COMPUTER, 0}, Empty{SGVFT_COMPUTER, 1},
                    Empty{SGVFT_LIBRARIES, 0}, Empty{SGVFT_LIBRARIES, 1}, Empty{99, 0}, Empty{-1, 0}}) {
        CGVAutoPtr<ISGVMyComputerFolder> r = Enumerate(e.type, fake.home + "/", "", e.fullTree);
        ASSERT_TRUE(r) << e.type;
        EXPECT_EQ(r->GetType(), SGVFT_NONE) << e.type;
        EXPECT_EQ(r->GetChildCount(), 0u);
        EXPECT_EQ(Utf8(r->GetFirstLocation()), "");
        EXPECT_EQ(r->IsAvailable(), 0);
    }

    // A folder that vanished: a result of the requested type with its location, unavailable.
    std::string gone = fake.photos + "/deleted/";
    // Even a full-tree request gives back just the folder's own result here, not a tree, so a
    // caller that asked for a tree has to check the type it gets.
    for (int fullTree : {0, 1}) {
        CGVAutoPtr<ISGVMyComputerFolder> r = Enumerate(SGVFT_DRIVE_SUBFOLDER, gone, "", fullTree);
        EXPECT_EQ(r->GetType(), SGVFT_DRIVE_SUBFOLDER);
        EXPECT_EQ(Utf8(r->GetFirstLocation()), gone);
        EXPECT_EQ(r->IsAvailable(), 0);
    }
    CGVAutoPtr<ISGVMyComputerFolder> noDesktop = Enumerate(SGVFT_DESKTOP, fake.home + "/NoDesk/");
    EXPECT_EQ(noDesktop->GetType(), SGVFT_DESKTOP);
    EXPECT_EQ(noDesktop->IsAvailable(), 0);

    // A library whose file is missing, and one whose folders cannot be read here.
    CGVAutoPtr<ISGVMyComputerFolder> noFile =
        Enumerate(SGVFT_PICTURES_LIBRARY, "", fake.home + "/P.library-ms");
    EXPECT_EQ(noFile->GetType(), SGVFT_PICTURES_LIBRARY);
    EXPECT_EQ(Utf8(noFile->GetPath()), fake.home + "/P.library-ms");
    EXPECT_EQ(noFile->GetChildCount(), 0u);
    // The file is written only now, after the request for the missing one, because both requests
    // name the same path.
    fs::path file = fake.Dir().WriteFile("home/alice/P.library-ms", "<libraryDescription/>");
    CGVAutoPtr<ISGVMyComputerFolder> unread = Enumerate(SGVFT_PICTURES_LIBRARY, "", file.string());
    EXPECT_EQ(unread->GetType(), SGVFT_PICTURES_LIBRARY);
    EXPECT_EQ(unread->IsAvailable(), 0) << "no folders known";

    // One folder: its sub-folders, typed after it, carrying the given path.
    CGVAutoPtr<ISGVMyComputerFolder> photos = Enumerate(SGVFT_DRIVE_SUBFOLDER, fake.photos + "/", "");
    EXPECT_EQ(photos->GetType(), SGVFT_DRIVE_SUBFOLDER);
    EXPECT_EQ(Utf8(photos->GetName()), "photos");
    EXPECT_EQ(photos->IsEnumerated(), 1);
    EXPECT_THAT(ChildNames(photos), ElementsAre("IMG1", "img2", "img10"));
    CGVAutoPtr<ISGVMyComputerFolder> first;
    // The first child is fetched to check what it takes from its parent: the type is passed on and
    // the location is the parent's plus the name and a separator.
    ASSERT_EQ(photos->GetChild(0, &first), S_OK);
    EXPECT_EQ(first->GetType(), SGVFT_DRIVE_SUBFOLDER);
    EXPECT_EQ(Utf8(first->GetFirstLocation()), fake.photos + "/IMG1/");
    EXPECT_EQ(first->IsEnumerated(), 0) << "its own sub-folders are not listed";

    CGVAutoPtr<ISGVMyComputerFolder> desktop = Enumerate(SGVFT_DESKTOP, fake.desktop + "/");
    EXPECT_EQ(desktop->GetType(), SGVFT_DESKTOP);
    EXPECT_THAT(ChildNames(desktop), ElementsAre("alpha", "b9", "b10", "Trip 2024", "Zeta"));
    CGVAutoPtr<ISGVMyComputerFolder> top = Enumerate(SGVFT_DESKTOP_ROOT, "");
    EXPECT_EQ(top->GetType(), SGVFT_DESKTOP_ROOT);
    EXPECT_EQ(top->IsEnumerated(), 1);
}

TEST(SGVFSEnumerate, FullTreeListsOnlyThePathDownToTheFolder)
{
    nrtest::CFakeHome fake;
    std::string deep = fake.machine.data + "/deep/";
    CGVAutoPtr<ISGVMyComputerFolder> tree = Enumerate(SGVFT_DRIVE_SUBFOLDER, deep + "a/b/c/", "", 1);
    // A full-tree request answers with the top of the tree and not with the requested folder,
    // which has to be looked up by walking down.
    ASSERT_EQ(tree->GetType(), SGVFT_DESKTOP_ROOT);
    // Asking for the anchor of a drive gives the computer group. The cast holds because the
    // enumeration's results are made as CSGVMyComputerFolder objects.
    CSGVMyComputerFolder* computer =
        SGVFSFindAnchor(static_cast<CSGVMyComputerFolder*>(tree.Get()), SGVFT_DRIVE, L"");
    ASSERT_NE(computer, nullptr);
    // "/" holds the data disk's mount point too; the walk goes down the data disk.
    CSGVMyComputerFolder* root = computer->GetChildAt(0);
    ASSERT_EQ(Utf8(root->GetFirstLocation()), "/");
    EXPECT_EQ(root->GetChildCount(), 0u) << "\"/\" is not on the way";
    CSGVMyComputerFolder* data = computer->GetChildAt(1);
    ASSERT_EQ(Utf8(data->GetFirstLocation()), fake.machine.data + "/");

    // On every level only the folder on the way has its sub-folders listed.
    struct Level {
        CSGVMyComputerFolder* folder;
        std::vector<std::string> children;
        std::string onTheWay;
    };
    CSGVMyComputerFolder* level = data;
    // One entry for each listed level: the data disk, deep, a, b and c. Names such as "a2" and
    // "b2" begin like the folder on the way, so a path comparison that ignored the separator would
    // list them too. The empty last name marks the requested folder.
    const std::vector<Level> expected = {
        {nullptr, {"deep", "photos"}, "deep"},
        {nullptr, {"a", "a2", "z"}, "a"},
        {nullptr, {"b", "b2"}, "b"},
        {nullptr, {"c", "c2"}, "c"},
        {nullptr, {"d"}, ""},
    };
    for (const Level& e : expected) {
        ASSERT_THAT(ChildNames(level), ::testing::ElementsAreArray(e.children))
            << Utf8(level->GetFirstLocation());
        EXPECT_EQ(level->IsEnumerated(), 1);
        CSGVMyComputerFolder* next = nullptr;
        // One pass does two things: it picks the child to go down to and checks that the others
        // have no children of their own.
        for (UINT i = 0; i < level->GetChildCount(); ++i) {
            CSGVMyComputerFolder* child = level->GetChildAt(i);
            if (Utf8(child->GetName()) == e.onTheWay)
                next = child;
            else
                EXPECT_EQ(child->GetChildCount(), 0u)
                    << Utf8(child->GetFirstLocation()) << " is beside the way";
        }
        // The loop has to stop before `level` moves on, so that it still points to the requested
        // folder for the checks after it.
        if (e.onTheWay.empty())
            break;
        ASSERT_NE(next, nullptr);
        level = next;
    }
    EXPECT_EQ(Utf8(level->GetFirstLocation()), deep + "a/b/c/");
    CSGVMyComputerFolder* d = level->GetChildAt(0);
    EXPECT_EQ(d->IsEnumerated(), 0) << "the walk ends at the requested folder";
}

TEST(SGVFSEnumerate, FullTreeFromTheRootDriveListsOnlyThePath)
{
    // The home lies on "/" many levels down: each level from "/" lists its sub-folders, and
    // only the one on the way has its own listed.
    nrtest::CFakeHome fake;
    std::string wanted = fake.pictures + "/2023/";
    CGVAutoPtr<ISGVMyComputerFolder> tree = Enumerate(SGVFT_DRIVE_SUBFOLDER, wanted, "", 1);
    CSGVMyComputerFolder* computer =
        SGVFSFindAnchor(static_cast<CSGVMyComputerFolder*>(tree.Get()), SGVFT_DRIVE, L"");
    ASSERT_NE(computer, nullptr);
    CSGVMyComputerFolder* level = computer->GetChildAt(0);
    ASSERT_EQ(Utf8(level->GetFirstLocation()), "/");
    EXPECT_EQ(computer->GetChildAt(1)->GetChildCount(), 0u) << "the data disk is not on the way";
    int depth = 0;
    // The depth of the home below "/" depends on where the temporary folder lies, so the walk
    // follows the locations instead of a fixed table of levels.
    while (level && Utf8(level->GetFirstLocation()) != wanted) {
        std::string location = Utf8(level->GetFirstLocation());
        EXPECT_EQ(level->IsEnumerated(), 1) << location;
        CSGVMyComputerFolder* next = nullptr;
        for (UINT i = 0; i < level->GetChildCount(); ++i) {
            CSGVMyComputerFolder* child = level->GetChildAt(i);
            std::string childLocation = Utf8(child->GetFirstLocation());
            // A child is on the way when its location begins the wanted one. Locations end in '/',
            // so "/a/b/" matches "/a/b/c/" while "/a/b2/" does not.
            if (wanted.compare(0, childLocation.size(), childLocation) == 0)
                next = child;
            else
                EXPECT_EQ(child->GetChildCount(), 0u) << childLocation << " is beside the way";
        }
        ASSERT_NE(next, nullptr) << "no way on below " << location;
        level = next;
        ++depth;
    }
    // A lower bound, because the exact depth varies by machine; it makes sure the loop did check
    // several levels.
    EXPECT_GE(depth, 3);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->IsEnumerated(), 1) << "the requested folder itself is listed";
}

TEST(SGVFSEnumerate, ACancelledTaskYieldsNothing)
{
    nrtest::CFakeHome fake;
    SGVFS_ENUM_REQUEST request;
    // One request serves for each type below, since it only builds the task; the type and location
    // that are run are passed separately.
    ASSERT_TRUE(SGVFSInitEnumRequest(&request, SGVFT_DESKTOP_ROOT, L"", L"", 0));
    for (int32_t type : {SGVFT_DESKTOP_ROOT, SGVFT_DRIVE_SUBFOLDER, SGVFT_DESKTOP, SGVFT_COMPUTER}) {
        CGVAutoPtr<CSGVMyComputerEnumTask> task(new CSGVMyComputerEnumTask(request));
        // Cancelled before the run starts, so the outcome does not depend on timing.
        task->Cancel();
        ISGVMyComputerFolder* out = nullptr;
        // The wstring copies the characters within this statement. Keeping the pointer from
        // GetString would leave it dangling once the temporary from Wide is gone.
        std::wstring location = type == SGVFT_DESKTOP ? Wide(fake.desktop + "/").GetString()
                                                      : Wide(fake.photos + "/").GetString();
        // The 1 before the task makes the run cancellable. It then has to fail and leave the out
        // pointer null, so there is nothing to release.
        EXPECT_EQ(SGVFSEnumerate(0, type, nullptr, location.c_str(), L"", &out, 1, task), E_FAIL) << type;
        EXPECT_EQ(out, nullptr) << type;
        // The same task is ignored when the run is not cancellable.
        EXPECT_EQ(SGVFSEnumerate(0, type, nullptr, location.c_str(), L"", &out, 0, task), S_OK) << type;
        ASSERT_NE(out, nullptr);
        out->Release();
        out = nullptr;
    }
}

} // namespace
