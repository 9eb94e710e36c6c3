// The folder tree's node data: the folder type numbers every part of the tree uses, the root
// and folder node classes with their comparison and copying rules and icon names, and the
// small tree operations (append, unlink, insert, find, clone, mark loaded). Nodes are plain
// objects, not reference counted: a node owns its children, and deleting it deletes its
// sub-tree. Paths are compared exactly, as the file system compares them.
#pragma once

#include <stdint.h>

#include <atomic>
#include <vector>

#include "core/zel_string.h"

enum : int32_t {
    SGVFT_NONE = 0,
    SGVFT_DESKTOP_ROOT = 1,
    SGVFT_LIBRARIES = 2,
    SGVFT_MUSIC_LIBRARY = 3,
    SGVFT_PICTURES_LIBRARY = 4,
    SGVFT_VIDEOS_LIBRARY = 5,
    SGVFT_OTHER_LIBRARY = 6,
    SGVFT_LIBRARY_FOLDER = 7,
    SGVFT_USER = 8,
    SGVFT_MY_MUSIC = 9,
    SGVFT_MY_PICTURES = 10,
    SGVFT_MY_VIDEOS = 11,
    SGVFT_USER_SUBFOLDER = 12,
    SGVFT_COMPUTER = 13,
    SGVFT_DRIVE = 14,
    SGVFT_DRIVE_SUBFOLDER = 15,
    SGVFT_DESKTOP = 16,
    SGVFT_DESKTOP_SUBFOLDER = 17,
};

// Node kinds.
#define SGVFS_NODE_ROOT 2
#define SGVFS_NODE_FOLDER 3

// Bit 0 of a node's view state: its item is expanded in the tree view.
#define SGVFS_VIEW_EXPANDED 0x1u

typedef std::vector<CZelStringW> SGVFS_LOCATIONS;

// True for the library types 3 to 6.
bool SGVFSIsLibraryType(int32_t type);

class CSGVFSDataBase {
public:
    CSGVFSDataBase(int32_t kind, const CZelStringW& name) : m_nKind(kind), m_strName(name) { ++s_alive; }
    CSGVFSDataBase(const CSGVFSDataBase&) = delete;
    CSGVFSDataBase& operator=(const CSGVFSDataBase&) = delete;
    // Deletes the whole sub-tree.
    virtual ~CSGVFSDataBase();
    // Nodes alive in the process: what a dropped report leaves behind shows here.
    static int Alive() { return s_alive.load(); }

    // 0 for a null node or one of another kind; else copies the name and answers 1. Links
    // are never copied.
    virtual int Assign(const CSGVFSDataBase* other);
    // 1 for a non-null node of the same kind (two roots are always equal).
    virtual int Equals(const CSGVFSDataBase* other) const;
    virtual int IsEqual(const CSGVFSDataBase* other) const { return Equals(other); }
    // The icon's file name below "UI\Icons\".
    virtual CZelStringW GetIconName(bool open) const = 0;
    // 1 for a heading that can never become the selected folder.
    virtual int IsGroup() const = 0;

    CSGVFSDataBase* m_pParent = nullptr;
    CSGVFSDataBase* m_pFirstChild = nullptr;
    CSGVFSDataBase* m_pNextSibling = nullptr;
    CSGVFSDataBase* m_pPrevSibling = nullptr;
    int32_t m_nKind;
    CZelStringW m_strName;
    uint32_t m_dwViewState = 0;

private:
    static std::atomic<int> s_alive;
};

// The top of the tree; one per tree.
class CSGVFSDataComputerRoot : public CSGVFSDataBase {
public:
    explicit CSGVFSDataComputerRoot(const CZelStringW& name) : CSGVFSDataBase(SGVFS_NODE_ROOT, name) {}

    CZelStringW GetIconName(bool open) const override;
    int IsGroup() const override { return 1; }
};

// A folder-like place: a group, a library, a drive, a known folder or a sub-folder.
class CSGVFSDataComputerFolder : public CSGVFSDataBase {
public:
    CSGVFSDataComputerFolder(const CZelStringW& name, int32_t type, const SGVFS_LOCATIONS& locations,
                             const CZelStringW& path, int32_t enumerated);
    // One location, which becomes the only entry of the list even when it is empty.
    CSGVFSDataComputerFolder(const CZelStringW& name, int32_t type, const CZelStringW& location,
                             const CZelStringW& path);

    // The base copy, then type, locations, enumerated flag and path of another folder; the
    // children-loaded flag only when the other's is 1 (Assign never clears it).
    int Assign(const CSGVFSDataBase* other) override;
    // Same type; equal paths when either has one; and when this path is empty or the type is
    // a library folder, the same locations (same count, each of ours found in the other's).
    int Equals(const CSGVFSDataBase* other) const override;
    CZelStringW GetIconName(bool open) const override;
    int IsGroup() const override;

    CZelStringW GetFirstLocation() const { return m_locations.empty() ? CZelStringW() : m_locations[0]; }

    int32_t m_nType;
    CZelStringW m_strPath;
    SGVFS_LOCATIONS m_locations;
    int32_t m_nEnumerated;
    int32_t m_nChildrenLoaded = 0;
};

// The folder node, or null for a root or null node.
CSGVFSDataComputerFolder* SGVFSAsFolder(CSGVFSDataBase* node);
const CSGVFSDataComputerFolder* SGVFSAsFolder(const CSGVFSDataBase* node);

// Tree operations; each accepts null arguments and then does nothing or answers null / 0.

// A new unlinked node of the same kind filled by Assign; null for another kind.
CSGVFSDataBase* SGVFSCloneNode(const CSGVFSDataBase* node);
// The node and, recursively, its children in the same order.
CSGVFSDataBase* SGVFSCloneTree(const CSGVFSDataBase* node);
// Sets the node's parent and appends it as the last child.
void SGVFSAppendChild(CSGVFSDataBase* node, CSGVFSDataBase* parent);
// Takes the node out of the parent's children (its own children stay with it) and answers
// its former next sibling.
CSGVFSDataBase* SGVFSUnlinkNode(CSGVFSDataBase* node, CSGVFSDataBase* parent);
// The first child of the parent that Equals the node.
CSGVFSDataBase* SGVFSFindEqualChild(CSGVFSDataBase* parent, const CSGVFSDataBase* node);
// With `after`: right behind the child equal to it, 0 when there is none; without: as the
// first child. 1 when inserted.
int SGVFSInsertChildAfter(const CSGVFSDataBase* after, CSGVFSDataBase* parent, CSGVFSDataBase* node);
// Pre-order: the first node of the tree that Equals the node.
CSGVFSDataBase* SGVFSFindEqualNode(CSGVFSDataBase* tree, const CSGVFSDataBase* node);
// Pre-order over the descendants: the first that is not a group.
CSGVFSDataBase* SGVFSFindFirstFolder(CSGVFSDataBase* tree);
// For a selected node that vanished from a refreshed tree: its first following sibling, else
// its nearest ancestor below the group heading, that still exists in the new tree (the new
// tree's node); else the first selectable folder of the new tree.
CSGVFSDataBase* SGVFSFindNeighbour(CSGVFSDataBase* oldTree, CSGVFSDataBase* newTree,
                                   const CSGVFSDataBase* node);
// Children-loaded flags of a folder and its descendants: 1 where a node has children, else 0.
// From a root only its first child's sub-tree is marked.
void SGVFSMarkLoaded(CSGVFSDataBase* node);
