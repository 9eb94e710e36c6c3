// Skin, animation and language dictionaries of a window, and its string table.
#include "window/ui_resources.h"

#include "win/text.h"

using PubLumora::Resources;

namespace {

// Joins the root with the kind's file below it. The program's "\UI\..." form is kept as written:
// the UI layer's one resolver maps it to the program folder, with its case-insensitive fallback
// ("APP_String.xml" finds "App_String.xml"). A general path join would read the leading '\'
// as the file system's root.
CZelStringW JoinRoot(const wchar_t* root, const CZelStringW& tail)
{
    if (!root || !*root)
        return CZelStringW();
    CZelStringW path(root);
    const wchar_t last = path[path.GetLength() - 1];
    if (last != L'\\' && last != L'/')
        path += L'\\';
    path += tail;
    return path;
}

} // namespace

UiResourceSet::UiResourceSet(PubLumora::Application* application) : m_application(application) {}

UiResourceSet::~UiResourceSet()
{
    // The shared dictionary outlives the set: what the set merged into it goes with the set,
    // so that a window made again (an edit session after another) does not stack copies.
    for (auto& [kind, entry] : m_entries) {
        if (entry.dictionary && m_dictionary)
            m_dictionary->RemoveDictionary(entry.dictionary);
        if (entry.dictionary)
            entry.dictionary->Release();
    }
    m_entries.clear();
    if (m_dictionary)
        m_dictionary->Release();
}

CZelStringW UiResourceSet::BuildResourcePath(const wchar_t* name, const wchar_t* root, int kind)
{
    static const wchar_t* const kFormats[] = {
        L"Skin\\%s\\Skin-Resource.xml",
        L"Skin\\%s\\Animation-Res.xml",
        L"language\\%s\\Lang-Resource.xml",
        L"language\\%s\\String-Resource.xml",
    };
    if (kind < UI_RESOURCE_SKIN || kind > UI_RESOURCE_STRING || !name)
        return CZelStringW();
    CZelStringW tail;
    tail.Format(kFormats[kind], name);
    return JoinRoot(root, tail);
}

Resources* UiResourceSet::LoadResourceFile(const wchar_t* name, int kind)
{
    if (!m_application)
        return nullptr;
    if (!m_relativeRoot.IsEmpty()) {
        CZelStringW path = BuildResourcePath(name, m_relativeRoot, kind);
        return path.IsEmpty() ? nullptr : Resources::LoadFromRelativeFile(m_application, path);
    }
    if (!m_absoluteRoot.IsEmpty()) {
        CZelStringW path = BuildResourcePath(name, m_absoluteRoot, kind);
        return path.IsEmpty() ? nullptr : Resources::LoadFromFile(m_application, path);
    }
    return nullptr;
}

int UiResourceSet::AddAndActivate(Resources* loaded)
{
    Resources* handle = m_dictionary->LoadDictionary(loaded);
    return handle && m_dictionary->MergeDictionary(handle) ? 1 : 0;
}

int UiResourceSet::LoadResource(int kind, const wchar_t* name)
{
    if (!name || !*name || !m_application)
        return 0;
    auto found = m_entries.find(kind);
    if (found == m_entries.end()) {
        if (!m_dictionary) {
            m_dictionary = m_application->GetResources();
            if (!m_dictionary)
                return 0;
            m_dictionary->AddRef();
        }
        Resources* loaded = LoadResourceFile(name, kind);
        if (!loaded)
            return 0;
        AddAndActivate(loaded);
        m_entries.emplace(kind, Entry{loaded, CZelStringW(name)});
        return 1;
    }
    Entry& entry = found->second;
    if (!lstrcmpiW(entry.name, name) || !entry.dictionary || !m_dictionary)
        return 0;
    Resources* loaded = LoadResourceFile(name, kind);
    if (!loaded)
        return 0;
    m_dictionary->RemoveDictionary(entry.dictionary);
    entry.dictionary->Release();
    AddAndActivate(loaded);
    entry.dictionary = loaded;
    entry.name = name;
    return 1;
}

CZelStringW UiResourceSet::GetLoadedName(int kind) const
{
    auto found = m_entries.find(kind);
    return found == m_entries.end() ? CZelStringW() : found->second.name;
}

UiStringFile::UiStringFile(PubLumora::Application* application) : m_application(application) {}

UiStringFile::~UiStringFile()
{
    Clear();
}

void UiStringFile::Clear()
{
    if (m_dictionary)
        m_dictionary->Release();
    m_dictionary = nullptr;
    m_language.Empty();
}

int UiStringFile::Load(const wchar_t* fileName, const wchar_t* relativeRoot, const wchar_t* language)
{
#ifdef NR_PLUGIN_BUILD
    // The plug-in's own table: always its file, from the absolute root it was given.
    (void)fileName;
    m_fileName = L"ResultEdit_String.xml";
    if (relativeRoot)
        m_absoluteRoot = relativeRoot;
#else
    if (fileName)
        m_fileName = fileName;
    if (relativeRoot)
        m_relativeRoot = relativeRoot;
#endif
    if (!language || !*language)
        return 0;
    Resources* loaded = LoadFile(language);
    if (!loaded)
        return 0;
    if (m_dictionary)
        m_dictionary->Release();
    m_dictionary = loaded;
    m_language = language;
    return 1;
}

Resources* UiStringFile::LoadFile(const wchar_t* language)
{
    if (!language || !*language || m_fileName.IsEmpty() || !m_application)
        return nullptr;
    CZelStringW tail;
    tail.Format(L"language\\%s\\%s", language, m_fileName.GetString());
    if (!m_relativeRoot.IsEmpty()) {
        CZelStringW path = JoinRoot(m_relativeRoot, tail);
        return path.IsEmpty() ? nullptr : Resources::LoadFromRelativeFile(m_application, path);
    }
    if (!m_absoluteRoot.IsEmpty()) {
        CZelStringW path = JoinRoot(m_absoluteRoot, tail);
        return path.IsEmpty() ? nullptr : Resources::LoadFromFile(m_application, path);
    }
    return nullptr;
}

CZelStringW UiStringFile::GetString(const char* key) const
{
    if (!m_dictionary || !key)
        return CZelStringW();
    PubLumora::LumValue* value = m_dictionary->FindResource(key);
    if (!value)
        return CZelStringW();
    CZelStringW text(value->GetString());
    value->Release();
    return text;
}
