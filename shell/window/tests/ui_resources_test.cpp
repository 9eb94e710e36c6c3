// Resource sets and string files: paths, loading, switching, case-insensitive file names and
// the previous dictionary kept when a new one cannot be loaded.
#include "window/ui_resources.h"

#include "window_test_helpers.h"

namespace shelltest {
namespace {

using PubLumora::LumValue;

// Loads skins, animations, languages and string tables from the program folder and checks what can
// be looked up afterwards. A UiResourceSet needs a root before LoadResource; it then merges the
// file into the application's dictionary, where the tests read it back through Lookup. That
// dictionary is shared, so sets can see each other's entries, and a set takes its own away when it
// is destroyed. UiStringFile works apart from this: it keeps one table of its own and answers from
// it. In both, 0 from a load means that nothing new was taken in.
class UiResourcesTest : public WindowLayerTest {
protected:
    // Gives "<missing>" for a null dictionary or an absent key, so that a failed comparison shows
    // the reason in its message.
    std::wstring Lookup(PubLumora::Resources* dictionary, const char* key)
    {
        LumValue* v = dictionary ? dictionary->FindResource(key) : nullptr;
        std::wstring text = v ? v->GetString() : L"<missing>";
        // FindResource hands over a reference that must be given back; the text has been copied
        // into the wstring by then.
        if (v)
            v->Release();
        return text;
    }
    // Writes both files of a language, one for the resource set and one for UiStringFile. okText
    // goes into the XML as it is, so it must not contain characters such as < or &.
    void WriteLanguage(const std::string& code, const std::string& okText)
    {
        WriteProgramFile("UI/language/" + code + "/Lang-Resource.xml",
                         "<Resources><String Key=\"Txt_MB_OK\">" + okText + "</String></Resources>");
        WriteProgramFile("UI/language/" + code + "/App_String.xml",
                         "<Resources><String Key=\"IDS_APPTITLE\">" + okText + " title</String></Resources>");
    }
};

TEST_F(UiResourcesTest, PathsOfTheFourKinds)
{
    // Skin and animation share the folder under Skin, language and string the one under language;
    // within a folder only the file name tells the kinds apart.
    const struct {
        int kind;
        const wchar_t* expected;
    } cases[] = {
        {UI_RESOURCE_SKIN, L"UI/Skin/Normal/Skin-Resource.xml"},
        {UI_RESOURCE_ANIMATION, L"UI/Skin/Normal/Animation-Res.xml"},
        {UI_RESOURCE_LANGUAGE, L"UI/language/Normal/Lang-Resource.xml"},
        {UI_RESOURCE_STRING, L"UI/language/Normal/String-Resource.xml"},
    };
    for (const auto& c : cases) {
        std::wstring path = UiResourceSet::BuildResourcePath(L"Normal", L"UI", c.kind).GetString();
        // The separators are made alike so that the comparison does not depend on which slash the
        // path is built with.
        std::replace(path.begin(), path.end(), L'\\', L'/');
        EXPECT_EQ(c.expected, path) << c.kind;
    }
    // A number outside the four kinds gives an empty path instead of falling back to one of them.
    EXPECT_TRUE(UiResourceSet::BuildResourcePath(L"Normal", L"UI", 4).IsEmpty());
    EXPECT_TRUE(UiResourceSet::BuildResourcePath(L"Normal", L"UI", -1).IsEmpty());
}

TEST_F(UiResourcesTest, SkinAndLanguageLoadIntoTheApplicationDictionary)
{
    UiResourceSet set(App());
    set.SetRelativeRoot(L"UI\\");
    EXPECT_EQ(1, set.LoadResource(UI_RESOURCE_SKIN, L"Normal"));
    EXPECT_EQ(1, set.LoadResource(UI_RESOURCE_ANIMATION, L"Normal"));
    EXPECT_EQ(1, set.LoadResource(UI_RESOURCE_LANGUAGE, L"en"));
    ASSERT_EQ(App()->GetResources(), set.GetDictionary());
    EXPECT_EQ(L"OK", Lookup(App()->GetResources(), "Txt_MB_OK"));
    EXPECT_EQ(L"#2B3038", Lookup(App()->GetResources(), "Clr_TitleBack"));
    // Looked up directly because the kind of the value is wanted and not its text, so the release
    // is done here as well.
    LumValue* storyboard = App()->GetResources()->FindResource("Sb_WindowFadeIn");
    ASSERT_NE(storyboard, nullptr);
    EXPECT_EQ(LumValue::STORYBOARD, storyboard->GetKind());
    storyboard->Release();
}

// The dark skin leaves no light control part on its dark windows: scroll bar tracks and thumbs
// are dark, the thumb lighter than the track so that it shows.
TEST_F(UiResourcesTest, TheDarkSkinsScrollBarsAreDark)
{
    UiResourceSet set(App());
    set.SetRelativeRoot(L"UI\\");
    ASSERT_EQ(1, set.LoadResource(UI_RESOURCE_SKIN, L"Normal"));
    // Averages the three channels of a "#RRGGBB" text: "#2B3038" gives (43 + 48 + 56) / 3 = 49.
    // Text of another form, "<missing>" included, gives -1.
    auto grey = [&](const char* key) {
        const std::wstring text = Lookup(App()->GetResources(), key);
        if (text.size() != 7 || text[0] != L'#')
            return -1;
        int sum = 0;
        for (int i = 0; i < 3; ++i)
            sum += std::stoi(text.substr(1 + 2 * i, 2), nullptr, 16);
        return sum / 3;
    };
    const int track = grey("ScrollBar.Track"), thumb = grey("ScrollBar.Thumb");
    // Without this check a missing track, -1, would pass as dark. A missing thumb is caught by the
    // last check: with a track of 48 the thumb must be at least 73.
    EXPECT_GE(track, 0);
    EXPECT_LT(track, 0x50);
    EXPECT_LT(thumb, 0x90);
    EXPECT_GT(thumb, track + 0x18);
}

TEST_F(UiResourcesTest, ASetTakesWhatItMergedAwayWhenItGoes)
{
    {
        UiResourceSet set(App());
        set.SetRelativeRoot(L"UI\\");
        ASSERT_EQ(1, set.LoadResource(UI_RESOURCE_SKIN, L"Normal"));
        ASSERT_EQ(1, set.LoadResource(UI_RESOURCE_LANGUAGE, L"en"));
        EXPECT_EQ(L"OK", Lookup(App()->GetResources(), "Txt_MB_OK"));
    }
    // Kept in a variable instead of being tested in place, so that an entry wrongly left behind is
    // still released.
    LumValue* left = App()->GetResources()->FindResource("Txt_MB_OK");
    EXPECT_EQ(left, nullptr) << "nothing of the set is left in the application's dictionary";
    if (left)
        left->Release();
    // Another set's entries stay when one of two goes.
    UiResourceSet kept(App());
    kept.SetRelativeRoot(L"UI\\");
    ASSERT_EQ(1, kept.LoadResource(UI_RESOURCE_LANGUAGE, L"en"));
    {
        // Both sets have merged the same file under the same keys, so removing by key alone would
        // also take away what the first set still needs.
        UiResourceSet passing(App());
        passing.SetRelativeRoot(L"UI\\");
        ASSERT_EQ(1, passing.LoadResource(UI_RESOURCE_LANGUAGE, L"en"));
    }
    EXPECT_EQ(L"OK", Lookup(App()->GetResources(), "Txt_MB_OK"));
}

TEST_F(UiResourcesTest, LanguageSwitchReplacesAndSameNameInOtherCaseIsANoOp)
{
    WriteLanguage("fr", "D'accord");
    UiResourceSet set(App());
    set.SetRelativeRoot(L"UI\\");
    ASSERT_EQ(1, set.LoadResource(UI_RESOURCE_LANGUAGE, L"en"));
    // The 0 means "already loaded" here, not a failure, and the stored name keeps its first
    // spelling.
    EXPECT_EQ(0, set.LoadResource(UI_RESOURCE_LANGUAGE, L"EN"));
    EXPECT_EQ(L"en", std::wstring(set.GetLoadedName(UI_RESOURCE_LANGUAGE)));
    ASSERT_EQ(1, set.LoadResource(UI_RESOURCE_LANGUAGE, L"fr"));
    EXPECT_EQ(L"D'accord", Lookup(App()->GetResources(), "Txt_MB_OK"));
    EXPECT_EQ(L"fr", std::wstring(set.GetLoadedName(UI_RESOURCE_LANGUAGE)));
}

TEST_F(UiResourcesTest, MissingLanguageKeepsThePreviousOne)
{
    UiResourceSet set(App());
    set.SetRelativeRoot(L"UI\\");
    ASSERT_EQ(1, set.LoadResource(UI_RESOURCE_LANGUAGE, L"en"));
    // The same 0 now stands for a file that is not there; the name and the texts loaded before
    // tell that nothing was dropped.
    EXPECT_EQ(0, set.LoadResource(UI_RESOURCE_LANGUAGE, L"zz"));
    EXPECT_EQ(L"en", std::wstring(set.GetLoadedName(UI_RESOURCE_LANGUAGE)));
    EXPECT_EQ(L"OK", Lookup(App()->GetResources(), "Txt_MB_OK"));
    // A first load of a missing file adds nothing.
    UiResourceSet other(App());
    other.SetRelativeRoot(L"UI\\");
    EXPECT_EQ(0, other.LoadResource(UI_RESOURCE_SKIN, L"NoSuchSkin"));
    EXPECT_TRUE(other.GetLoadedName(UI_RESOURCE_SKIN).IsEmpty());
}

TEST_F(UiResourcesTest, MalformedResourceFileIsRefusedNotFatal)
{
    // The String element is closed by the wrong tag, so the file is not well-formed XML.
    WriteProgramFile("UI/Skin/Broken/Skin-Resource.xml", "<Resources><String Key=\"a\">x</Resources>");
    UiResourceSet set(App());
    set.SetRelativeRoot(L"UI\\");
    EXPECT_EQ(0, set.LoadResource(UI_RESOURCE_SKIN, L"Broken"));
    // The refusal must leave the set usable: the same object loads a good skin right after.
    EXPECT_EQ(1, set.LoadResource(UI_RESOURCE_SKIN, L"Normal"));
}

TEST_F(UiResourcesTest, RootsDecideHowFilesAreFound)
{
    UiResourceSet absolute(App());
    std::wstring root = NrUtf8ToWide((ProgramFolder() / "UI").string());
    absolute.SetAbsoluteRoot(root.c_str());
    EXPECT_EQ(1, absolute.LoadResource(UI_RESOURCE_SKIN, L"Normal"));

    // With neither root set there is no place to look, so both ways of loading give up, one with 0
    // and the other with null.
    UiResourceSet none(App());
    EXPECT_EQ(0, none.LoadResource(UI_RESOURCE_SKIN, L"Normal"));
    EXPECT_EQ(nullptr, none.LoadResourceFile(L"Normal", UI_RESOURCE_SKIN));

    // A null application is accepted by the constructor and the root setter; it is the load that
    // answers 0.
    UiResourceSet noApp(nullptr);
    noApp.SetRelativeRoot(L"UI\\");
    EXPECT_EQ(0, noApp.LoadResource(UI_RESOURCE_SKIN, L"Normal"));
    EXPECT_EQ(0, noApp.LoadResource(UI_RESOURCE_SKIN, L""));
}

TEST_F(UiResourcesTest, StringFileNameIsFoundIgnoringCase)
{
    // The message box asks for "APP_String.xml"; the file on disk is "App_String.xml".
    UiStringFile strings(App());
    // This root starts with a backslash and the ones below do not; both forms find the program's
    // UI folder.
    ASSERT_EQ(1, strings.Load(L"APP_String.xml", L"\\UI\\", L"en"));
    EXPECT_EQ(L"Nocterra NR", std::wstring(strings.GetString("IDS_APPTITLE")));
    EXPECT_EQ(L"en", std::wstring(strings.GetLanguage()));
}

TEST_F(UiResourcesTest, StringLookupsAnswerEmptyForWhatIsMissing)
{
    UiStringFile strings(App());
    EXPECT_TRUE(strings.GetString("IDS_APPTITLE").IsEmpty()); // nothing loaded yet
    ASSERT_EQ(1, strings.Load(L"App_String.xml", L"UI\\", L"en"));
    EXPECT_TRUE(strings.GetString("IDS_NOT_THERE").IsEmpty()); // not the key itself
    EXPECT_TRUE(strings.GetString(nullptr).IsEmpty());
    // An empty and a null language are both refused. The null file name and root are not what
    // decides here, and the table loaded above stays.
    EXPECT_EQ(0, strings.Load(nullptr, nullptr, L""));
    EXPECT_EQ(0, strings.Load(nullptr, nullptr, nullptr));
    // A language without its table keeps the table loaded before.
    EXPECT_EQ(0, strings.Load(nullptr, nullptr, L"zz"));
    EXPECT_EQ(L"You already have the latest version of Nocterra NR.",
              std::wstring(strings.GetString("IDS_NO_UPDATE")));
    // Clear brings back the state before the first load, in which a lookup gives an empty string.
    strings.Clear();
    EXPECT_TRUE(strings.GetString("IDS_NO_UPDATE").IsEmpty());
}

TEST_F(UiResourcesTest, EveryStringTheShellNamesHasEnglishText)
{
    UiStringFile strings(App());
    ASSERT_EQ(1, strings.Load(L"App_String.xml", L"UI\\", L"en"));
    // The keys must be spelled as they are in the table, IDS_COLSEAPP included. A key added to the
    // shell's code belongs in this list as well.
    const char* keys[] = {"IDS_APPTITLE",     "IDS_COLSEAPP",         "IDS_CheckInternet",    "IDS_NO_UPDATE",
                          "IDS_UPDATE_READY", "IDS_TIPS_MAXIMIZE",    "IDS_TIPS_RESTORE",     "IDS_NAME_JPG",
                          "IDS_NAME_BMP",     "IDS_NAME_TIF",         "IDS_NAME_PNG",         "IDS_NAME_TGA",
                          "IDS_NAME_GIF",     "IDS_NAME_PCX",         "IDS_NAME_FPX",         "IDS_NAME_FXF",
                          "IDS_NAME_PSD",     "IDS_NO_UPDATE_SOURCE", "IDS_FEEDBACK_NOT_SENT",
                          "IDS_PROFILE_KEPT_ASIDE"};
    for (const char* key : keys)
        EXPECT_FALSE(strings.GetString(key).IsEmpty()) << key;
}

} // namespace
} // namespace shelltest
