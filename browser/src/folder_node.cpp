// Folder tree nodes and the tree operations over their links.
#include "browser/folder_node.h"

#include <wchar.h>

// Implements the folder tree as nodes linked to parent, first child and both neighbours. A parent
// owns its children, so deleting a node deletes everything below it. The free functions link,
// unlink, clone and search these trees. Searches compare with Equals() rather than by address,
// which lets a node of one tree be looked up in another, for instance after a fresh enumeration.
bool SGVFSIsLibraryType(int32_t type)
{
    return type >= SGVFT_MUSIC_LIBRARY && type <= SGVFT_OTHER_LIBRARY;
}

std::atomic<int> CSGVFSDataBase::s_alive{0};

// Deletes the children, reading each next link before its node goes. The node's own parent and
// siblings are not told, so a node still in a tree must pass through SGVFSUnlinkNode first or they
// keep dangling pointers.
CSGVFSDataBase::~CSGVFSDataBase()
{
    --s_alive;
    CSGVFSDataBase* child = m_pFirstChild;
    while (child) {
        CSGVFSDataBase* next = child->m_pNextSibling;
        delete child;
        child = next;
    }
}

// Copies content, not links, so the target keeps its place and its children. Nodes of different
// kinds are refused with 0.
int CSGVFSDataBase::Assign(const CSGVFSDataBase* other)
{
    if (!other || other->m_nKind != m_nKind)
        return 0;
    m_strName = other->m_strName;
    return 1;
}

// The base comparison looks at the kind alone; names are ignored.
int CSGVFSDataBase::Equals(const CSGVFSDataBase* other) const
{
    return other && other->m_nKind == m_nKind ? 1 : 0;
}

CZelStringW CSGVFSDataComputerRoot::GetIconName(bool) const
{
    return CZelStringW(L"xxx.png");
}

CSGVFSDataComputerFolder::CSGVFSDataComputerFolder(const CZelStringW& name, int32_t type,
                                                   const SGVFS_LOCATIONS& locations, const CZelStringW& path,
                                                   int32_t enumerated)
    : CSGVFSDataBase(SGVFS_NODE_FOLDER, name), m_nType(type), m_strPath(path), m_locations(locations),
      m_nEnumerated(enumerated)
{
}

CSGVFSDataComputerFolder::CSGVFSDataComputerFolder(const CZelStringW& name, int32_t type,
                                                   const CZelStringW& location, const CZelStringW& path)
    : CSGVFSDataComputerFolder(name, type, SGVFS_LOCATIONS{location}, path, 0)
{
}

int CSGVFSDataComputerFolder::Assign(const CSGVFSDataBase* other)
{
    if (!CSGVFSDataBase::Assign(other))
        return 0;
    const CSGVFSDataComputerFolder* folder = SGVFSAsFolder(other);
    if (!folder)
        return 0;
    m_nType = folder->m_nType;
    m_locations = folder->m_locations;
    m_nEnumerated = folder->m_nEnumerated;
    m_strPath = folder->m_strPath;
    // The flag is only ever raised here: a target already at 1 stays at 1 when the source has 0.
    if (folder->m_nChildrenLoaded == 1)
        m_nChildrenLoaded = 1;
    return 1;
}

// Two folders match on type and path, and on locations where the path does not settle it. Name and
// enumeration state are left out, so a renamed or newly listed folder still matches its older
// self.
int CSGVFSDataComputerFolder::Equals(const CSGVFSDataBase* other) const
{
    const CSGVFSDataComputerFolder* folder = SGVFSAsFolder(other);
    if (!folder || folder->m_nKind != m_nKind || folder->m_nType != m_nType)
        return 0;
    // Paths are compared as soon as one side has one; a folder with a path never equals one
    // without.
    if ((!m_strPath.IsEmpty() || !folder->m_strPath.IsEmpty()) && m_strPath != folder->m_strPath)
        return 0;
    // Drives of one type with empty paths, say "/" and "/mnt/", differ only in their locations.
    // Library folders have theirs compared even when the paths agree.
    if (m_strPath.IsEmpty() || m_nType == SGVFT_LIBRARY_FOLDER) {
        if (m_locations.size() != folder->m_locations.size())
            return 0;
        // Order is irrelevant: {a, b} matches {b, a}.
        for (const CZelStringW& mine : m_locations) {
            bool found = false;
            for (const CZelStringW& theirs : folder->m_locations)
                found = found || mine == theirs;
            if (!found)
                return 0;
        }
    }
    return 1;
}

