// The results of a folder enumeration: a tree of CSGVMyComputerFolder objects, seen through
// ISGVMyComputerFolder, with their child order and availability test, and the anchor rule that
// finds where a requested folder hangs in a whole tree. A result tree is built by one thread and
// then handed on; it is never shared while it is being built.
#pragma once

#include <stdint.h>

#include <vector>

#include "browser/folder_node.h"
#include "core/gv_object.h"
#include "core/zel_string.h"
#include "win/types.h"
#include "win/unknown.h"

struct ISGVMyComputerFolder : public IUnknown {
    virtual int32_t GetType() = 0;
    // Clears the caller's list and appends a copy of every location; answers 1.
    virtual int GetLocations(SGVFS_LOCATIONS* locations) = 0;
    // The first location, empty when there is none.
    virtual CZelStringW GetFirstLocation() = 0;
    virtual CZelStringW GetName() = 0;
    virtual CZelStringW GetPath() = 0;
    // Whether the place can be shown.
    virtual int IsAvailable() = 0;
    virtual int32_t IsEnumerated() = 0;
    virtual UINT GetChildCount() = 0;
    // E_FAIL for a null out-pointer, an index not below the count or a null child; else the
    // child with a reference.
    virtual HRESULT GetChild(UINT index, ISGVMyComputerFolder** child) = 0;
};

// Created with a count of 0 and taken by its first holder; QueryInterface answers E_FAIL.
class CSGVMyComputerFolder : public ISGVMyComputerFolder, public Galvane3::CGVUnknown {
public:
    // The location joins the list only when it is not empty.
    CSGVMyComputerFolder(int32_t type, const CZelStringW& location, const CZelStringW& name);
    ~CSGVMyComputerFolder() override;

    GV_IMPLEMENT_IUNKNOWN()
    int32_t GetType() override { return m_nType; }
    int GetLocations(SGVFS_LOCATIONS* locations) override;
    CZelStringW GetFirstLocation() override;
    CZelStringW GetName() override { return m_strName; }
    CZelStringW GetPath() override { return m_strPath; }
    int IsAvailable() override;
    int32_t IsEnumerated() override { return m_nEnumerated; }
    UINT GetChildCount() override { return static_cast<UINT>(m_children.size()); }
    HRESULT GetChild(UINT index, ISGVMyComputerFolder** child) override;

    void SetName(const CZelStringW& name) { m_strName = name; }
    void SetPath(const CZelStringW& path) { m_strPath = path; }
    void SetLocations(const SGVFS_LOCATIONS& locations) { m_locations = locations; }
    void SetEnumerated(int32_t enumerated) { m_nEnumerated = enumerated; }
    // The child without a reference; null out of range.
    CSGVMyComputerFolder* GetChildAt(UINT index) const;
    // Releases every child and empties the list.
    void ReleaseChildren();
    // E_FAIL for a null child; else adds it with a reference. Sub-folders (types 12, 15, 17,
    // and 7 below 7) go in logical order of their location, libraries (3 to 6) in logical
    // order of their name, in front of the first child whose key is greater; every other
    // type is appended.
    HRESULT AddChild(CSGVMyComputerFolder* child);

private:
    SGVFS_LOCATIONS m_locations;
    CZelStringW m_strName;
    CZelStringW m_strPath;
    int32_t m_nType;
    int32_t m_nEnumerated = 0;
    std::vector<CSGVMyComputerFolder*> m_children;
    // Which key the children are sorted by (0 while they are not known to be sorted), so that
    // a folder of thousands of sub-folders is filled by binary search.
    int m_nSortedBy = 0;
};

// True when the path names an existing entry.
bool SGVFSPathExists(const wchar_t* path);

// Depth-first, the node before its children: for a library folder (7) the library (3 to 6)
// with that path; for 9 to 12 the user group (8); for 14 and 15 the computer (13); for 17 the
// desktop (16); null for any other type.
CSGVMyComputerFolder* SGVFSFindAnchor(CSGVMyComputerFolder* tree, int32_t type, const wchar_t* path);
