// The photo information cache: the parsed information of photos already seen in this run,
// filed by folder, so that returning to a folder does not parse its files again. In memory
// only, bounded at 10000 entries by clearing whole folders. Each entry also keeps the file's
// size and last-write time from the listing it was parsed for: a file changed on disk since
// is not answered from the cache and its new information replaces the old one.
#pragma once

#include <map>

#include "browser/media_info.h"

#define PHOTO_INFO_CACHE_LIMIT 10000u

// Keys compare as the system's text order does (letter case counts).
struct CPhotoInfoKeyLess {
    bool operator()(const CZelStringW& a, const CZelStringW& b) const;
};

// One folder's entries. Every operation takes the folder lock.
class CPhotoInfoFolder {
public:
    explicit CPhotoInfoFolder(const wchar_t* folderPath);
    ~CPhotoInfoFolder();
    CPhotoInfoFolder(const CPhotoInfoFolder&) = delete;
    CPhotoInfoFolder& operator=(const CPhotoInfoFolder&) = delete;

    // 1 when a new entry was filed, 2 when the entry of a changed file was replaced, 0
    // otherwise: a null path, an unknown frame size (never cached) or the same listing filed
    // already (the first information stays).
    int Add(const wchar_t* path, ULONGLONG fileSize, const FILETIME* modifyTime, const tagPHOTO_INFO* info);
    // 1 and a deep copy in `out` when the path is filed with the same size and last-write time.
    int Find(const wchar_t* path, ULONGLONG fileSize, const FILETIME* modifyTime, tagPHOTO_INFO* out);
    // Frees every entry; answers how many there were. The folder itself stays filed.
    UINT Clear();
    UINT GetCount();
    const CZelStringW& GetPath() const { return m_strFolder; }

private:
    struct Entry {
        ULONGLONG fileSize;
        FILETIME modifyTime;
        tagPHOTO_INFO* info; // owned
    };
    CZelStringW m_strFolder;
    CGVLock m_csFolder;
    std::map<CZelStringW, Entry, CPhotoInfoKeyLess> m_files;
};

class CPhotoInfoCache {
public:
    CPhotoInfoCache() = default;
    ~CPhotoInfoCache();
    CPhotoInfoCache(const CPhotoInfoCache&) = delete;
    CPhotoInfoCache& operator=(const CPhotoInfoCache&) = delete;

    // 1 with a deep copy of the stored information when the file is cached for this listing
    // (size and last-write time), else 0.
    int Lookup(const wchar_t* path, ULONGLONG fileSize, const FILETIME* modifyTime, tagPHOTO_INFO* out);
    // Files the information under the path, first clearing one other folder when 10000
    // entries are held. 1 when the folder exists or was made, whether or not the entry was
    // added; 0 for a path without folder key.
    int Store(const wchar_t* path, ULONGLONG fileSize, const FILETIME* modifyTime, const tagPHOTO_INFO* info);
    UINT GetEntryCount();
    int GetFolderCount();

    // The folder part of a file path with its trailing separator, of any length; empty when
    // the path has none.
    static CZelStringW FolderKeyOf(const wchar_t* path);

private:
    CGVLock m_csCache;
    std::map<CZelStringW, CPhotoInfoFolder*, CPhotoInfoKeyLess> m_folders; // owned
    // Entries held by all folders; changed only under the cache lock.
    UINT m_nEntries = 0;
};
