// The file-type service: the ten image file types the system knows by number, the ones the
// application profile enables ("PhotoSupport" / "OpenType", default "1;2;3;4"), and the
// question whether an extension belongs to one of them. The photo browser asks from its
// folder-parsing worker thread.
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <vector>

#include "core/gv_object.h"
#include "core/zel_string.h"
#include "plugin/app_framework.h"
#include "shell/profile_help.h"

// Media kind of the extension map: photos.
#define FILE_EXT_KIND_PHOTO 1

struct FileTypeInfo {
    wchar_t szName[64];
    wchar_t szPatterns[32];
    LONG nType;
    char szTextId[64];
};

class CFileExtService : public IAPPFileExtServ, public Galvane3::CGVUnknown {
public:
    explicit CFileExtService(CProfileHelp* profile);
    ~CFileExtService() override = default;

    GV_IMPLEMENT_IUNKNOWN()
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) override;

    int GetExtensionKind(const wchar_t* extension) override;
    int IsSupportedExtension(const wchar_t* extension) override;

    // The ten built-in types, in number order.
    static const FileTypeInfo* BuiltInTypes(size_t* count);
    // Empties the set and fills it with the lower-cased extensions of a ';'-separated pattern
    // text ("*.jpg;*.jpeg").
    static void ParseExtensionList(const wchar_t* patterns, std::set<CZelStringW>& extensions);

private:
    // With the build lock held.
    HRESULT BuildExtensionMap();
    HRESULT LoadTypeTable();

    std::map<int, std::set<CZelStringW>> m_extensionMap;
    std::vector<FileTypeInfo> m_enabledTypes;
    std::map<LONG, FileTypeInfo> m_allTypes;
    CGVAutoPtr<CProfileHelp> m_pProfile;
    // The first question comes from a worker thread while the UI thread may ask too: the build
    // runs once under the lock, and the map is only read once `m_built` is set.
    CGVLock m_buildLock;
    std::atomic<bool> m_built{false};
};
