// Language and skin parsers: which folders count, which one is current, what is saved.
#include <gtest/gtest.h>

#include <filesystem>

#include "fake_profile.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"
#include "window/lu_parsers.h"

namespace shelltest {
namespace {

// Runs the language and skin parsers against a temporary program folder and an in-memory profile.
// Language, Skin and AppSet build the folder, SetHost hands the folder and profile to a parser,
// and Parse must come before the list or the current choice is read. The tests then look at the
// chosen name and at what SaveCurrent left in the profile.
class ParserTest : public ::testing::Test {
protected:
    void SetUp() override { m_profile.AddRef(); }
    // With marker false the folder exists but lacks the resource file, which is what the parser
    // must tell apart from an installed language.
    void Language(const std::string& name, bool marker = true)
    {
        std::filesystem::create_directories(m_dir.Path() / "UI/language" / name);
        if (marker)
            m_dir.WriteFile("UI/language/" + name + "/Lang-Resource.xml", "<Resources/>");
    }
    void Skin(const std::string& name, bool marker = true)
    {
        std::filesystem::create_directories(m_dir.Path() / "UI/Skin" / name);
        if (marker)
            m_dir.WriteFile("UI/Skin/" + name + "/Skin-Resource.xml", "<Resources/>");
    }
    // Replaces the settings file with a single language code; a test that never calls this runs
    // without the file.
    void AppSet(const std::string& code) { m_dir.WriteFile("App.set", "[USER]\nLangCode=" + code + "\n"); }
    std::wstring Folder() const { return NrUtf8ToWide(m_dir.Path().string()); }

