// Resource dictionaries and their file format:
//   <Resources>
//     <String Key="IDS_OK">OK</String>   <Color Key="Accent" Value="#3070C0"/>
//     <Number Key="Gap" Value="8"/>       <Style Key="Title" FontSize="18" Foreground="#202020"/>
//     <Storyboard Key="FadeIn"><Animation Property="Opacity" From="0" To="1" Duration="0.3"/></Storyboard>
//     <Merge Source="Other.xml"/>
//   </Resources>
#include "lumora/resources.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app_core.h"
#include "lumora/storyboard.h"
#include "path_resolve.h"
#include "win/text_convert.h"

namespace PubLumora {

// Builds resource dictionaries from XML and answers lookups by key. LoadFromFile resolves a path
// and goes through LumLoadResourceFile to LumParseResources, which calls LumLoadResourceFile again
// for a Merge element, so the two recurse with a shared depth count. Each parsed element becomes a
// LumValue stored under its key, while a merged file becomes a member dictionary of its own. A
// member takes part in lookups only after LoadDictionary and then MergeDictionary have been called
// for it. A lookup tries the dictionary's own entries first and then its active members, newest
// merge first.
LumValue* LumValue::CreateText(Kind kind, const std::wstring& text)
{
    auto* v = new LumValue(kind);
    v->m_text = text;
    return v;
}

LumValue* LumValue::CreateStyle(std::vector<std::pair<std::string, std::string>> setters)
{
    auto* v = new LumValue(STYLE);
    v->m_setters = std::move(setters);
    return v;
}

LumValue* LumValue::CreateStoryboard(StoryboardTemplate* tmpl)
{
    auto* v = new LumValue(STORYBOARD);
    v->m_storyboard.Reset(tmpl);
    return v;
}

LumValue::LumValue(Kind kind) : m_kind(kind) {}
LumValue::~LumValue() = default;

// Adds a reference for the caller, who has to release it; the value keeps its own.
StoryboardTemplate* LumValue::GetStoryboardTemplate()
{
    return LumAddRef(m_storyboard.Get());
}

Resources* Resources::Create()
{
    return new Resources();
}

// A null key or value is ignored. Setting a key again replaces its value, so the last one set
// wins.
void Resources::SetResource(const char* key, LumValue* value)
{
    if (!key || !value)
        return;
    m_entries[key].Reset(value);
}

// Registers a dictionary as an inactive member: FindInternal skips it until MergeDictionary turns
// it on. Loading one twice gives back the same handle and leaves its state and order alone. Null
// and the dictionary itself are refused with null.
Resources* Resources::LoadDictionary(Resources* dictionary)
{
    if (!dictionary || dictionary == this)
        return nullptr;
    for (auto& m : m_members) {
        if (m.dict == dictionary)
            return dictionary;
    }
    m_members.push_back({LumPtr<Resources>(dictionary), false, 0});
    return dictionary;
}

// Only a dictionary that LoadDictionary has registered can be merged. Merging it again gives it a
// fresh, higher order, which moves it to the front of the lookup.
BOOL Resources::MergeDictionary(Resources* handle)
{
    for (auto& m : m_members) {
        if (m.dict == handle) {
            m.active = true;
            m.order = ++m_mergeCounter;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL Resources::RemoveDictionary(Resources* handle)
{
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
        if (it->dict == handle) {
            LumPtr<Resources> d = std::move(it->dict); // let go after it left the members
            m_members.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

// Returns a pointer without adding a reference; FindResource adds the one its caller gets. Own
// entries are tried before the depth check, so they hide the same key in any member.
LumValue* Resources::FindInternal(const std::string& key, int depth)
{
    auto it = m_entries.find(key);
    if (it != m_entries.end())
        return it->second;
    if (depth > 32)  // a dictionary merged into itself through others
        return nullptr;
    std::vector<const Member*> active;
    for (const Member& m : m_members) {
        if (m.active)
            active.push_back(&m);
    }
    // A higher order is a later merge, so the newest comes first. Orders come from a rising
    // counter and don't repeat, so the unstable sort can't shuffle equals.
    std::sort(active.begin(), active.end(), [](const Member* a, const Member* b) { return a->order > b->order; });
    for (const Member* m : active) {
        if (LumValue* v = m->dict->FindInternal(key, depth + 1))
            return v;
    }
    return nullptr;
}

LumValue* Resources::FindResource(const char* key)
{
    if (!key)
        return nullptr;
    return LumAddRef(FindInternal(key, 0));
}

namespace {

// The whole text must be one finite number: "0.3" passes, while "", "8px" and "inf" fail. On
// failure *out keeps what it held, which callers use for their defaults.
bool ParseNumber(const char* text, double* out)
{
    char* end = nullptr;
    double v = strtod(text, &end);
    if (!text[0] || *end || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

std::string Where(const pugi::xml_node& n) { return std::string("<") + n.name() + ">"; }

bool ParseStoryboard(const pugi::xml_node& node, StoryboardTemplate* tmpl, std::string* error)
{
    for (pugi::xml_node a : node.children()) {
        if (a.type() != pugi::node_element)
            continue;
        if (strcmp(a.name(), "Animation") != 0) {
            *error = "unknown storyboard part " + Where(a);
            return false;
        }
        // NAN stands for an absent From and is handed on to the timeline as it is; To and Duration
        // have no default and must be given.
        double from = NAN, to = 0, duration = 0, begin = 0;
        const char* prop = a.attribute("Property").value();
        if (!*prop || !ParseNumber(a.attribute("To").value(), &to) ||
            !ParseNumber(a.attribute("Duration").value(), &duration) || duration < 0) {
            *error = "an Animation needs Property, To and a Duration of 0 or more seconds";
            return false;
        }
        // The attribute is tested first, so a missing From is fine but an empty or malformed one
        // fails the file.
        if (a.attribute("From") && !ParseNumber(a.attribute("From").value(), &from)) {
            *error = "bad From of an Animation";
            return false;
        }
        if (a.attribute("BeginTime") && !ParseNumber(a.attribute("BeginTime").value(), &begin)) {
            *error = "bad BeginTime of an Animation";
            return false;
        }
        tmpl->AddTimeline(Timeline::Create(a.attribute("Target").value(), prop, from, to, duration, begin));
    }
    return true;
}

}  // namespace

// The parser writes to *error without checking it, so a null from the caller is swapped for a
// local string here.
Resources* Resources::LoadFromText(const char* xml, const std::wstring& baseFolder, std::string* error)
{
    std::string dummy;
    return LumParseResources(xml, baseFolder, 0, error ? error : &dummy);
}

// The result is all or nothing: the first bad element gives null with *error set. baseFolder is
// where relative Merge sources are looked up, and depth counts the files above this one.
Resources* LumParseResources(const char* xml, const std::wstring& baseFolder, int depth, std::string* error)
{
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_string(xml ? xml : "");
    if (!parsed) {
        *error = std::string("malformed resource file: ") + parsed.description() + " at offset " +
                 std::to_string(parsed.offset);
        return nullptr;
    }
    pugi::xml_node root = doc.document_element();
    if (strcmp(root.name(), "Resources") != 0) {
        *error = "a resource file starts with <Resources>, not " + Where(root);
        return nullptr;
    }
    // Held by a smart pointer so that each early return below lets the half-filled dictionary go.
    auto res = LumPtr<Resources>::Adopt(Resources::Create());
    for (pugi::xml_node n : root.children()) {
        if (n.type() != pugi::node_element)
            continue;
        std::string kind = n.name();
        const char* key = n.attribute("Key").value();
        LumPtr<LumValue> v;
        // Merge is handled before the key check because it has no Key. Later merges win over
        // earlier ones, but this file's own entries win over both, wherever the Merge element
        // stands.
        if (kind == "Merge") {
            std::wstring src = NrUtf8ToWide(n.attribute("Source").value());
            std::wstring path = LumJoinPath(baseFolder, src);
            auto sub = LumPtr<Resources>::Adopt(LumLoadResourceFile(path, depth + 1, error));
            if (!sub)
                return nullptr;
            res->MergeDictionary(res->LoadDictionary(sub));
            continue;
        }
        if (!*key) {
            *error = Where(n) + " without a Key";
            return nullptr;
        }
        if (kind == "String") {
            v.Attach(LumValue::CreateText(LumValue::STRING, NrUtf8ToWide(n.text().get())));
        } else if (kind == "Color" || kind == "Number") {
            // The value is kept as text and not checked here; a missing Value attribute gives an
            // empty text.
            v.Attach(LumValue::CreateText(kind == "Color" ? LumValue::COLOR : LumValue::NUMBER,
                                          NrUtf8ToWide(n.attribute("Value").value())));
        } else if (kind == "Style") {
            std::vector<std::pair<std::string, std::string>> setters;
            // Each attribute except Key becomes a setter, in file order and with its name
            // unchecked.
            for (pugi::xml_attribute a : n.attributes()) {
                if (strcmp(a.name(), "Key") != 0)
                    setters.emplace_back(a.name(), a.value());
            }
            v.Attach(LumValue::CreateStyle(std::move(setters)));
        } else if (kind == "Storyboard") {
            auto tmpl = LumPtr<StoryboardTemplate>::Adopt(StoryboardTemplate::Create());
            if (!ParseStoryboard(n, tmpl, error))
                return nullptr;
            v.Attach(LumValue::CreateStoryboard(tmpl));
        } else {
            *error = "unknown resource kind " + Where(n);
            return nullptr;
        }
        res->SetResource(key, v);
    }
    return res.Detach();
}

Resources* LumLoadResourceFile(const std::wstring& path, int depth, std::string* error)
{
    // The first file has depth 0, so eight levels of merging below it are allowed. This is also
    // what ends a file that merges itself: it fails at depth 9.
    if (depth > 8) {
        *error = "resource files merge each other too deeply";
        return nullptr;
    }
    std::string text;
    if (!LumReadTextFile(path, &text, error))
        return nullptr;
    // The file's own folder becomes the base for its merges, so a merged file finds its neighbours
    // from where it lies itself.
    std::filesystem::path p(NrWideToUtf8(path));
    Resources* r = LumParseResources(text.c_str(), NrUtf8ToWide(p.parent_path().string()), depth, error);
    // Each level puts its path in front, so an error in a merged file reads as the chain "outer:
    // inner: reason".
    if (!r)
        *error = NrWideToUtf8(path) + ": " + *error;
    else
        r->SetSourcePath(path);
    return r;
}

// Without an application the path is resolved against an empty base. Failures are reported through
// LumSetLastError.
Resources* Resources::LoadFromFile(Application* app, const wchar_t* path)
{
    if (!path || !*path) {
        LumSetLastError("no resource path");
        return nullptr;
    }
    std::wstring full = app ? app->ResolvePath(path) : LumResolvePath(L"", path);
    std::string error;
    Resources* r = LumLoadResourceFile(full, 0, &error);
    if (!r)
        LumSetLastError(error);
    return r;
}

// Differs from LoadFromFile only in insisting on an application; a null or empty path is caught
// there.
Resources* Resources::LoadFromRelativeFile(Application* app, const wchar_t* relativePath)
{
    if (!app) {
        LumSetLastError("no application to resolve a relative resource path");
        return nullptr;
    }
    return LoadFromFile(app, relativePath);
}

}  // namespace PubLumora
