// The resources of one window: UiResourceSet loads the skin, animation and language
// dictionaries of one skin and one language into a dictionary of the UI application and can
// swap any of them at run time; UiStringFile loads one localized string table and answers texts
// by their "IDS_..." key. The main window and the message box each own one of both.
#pragma once

#include <map>

#include "core/zel_string.h"
#include "lumora/application.h"
#include "lumora/resources.h"

enum UiResourceKind {
    UI_RESOURCE_SKIN = 0,
    UI_RESOURCE_ANIMATION = 1,
    UI_RESOURCE_LANGUAGE = 2,
    UI_RESOURCE_STRING = 3,
};

class UiResourceSet {
public:
    explicit UiResourceSet(PubLumora::Application* application);
    ~UiResourceSet();
    UiResourceSet(const UiResourceSet&) = delete;
    UiResourceSet& operator=(const UiResourceSet&) = delete;

    // A folder relative to the program folder ("UI\"); used when not empty.
    void SetRelativeRoot(const wchar_t* root) { m_relativeRoot = root; }
    // Used only while the relative root is empty.
    void SetAbsoluteRoot(const wchar_t* root) { m_absoluteRoot = root; }

    // "<root>/Skin/<name>/Skin-Resource.xml" and the like; empty for an unknown kind.
    static CZelStringW BuildResourcePath(const wchar_t* name, const wchar_t* root, int kind);
    // The kind's file of `name` loaded through the UI layer (referenced), or null.
    PubLumora::Resources* LoadResourceFile(const wchar_t* name, int kind);
    // 1 when the kind's file was loaded or replaced; 0 when nothing changed (same name ignoring
    // case, or a file that cannot be loaded: the previous one stays active).
    int LoadResource(int kind, const wchar_t* name);

    // The set's dictionary (not referenced), null before the first load.
    PubLumora::Resources* GetDictionary() const { return m_dictionary; }
    // The name loaded for the kind; empty when none.
    CZelStringW GetLoadedName(int kind) const;

private:
    struct Entry {
        PubLumora::Resources* dictionary; // held
        CZelStringW name;
    };
    int AddAndActivate(PubLumora::Resources* loaded);

    PubLumora::Application* m_application; // not held: the window owns it
    CZelStringW m_relativeRoot;
    CZelStringW m_absoluteRoot;
    PubLumora::Resources* m_dictionary = nullptr; // held
    std::map<int, Entry> m_entries;
};

class UiStringFile {
public:
    explicit UiStringFile(PubLumora::Application* application);
    ~UiStringFile();
    UiStringFile(const UiStringFile&) = delete;
    UiStringFile& operator=(const UiStringFile&) = delete;

    void SetAbsoluteRoot(const wchar_t* root) { m_absoluteRoot = root; }
    // Keeps the file name and relative root when given; loads the language's table. 0 for an
    // empty language or a table that cannot be loaded (the previous one stays).
    int Load(const wchar_t* fileName, const wchar_t* relativeRoot, const wchar_t* language);
    // The table of the language ("<root>/language/<language>/<file name>"), referenced, or null.
    PubLumora::Resources* LoadFile(const wchar_t* language);
    // The text of the key; empty when no table is loaded, the key is null or absent.
    CZelStringW GetString(const char* key) const;
    void Clear();

    PubLumora::Resources* GetDictionary() const { return m_dictionary; }
    const CZelStringW& GetLanguage() const { return m_language; }

private:
    PubLumora::Application* m_application; // not held
    CZelStringW m_language;
    CZelStringW m_fileName;
    CZelStringW m_relativeRoot;
    CZelStringW m_absoluteRoot;
    PubLumora::Resources* m_dictionary = nullptr; // held
};
