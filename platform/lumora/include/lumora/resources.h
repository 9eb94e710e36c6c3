// Resource dictionaries: strings, colours, styles (attribute sets applied to elements) and
// storyboard templates, looked up by narrow key. A dictionary may hold other dictionaries,
// which take part in lookups only while merged (active).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lumora/object.h"

namespace PubLumora {

class Application;
class StoryboardTemplate;

// One resource value. Strings, colours and numbers answer GetString; a storyboard answers
// GetStoryboardTemplate; a style holds the attribute set the layout loader applies.
class LUMORA_API LumValue : public Object {
public:
    enum Kind { STRING, COLOR, NUMBER, STYLE, STORYBOARD };
    Kind GetKind() const { return m_kind; }
    // The text of the value (empty for a style or storyboard); valid while the value lives.
    const wchar_t* GetString() const { return m_text.c_str(); }
    // Referenced for the caller; null for a value that is not a storyboard.
    StoryboardTemplate* GetStoryboardTemplate();
    const std::vector<std::pair<std::string, std::string>>& GetStyleSetters() const { return m_setters; }

    static LumValue* CreateText(Kind kind, const std::wstring& text);
    static LumValue* CreateStyle(std::vector<std::pair<std::string, std::string>> setters);
    static LumValue* CreateStoryboard(StoryboardTemplate* tmpl);

protected:
    ~LumValue() override;

private:
    explicit LumValue(Kind kind); // out of line: the storyboard's holder needs the whole class
    Kind m_kind;
    std::wstring m_text;
    std::vector<std::pair<std::string, std::string>> m_setters;
    LumPtr<StoryboardTemplate> m_storyboard;
};

class LUMORA_API Resources : public Object {
public:
    static Resources* Create();
    // Loads a dictionary file: an absolute path, or one relative to the application's program
    // folder ("\UI\Skin\..." is fine; '\' and '/' both separate, and a name that differs only in
    // case is found). Referenced, or null with the reason in LumGetLastErrorText.
    static Resources* LoadFromFile(Application* app, const wchar_t* path);
    static Resources* LoadFromRelativeFile(Application* app, const wchar_t* relativePath);
    // Parses dictionary text; `baseFolder` resolves its Merge sources.
    static Resources* LoadFromText(const char* xml, const std::wstring& baseFolder, std::string* error);

    // Adds a dictionary as an inactive member (held) and answers it as the handle, null for a
    // null argument. Adding one twice answers the same handle.
    Resources* LoadDictionary(Resources* dictionary);
    // Activates a member: it takes part in lookups, after this dictionary's own entries, the
    // most recently merged first. Answers 0 for a handle that is not a member.
    BOOL MergeDictionary(Resources* handle);
    // Drops a member (active or not) and its reference. Answers 0 when it is not a member.
    BOOL RemoveDictionary(Resources* handle);
    // Referenced value, or null.
    LumValue* FindResource(const char* key);
    // Adds or replaces an own entry (the dictionary holds the value).
    void SetResource(const char* key, LumValue* value);
    int GetEntryCount() const { return static_cast<int>(m_entries.size()); }
    const std::wstring& GetSourcePath() const { return m_source; }
    void SetSourcePath(const std::wstring& path) { m_source = path; }

protected:
    Resources() = default;
    ~Resources() override = default;

private:
    struct Member {
        LumPtr<Resources> dict;
        bool active;
        unsigned order;   // merge order; later merges win
    };
    LumValue* FindInternal(const std::string& key, int depth);

    std::map<std::string, LumPtr<LumValue>> m_entries;
    std::vector<Member> m_members;
    unsigned m_mergeCounter = 0;
    std::wstring m_source;
};

}  // namespace PubLumora
