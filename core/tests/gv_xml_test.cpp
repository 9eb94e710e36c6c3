// The XML document layer: walking a parsed file, reading attributes, building and saving a
// "Profile" document.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/gv_xml.h"
#include "testing/temp_dir.h"
#include "testing/wide_path.h"
#include "win/text_convert.h"

namespace {

using namespace Galvane3;

// Walks the sibling chain from the first child until an empty wrapper marks the end. Text and
// comment nodes are listed too, under their DOM names, so an expected list must include them in
// document order.
std::vector<std::wstring> ChildNames(const CGVXmlNode& node)
{
    std::vector<std::wstring> names;
    for (CGVXmlNode child = node.GetFirstChild(); !child.IsEmpty(); child = child.GetNextSibling())
        names.emplace_back(child.GetName().GetString());
    return names;
}

// SetUp opens COM before a test body and TearDown closes it after the body's locals are gone. Keep
// parsers, writers and nodes as locals of the test: fixture members are destroyed after TearDown,
// when COM is already closed.
class GVXml : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // The caller supplies the parser and so decides how long it lives. The text goes to doc.xml on
    // each call, so finish loading one document before asking for the next. A failed load is
    // reported with EXPECT because gtest's ASSERT macros need a function returning void.
    CGVXmlNode LoadRoot(CGVXmlParser& parser, const std::string& text)
    {
        EXPECT_TRUE(parser.Load(nrtest::WidePath(dir.WriteFile("doc.xml", text)).c_str()));
        return parser.GetRoot();
    }

    nrtest::CTempDir dir;
};

TEST_F(GVXml, WalksEveryNodeKindAndMatchesElementNamesExactly)
{
    CGVXmlParser parser;
    CGVXmlNode root =
        LoadRoot(parser, "<Profile>text<!-- c --><section Name=\"a\"/><Section Name=\"b\"/></Profile>");
    ASSERT_FALSE(root.IsEmpty());
    EXPECT_TRUE(root.IsName(L"Profile"));
    EXPECT_FALSE(root.IsName(L"profile"));
    EXPECT_FALSE(root.IsName(nullptr));
    // The two sections differ only in the case of their first letter, which makes the loop below a
    // test of case-sensitive matching.
    EXPECT_EQ(ChildNames(root), (std::vector<std::wstring>{L"#text", L"#comment", L"section", L"Section"}));
    for (CGVXmlNode child = root.GetFirstChild(); !child.IsEmpty(); child = child.GetNextSibling()) {
        bool isSection = child.GetName() == CZelStringW(L"Section");
        EXPECT_EQ(child.IsName(L"Section"), isSection);
        EXPECT_FALSE(child.IsName(L"Item"));
        EXPECT_FALSE(child.IsName(L"Profile"));
    }
}

TEST_F(GVXml, AttributesMatchIgnoringCaseAndTheFirstWins)
{
    CGVXmlParser parser;
    CGVXmlNode root =
        LoadRoot(parser, "<Profile><Item name=\"lower\" NAME=\"upper\" Value=\"\" Other=\"x\"/></Profile>");
    CGVXmlNode item = root.GetFirstChild();
    struct Case {
        const wchar_t* asked;
        bool found;
        const wchar_t* value;
    };
    const Case cases[] = {
        {L"Name", true, L"lower"}, {L"nAmE", true, L"lower"},         {L"Value", true, L""},
        {L"other", true, L"x"},    {L"Missing", false, L"untouched"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NrWideToUtf8(c.asked));
        // The preset text separates the two outcomes: a found but empty attribute overwrites it
        // with an empty string, while a missing one leaves it as it was.
        CZelStringW value(L"untouched");
        EXPECT_EQ(item.GetAttribute(c.asked, value), c.found);
        EXPECT_STREQ(value.GetString(), c.value);
    }
    CZelStringW value(L"untouched");
    EXPECT_FALSE(item.GetAttribute(nullptr, value));
    // Item has no children, so this asks an empty wrapper for an attribute.
    EXPECT_FALSE(root.GetFirstChild().GetFirstChild().GetAttribute(L"Name", value));
    // A text node has no attribute list.
    CGVXmlParser textParser;
    CGVXmlNode text = LoadRoot(textParser, "<Profile>only text</Profile>").GetFirstChild();
    EXPECT_TRUE(text.IsName(L"#text"));
    EXPECT_FALSE(text.GetAttribute(L"Name", value));
    EXPECT_FALSE(text.SetAttribute(L"Name", L"v"));
    EXPECT_STREQ(value.GetString(), L"untouched");
}

