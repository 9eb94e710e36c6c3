// Enumeration results: child order, availability and the anchor rule.
#include "browser/folder_enum_result.h"

#include <algorithm>

#include "win/files.h"
#include "win/system_info.h"
#include "win/text.h"

namespace {

// Holds a tree of reference-counted folders whose children are put in order as they are added.
// AddChild picks the sort key from the child's type, and `m_nSortedBy` records whether the present
// list is wholly sorted by that key, which decides how the place is searched. SGVFSFindAnchor
// walks the finished tree to find the folder under which a given type belongs.
enum { kUnsorted = 0, kByName = 1, kByLocation = 2 };

// A library folder is sorted only below another library folder; directly under its library it
// keeps the order in which it was added.
bool IsSortedSubFolder(int32_t type, int32_t parentType)
{
    return type == SGVFT_USER_SUBFOLDER || type == SGVFT_DRIVE_SUBFOLDER || type == SGVFT_DESKTOP_SUBFOLDER ||
           (type == SGVFT_LIBRARY_FOLDER && parentType == SGVFT_LIBRARY_FOLDER);
}

CZelStringW KeyOf(CSGVMyComputerFolder* folder, int by)
{
    if (by == kByName)
        return folder->GetName();
    CZelStringW key = folder->GetFirstLocation();
    int length = key.GetLength();
    // Drops one closing slash, so "/p/b/" and "/p/b" get the same key. The length test keeps "/"
    // from becoming empty.
    if (length > 1 && (key[length - 1] == L'/' || key[length - 1] == L'\\'))
        key = key.Left(length - 1);
    return key;
}

} // namespace

CSGVMyComputerFolder::CSGVMyComputerFolder(int32_t type, const CZelStringW& location, const CZelStringW& name)
    : m_strName(name), m_nType(type)
{
    if (!location.IsEmpty())
        m_locations.push_back(location);
}

CSGVMyComputerFolder::~CSGVMyComputerFolder()
{
    ReleaseChildren();
}

int CSGVMyComputerFolder::GetLocations(SGVFS_LOCATIONS* locations)
{
    if (!locations)
        return 0;
    *locations = m_locations;
    return 1;
}

CZelStringW CSGVMyComputerFolder::GetFirstLocation()
{
    return m_locations.empty() ? CZelStringW() : m_locations[0];
}

// A library needs a path and at least one existing location, a drive must be a fixed one, and the
// types not named here go by their first location alone.
int CSGVMyComputerFolder::IsAvailable()
{
    switch (m_nType) {
    case SGVFT_NONE:
        return 0;
    case SGVFT_DESKTOP_ROOT:
    case SGVFT_LIBRARIES:
    case SGVFT_USER:
    case SGVFT_COMPUTER:
        return 1;
    case SGVFT_MUSIC_LIBRARY:
    case SGVFT_PICTURES_LIBRARY:
    case SGVFT_VIDEOS_LIBRARY:
    case SGVFT_OTHER_LIBRARY:
        if (m_locations.empty() || m_strPath.IsEmpty())
            return 0;
        for (const CZelStringW& location : m_locations)
            if (SGVFSPathExists(location))
                return 1;
        return 0;
    case SGVFT_DRIVE:
        if (m_locations.empty() || GetDriveTypeW(m_locations[0]) != DRIVE_FIXED)
            return 0;
        break;
    default:
        break;
    }
    return !m_locations.empty() && SGVFSPathExists(m_locations[0]) ? 1 : 0;
}

// The child comes with a reference for the caller to release, unlike GetChildAt, which lends a
// pointer that is good only while the folder keeps the child.
HRESULT CSGVMyComputerFolder::GetChild(UINT index, ISGVMyComputerFolder** child)
{
    if (!child || index >= m_children.size() || !m_children[index])
        return E_FAIL;
    *child = m_children[index];
    (*child)->AddRef();
    return S_OK;
}