    nrtest::CTempDir m_dir;
    CFakeProfile m_profile;
};

std::wstring Text(const CZelStringW& s)
{
    return std::wstring(s.GetString());
}

TEST_F(ParserTest, UpperCaseLangCodeSelectsTheFolderAndSavesItsOwnLetters)
{
    Language("de");
    Language("fr");
    AppSet("FR");
    CLULanguageParser parser;
    parser.SetHost(Folder().c_str(), &m_profile);
    ASSERT_EQ(1, parser.Parse());
    EXPECT_EQ(2, parser.GetCount());
    EXPECT_EQ(L"fr", Text(parser.GetCurrentName()));
    ASSERT_EQ(1, parser.SaveCurrent());
    // The saved text is the folder's "fr", not the "FR" from the settings file.
    EXPECT_EQ(L"fr", m_profile.user[L"MainFrame/LanguageName"]);
}

TEST_F(ParserTest, FolderWithoutMarkerIsNotListed)
{
    Language("en");
    Language("xx", false);
    AppSet("xx");
    CLULanguageParser parser;
    parser.SetHost(Folder().c_str(), &m_profile);
    ASSERT_EQ(1, parser.Parse());
    ASSERT_EQ(1, parser.GetCount());
    EXPECT_EQ(L"en", Text(parser.GetName(0)));
    // "xx" cannot be chosen: the first listed language is taken.
    EXPECT_EQ(L"en", Text(parser.GetCurrentName()));
}

// The French folder is complete, so the missing settings file alone makes Parse fail. The name
// still falls back to "en", but with index -1 there is no choice to save and the profile stays
// untouched.
TEST_F(ParserTest, MissingAppSetListsNothingAndAnswersTheBuiltInLanguage)
{
    Language("fr");
    CLULanguageParser parser;
    parser.SetHost(Folder().c_str(), &m_profile);
    EXPECT_EQ(0, parser.Parse());
    EXPECT_EQ(0, parser.GetCount());
    EXPECT_EQ(-1, parser.GetCurrentIndex());
    EXPECT_EQ(L"en", Text(parser.GetCurrentName()));
    EXPECT_EQ(0, parser.SaveCurrent());
    EXPECT_EQ(0, m_profile.writes);
}

// Here the settings file exists and the folders to list do not, the reverse of the test before it.
TEST_F(ParserTest, MissingFoldersAnswerZeroAndTheBuiltInNames)
{
    AppSet("en");
    CLULanguageParser language;
    language.SetHost(Folder().c_str(), &m_profile);
    EXPECT_EQ(0, language.Parse());
    EXPECT_EQ(L"en", Text(language.GetCurrentName()));
    CLUStyleParser style;
    style.SetHost(Folder().c_str(), &m_profile);
    EXPECT_EQ(0, style.Parse());
    EXPECT_EQ(-1, style.GetCurrentIndex());
    EXPECT_EQ(L"Normal", Text(style.GetCurrentName()));
    EXPECT_EQ(0, style.SaveCurrent());
}

// SetHost is never called, so the parsers have neither folder nor profile. They must answer 0,
// empty paths and the built-in name.
TEST_F(ParserTest, WithoutApplicationNothingIsParsedOrSaved)
{
    Language("en");
    AppSet("en");
    CLULanguageParser language;
    EXPECT_EQ(0, language.Parse());
    EXPECT_TRUE(language.GetLanguageFolder().IsEmpty());
    CLUStyleParser style;
    EXPECT_EQ(0, style.Parse());
    EXPECT_TRUE(style.GetStyleFolder().IsEmpty());
    EXPECT_EQ(L"Normal", Text(style.GetCurrentName()));
}

// The order is the user's skin, then the application's default, then the first one listed. With
// "Gone" chosen and "Dark" as default, "Gone" matches none of the three folders and "Dark" does.
TEST_F(ParserTest, SkinChoiceFallsBackToTheDefaultThenToTheFirst)
{
    Skin("Dark");
    Skin("Normal");
    Skin("Blue");
    struct Case {
        const wchar_t* styleName;   // user profile "StyleName" (null: missing)
        const wchar_t* defaultName; // application profile "DefaultStyleName" (null: missing)
        const wchar_t* expected;
    } cases[] = {
        {nullptr, nullptr, L"Normal"}, // both missing: the built-in default "Normal"
        {L"blue", nullptr, L"Blue"},   // the chosen skin, any case
        {L"Gone", nullptr, L"Normal"}, // not installed: the default skin
        {L"Gone", L"Dark", L"Dark"},   // another default
        {L"Gone", L"Gone2", nullptr},  // neither installed: the first listed
    };
    for (const Case& c : cases) {
        // A fresh profile for each case keeps the name saved by one from becoming the choice of
        // the next.
        CFakeProfile profile;
        profile.AddRef();
        if (c.styleName)
            profile.user[L"MainFrame/StyleName"] = c.styleName;
        if (c.defaultName)
            profile.app[L"MainFrame/DefaultStyleName"] = c.defaultName;
        CLUStyleParser parser;
        parser.SetHost(Folder().c_str(), &profile);
        ASSERT_EQ(1, parser.Parse());
        ASSERT_EQ(3, parser.GetCount());
        // The test does not rely on the order in which folders are listed, so the last case asks
        // the parser which skin came first.
        std::wstring expected = c.expected ? c.expected : Text(parser.GetName(0));
        EXPECT_EQ(expected, Text(parser.GetCurrentName())) << (c.styleName ? c.styleName : L"-");
        ASSERT_EQ(1, parser.SaveCurrent());
        // The resolved name is what gets saved: "blue" is stored as "Blue", and an uninstalled
        // "Gone" is replaced by the skin in use.
        EXPECT_EQ(expected, profile.user[L"MainFrame/StyleName"]);
    }
}

TEST_F(ParserTest, EmptyListWritesNothingAtShutdown)
{
    std::filesystem::create_directories(m_dir.Path() / "UI/Skin");
    CLUStyleParser parser;
    parser.SetHost(Folder().c_str(), &m_profile);
    EXPECT_EQ(1, parser.Parse()); // the folder was listed, it is just empty
    EXPECT_EQ(0, parser.GetCount());
    EXPECT_EQ(L"Normal", Text(parser.GetCurrentName()));
    EXPECT_EQ(0, parser.SaveCurrent());
    // Parse succeeded, yet the fallback name "Normal" must not be written as if the user had
    // chosen it.
    EXPECT_EQ(0, m_profile.writes);
}

TEST_F(ParserTest, FailedProfileWriteAnswersZero)
{
    Skin("Normal");
    m_profile.failWrites = true;
    CLUStyleParser parser;
    parser.SetHost(Folder().c_str(), &m_profile);
    ASSERT_EQ(1, parser.Parse());
    // The skin is listed and current, so the refused write is the one reason left for the 0.
    EXPECT_EQ(0, parser.SaveCurrent());
}

} // namespace
} // namespace shelltest