// The open flag matters only for the subfolder types. An unlisted type gets an empty name.
CZelStringW CSGVFSDataComputerFolder::GetIconName(bool open) const
{
    switch (m_nType) {
    case SGVFT_LIBRARIES:
        return CZelStringW(L"librarys.png");
    case SGVFT_MUSIC_LIBRARY:
    case SGVFT_VIDEOS_LIBRARY:
    case SGVFT_MY_MUSIC:
    case SGVFT_MY_VIDEOS:
        return CZelStringW(L"xxx.png");
    case SGVFT_PICTURES_LIBRARY:
    case SGVFT_MY_PICTURES:
        return CZelStringW(L"picture.png");
    case SGVFT_OTHER_LIBRARY:
        return CZelStringW(L"library_gen.png");
    case SGVFT_USER:
        return CZelStringW(L"user.png");
    case SGVFT_COMPUTER:
        return CZelStringW(L"mycomputer.png");
    case SGVFT_DRIVE:
        return CZelStringW(L"disk.png");
    case SGVFT_DESKTOP:
        return CZelStringW(L"desktop.png");
    case SGVFT_LIBRARY_FOLDER:
    case SGVFT_USER_SUBFOLDER:
    case SGVFT_DRIVE_SUBFOLDER:
    case SGVFT_DESKTOP_SUBFOLDER:
        return CZelStringW(open ? L"folder_open.png" : L"folder.png");
    default:
        return CZelStringW();
    }
}

// Groups are headings rather than folders to show. SGVFSFindFirstFolder looks inside them but does
// not return them, and SGVFSFindNeighbour stops climbing when it meets one.
int CSGVFSDataComputerFolder::IsGroup() const
{
    return m_nType == SGVFT_LIBRARIES || m_nType == SGVFT_USER || m_nType == SGVFT_COMPUTER ? 1 : 0;
}

// Gives null for a null node and for a node of another kind, so callers can test the result
// instead of checking the kind themselves.
CSGVFSDataComputerFolder* SGVFSAsFolder(CSGVFSDataBase* node)
{
    return node && node->m_nKind == SGVFS_NODE_FOLDER ? dynamic_cast<CSGVFSDataComputerFolder*>(node)
                                                      : nullptr;
}

const CSGVFSDataComputerFolder* SGVFSAsFolder(const CSGVFSDataBase* node)
{
    return node && node->m_nKind == SGVFS_NODE_FOLDER ? dynamic_cast<const CSGVFSDataComputerFolder*>(node)
                                                      : nullptr;
}