CSGVMyComputerFolder* CSGVMyComputerFolder::GetChildAt(UINT index) const
{
    return index < m_children.size() ? m_children[index] : nullptr;
}

void CSGVMyComputerFolder::ReleaseChildren()
{
    std::vector<CSGVMyComputerFolder*> children;
    // The list is emptied before any child is released, so code run by a release finds this folder
    // already without children.
    children.swap(m_children);
    m_nSortedBy = kUnsorted;
    for (CSGVMyComputerFolder* child : children)
        child->Release();
}

// The folder takes its own reference, given back in ReleaseChildren; the caller keeps and releases
// its own.
HRESULT CSGVMyComputerFolder::AddChild(CSGVMyComputerFolder* child)
{
    if (!child)
        return E_FAIL;
    child->AddRef();
    int32_t type = child->GetType();
    int by = SGVFSIsLibraryType(type) ? kByName : IsSortedSubFolder(type, m_nType) ? kByLocation : kUnsorted;
    if (by == kUnsorted) {
        m_children.push_back(child);
        // An appended child may break the order, so the binary search below can no longer be used
        // on this list.
        m_nSortedBy = kUnsorted;
        return S_OK;
    }
    CZelStringW key = KeyOf(child, by);
    auto greater = [&](CSGVMyComputerFolder* existing) {
        return StrCmpLogicalW(KeyOf(existing, by), key) > 0;
    };
    std::vector<CSGVMyComputerFolder*>::iterator place;
    // Equal keys go after those present. StrCmpLogicalW compares digits as numbers: with "/p/img2"
    // and "/p/img10" in the list, "/p/img3" goes between them.
    if (m_children.empty() || m_nSortedBy == by) {
        // Sorted by the same key: the first greater child is the upper bound.
        place = std::upper_bound(m_children.begin(), m_children.end(), key,
                                 [&](const CZelStringW& k, CSGVMyComputerFolder* existing) {
                                     return StrCmpLogicalW(k, KeyOf(existing, by)) < 0;
                                 });
        m_nSortedBy = by;
    } else {
        // A mixed list has no order to search by, so the child goes before the first greater key,
        // or at the end. The list then counts as unsorted until ReleaseChildren empties it.
        place = std::find_if(m_children.begin(), m_children.end(), greater);
        m_nSortedBy = kUnsorted;
    }
    m_children.insert(place, child);
    return S_OK;
}

// True for files as well as folders; a null or empty path is simply absent.
bool SGVFSPathExists(const wchar_t* path)
{
    return path && path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Searches depth first, testing a folder before its children, and returns a borrowed pointer to
// the first match, or null for types without an anchor.
CSGVMyComputerFolder* SGVFSFindAnchor(CSGVMyComputerFolder* tree, int32_t type, const wchar_t* path)
{
    if (!tree)
        return nullptr;
    int32_t own = tree->GetType();
    bool hit = false;
    // The type alone cannot tell one library from another, so its path must match too. The range
    // test after this relies on the numeric order of the folder types.
    if (type == SGVFT_LIBRARY_FOLDER)
        hit = SGVFSIsLibraryType(own) && tree->GetPath() == CZelStringW(path);
    else if (type >= SGVFT_MY_MUSIC && type <= SGVFT_USER_SUBFOLDER)
        hit = own == SGVFT_USER;
    else if (type == SGVFT_DRIVE || type == SGVFT_DRIVE_SUBFOLDER)
        hit = own == SGVFT_COMPUTER;
    else if (type == SGVFT_DESKTOP_SUBFOLDER)
        hit = own == SGVFT_DESKTOP;
    else
        return nullptr;
    if (hit)
        return tree;
    for (UINT i = 0; i < tree->GetChildCount(); ++i)
        if (CSGVMyComputerFolder* found = SGVFSFindAnchor(tree->GetChildAt(i), type, path))
            return found;
    return nullptr;
}
