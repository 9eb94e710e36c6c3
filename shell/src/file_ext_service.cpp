// The file-type service: tables built on the first question, never reloaded while the program
// runs, so a change of "OpenType" takes effect at the next start.
#include "shell/file_ext_service.h"

#include <wchar.h>

#include <string>

#include "win/text.h"

namespace {

// Answers which kind a file extension belongs to, using the types enabled in the profile. The
// first GetExtensionKind call runs BuildExtensionMap under the lock: LoadTypeTable picks rows of
// this table by the numbers listed in "OpenType", their patterns are joined into one text, and
// ParseExtensionList splits that into a set of lowercase extensions. Once m_built is set, lookups
// read the map without the lock, so nothing may change the map after that point.
const FileTypeInfo kBuiltInTypes[] = {
    {L"JPEG (*.jpg;*.jpeg)", L"*.jpg;*.jpeg", 1, "IDS_NAME_JPG"},
    {L"Windows Bitmap (*.bmp)", L"*.bmp", 2, "IDS_NAME_BMP"},
    {L"Tagged Image Files (*.tif;*.tiff)", L"*.tif;*.tiff", 3, "IDS_NAME_TIF"},
    {L"Portable Network Graphics (*.png)", L"*.png", 4, "IDS_NAME_PNG"},
    {L"Targa Files (*.tga)", L"*.tga", 5, "IDS_NAME_TGA"},
    {L"CompuServe GIF (*.gif)", L"*.gif", 6, "IDS_NAME_GIF"},
    {L"PC Paintbrush (*.pcx)", L"*.pcx", 7, "IDS_NAME_PCX"},
    {L"Flash Pix (*.fpx)", L"*.fpx", 8, "IDS_NAME_FPX"},
    {L"Fotoriel File (*.fxf)", L"*.fxf", 9, "IDS_NAME_FXF"},
    {L"Photoshop PSD (*.psd)", L"*.psd", 10, "IDS_NAME_PSD"},
};

// The joined pattern text holds at most this many characters, terminator included.
constexpr int kPatternTextChars = 260;

CZelStringW Lower(const wchar_t* text, int count)
{
    CZelStringW lower(text, count);
    lower.MakeLower();
    return lower;
}

} // namespace

CFileExtService::CFileExtService(CProfileHelp* profile) : m_pProfile(profile) {}

HRESULT CFileExtService::InternalQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IAPPFileExtServ || riid == IID_IUnknown)
        return Galvane3::GVAnswerInterface(static_cast<IAPPFileExtServ*>(this), ppv);
    return E_FAIL;
}

const FileTypeInfo* CFileExtService::BuiltInTypes(size_t* count)
{
    if (count)
        *count = sizeof(kBuiltInTypes) / sizeof(kBuiltInTypes[0]);
    return kBuiltInTypes;
}

int CFileExtService::GetExtensionKind(const wchar_t* extension)
{
    if (!extension || !*extension)
        return 0;
    // The acquire load pairs with the release store below, so a thread that sees true also sees
    // the finished map.
    if (!m_built.load(std::memory_order_acquire)) {
        CGVAutoLock_<CGVLock> guard(m_buildLock);
        // Tested again under the lock because another thread may have built the map while this one
        // waited.
        if (!m_built.load(std::memory_order_relaxed) && BuildExtensionMap() == S_OK)
            m_built.store(true, std::memory_order_release);
        // A failed build leaves the flag clear: this question answers 0 and the next one tries
        // again.
        if (!m_built.load(std::memory_order_relaxed))
            return 0;
    }
    // The stored extensions keep their dot, so ".JPG" is found as ".jpg" but "jpg" is not.
    CZelStringW key = Lower(extension, static_cast<int>(wcslen(extension)));
    for (const auto& [kind, extensions] : m_extensionMap) {
        if (extensions.count(key))
            return kind;
    }
    return 0;
}

int CFileExtService::IsSupportedExtension(const wchar_t* extension)
{
    return GetExtensionKind(extension) != 0 ? 1 : 0;
}

HRESULT CFileExtService::BuildExtensionMap()
{
    if (m_enabledTypes.empty() && LoadTypeTable() < 0)
        return E_FAIL;
    CZelStringW patterns;
    for (const FileTypeInfo& type : m_enabledTypes) {
        int length = static_cast<int>(wcslen(type.szPatterns));
        // A type that would bring the text to 260 characters is left out whole; the loop goes on,
        // since a shorter one may still fit. At length 250, a 9-character pattern plus its ';'
        // makes 260 and is skipped.
        if (patterns.GetLength() + length + 1 >= kPatternTextChars)
            continue;
        patterns += type.szPatterns;
        patterns += L';';
    }
    std::set<CZelStringW> extensions;
    ParseExtensionList(patterns, extensions);
    m_extensionMap[FILE_EXT_KIND_PHOTO] = extensions;
    return S_OK;
}

HRESULT CFileExtService::LoadTypeTable()
{
    // Without a profile this counts as success with no type enabled, so the map is built empty and
    // every extension answers 0.
    if (!m_pProfile)
        return S_OK;
    if (m_allTypes.empty()) {
        for (const FileTypeInfo& type : kBuiltInTypes)
            m_allTypes[type.nType] = type;
    }
    // Read whole: a list past a fixed buffer would have read as no list (no type enabled).
    std::wstring list;
    ReadProfileText(m_pProfile, false, L"PhotoSupport", L"OpenType", L"1;2;3;4", &list);
    const wchar_t* value = list.c_str();
    m_enabledTypes.clear();
    if (!value[0])
        return E_FAIL;
    const wchar_t* piece = value;
    for (const wchar_t* p = value;; p = CharNextW(p)) {
        // The terminator ends a piece just as ';' does, so the last number needs no closing ';'.
        // In "2;x;99" only 2 is taken: "x" reads as 0, and neither 0 nor 99 is in the table.
        if (*p != L';' && *p)
            continue;
        CZelStringW number(piece, static_cast<int>(p - piece));
        auto found = m_allTypes.find(_wtoi(number));
        if (found != m_allTypes.end())
            m_enabledTypes.push_back(found->second);
        if (!*p)
            break;
        piece = p + 1;
    }
    return S_OK;
}

void CFileExtService::ParseExtensionList(const wchar_t* patterns, std::set<CZelStringW>& extensions)
{
    extensions.clear();
    if (!patterns || !*patterns)
        return;
    const wchar_t* piece = patterns;
    for (const wchar_t* semicolon = wcschr(piece, L';'); semicolon; semicolon = wcschr(piece, L';')) {
        const wchar_t* start = piece;
        // The search for '*' stays inside the current piece. "*.jpg;*.jpeg;" yields ".jpg" and
        // ".jpeg", while a piece without a star is kept whole.
        if (const wchar_t* star = static_cast<const wchar_t*>(wmemchr(piece, L'*', semicolon - piece)))
            start = star + 1;
        extensions.insert(Lower(start, static_cast<int>(semicolon - start)));
        piece = semicolon + 1;
    }
    // What follows the last ';' (the empty text after a closing ';'); never asked for, since an
    // empty extension is refused before the lookup.
    extensions.insert(Lower(piece, static_cast<int>(wcslen(piece))));
}
