// The in-memory photo information cache.
#include "browser/photo_info_cache.h"

#include <wchar.h>

#include "browser/same_path.h"
#include "win/text.h"

// Remembers photo information in memory, filed by folder and then by path, and gives it back only
// while the file's size and modification time are unchanged. The cache derives the folder from the
// path and passes the call on to that folder's object. m_csCache is taken before a folder's own
// lock. m_nEntries counts the entries of all folders and has to follow every Add and Clear.
typedef CGVAutoLock_<CGVLock> CAutoLock;

namespace {

// A missing time equals nothing, so a Find without one is a miss.
bool SameTime(const FILETIME& a, const FILETIME* b)
{
    return b && a.dwLowDateTime == b->dwLowDateTime && a.dwHighDateTime == b->dwHighDateTime;
}

} // namespace

// Strictly less: equal texts give false both ways, which an ordered container needs to treat them
// as one key.
bool CPhotoInfoKeyLess::operator()(const CZelStringW& a, const CZelStringW& b) const
{
    return lstrcmpW(a, b) < 0;
}

// ---- CPhotoInfoFolder ----

CPhotoInfoFolder::CPhotoInfoFolder(const wchar_t* folderPath) : m_strFolder(folderPath) {}

CPhotoInfoFolder::~CPhotoInfoFolder()
{
    Clear();
}

// Returns 1 for a new entry, 2 for a replaced one and 0 if nothing changed or the input was
// refused. Information without a width or height is refused.
int CPhotoInfoFolder::Add(const wchar_t* path, ULONGLONG fileSize, const FILETIME* modifyTime,
                          const tagPHOTO_INFO* info)
{
    if (!path || !info || !modifyTime || info->nWidth == 0 || info->nHeight == 0)
        return 0;
    CAutoLock lock(m_csFolder);
    auto it = m_files.find(CZelStringW(path));
    if (it == m_files.end()) {
        // The entry owns this copy, which Clear deletes.
        m_files.emplace(CZelStringW(path), Entry{fileSize, *modifyTime, new tagPHOTO_INFO(*info)});
        return 1;
    }
    Entry& entry = it->second;
    if (entry.fileSize == fileSize && SameTime(entry.modifyTime, modifyTime))
        return 0;
    // The file changed on disk since it was filed: its new information replaces the old.
    *entry.info = *info;
    entry.fileSize = fileSize;
    entry.modifyTime = *modifyTime;
    return 2;
}

int CPhotoInfoFolder::Find(const wchar_t* path, ULONGLONG fileSize, const FILETIME* modifyTime,
                           tagPHOTO_INFO* out)
{
    if (!path || !out)
        return 0;
    CAutoLock lock(m_csFolder);
    auto it = m_files.find(CZelStringW(path));
    if (it == m_files.end() || it->second.fileSize != fileSize ||
        !SameTime(it->second.modifyTime, modifyTime))
        return 0;
    *out = *it->second.info;
    return 1;
}

// Returns how many entries went, so that the cache can lower m_nEntries by the same number.
UINT CPhotoInfoFolder::Clear()
{
    CAutoLock lock(m_csFolder);
    UINT count = static_cast<UINT>(m_files.size());
    for (auto& file : m_files)
        delete file.second.info;
    m_files.clear();
    return count;
}

UINT CPhotoInfoFolder::GetCount()
{
    CAutoLock lock(m_csFolder);
    return static_cast<UINT>(m_files.size());
}

// ---- CPhotoInfoCache ----

CPhotoInfoCache::~CPhotoInfoCache()
{
    CAutoLock lock(m_csCache);
    for (auto& folder : m_folders) {
        m_nEntries -= folder.second->Clear();
        delete folder.second;
    }
    m_folders.clear();
}

CZelStringW CPhotoInfoCache::FolderKeyOf(const wchar_t* path)
{
    if (!path)
        return CZelStringW();
    CZelStringW text(path);
    int slash = text.ReverseFind(L'/');
    int backslash = text.ReverseFind(L'\\');
    // Both separators count and the later one wins, staying in the key: "a/b\c.jpg" has them at 1
    // and 3, so Left(4) gives "a/b\". A bare "c.jpg" gives an empty key, and the cache takes no
    // such path.
    int end = slash > backslash ? slash : backslash;
    return end < 0 ? CZelStringW() : text.Left(end + 1);
}

int CPhotoInfoCache::Lookup(const wchar_t* path, ULONGLONG fileSize, const FILETIME* modifyTime,
                            tagPHOTO_INFO* out)
{
    CZelStringW key = FolderKeyOf(path);
    if (key.IsEmpty())
        return 0;
    CAutoLock lock(m_csCache);
    auto it = m_folders.find(key);
    if (it == m_folders.end())
        return 0;
    return it->second->Find(path, fileSize, modifyTime, out);
}

int CPhotoInfoCache::Store(const wchar_t* path, ULONGLONG fileSize, const FILETIME* modifyTime,
                           const tagPHOTO_INFO* info)
{
    CZelStringW key = FolderKeyOf(path);
    if (key.IsEmpty())
        return 0;
    CAutoLock lock(m_csCache);
    if (m_nEntries >= PHOTO_INFO_CACHE_LIMIT) {
        // Room is made by clearing one other folder that holds entries; the folder being
        // stored into is never cleared, so a folder of more photos still caches whole.
        for (auto& folder : m_folders) {
            // A cleared folder stays in the map with no entries, so empty ones are passed over;
            // clearing them again would free nothing.
            if (SGVIsSamePath(folder.second->GetPath(), key) || folder.second->GetCount() == 0)
                continue;
            m_nEntries -= folder.second->Clear();
            break;
        }
    }
    auto it = m_folders.find(key);
    CPhotoInfoFolder* folder = nullptr;
    if (it != m_folders.end()) {
        folder = it->second;
    } else {
        folder = new CPhotoInfoFolder(key);
        m_folders.emplace(key, folder);
    }
    // Only a new entry raises the count; a replacement (2) takes the place of one already counted.
    // The 1 returned below says that the path had a folder, not that an entry was added.
    if (folder->Add(path, fileSize, modifyTime, info) == 1)
        ++m_nEntries;
    return 1;
}

UINT CPhotoInfoCache::GetEntryCount()
{
    CAutoLock lock(m_csCache);
    return m_nEntries;
}

int CPhotoInfoCache::GetFolderCount()
{
    CAutoLock lock(m_csCache);
    return static_cast<int>(m_folders.size());
}
