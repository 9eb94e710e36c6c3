// Language and skin parsers: folder listing, choice of the current entry, saving the choice.
#include "window/lu_parsers.h"

#include <string>

#include "core/gv_path.h"
#include "win/files.h"
#include "win/ini.h"
#include "win/text.h"
#include "zel/zel_path.h"

namespace {
// CLUStyleParser::Parse reads its names from this section and SaveCurrentAs writes the choice to
// it, so a change here must suit both.
const wchar_t kSection[] = L"MainFrame";
} // namespace

CLUParserBase::CLUParserBase(const wchar_t* builtinName, const wchar_t* uiSubFolder)
    : m_builtinName(builtinName), m_uiSubFolder(uiSubFolder)
{
}

CLUParserBase::~CLUParserBase()
{
    if (m_profile)
        m_profile->Release();
}

void CLUParserBase::SetHost(const wchar_t* programFolder, IAPPProfile* profile)
{
    m_programFolder = programFolder;
    if (profile)
        profile->AddRef();
    // The new profile has its AddRef before the old one is released, so passing the profile
    // already held cannot drop its last reference.
    if (m_profile)
        m_profile->Release();
    m_profile = profile;
}

CZelStringW CLUParserBase::GetCurrentName() const
{
    if (m_current < 0 || m_current >= GetCount())
        return CZelStringW(m_builtinName);
    return m_names[m_current];
}

CZelStringW CLUParserBase::GetName(int index) const
{
    if (index < 0 || index >= GetCount())
        return CZelStringW();
    return m_names[index];
}

CZelStringW CLUParserBase::GetKindFolder() const
{
    if (m_programFolder.IsEmpty())
        return CZelStringW();
    CZelStringW folder = GVPathAppend(m_programFolder, m_uiSubFolder);
    if (!folder.IsEmpty())
        GVPathAddSlash(folder);
    return folder;
}

// Lists the subfolders holding the marker file and picks the current one: the chosen name, else
// m_defaultName, else the first found. With Dark and Normal found in that order, chosen "Blue" and
// default "Normal", fallback becomes 1 and so does m_current. Answers 0 only when the folder is
// missing; an empty list still answers 1.
int CLUParserBase::ListFolder(const wchar_t* marker, const wchar_t* chosen)
{
    // Reset before the folder check: after a failed listing GetCurrentName answers the built-in
    // name, although m_names still holds the earlier entries.
    m_current = -1;
    int fallback = 0;
    CZelStringW folder = GetKindFolder();
    if (folder.IsEmpty() || !ZelPathIsDirectory(folder))
        return 0;
    m_names.clear();
    CZelStringW pattern;
    pattern.Format(L"%s*.*", folder.GetString());
    ZEL_FIND_DATA data;
    HANDLE find = ZelFindFirstFile(pattern, &data);
    if (find != ZEL_INVALID_FIND) {
        do {
            // In a do-while, continue goes to the ZelFindNextFile test, so skipped entries still
            // move the search on.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !wcscmp(data.cFileName, L".") ||
                !wcscmp(data.cFileName, L".."))
                continue;
            CZelStringW entry = GVPathAppend(folder, data.cFileName);
            CZelStringW markerPath = GVPathAppend(entry, marker);
            if (entry.IsEmpty() || markerPath.IsEmpty() || !ZelPathFileExists(markerPath))
                continue;
            m_names.emplace_back(data.cFileName);
            int position = GetCount() - 1;
            // Names are compared without regard to case, but m_names keeps the spelling found on
            // disk, and that is what SaveCurrentAs writes.
            if (chosen && *chosen && !lstrcmpiW(data.cFileName, chosen))
                m_current = position;
            if (!m_defaultName.IsEmpty() && !lstrcmpiW(data.cFileName, m_defaultName))
                fallback = position;
        } while (ZelFindNextFile(find, &data));
        ZelFindClose(find);
    }
    // An empty list leaves no current entry (GetCurrentName then answers the built-in name).
    if (m_current < 0 && !m_names.empty())
        m_current = fallback;
    return 1;
}

// Saves only a listed entry: while the built-in name stands in for an empty list, m_current is -1
// and nothing is written.
int CLUParserBase::SaveCurrentAs(const wchar_t* key)
{
    if (m_programFolder.IsEmpty() || m_current < 0 || m_current >= GetCount() || !m_profile)
        return 0;
    return m_profile->SetUserString(kSection, key, m_names[m_current]) ? 1 : 0;
}

CLULanguageParser::CLULanguageParser() : CLUParserBase(LU_BUILTIN_LANGUAGE, L"UI/language") {}

int CLULanguageParser::Parse()
{
    if (m_programFolder.IsEmpty())
        return 0;
    CZelStringW appSet = GVPathAppend(m_programFolder, L"App.set");
    if (appSet.IsEmpty() || !ZelPathFileExists(appSet))
        return 0;
    wchar_t code[259] = {};
    // A missing LangCode reads as "en"; if no folder has the code read here, ListFolder falls
    // back.
    GetPrivateProfileStringW(L"USER", L"LangCode", L"en", code, 259, appSet);
    return ListFolder(L"Lang-Resource.xml", code);
}

int CLULanguageParser::SaveCurrent()
{
    return SaveCurrentAs(L"LanguageName");
}

CLUStyleParser::CLUStyleParser() : CLUParserBase(LU_BUILTIN_STYLE, L"UI/Skin") {}

int CLUStyleParser::Parse()
{
    if (m_programFolder.IsEmpty())
        return 0;
    CZelStringW chosen;
    if (m_profile) {
        // Read whole: a name past the buffer would have read as no name at all.
        std::wstring name;
        ReadProfileText(m_profile, false, kSection, L"DefaultStyleName", L"Normal", &name);
        // The default is read first because it is also the answer for a missing StyleName. With
        // neither key present both become "Normal". Without a profile, chosen stays empty and
        // m_defaultName is left as it was.
        m_defaultName = name.c_str();
        ReadProfileText(m_profile, true, kSection, L"StyleName", m_defaultName, &name);
        chosen = name.c_str();
    }
    return ListFolder(L"Skin-Resource.xml", chosen);
}

int CLUStyleParser::SaveCurrent()
{
    return SaveCurrentAs(L"StyleName");
}