// Creates a blank node of the same kind and lets Assign() fill it. The copy has no parent,
// siblings or children, and belongs to the caller. A kind that is neither root nor folder gives
// null.
CSGVFSDataBase* SGVFSCloneNode(const CSGVFSDataBase* node)
{
    if (!node)
        return nullptr;
    CSGVFSDataBase* copy = nullptr;
    if (node->m_nKind == SGVFS_NODE_ROOT)
        copy = new CSGVFSDataComputerRoot(CZelStringW());
    else if (node->m_nKind == SGVFS_NODE_FOLDER && SGVFSAsFolder(node))
        copy = new CSGVFSDataComputerFolder(CZelStringW(), SGVFT_NONE, SGVFS_LOCATIONS{}, CZelStringW(), 0);
    if (copy && !copy->Assign(node)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

CSGVFSDataBase* SGVFSCloneTree(const CSGVFSDataBase* node)
{
    CSGVFSDataBase* copy = SGVFSCloneNode(node);
    if (!copy)
        return nullptr;
    // A child that cannot be cloned comes back as null, which SGVFSAppendChild ignores, so it is
    // dropped with its sub-tree while its siblings are still copied in order.
    for (const CSGVFSDataBase* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
        SGVFSAppendChild(SGVFSCloneTree(child), copy);
    return copy;
}

// The parent takes ownership. The node must not be linked elsewhere, since its links are
// overwritten without mending the old neighbours. Finding the end walks all siblings, so long
// lists make each append slower.
void SGVFSAppendChild(CSGVFSDataBase* node, CSGVFSDataBase* parent)
{
    if (!node || !parent)
        return;
    node->m_pParent = parent;
    node->m_pNextSibling = nullptr;
    CSGVFSDataBase* last = parent->m_pFirstChild;
    while (last && last->m_pNextSibling)
        last = last->m_pNextSibling;
    node->m_pPrevSibling = last;
    if (last)
        last->m_pNextSibling = node;
    else
        parent->m_pFirstChild = node;
}

// Detaches a node with its sub-tree and hands it back to the caller's care. The return value is
// the following sibling, not the node: taking b out of a, b, c returns c and joins a to c. Null
// means either that b was last or that the call was refused.
CSGVFSDataBase* SGVFSUnlinkNode(CSGVFSDataBase* node, CSGVFSDataBase* parent)
{
    if (!node || !parent || node->m_pParent != parent)
        return nullptr;
    CSGVFSDataBase* next = node->m_pNextSibling;
    if (node->m_pPrevSibling)
        node->m_pPrevSibling->m_pNextSibling = next;
    else
        parent->m_pFirstChild = next;
    if (next)
        next->m_pPrevSibling = node->m_pPrevSibling;
    node->m_pParent = nullptr;
    node->m_pNextSibling = nullptr;
    node->m_pPrevSibling = nullptr;
    return next;
}

CSGVFSDataBase* SGVFSFindEqualChild(CSGVFSDataBase* parent, const CSGVFSDataBase* node)
{
    if (!parent || !node)
        return nullptr;
    for (CSGVFSDataBase* child = parent->m_pFirstChild; child; child = child->m_pNextSibling)
        if (child->Equals(node) == 1)
            return child;
    return nullptr;
}

// Puts the node behind the child that equals after, or in front of all children when after is
// null. Because the match is by Equals(), after may come from another tree: with children a, c and
// a copy of a, the result is a, node, c. On 0 nothing was linked and the node still belongs to the
// caller.
int SGVFSInsertChildAfter(const CSGVFSDataBase* after, CSGVFSDataBase* parent, CSGVFSDataBase* node)
{
    if (!parent || !node)
        return 0;
    CSGVFSDataBase* previous = nullptr;
    if (after) {
        previous = SGVFSFindEqualChild(parent, after);
        if (!previous)
            return 0;
    }
    CSGVFSDataBase* next = previous ? previous->m_pNextSibling : parent->m_pFirstChild;
    node->m_pParent = parent;
    node->m_pPrevSibling = previous;
    node->m_pNextSibling = next;
    if (previous)
        previous->m_pNextSibling = node;
    else
        parent->m_pFirstChild = node;
    if (next)
        next->m_pPrevSibling = node;
    return 1;
}

// Searches depth first, testing a node before its children, so the first match in display order
// wins. The tree's top node is included.
CSGVFSDataBase* SGVFSFindEqualNode(CSGVFSDataBase* tree, const CSGVFSDataBase* node)
{
    if (!tree || !node)
        return nullptr;
    if (tree->Equals(node) == 1)
        return tree;
    for (CSGVFSDataBase* child = tree->m_pFirstChild; child; child = child->m_pNextSibling)
        if (CSGVFSDataBase* found = SGVFSFindEqualNode(child, node))
            return found;
    return nullptr;
}

// Returns the first child that is not a group, entering groups on the way. With an empty user
// group followed by a computer group, the search leaves the first without a find and returns the
// first drive of the second. The node passed in is not itself a candidate.
CSGVFSDataBase* SGVFSFindFirstFolder(CSGVFSDataBase* tree)
{
    if (!tree)
        return nullptr;
    for (CSGVFSDataBase* child = tree->m_pFirstChild; child; child = child->m_pNextSibling) {
        if (!child->IsGroup())
            return child;
        if (CSGVFSDataBase* found = SGVFSFindFirstFolder(child))
            return found;
    }
    return nullptr;
}

// Chooses which node of the new tree should stand in for one known from the old tree. For b among
// a, b, c under folder p, it tries c, then p and the folders above it up to the first group, and
// finally the first folder of the new tree. A null newTree gives null.
CSGVFSDataBase* SGVFSFindNeighbour(CSGVFSDataBase* oldTree, CSGVFSDataBase* newTree,
                                   const CSGVFSDataBase* node)
{
    if (CSGVFSDataBase* old = SGVFSFindEqualNode(oldTree, node)) {
        for (CSGVFSDataBase* sibling = old->m_pNextSibling; sibling; sibling = sibling->m_pNextSibling)
            if (CSGVFSDataBase* found = SGVFSFindEqualNode(newTree, sibling))
                return found;
        for (CSGVFSDataBase* ancestor = old->m_pParent; ancestor && !ancestor->IsGroup();
             ancestor = ancestor->m_pParent)
            if (CSGVFSDataBase* found = SGVFSFindEqualNode(newTree, ancestor))
                return found;
    }
    return SGVFSFindFirstFolder(newTree);
}

namespace {

void MarkSubTree(CSGVFSDataBase* node)
{
    if (CSGVFSDataComputerFolder* folder = SGVFSAsFolder(node))
        folder->m_nChildrenLoaded = node->m_pFirstChild ? 1 : 0;
    for (CSGVFSDataBase* child = node->m_pFirstChild; child; child = child->m_pNextSibling)
        MarkSubTree(child);
}

} // namespace

void SGVFSMarkLoaded(CSGVFSDataBase* node)
{
    if (!node)
        return;
    if (node->m_nKind == SGVFS_NODE_ROOT) {
        if (node->m_pFirstChild)
            MarkSubTree(node->m_pFirstChild);
        return;
    }
    if (SGVFSAsFolder(node))
        MarkSubTree(node);
}
