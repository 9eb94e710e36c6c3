// Folder tree nodes: comparison, copying, icon names and the tree operations.
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/folder_node.h"
#include "folder_test_helpers.h"

namespace {

using nrtest::Utf8;
using ::testing::ElementsAre;

// The caller owns the returned node until it is linked under a parent. Path and name default to
// empty, and tests that only need a node to compare leave the name out: two folders with the same
// type, path and locations are equal even if only one has a name.
CSGVFSDataComputerFolder* Folder(int32_t type, std::vector<const wchar_t*> locations,
                                 const wchar_t* path = L"", const wchar_t* name = L"")
{
    SGVFS_LOCATIONS list;
    for (const wchar_t* l : locations)
        list.emplace_back(l);
    return new CSGVFSDataComputerFolder(CZelStringW(name), type, list, CZelStringW(path), 0);
}

// A sub-folder of a drive named after its last element.
CSGVFSDataComputerFolder* Sub(const wchar_t* name)
{
    // Sub(L"b") yields the single location /d/b/ and the name b, so two calls with the same name
    // give distinct nodes that compare equal. The temporary string behind c_str() lives until the
    // whole return expression is finished, so the pointer stays valid while Folder runs.
    return Folder(SGVFT_DRIVE_SUBFOLDER, {(std::wstring(L"/d/") + name + L"/").c_str()}, L"", name);
}

// Follows only the first-child and next-sibling links, so a wrong parent or previous link does not
// show in the result. That is why tests that change the order also call ExpectConsistent.
std::vector<std::string> Names(const CSGVFSDataBase* parent)
{
    std::vector<std::string> names;
    for (const CSGVFSDataBase* c = parent->m_pFirstChild; c; c = c->m_pNextSibling)
        names.push_back(Utf8(c->m_strName));
    return names;
}

// The links of a child list agree in both directions and with the parent.
void ExpectConsistent(const CSGVFSDataBase* parent)
{
    // Starting from null demands that the first child has no previous sibling. A parent without
    // children passes.
    const CSGVFSDataBase* previous = nullptr;
    for (const CSGVFSDataBase* c = parent->m_pFirstChild; c; c = c->m_pNextSibling) {
        EXPECT_EQ(c->m_pParent, parent);
        EXPECT_EQ(c->m_pPrevSibling, previous);
        previous = c;
    }
}

TEST(SGVFSNode, EqualityRules)
{
    struct Case {
        const char* what;
        // The nodes are deleted through the base class pointer when the table goes out of scope,
        // which needs a virtual destructor in the base class.
        std::shared_ptr<CSGVFSDataBase> a, b;
        int equal;
    };
    auto P = [](CSGVFSDataBase* n) { return std::shared_ptr<CSGVFSDataBase>(n); };
    // The type has to match first. A library is then decided by its path alone: {/a/, /b/} and
    // {/c/} are equal under /P.library-ms. The other folder types need the same path and the same
    // set of locations: {/a/, /b/} equals {/b/, /a/}, but {/a/} does not equal {/a/, /b/}.
    // Locations are compared with regard to case.
    const Case cases[] = {
        {"roots whatever their names", P(new CSGVFSDataComputerRoot(L"one")),
         P(new CSGVFSDataComputerRoot(L"two")), 1},
        {"root and folder", P(new CSGVFSDataComputerRoot(L"")), P(Folder(SGVFT_DRIVE, {L"/"})), 0},
        {"same drive", P(Folder(SGVFT_DRIVE, {L"/mnt/Data/"})), P(Folder(SGVFT_DRIVE, {L"/mnt/Data/"})), 1},
        {"drives differing in case are two places", P(Folder(SGVFT_DRIVE, {L"/mnt/Data/"})),
         P(Folder(SGVFT_DRIVE, {L"/mnt/data/"})), 0},
        {"another type", P(Folder(SGVFT_DRIVE, {L"/"})), P(Folder(SGVFT_DRIVE_SUBFOLDER, {L"/"})), 0},
        {"library folders of one library in other places",
         P(Folder(SGVFT_LIBRARY_FOLDER, {L"/a/"}, L"/L.library-ms")),
         P(Folder(SGVFT_LIBRARY_FOLDER, {L"/b/"}, L"/L.library-ms")), 0},
        {"library folder, same place", P(Folder(SGVFT_LIBRARY_FOLDER, {L"/a/"}, L"/L.library-ms")),
         P(Folder(SGVFT_LIBRARY_FOLDER, {L"/a/"}, L"/L.library-ms")), 1},
        {"libraries of one file whatever their folders",
         P(Folder(SGVFT_PICTURES_LIBRARY, {L"/a/", L"/b/"}, L"/P.library-ms")),
         P(Folder(SGVFT_PICTURES_LIBRARY, {L"/c/"}, L"/P.library-ms")), 1},
        {"libraries of two files", P(Folder(SGVFT_PICTURES_LIBRARY, {L"/a/"}, L"/P.library-ms")),
         P(Folder(SGVFT_PICTURES_LIBRARY, {L"/a/"}, L"/Q.library-ms")), 0},
        {"a path on one side only", P(Folder(SGVFT_DRIVE_SUBFOLDER, {L"/a/"}, L"")),
         P(Folder(SGVFT_DRIVE_SUBFOLDER, {L"/a/"}, L"/x")), 0},
        {"locations in another order", P(Folder(SGVFT_DESKTOP, {L"/a/", L"/b/"})),
         P(Folder(SGVFT_DESKTOP, {L"/b/", L"/a/"})), 1},
        {"a location more", P(Folder(SGVFT_DESKTOP, {L"/a/"})), P(Folder(SGVFT_DESKTOP, {L"/a/", L"/b/"})),
         0},
        {"groups without locations", P(Folder(SGVFT_USER, {})), P(Folder(SGVFT_USER, {})), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a->Equals(c.b.get()), c.equal) << c.what;
        // Equality has to be symmetric. Rows such as "a location more" would otherwise pass if
        // only the left side's locations were looked up in the right side.
        EXPECT_EQ(c.b->Equals(c.a.get()), c.equal) << c.what << " (turned round)";
        EXPECT_EQ(c.a->IsEqual(c.b.get()), c.equal) << c.what;
        // Null is unequal to a root as well, although two roots are equal whatever they hold.
        EXPECT_EQ(c.a->Equals(nullptr), 0) << c.what;
    }
}

TEST(SGVFSNode, IconNamesAndGroups)
{
    struct Case {
        int32_t type;
        const char* closed;
        const char* open;
        int group;
    };
    // The open icon differs from the closed one just for the types drawn as folder.png. The three
    // group headings are the libraries, user and computer types. A type without an icon, including
    // the out-of-range 99, answers an empty name instead of failing.
    const Case cases[] = {
        {SGVFT_LIBRARIES, "librarys.png", "librarys.png", 1},
        {SGVFT_MUSIC_LIBRARY, "xxx.png", "xxx.png", 0},
        {SGVFT_PICTURES_LIBRARY, "picture.png", "picture.png", 0},
        {SGVFT_VIDEOS_LIBRARY, "xxx.png", "xxx.png", 0},
        {SGVFT_OTHER_LIBRARY, "library_gen.png", "library_gen.png", 0},
        {SGVFT_LIBRARY_FOLDER, "folder.png", "folder_open.png", 0},
        {SGVFT_USER, "user.png", "user.png", 1},
        {SGVFT_MY_MUSIC, "xxx.png", "xxx.png", 0},
        {SGVFT_MY_PICTURES, "picture.png", "picture.png", 0},
        {SGVFT_MY_VIDEOS, "xxx.png", "xxx.png", 0},
        {SGVFT_USER_SUBFOLDER, "folder.png", "folder_open.png", 0},
        {SGVFT_COMPUTER, "mycomputer.png", "mycomputer.png", 1},
        {SGVFT_DRIVE, "disk.png", "disk.png", 0},
        {SGVFT_DRIVE_SUBFOLDER, "folder.png", "folder_open.png", 0},
        {SGVFT_DESKTOP, "desktop.png", "desktop.png", 0},
        {SGVFT_DESKTOP_SUBFOLDER, "folder.png", "folder_open.png", 0},
        {SGVFT_NONE, "", "", 0},
        {SGVFT_DESKTOP_ROOT, "", "", 0},
        {99, "", "", 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CSGVFSDataComputerFolder> node(Folder(c.type, {L"/x/"}));
        EXPECT_EQ(Utf8(node->GetIconName(false)), c.closed) << c.type;
        EXPECT_EQ(Utf8(node->GetIconName(true)), c.open) << c.type;
        EXPECT_EQ(node->IsGroup(), c.group) << c.type;
    }
    CSGVFSDataComputerRoot root(L"Desktop");
    EXPECT_EQ(Utf8(root.GetIconName(true)), "xxx.png");
    EXPECT_EQ(root.IsGroup(), 1);
    // Tests both ends of the library range and the values next to them: 3 and 6 are inside, 2 and
    // 7 outside. The plain numbers make a shift in the type numbering show up here.
    EXPECT_TRUE(SGVFSIsLibraryType(3) && SGVFSIsLibraryType(6));
    EXPECT_FALSE(SGVFSIsLibraryType(2) || SGVFSIsLibraryType(7));
}

TEST(SGVFSNode, AssignCopiesDataNeverLinksAndNeverClearsTheLoadedFlag)
{
    std::unique_ptr<CSGVFSDataComputerFolder> source(Folder(SGVFT_DRIVE, {L"/a/", L"/b/"}, L"/p", L"Data"));
    source->m_nEnumerated = 1;
    // Source and target get opposite loaded flags, 0 and 1, because a plain copy would turn the
    // target's 1 into 0. Assign can raise this flag but not lower it.
    source->m_nChildrenLoaded = 0;
    // Without a child on the source, the later check that the target has no first child would
    // prove nothing.
    SGVFSAppendChild(Sub(L"child"), source.get());

    std::unique_ptr<CSGVFSDataComputerFolder> target(Folder(SGVFT_NONE, {}));
    target->m_nChildrenLoaded = 1;
    target->m_dwViewState = SGVFS_VIEW_EXPANDED;
    ASSERT_EQ(target->Assign(source.get()), 1);
    EXPECT_EQ(Utf8(target->m_strName), "Data");
    EXPECT_EQ(target->m_nType, SGVFT_DRIVE);
    EXPECT_EQ(Utf8(target->m_strPath), "/p");
    ASSERT_EQ(target->m_locations.size(), 2u);
    EXPECT_EQ(Utf8(target->m_locations[1]), "/b/");
    EXPECT_EQ(target->m_nEnumerated, 1);
    EXPECT_EQ(target->m_nChildrenLoaded, 1) << "a loaded flag of 1 is kept";
    EXPECT_EQ(target->m_pFirstChild, nullptr) << "links are never copied";
    EXPECT_EQ(target->m_dwViewState, SGVFS_VIEW_EXPANDED) << "the view's state is the target's own";

    std::unique_ptr<CSGVFSDataComputerFolder> fresh(Folder(SGVFT_NONE, {}));
    source->m_nChildrenLoaded = 1;
    fresh->Assign(source.get());
    EXPECT_EQ(fresh->m_nChildrenLoaded, 1) << "a flag of 1 is copied";

    CSGVFSDataComputerRoot root(L"Top");
    // Assign answers 0 when the two nodes are of different kinds or the source is null, and 1 when
    // it has copied.
    EXPECT_EQ(target->Assign(&root), 0) << "another kind";
    EXPECT_EQ(root.Assign(target.get()), 0);
    EXPECT_EQ(target->Assign(nullptr), 0);
    CSGVFSDataComputerRoot other(L"Other");
    // A root's name is copied even though it plays no part in comparing roots.
    EXPECT_EQ(root.Assign(&other), 1);
    EXPECT_EQ(Utf8(root.m_strName), "Other");
}

TEST(SGVFSNode, AppendUnlinkAndInsert)
{
    // Nodes linked under the root belong to the tree and are deleted with it. Between its
    // unlinking and its insertion further down, b belongs to the test alone.
    CSGVFSDataComputerRoot root(L"");
    CSGVFSDataBase* a = Sub(L"a");
    CSGVFSDataBase* b = Sub(L"b");
    CSGVFSDataBase* c = Sub(L"c");
    SGVFSAppendChild(a, &root);
    SGVFSAppendChild(b, &root);
    SGVFSAppendChild(c, &root);
    // Gives b a child of its own, to show that unlinking cuts b's links to its parent and siblings
    // but not those below it.
    SGVFSAppendChild(Sub(L"under b"), b);
    EXPECT_THAT(Names(&root), ElementsAre("a", "b", "c"));
    ExpectConsistent(&root);

    EXPECT_EQ(SGVFSUnlinkNode(b, &root), c) << "answers the former next sibling";
    EXPECT_THAT(Names(&root), ElementsAre("a", "c"));
    ExpectConsistent(&root);
    EXPECT_EQ(b->m_pParent, nullptr);
    EXPECT_EQ(b->m_pNextSibling, nullptr);
    EXPECT_EQ(b->m_pPrevSibling, nullptr);
    EXPECT_THAT(Names(b), ElementsAre("under b")) << "its own children stay with it";

    // The node to insert after is only compared, never adopted, so the test keeps it in a
    // unique_ptr. When no child equals it, the insertion answers 0 and the new node stays with the
    // caller.
    std::unique_ptr<CSGVFSDataComputerFolder> stranger(Sub(L"stranger"));
    EXPECT_EQ(SGVFSInsertChildAfter(stranger.get(), &root, b), 0) << "after a node that is no child";
    EXPECT_THAT(Names(&root), ElementsAre("a", "c"));
    EXPECT_EQ(b->m_pParent, nullptr);

    std::unique_ptr<CSGVFSDataComputerFolder> likeA(Sub(L"a"));
    // likeA is a separate node with the location /d/a/. It matches the child a, so b goes between
    // a and c and the list is a, b, c again.
    ASSERT_EQ(SGVFSInsertChildAfter(likeA.get(), &root, b), 1) << "found by equality, not identity";
    EXPECT_THAT(Names(&root), ElementsAre("a", "b", "c"));
    ExpectConsistent(&root);
    // A null predecessor means the front of the list. The next call covers the other end, where
    // the predecessor has no next sibling.
    ASSERT_EQ(SGVFSInsertChildAfter(nullptr, &root, Sub(L"first")), 1);
    ASSERT_EQ(SGVFSInsertChildAfter(c, &root, Sub(L"last")), 1);
    EXPECT_THAT(Names(&root), ElementsAre("first", "a", "b", "c", "last"));
    ExpectConsistent(&root);

    // Null arguments do nothing.
    SGVFSAppendChild(nullptr, &root);
    // Here and in the unlink call with a null parent, a is still linked under the root. The final
    // check of the names shows that neither call moved it.
    SGVFSAppendChild(a, nullptr);
    EXPECT_EQ(SGVFSUnlinkNode(nullptr, &root), nullptr);
    EXPECT_EQ(SGVFSUnlinkNode(a, nullptr), nullptr);
    EXPECT_EQ(SGVFSInsertChildAfter(nullptr, nullptr, a), 0);
    EXPECT_EQ(SGVFSFindEqualChild(nullptr, a), nullptr);
    EXPECT_EQ(SGVFSFindEqualNode(&root, nullptr), nullptr);
    EXPECT_EQ(SGVFSCloneTree(nullptr), nullptr);
    EXPECT_EQ(SGVFSFindFirstFolder(nullptr), nullptr);
    SGVFSMarkLoaded(nullptr);
    EXPECT_THAT(Names(&root), ElementsAre("first", "a", "b", "c", "last"));
}

// Root - user (group) - pictures - {p1, p2, p3}; computer (group) - drive.
struct CSampleTree {
    CSGVFSDataComputerRoot root{L"Desktop"};
    // These pointers are shortcuts into the tree, which owns the nodes once the constructor has
    // linked them. After Remove has deleted a node, the pointer to it in that tree dangles, so the
    // tests compare with the pointers of a second, unchanged tree.
    CSGVFSDataBase* user = Folder(SGVFT_USER, {}, L"", L"alice");
    CSGVFSDataBase* pictures = Folder(SGVFT_MY_PICTURES, {L"/h/P/"}, L"", L"Pictures");
    CSGVFSDataBase* p1 = Folder(SGVFT_USER_SUBFOLDER, {L"/h/P/1/"}, L"", L"1");
    CSGVFSDataBase* p2 = Folder(SGVFT_USER_SUBFOLDER, {L"/h/P/2/"}, L"", L"2");
    CSGVFSDataBase* p3 = Folder(SGVFT_USER_SUBFOLDER, {L"/h/P/3/"}, L"", L"3");
    CSGVFSDataBase* computer = Folder(SGVFT_COMPUTER, {}, L"", L"Computer");
    CSGVFSDataBase* drive = Folder(SGVFT_DRIVE, {L"/"}, L"", L"/");

    // The order of the calls fixes the order of the children. The user group must come before the
    // computer group, since finding the first folder and marking from the root both depend on
    // which child is first.
    CSampleTree()
    {
        SGVFSAppendChild(user, &root);
        SGVFSAppendChild(pictures, user);
        SGVFSAppendChild(p1, pictures);
        SGVFSAppendChild(p2, pictures);
        SGVFSAppendChild(p3, pictures);
        SGVFSAppendChild(computer, &root);
        SGVFSAppendChild(drive, computer);
    }
    // Deletes the node equal to `like` from the tree.
    static void Remove(CSGVFSDataBase* tree, const CSGVFSDataBase* like)
    {
        // `like` usually comes from another tree, so its equal in this tree has to be found first.
        CSGVFSDataBase* node = SGVFSFindEqualNode(tree, like);
        ASSERT_NE(node, nullptr);
        // Unlinking must come before the delete, or the parent and the siblings would keep
        // pointers to freed memory. The delete takes the node's children along: removing the
        // pictures folder also removes p1, p2 and p3.
        SGVFSUnlinkNode(node, node->m_pParent);
        delete node;
    }
};

TEST(SGVFSNode, FindCloneAndMarkLoaded)
{
    CSampleTree t;
    // Has no name, while p2 is called "2", so the match rests on type and location.
    std::unique_ptr<CSGVFSDataBase> likeP2(Folder(SGVFT_USER_SUBFOLDER, {L"/h/P/2/"}));
    EXPECT_EQ(SGVFSFindEqualNode(&t.root, likeP2.get()), t.p2);
    EXPECT_EQ(SGVFSFindEqualChild(t.pictures, likeP2.get()), t.p2);
    EXPECT_EQ(SGVFSFindEqualChild(&t.root, likeP2.get()), nullptr) << "children only";
    EXPECT_EQ(SGVFSFindFirstFolder(&t.root), t.pictures) << "groups are passed over";
    // The search includes the node it starts from.
    EXPECT_EQ(SGVFSFindEqualNode(&t.root, &t.root), &t.root);

    std::unique_ptr<CSGVFSDataBase> copy(SGVFSCloneTree(&t.root));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->m_nKind, SGVFS_NODE_ROOT);
    EXPECT_THAT(Names(copy.get()), ElementsAre("alice", "Computer"));
    // Equality finds the counterpart in the copy; the pointer comparison below then proves that it
    // is another object.
    CSGVFSDataBase* copiedPictures = SGVFSFindEqualNode(copy.get(), t.pictures);
    ASSERT_NE(copiedPictures, nullptr);
    EXPECT_NE(copiedPictures, t.pictures) << "a deep copy";
    EXPECT_THAT(Names(copiedPictures), ElementsAre("1", "2", "3"));
    ExpectConsistent(copiedPictures);
    // Cloning a single node leaves out its children and its parent, unlike cloning a tree.
    std::unique_ptr<CSGVFSDataBase> single(SGVFSCloneNode(t.pictures));
    EXPECT_EQ(single->m_pFirstChild, nullptr);
    EXPECT_EQ(single->m_pParent, nullptr);
    EXPECT_EQ(single->Equals(t.pictures), 1);

    // From the root only the first child's sub-tree is marked; a node is loaded when it has
    // children.
    auto loaded = [](CSGVFSDataBase* n) { return SGVFSAsFolder(n)->m_nChildrenLoaded; };
    // Both flags start at 1 although neither node has children, so marking would clear them.
    // Afterwards p1 is 0 because it was reached, and the drive is still 1 because it was not.
    SGVFSAsFolder(t.p1)->m_nChildrenLoaded = 1;
    SGVFSAsFolder(t.drive)->m_nChildrenLoaded = 1;
    SGVFSMarkLoaded(&t.root);
    EXPECT_EQ(loaded(t.user), 1);
    EXPECT_EQ(loaded(t.pictures), 1);
    EXPECT_EQ(loaded(t.p1), 0) << "no children: cleared";
    EXPECT_EQ(loaded(t.computer), 0) << "not the first child: untouched";
    EXPECT_EQ(loaded(t.drive), 1) << "not the first child's sub-tree: untouched";
    // Started from a folder instead of the root, marking includes that folder itself: the computer
    // has a child and gets 1, the drive has none and drops to 0.
    SGVFSMarkLoaded(t.computer);
    EXPECT_EQ(loaded(t.computer), 1);
    EXPECT_EQ(loaded(t.drive), 0);
}

TEST(SGVFSNode, NeighbourOfAVanishedNode)
{
    // The selected p2 vanished; its following sibling p3 still exists.
    {
        CSampleTree before, after;
        CSampleTree::Remove(&after.root, before.p2);
        // The two trees are equal but separate, so the old tree supplies the position of p2 and
        // the answer must be a node of the new tree.
        EXPECT_EQ(SGVFSFindNeighbour(&before.root, &after.root, before.p2), after.p3);
    }
    // p2 and p3 vanished: the nearest ancestor below the group heading, the pictures folder.
    {
        CSampleTree before, after;
        CSampleTree::Remove(&after.root, before.p2);
        CSampleTree::Remove(&after.root, before.p3);
        // p1 still exists in the new tree but is not chosen: a preceding sibling does not count,
        // and the search goes up to the parent.
        EXPECT_EQ(SGVFSFindNeighbour(&before.root, &after.root, before.p2), after.pictures);
    }
    // The whole pictures folder vanished: the first selectable folder of the new tree.
    {
        CSampleTree before, after;
        CSampleTree::Remove(&after.root, before.pictures);
        // The user group is still there but is a heading, so it is not selected. It has no
        // children left, which makes the drive under the computer group the first folder.
        EXPECT_EQ(SGVFSFindNeighbour(&before.root, &after.root, before.p2), after.drive);
    }
    // A node the old tree never held: the first selectable folder too.
    {
        CSampleTree before, after;
        std::unique_ptr<CSGVFSDataBase> unknown(Folder(SGVFT_DRIVE_SUBFOLDER, {L"/nowhere/"}));
        EXPECT_EQ(SGVFSFindNeighbour(&before.root, &after.root, unknown.get()), after.pictures);
    }
}

} // namespace