TEST_F(GVXml, EmptyWrappersAnswerEmpty)
{
    CGVXmlNode empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.GetFirstChild().IsEmpty());
    EXPECT_TRUE(empty.GetNextSibling().IsEmpty());
    EXPECT_TRUE(empty.GetName().IsEmpty());
    // An empty wrapper reports an empty name, yet it must not match one, because there is no node
    // to compare.
    EXPECT_FALSE(empty.IsName(L""));
    EXPECT_FALSE(empty.SetAttribute(L"Name", L"v"));
    EXPECT_TRUE(empty.AppendChild(L"Item").IsEmpty());

    // Copying an empty wrapper over a full one empties it.
    CGVXmlParser parser;
    CGVXmlNode root = LoadRoot(parser, "<Profile/>");
    CGVXmlNode copy = root;
    EXPECT_TRUE(copy.IsName(L"Profile"));
    // Assignment changes which node the wrapper refers to and leaves the document alone, so root
    // still answers afterwards.
    copy = empty;
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_TRUE(root.IsName(L"Profile"));

    CGVXmlParser missing;
    EXPECT_FALSE(missing.Load(nrtest::WidePath(dir / "missing.xml").c_str()));
    EXPECT_FALSE(missing.Load(nullptr));
    EXPECT_TRUE(missing.GetRoot().IsEmpty());
}

TEST_F(GVXml, SavesTheDeclarationAndAnEmptyProfile)
{
    CGVXmlSave writer;
    // The calls have a fixed order: CreateDocument first, then CreateRoot, then Save. Before the
    // first step the other two fail without creating anything usable.
    EXPECT_FALSE(writer.Save(nrtest::WidePath(dir / "early.xml").c_str())) << "no document yet";
    EXPECT_TRUE(writer.CreateRoot().IsEmpty());
    ASSERT_TRUE(writer.CreateDocument());
    CGVXmlNode root = writer.CreateRoot();
    ASSERT_TRUE(root.IsName(L"Profile"));
    EXPECT_FALSE(writer.CreateDocument()) << "the first document stays";

    // Neither folder exists yet, so Save has to create the whole chain.
    auto path = dir / "new" / "folders" / "UserConfig.xml";
    ASSERT_TRUE(writer.Save(nrtest::WidePath(path).c_str()));
    // The comparison is byte for byte: no line break after the declaration and no indentation.
    EXPECT_EQ(nrtest::ReadFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Profile/>");
    EXPECT_FALSE(writer.Save(nullptr));
}

TEST_F(GVXml, BuildsSectionsAndItems)
{
    CGVXmlSave writer;
    ASSERT_TRUE(writer.CreateDocument());
    CGVXmlNode root = writer.CreateRoot();
    CGVXmlNode section = root.AppendChild(L"Section");
    ASSERT_TRUE(section.SetAttribute(L"Name", L"MainFrame"));
    CGVXmlNode item = section.AppendChild(L"Item");
    ASSERT_TRUE(item.SetAttribute(L"Name", L"Style"));
    // Mixes a non-ASCII letter with the five characters XML reserves, so the value survives only
    // if saving escapes and encodes it and loading reverses both.
    ASSERT_TRUE(item.SetAttribute(L"Value", L"d\u00e9faut <&>\"'"));
    EXPECT_FALSE(item.SetAttribute(nullptr, L"v"));
    EXPECT_FALSE(item.SetAttribute(L"Name", nullptr));
    EXPECT_TRUE(section.AppendChild(L"bad name").IsEmpty());
    auto path = dir / "p.xml";
    ASSERT_TRUE(writer.Save(nrtest::WidePath(path).c_str()));

    CGVXmlParser parser;
    ASSERT_TRUE(parser.Load(nrtest::WidePath(path).c_str()));
    CGVXmlNode loaded = parser.GetRoot().GetFirstChild().GetFirstChild();
    CZelStringW value;
    ASSERT_TRUE(loaded.GetAttribute(L"Value", value));
    EXPECT_STREQ(value.GetString(), L"d\u00e9faut <&>\"'");
}

// No fixture: this thread has not initialised COM.
TEST(GVXmlWithoutCom, NothingLoadsOrSaves)
{
    nrtest::CTempDir dir;
    // The document is well formed, so the refusal comes from the missing COM and not from the
    // content. The test also relies on earlier fixtures having balanced their CoInitialize calls
    // on this thread.
    auto path = dir.WriteFile("doc.xml", "<Profile/>");
    CGVXmlParser parser;
    EXPECT_FALSE(parser.Load(nrtest::WidePath(path).c_str()));
    EXPECT_TRUE(parser.GetRoot().IsEmpty());
    CGVXmlSave writer;
    EXPECT_FALSE(writer.CreateDocument());
}

} // namespace
