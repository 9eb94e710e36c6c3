// Layout loading: element kinds and properties, the lookup rules of FindName, styles and
// resource texts, paths relative to the program folder, and clear errors for bad files.
#include <filesystem>

#include "lumora_fixture.h"

namespace lumtest {
namespace {

// The empty class only names the suite. The base gives each test its own application and its own
// temporary program folder.
class LayoutTest : public LumoraTest {};

// Four tests share this tree and depend on its names, nesting and order. The name "dup" appears
// twice on purpose: as a plain Element under "top" and, later in the document, as a Text under
// "body".
const char* kSample = R"(<?xml version="1.0" encoding="utf-8"?>
<DockPanel Name="root" Width="320" Height="200">
  <StackPanel Name="top" Dock="Top" Orientation="Horizontal">
    <Button Name="Btn_OK" Text="OK" ToolTip="Accept" Width="60" Height="24" Margin="2,3,4,5"/>
    <CheckBox Name="Chk_Split" Text="Split" IsChecked="true"/>
    <Element Name="dup"/>
  </StackPanel>
  <Canvas Name="body">
    <Text Name="dup" Text="second" Left="10" Top="20" Visibility="Hidden"/>
    <Image Name="Img" Width="16" Height="16" IsEnabled="false" Tag="42"/>
    <Edit Name="Edt" MaxLength="8"/>
    <ComboBox Name="Cmb" Items="a;b;c" SelectedIndex="1"/>
    <Slider Name="Sld" Minimum="0" Maximum="10" Value="4"/>
    <ScrollPanel Name="Scr"/><TemplateGrid Name="Grid" ItemWidth="50" ItemHeight="40" ItemSpacing="2"/>
    <TreeControl Name="Tree"/><PhotoViewer Name="Viewer"/><BrowserHost Name="Web"/>
    <Menu Name="menu"><MenuItem Name="Itm_A" Text="A"/></Menu>
  </Canvas>
</DockPanel>)";

TEST_F(LayoutTest, KindsAndPropertiesComeFromTheLayout)
{
    // Load hands over one reference and root adopts it, so the tree is let go on every way out,
    // also when an ASSERT leaves the test early.
    Ref<Element> root(Load(kSample));
    ASSERT_TRUE(root);
    // "dup" is left out of this table because a search from the root can only answer the first of
    // the two.
    const std::pair<const char*, int> kinds[] = {
        {"root", LUM_KIND_DOCK_PANEL}, {"top", LUM_KIND_STACK_PANEL}, {"Btn_OK", 3},
        {"Chk_Split", LUM_KIND_CHECKBOX}, {"body", LUM_KIND_CANVAS}, {"Img", 16},
        {"Edt", LUM_KIND_EDIT}, {"Cmb", LUM_KIND_COMBO}, {"Sld", LUM_KIND_SLIDER},
        {"Scr", LUM_KIND_SCROLL_PANEL}, {"Grid", LUM_KIND_TEMPLATE_GRID}, {"Tree", LUM_KIND_TREE},
        {"Viewer", LUM_KIND_PHOTO_VIEWER}, {"Web", LUM_KIND_BROWSER_HOST}, {"menu", LUM_KIND_MENU},
        {"Itm_A", LUM_KIND_MENU_ITEM}};
    for (const auto& [name, kind] : kinds) {
        Element* e = Find(root.Get(), name);
        // The next line reads through e, so a missing element has to end the test here and not
        // merely be noted.
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(kind, e->GetType()) << name;
    }
    Element* ok = Find(root.Get(), "Btn_OK");
    EXPECT_STREQ(L"OK", ok->GetText());
    EXPECT_STREQ(L"Accept", ok->GetToolTip());
    EXPECT_EQ(60, ok->GetWidth());
    EXPECT_EQ(24, ok->GetHeight());
    // The four numbers differ, so two swapped sides would show: "2,3,4,5" is read as left, top,
    // right, bottom.
    LumThickness m = ok->GetMargin();
    EXPECT_EQ(2, m.left);
    EXPECT_EQ(3, m.top);
    EXPECT_EQ(4, m.right);
    EXPECT_EQ(5, m.bottom);
    // The static_casts below check nothing at run time. They are valid only while these names
    // belong to the kinds compared in the loop above.
    EXPECT_TRUE(static_cast<CheckBox*>(Find(root.Get(), "Chk_Split"))->IsChecked());
    EXPECT_FALSE(Find(root.Get(), "Img")->IsEnabled());
    EXPECT_EQ(42, Find(root.Get(), "Img")->GetTag());
    EXPECT_EQ(1, static_cast<ComboBox*>(Find(root.Get(), "Cmb"))->GetSelectedIndex());
    EXPECT_EQ(4, static_cast<Slider*>(Find(root.Get(), "Sld"))->GetValue());
    EXPECT_EQ(root.Get(), Find(root.Get(), "top")->GetParent());
}

TEST_F(LayoutTest, FindNameIsExactDepthFirstAndReferenced)
{
    Ref<Element> root(Load(kSample));
    ASSERT_TRUE(root);
    // Depth first in document order: the "dup" inside "top" comes before the one in "body".
    Element* dup = Find(root.Get(), "dup");
    ASSERT_NE(dup, nullptr);
    // The kind tells the two apart: LUM_KIND_ELEMENT is the one under "top", LUM_KIND_TEXT the one
    // under "body".
    EXPECT_EQ(LUM_KIND_ELEMENT, dup->GetType());
    EXPECT_STREQ("top", dup->GetParent()->GetName());
    // Under "body" the other one is found.
    Element* dup2 = Find(Find(root.Get(), "body"), "dup");
    // A search covers only the subtree it starts from. With "top" outside it, the Text is the
    // first match.
    EXPECT_EQ(LUM_KIND_TEXT, dup2->GetType());
    // The element itself counts.
    EXPECT_EQ(root.Get(), Find(root.Get(), "root"));

    // Names are compared byte for byte, so a different case or a trailing space is a miss just as
    // an absent name is.
    const char* misses[] = {"btn_ok", "BTN_OK", "Btn_OK ", "", "nothing"};
    for (const char* name : misses) {
        // The start value is neither null nor a real element and is never read through. It shows
        // that FindName itself writes null on a miss.
        Element* out = reinterpret_cast<Element*>(0x1);
        EXPECT_FALSE(root->FindName(name, &out)) << name;
        EXPECT_EQ(nullptr, out) << name;
    }
    // A null name or a null out pointer is answered with false.
    EXPECT_FALSE(root->FindName(nullptr, &dup));
    EXPECT_FALSE(root->FindName("dup", nullptr));

    Element* ok = Find(root.Get(), "Btn_OK");
    // Find has already given back the reference its lookup took, so ok is borrowed from the tree
    // and this count does not include the test.
    LONG before = ok->RefCount();
    Element* found = nullptr;
    ASSERT_TRUE(root->FindName("Btn_OK", &found));
    EXPECT_EQ(ok, found);
    // FindName adds one reference for the caller, who has to release it.
    EXPECT_EQ(before + 1, ok->RefCount());
    // Without this release the count after the tree is gone would be 2, not 1.
    found->Release();
    // A looked-up element outlives its tree while it is held.
    ASSERT_TRUE(root->FindName("Btn_OK", &found));
    // Letting go of the root drops the tree's reference to the button, which leaves just the one
    // taken by the second lookup.
    root.Reset();
    EXPECT_EQ(1, found->RefCount());
    EXPECT_STREQ("Btn_OK", found->GetName());
    // This ends the button's last reference, so neither found nor ok, which point to the same
    // object, may be used afterwards.
    found->Release();
}

TEST_F(LayoutTest, AncestorTestsAreStrict)
{
    Ref<Element> root(Load(kSample));
    ASSERT_TRUE(root);
    Element* body = Find(root.Get(), "body");
    Element* img = Find(root.Get(), "Img");
    EXPECT_TRUE(root->IsAncestorOf(img));
    EXPECT_TRUE(body->IsAncestorOf(img));
    EXPECT_FALSE(img->IsAncestorOf(body));
    // An element is not its own ancestor, although FindName does count the element it starts from.
    EXPECT_FALSE(body->IsAncestorOf(body));
    // "Img" sits under "body", so "top", a sibling branch, is no ancestor of it.
    EXPECT_FALSE(Find(root.Get(), "top")->IsAncestorOf(img));
    EXPECT_FALSE(body->IsAncestorOf(nullptr));
}

TEST_F(LayoutTest, StylesAndResourceTextsApply)
{
    // The style takes its Foreground from the Accent colour of the same dictionary, so a reference
    // inside a style is resolved as well.
    Ref<Resources> res(Resources::LoadFromText(R"(<Resources>
        <String Key="IDS_OK">Accept</String>
        <Color Key="Accent" Value="#3070C0"/>
        <Style Key="Big" FontSize="20" Foreground="{Accent}" Text="from style"/>
      </Resources>)", L"", nullptr));
    ASSERT_TRUE(res);
    // Passing res makes this dictionary the source for both the style name and {IDS_OK}.
    Ref<Element> root(Load(R"(<Canvas>
        <Button Name="a" Style="Big" Text="{IDS_OK}"/>
        <Text Name="b" Style="Big"/>
      </Canvas>)", res.Get()));
    ASSERT_TRUE(root);
    Element* a = Find(root.Get(), "a");
    EXPECT_STREQ(L"Accept", a->GetText());  // the element's own attribute wins over the style
    // Overriding goes property by property: the button replaces the style's Text but still gets
    // its FontSize and Foreground.
    EXPECT_EQ(20, a->GetFontSize());
    // A colour of six digits has no alpha part and comes out opaque: #3070C0 becomes 0xFF3070C0.
    EXPECT_EQ(0xFF3070C0u, a->GetForeground());
    EXPECT_STREQ(L"from style", Find(root.Get(), "b")->GetText());
}

TEST_F(LayoutTest, ApplicationDictionariesServeLayoutsWithoutOwnResources)
{
    Ref<Resources> skin(Resources::LoadFromText(R"(<Resources><String Key="IDS_T">Shared</String></Resources>)", L"", nullptr));
    // The merge has to come before the load, since {IDS_T} is looked up while the layout is being
    // read.
    App()->GetSharedResources()->MergeDictionary(App()->GetSharedResources()->LoadDictionary(skin.Get()));
    // No resources are passed here, so the text can only come from the application's shared ones.
    // The Text element is itself the root.
    Ref<Element> root(Load(R"(<Text Name="t" Text="{IDS_T}"/>)"));
    ASSERT_TRUE(root);
    EXPECT_STREQ(L"Shared", root->GetText());
}

TEST_F(LayoutTest, BadLayoutsFailWithAReason)
{
    const std::pair<const char*, const char*> cases[] = {
        {"<Canvas><Button></Canvas>", "malformed layout, line 1"},
        {"<Canvas>\n  <Buton Name=\"x\"/>\n</Canvas>", "line 2: unknown element <Buton>"},
        {"<Canvas>\n\n  <Button Colour=\"red\"/></Canvas>", "line 3: unknown attribute \"Colour\""},
        {"<Button Width=\"wide\"/>", "bad value \"wide\" of Width"},
        {"<Button Margin=\"1,2,3\"/>", "bad value \"1,2,3\" of Margin"},
        {"<Button Visibility=\"Maybe\"/>", "bad value \"Maybe\" of Visibility"},
        {"<Button Background=\"#12345\"/>", "bad value \"#12345\" of Background"},
        {"<Button Style=\"Nope\"/>", "style \"Nope\" not found"},
        {"<Button Text=\"{IDS_NONE}\"/>", "resource \"IDS_NONE\" not found"},
        {"<Button IsChecked=\"true\"/>", "IsChecked belongs to a CheckBox"},
        {"<CheckBox IsDefault=\"true\"/>", "IsDefault belongs to a Button"},
        {"<Image Source=\"missing.png\"/>", "cannot open image file"},
        {"<Grid Rows=\"10,x\"/>", "bad value \"10,x\" of Rows"},
        {"", "malformed layout"},
    };
    for (const auto& [xml, reason] : cases) {
        // As with FindName, a failed load must overwrite the out pointer with null, which a start
        // value of null could not show.
        Element* root = reinterpret_cast<Element*>(0x1);
        EXPECT_EQ(0, App()->LoadLayoutText(xml, NrUtf8ToWide(m_dir.Path().string()), &root, nullptr)) << xml;
        EXPECT_EQ(nullptr, root) << xml;
        // The error text is the one of the latest failure, so it is compared within the same round
        // as its load.
        EXPECT_NE(std::string(LumGetLastErrorText()).find(reason), std::string::npos)
            << xml << " -> " << LumGetLastErrorText();
    }
}

TEST_F(LayoutTest, NestingIsBounded)
{
    // Builds one chain of elements, each inside the one before: a depth of 2 gives two opening
    // tags followed by two closing ones.
    auto nested = [](int depth) {
        std::string xml;
        for (int i = 0; i < depth; ++i)
            xml += "<Element>";
        for (int i = 0; i < depth; ++i)
            xml += "</Element>";
        return xml;
    };
    Ref<Element> root;
    // 150 levels stay under the limit of 200 named in the message below. The temporary string
    // lives until the end of the full expression, so its c_str() is valid throughout the call.
    EXPECT_EQ(1, App()->LoadLayoutText(nested(150).c_str(), L"", root.Out(), nullptr)) << LumGetLastErrorText();
    // Out() first lets go of the 150-level tree from the load above. The excessive depth has to
    // come back as an ordinary error.
    EXPECT_EQ(0, App()->LoadLayoutText(nested(100000).c_str(), L"", root.Out(), nullptr));
    EXPECT_NE(std::string(LumGetLastErrorText()).find("nested deeper than 200 levels"), std::string::npos)
        << LumGetLastErrorText();
}

TEST_F(LayoutTest, LoadLayoutResolvesProgramPathsIgnoringCase)
{
    // The file has one spelling on disk. The third path below differs from it in case, so a plain
    // open on a case-sensitive file system would miss it.
    m_dir.WriteFile("UI/App_MainFrame.xml", R"(<Canvas Name="frame" Width="100" Height="80"/>)");
    const wchar_t* paths[] = {L"\\UI\\App_MainFrame.xml", L"UI/App_MainFrame.xml", L"\\ui\\APP_mainframe.XML"};
    for (const wchar_t* p : paths) {
        Ref<Element> root;
        // The ASSERT guards the read through root on the next line.
        ASSERT_EQ(1, App()->LoadLayout(p, root.Out(), nullptr)) << LumGetLastErrorText();
        EXPECT_STREQ("frame", root->GetName());
    }
    Ref<Element> root;
    // LoadLayoutFile is given the full path, whereas LoadLayout starts from the program folder
    // even when the path begins with a slash.
    std::wstring absolute = NrUtf8ToWide((m_dir.Path() / "UI" / "App_MainFrame.xml").string());
    EXPECT_EQ(1, App()->LoadLayoutFile(absolute.c_str(), root.Out(), nullptr));

    EXPECT_EQ(0, App()->LoadLayout(L"\\UI\\Missing.xml", root.Out(), nullptr));
    EXPECT_NE(std::string(LumGetLastErrorText()).find("no such file"), std::string::npos);
    // A null path and a null out pointer both count as failed loads and answer 0.
    EXPECT_EQ(0, App()->LoadLayout(nullptr, root.Out(), nullptr));
    EXPECT_EQ(0, App()->LoadLayout(L"\\UI\\App_MainFrame.xml", nullptr, nullptr));
}

TEST_F(LayoutTest, DestroyDetachesWithoutFreeing)
{
    Ref<Element> root(Load(kSample));
    ASSERT_TRUE(root);
    Element* body = nullptr;
    // FindName is called directly to keep its reference. Find would give it back at once, and body
    // could then be freed when Destroy takes it out of its parent.
    ASSERT_TRUE(root->FindName("body", &body));
    body->Destroy();
    EXPECT_EQ(nullptr, body->GetParent());
    // A miss is the expected answer here, so FindIfAny is used; Find would fail the test.
    EXPECT_EQ(nullptr, FindIfAny(root.Get(), "Img"));
    EXPECT_NE(nullptr, Find(body, "Img"));  // its own children stay with it
    // The parent's reference is gone and only the one from FindName remains, which the next line
    // gives back.
    EXPECT_EQ(1, body->RefCount());
    body->Release();
}

}  // namespace
}  // namespace lumtest
