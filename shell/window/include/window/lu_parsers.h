// Which languages and skins are installed below the program's UI folder and which one is
// current: CLULanguageParser lists "UI/language/*" (marker "Lang-Resource.xml") and takes the
// start language from "App.set"; CLUStyleParser lists "UI/Skin/*" (marker
// "Skin-Resource.xml") and takes the skin from the profiles. Both save their choice to the user
// profile at shutdown.
#pragma once

#include <vector>

#include "core/zel_string.h"
#include "plugin/app_framework.h"

// The names answered when nothing is installed or nothing could be chosen.
#define LU_BUILTIN_LANGUAGE L"en"
#define LU_BUILTIN_STYLE L"Normal"

// Shared body of both parsers: the listed names, the current index and the default name.
class CLUParserBase {
public:
    virtual ~CLUParserBase();

    // The application object's part in the parser: the program folder (where "UI" and
    // "App.set" lie) and the profile service (held; may be null). Without a program folder
    // the parser behaves as without application object.
    void SetHost(const wchar_t* programFolder, IAPPProfile* profile);

    // The current entry's name; the built-in name when no entry is current.
    CZelStringW GetCurrentName() const;
    int GetCount() const { return static_cast<int>(m_names.size()); }
    CZelStringW GetName(int index) const;
    int GetCurrentIndex() const { return m_current; }
    const CZelStringW& GetDefaultName() const { return m_defaultName; }

protected:
    CLUParserBase(const wchar_t* builtinName, const wchar_t* uiSubFolder);
    // "<program folder>/UI/<sub folder>/"; empty without host.
    CZelStringW GetKindFolder() const;
    // Lists the sub-folders holding the marker; `chosen` sets the index, the default name the
    // fallback. Answers 0 when the folder is not a directory.
    int ListFolder(const wchar_t* marker, const wchar_t* chosen);
    // Writes the current name to "MainFrame"/`key` of the user profile.
    int SaveCurrentAs(const wchar_t* key);

    std::vector<CZelStringW> m_names;
    int m_current = -1;
    CZelStringW m_defaultName;
    CZelStringW m_programFolder;
    IAPPProfile* m_profile = nullptr; // held

private:
    const wchar_t* m_builtinName;
    const wchar_t* m_uiSubFolder;
};

class CLULanguageParser : public CLUParserBase {
public:
    CLULanguageParser();
    CZelStringW GetLanguageFolder() const { return GetKindFolder(); }
    // Lists the languages and chooses the one "App.set" names ("USER"/"LangCode", default
    // "en"), else the first listed. 0 when "App.set" is missing or the folder is not a
    // directory.
    int Parse();
    // Writes "MainFrame"/"LanguageName".
    int SaveCurrent();
};

class CLUStyleParser : public CLUParserBase {
public:
    CLUStyleParser();
    CZelStringW GetStyleFolder() const { return GetKindFolder(); }
    // Lists the skins and chooses the user's "MainFrame"/"StyleName", else the application
    // profile's "DefaultStyleName" (default "Normal"), else the first listed.
    int Parse();
    // Writes "MainFrame"/"StyleName".
    int SaveCurrent();
};
