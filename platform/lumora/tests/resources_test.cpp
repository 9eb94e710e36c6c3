// Resource dictionaries: loading from files (absolute and program-relative, with merges),
// membership, activation order and removal, referenced lookups, and bad files.
#include "lumora_fixture.h"

namespace lumtest {
namespace {

// Builds small dictionaries from inline XML or from files written into the test's directory, then
// checks what a lookup by key returns. Most checks go through Text, which turns a lookup into a
// plain string, so a missing key shows up as a value that can be compared. The merge test is one
// sequence on a single set: each step depends on the merge order left by the steps before it, so
// its lines can't be reordered freely. Reference counts are compared as differences, not as fixed
// numbers.
class ResourcesTest : public LumoraTest {
protected:
    // A parse error is recorded with EXPECT, so the test carries on and the caller receives null.
    // Callers put the result straight into a Ref.
    Resources* Dict(const char* xml)
    {
        std::string error;
        Resources* r = Resources::LoadFromText(xml, L"", &error);
        EXPECT_NE(r, nullptr) << error;
        return r;
    }
    // FindResource hands over a reference, so the text is copied into t before Release; the
    // pointer from GetString is not used after that.
    static std::wstring Text(Resources* r, const char* key)
    {
        LumValue* v = r->FindResource(key);
        std::wstring t = v ? v->GetString() : L"<none>";
        if (v)
            v->Release();
        return t;
    }
};

TEST_F(ResourcesTest, MergedDictionariesAnswerByMergeOrderAndLeaveWhenRemoved)
{
    Ref<Resources> set(Resources::Create());
    Ref<Resources> skin(Dict(R"(<Resources><String Key="A">skin</String><String Key="S">skin only</String></Resources>)"));
    Ref<Resources> lang(Dict(R"(<Resources><String Key="A">lang</String><String Key="L">lang only</String></Resources>)"));
    set->SetResource("Own", Ref<LumValue>(LumValue::CreateText(LumValue::STRING, L"own")).Get());

    // The pointer returned is the dictionary itself, and it serves as the handle for merging and
    // removing.
    Resources* hSkin = set->LoadDictionary(skin.Get());
    ASSERT_EQ(skin.Get(), hSkin);
    EXPECT_EQ(hSkin, set->LoadDictionary(skin.Get()));  // once only
    EXPECT_EQ(L"<none>", Text(set.Get(), "A"));          // loaded but not merged yet
    ASSERT_TRUE(set->MergeDictionary(hSkin));
    Resources* hLang = set->LoadDictionary(lang.Get());
    ASSERT_TRUE(set->MergeDictionary(hLang));

    struct Case {
        const char* key;
        const wchar_t* text;
    };
    // "A" is in both dictionaries and the one merged last, lang, answers. "S" is only in skin, so
    // the lookup goes on past lang to find it.
    for (const Case& c : std::initializer_list<Case>{{"A", L"lang"}, {"S", L"skin only"}, {"L", L"lang only"}, {"Own", L"own"}})
        EXPECT_EQ(c.text, Text(set.Get(), c.key)) << c.key;

    ASSERT_TRUE(set->MergeDictionary(hSkin));  // merging again moves it to the front
    EXPECT_EQ(L"skin", Text(set.Get(), "A"));

    // The test's own Ref keeps lang alive after the removal, so its count can still be read; the
    // drop of one is the reference the set held.
    LONG before = lang->RefCount();
    EXPECT_TRUE(set->RemoveDictionary(hLang));
    EXPECT_EQ(before - 1, lang->RefCount());
    EXPECT_FALSE(set->RemoveDictionary(hLang));
    for (const Case& c : std::initializer_list<Case>{{"A", L"skin"}, {"L", L"<none>"}, {"S", L"skin only"}})
        EXPECT_EQ(c.text, Text(set.Get(), c.key)) << c.key;
    // Once removed, lang is no longer a member, and merging accepts only members: it would have to
    // be loaded again first.
    EXPECT_FALSE(set->MergeDictionary(lang.Get()));
    EXPECT_EQ(nullptr, set->LoadDictionary(nullptr));
    EXPECT_EQ(nullptr, set->LoadDictionary(set.Get()));
    EXPECT_EQ(nullptr, set->FindResource(nullptr));
}

TEST_F(ResourcesTest, FoundValuesAreReferenced)
{
    Ref<Resources> r(Dict(R"(<Resources><String Key="K">v</String></Resources>)"));
    LumValue* v = r->FindResource("K");
    ASSERT_NE(v, nullptr);
    // This count covers the dictionary's reference as well as v's, so destroying the dictionary
    // takes off exactly one and v stays usable.
    LONG held = v->RefCount();
    r.Reset();
    EXPECT_EQ(held - 1, v->RefCount());
    EXPECT_STREQ(L"v", v->GetString());
    v->Release();
}

TEST_F(ResourcesTest, FilesLoadAbsoluteOrRelativeWithTheirMerges)
{
    m_dir.WriteFile("UI/Skin/Dark/Skin-Resource.xml", R"(<Resources>
        <Merge Source="colors.xml"/>
        <Style Key="Title" FontSize="18"/>
        <Storyboard Key="FadeIn"><Animation Property="Opacity" From="0" To="1" Duration="0.25"/></Storyboard>
      </Resources>)");
    m_dir.WriteFile("UI/Skin/Dark/colors.xml", R"(<Resources><Color Key="Accent" Value="#102030"/></Resources>)");
    // The path says "dark" where the directory was written as "Dark", so this also relies on
    // Windows matching file names without regard to case.
    Ref<Resources> rel(Resources::LoadFromRelativeFile(App(), L"UI\\Skin\\dark\\Skin-Resource.xml"));
    ASSERT_TRUE(rel) << LumGetLastErrorText();
    // Accent is defined only in colors.xml, which the skin names without a directory, so finding
    // it shows that a merge source is resolved beside the file naming it.
    EXPECT_EQ(L"#102030", Text(rel.Get(), "Accent"));
    Ref<LumValue> sb(rel->FindResource("FadeIn"));
    ASSERT_TRUE(sb);
    Ref<StoryboardTemplate> tmpl(sb->GetStoryboardTemplate());
    ASSERT_TRUE(tmpl);
    ASSERT_EQ(1u, tmpl->Timelines().size());
    EXPECT_EQ(0.25, tmpl->Timelines()[0]->GetDuration());
    Ref<LumValue> style(rel->FindResource("Title"));
    EXPECT_EQ(nullptr, style->GetStoryboardTemplate());

    std::wstring abs = NrUtf8ToWide((m_dir.Path() / "UI/Skin/Dark/Skin-Resource.xml").string());
    Ref<Resources> absolute(Resources::LoadFromFile(App(), abs.c_str()));
    EXPECT_TRUE(absolute) << LumGetLastErrorText();
}

TEST_F(ResourcesTest, BadFilesGiveNullWithAReason)
{
    m_dir.WriteFile("bad/broken.xml", "<Resources><String Key=\"a\">x</Resources>");
    m_dir.WriteFile("bad/wrongroot.xml", "<Layout/>");
    m_dir.WriteFile("bad/nokey.xml", "<Resources><String>x</String></Resources>");
    m_dir.WriteFile("bad/kind.xml", "<Resources><Sound Key=\"a\"/></Resources>");
    // A merge source that can't be found fails the whole load, with the same reason as a missing
    // top-level file.
    m_dir.WriteFile("bad/merge.xml", "<Resources><Merge Source=\"gone.xml\"/></Resources>");
    m_dir.WriteFile("bad/anim.xml", "<Resources><Storyboard Key=\"s\"><Animation Property=\"Opacity\" To=\"x\" Duration=\"1\"/></Storyboard></Resources>");
    // The file merges itself, so the load has to end at a nesting limit instead of recursing
    // forever.
    m_dir.WriteFile("bad/self.xml", "<Resources><Merge Source=\"self.xml\"/></Resources>");
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"bad/missing.xml", "no such file"},
        {L"bad/broken.xml", "malformed resource file"},
        {L"bad/wrongroot.xml", "starts with <Resources>"},
        {L"bad/nokey.xml", "without a Key"},
        {L"bad/kind.xml", "unknown resource kind <Sound>"},
        {L"bad/merge.xml", "no such file"},
        {L"bad/anim.xml", "needs Property, To"},
        {L"bad/self.xml", "too deeply"},
    };
    // Each reason is matched as a part of the last error text, read right after the load that
    // failed, before the next one can replace it.
    for (const auto& [path, reason] : cases) {
        EXPECT_EQ(nullptr, Resources::LoadFromRelativeFile(App(), path)) << NrWideToUtf8(path);
        EXPECT_NE(std::string(LumGetLastErrorText()).find(reason), std::string::npos)
            << NrWideToUtf8(path) << " -> " << LumGetLastErrorText();
    }
    EXPECT_EQ(nullptr, Resources::LoadFromRelativeFile(nullptr, L"x.xml"));
    EXPECT_EQ(nullptr, Resources::LoadFromFile(App(), nullptr));
}

}  // namespace
}  // namespace lumtest
