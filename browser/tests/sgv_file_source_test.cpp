// The folder source and its tree view in the browser over the program's own UI folder, on a
// fake home and machine: the first start's folder, the last folder kept between starts, the
// merges of listings, and the tree driven by clicks and keys. The enumeration thread's events
// are recorded and handed to the folder source as the UI thread's event service would.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "browser/folder_enum_thread.h"
#include "browser/folder_node_builder.h"
#include "browser/photo_browser_component.h"
#include "browser/sgv_app_logic.h"
#include "browser/sgv_file_source.h"
#include "browser/sgv_file_source_app_logic.h"
#include "browser/tree_ctrl_item_customize.h"
#include "folder_test_helpers.h"
#include "host_test_doubles.h"
#include "lumora/controls.h"
#include "lumora/render.h"
#include "test_windows.h"
#include "testing/found.h"
#include "window/ui_resources.h"
#include "window_test_helpers.h"

namespace {

namespace fs = std::filesystem;
using nrtest::Utf8;
using nrtest::Wide;
using PubLumora::Element;
using PubLumora::TreeItem;

// The framework handed to the browser under test. Its resources and strings are the dictionaries
// the fixture loaded, and its event service only records what is posted, so an event reaches the
// folder source when Deliver, or a test itself, hands it on. Each interface getter adds a
// reference for its caller.
class CTreeHost : public CFakeAppFramework {
public:
    HRESULT GetUIResources(PubLumora::Resources** out) override { return HandOut(m_resources, out); }
    HRESULT GetStringResources(PubLumora::Resources** out) override { return HandOut(m_strings, out); }
    HRESULT GetEventServ(Galvane3::IGVEventServ** out) override
    {
        if (!out)
            return E_FAIL;
        *out = m_events;
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT GetSampleFolder(wchar_t* buffer) override
    {
        // An empty m_sample makes the call fail, which is how a test gets a first start without a
        // Sample folder; the start then falls back to the pictures folder.
        if (m_sample.empty() || !buffer)
            return E_FAIL;
        wcscpy(buffer, Wide(m_sample).GetString());
        return S_OK;
    }
    static HRESULT HandOut(PubLumora::Resources* resources, PubLumora::Resources** out)
    {
        if (!out || !resources)
            return E_FAIL;
        *out = resources;
        resources->AddRef();
        return S_OK;
    }

    // Both pointers refer to dictionaries owned by the fixture's m_resourceSet and m_strings.
    // HandOut adds a reference for the caller and none for the host, so the host must be released
    // before those owners are reset, as TearDown does.
    PubLumora::Resources* m_resources = nullptr; // not referenced
    PubLumora::Resources* m_strings = nullptr;
    CGVAutoPtr<nrtest::CRecordingEventServ> m_events{new nrtest::CRecordingEventServ};
    std::string m_sample; // the program's Sample folder; empty: none
};

// The file view's side of the seam: every location list the folder source hands over.
std::vector<std::vector<std::string>>* g_changes = nullptr;
// Writes down each location list and then lets the real folder source carry on, so a test can
// count listings without changing what the program does. One call adds one entry, even when the
// same folder is handed over twice.
class CRecordingSource : public CSGVFileSource {
public:
    using CSGVFileSource::CSGVFileSource;
    HRESULT NotifyFolderChanged(const SGVFS_LOCATIONS& locations) override
    {
        std::vector<std::string> list;
        for (const CZelStringW& l : locations)
            list.push_back(Utf8(l));
        // The list is reached through a global because the browser creates the source itself and
        // offers no way to pass one in. With no list set, the call is passed on unrecorded.
        if (g_changes)
            g_changes->push_back(list);
        return CSGVFileSource::NotifyFolderChanged(locations);
    }
};
// Replaces only the factory method, so the recording source is created and driven by the browser's
// own code, as the real one would be.
class CTreeBrowser : public CSimpleGalvane {
protected:
    CSGVFileSource* NewFileSource() override { return new CRecordingSource(this); }
};

const char* kTreeLayout = R"(<Element Name="Root" Width="1064" Height="700" Background="#1B1D21">
  <Element Name="Dpn_GVContainer"/>
</Element>)";

// Gives each test a fake home, a loaded skin and language, and a window holding the browser's
// container, but no browser yet: a test sets up folders, sample path or saved text first and then
// calls Start. Home, host and profile outlive Stop, so a second Start in the same test behaves as
// the next run of the program.
class FolderSourceTest : public shelltest::WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        g_changes = &m_changes;
        m_home = std::make_unique<nrtest::CFakeHome>();
        m_resourceSet = std::make_unique<UiResourceSet>(App());
        m_resourceSet->SetRelativeRoot(L"\\UI\\");
        ASSERT_EQ(1, m_resourceSet->LoadResource(UI_RESOURCE_SKIN, L"Normal"));
        ASSERT_EQ(1, m_resourceSet->LoadResource(UI_RESOURCE_LANGUAGE, L"en"));
        m_strings = std::make_unique<UiStringFile>(App());
        ASSERT_EQ(1, m_strings->Load(L"App_String.xml", L"\\UI\\", L"en"));
        m_host = new CTreeHost();
        // The fixture's own reference, given back by the Release in TearDown.
        m_host->AddRef();
        m_host->m_application = [this] { return App(); };
        m_host->m_resources = m_resourceSet->GetDictionary();
        m_host->m_strings = m_strings->GetDictionary();
        // The profile hangs on the host and not on the browser, so the folder text written by one
        // run is still there for the next Start.
        m_host->m_profile = new CFakeProfile();
        // The layout must be on disk before CreateFromLayout reads it. Its 1064 by 700 root
        // matches the window size passed there.
        WriteProgramFile("UI/Test_Main.xml", kTreeLayout);
        m_window = shelltest::NewWindow<shelltest::CTestWindow>();
        ASSERT_EQ(1, m_window->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Main.xml", L"TreeMain",
                                                nullptr, 0, 0, 1064, 700));
        m_window->ShowWindow(SW_SHOW);
        m_driver.Pump();
        m_container = Find(m_window->GetLayoutRoot(), "Dpn_GVContainer");
        ASSERT_NE(m_container, nullptr);
    }
    void TearDown() override
    {
        // The order matters: the browser lives in a container of the window, so it goes first,
        // then the window, then the host, and last the dictionaries the host points to. g_changes
        // is cleared because m_changes dies with the fixture.
        if (m_browser)
            Stop();
        m_window->DestroyWindow();
        m_window->Release();
        m_host->Release();
        m_strings.reset();
        m_resourceSet.reset();
        m_home.reset();
        g_changes = nullptr;
        WindowLayerTest::TearDown();
    }
    // A start of the program, with the enumeration thread's results merged.
    CSGVFileSource* Start()
    {
        if (m_browser)
            Stop();
        // Events left from an earlier run would be counted by the next Deliver, so the recorder
        // starts empty. Start itself hands over no recorded event: what the thread posts during it
        // waits until a test calls Deliver.
        m_host->m_events->Clear();
        m_browser = std::make_unique<CTreeBrowser>();
        // EXPECT is used here because an ASSERT can only stand in a function that returns void.
        EXPECT_EQ(m_browser->Create(m_host, m_container), S_OK);
        m_browser->Activate(true);
        m_driver.Pump();
        return Source();
    }
    void Stop()
    {
        // The last folder is written to the profile while the browser is shut down, so Saved shows
        // this run's folder only after Stop. Events posted late by this run are dropped at the
        // end.
        m_browser->Destroy();
        m_browser.reset();
        m_host->m_events->Clear();
    }
    CSGVFileSource* Source() { return m_browser->GetFileSource(); }
    CSGVFileSourceAppLogic* View() { return Source()->GetView(); }
    PubLumora::TreeControl* Tree() { return View()->GetTree(); }
    // Waits for `count` events of the enumeration thread and delivers them all.
    void Deliver(size_t count)
    {
        ASSERT_TRUE(m_host->m_events->WaitForCount(count));
        std::vector<nrtest::CPostedEvent> events = m_host->m_events->Events();
        // The recorder is emptied before the events are handed on, because handling one can post a
        // new request. A folder reported gone makes its parent be listed again, and that answer
        // must still be there for the next Deliver.
        m_host->m_events->Clear();
        for (nrtest::CPostedEvent& e : events) {
            if (e.type == EVT_FS_DATA_NOTIFY)
                Source()->OnDataNotify(e.arg1, e.arg2, e.param);
            else if (e.type == EVT_FS_ENUM_RESULT)
                Source()->OnEnumResult(e.arg1, e.arg2, e.param);
        }
        m_driver.Pump();
    }
    // Gives type and first location as one text, such as "10 /home/a/Pictures/". The numbers seen
    // below are 10 for the pictures folder, 12 for a folder in it, 14 for a drive, 15 for a folder
    // on a drive, 16 for the desktop and 17 for a folder on it.
    std::string Current()
    {
        const CSGVFSDataComputerFolder* folder = SGVFSAsFolder(Source()->GetCurrentFolder());
        return folder ? std::to_string(folder->m_nType) + " " + Utf8(folder->GetFirstLocation()) : "<none>";
    }
    // Reads the tree's selection, where Current reads the folder source's own state. Tests check
    // both, since a merge or a key press has to keep the two in step.
    std::string Selected()
    {
        CSGVFSDataBase* node = CSGVFileSourceAppLogic::NodeOf(Tree()->GetSelectedItem());
        return node ? Utf8(node->m_strName) : "<none>";
    }
    // The tree node of a folder by its location.
    CSGVFSDataBase* NodeAt(const std::string& location, int32_t type)
    {
        // The probe carries only type and location, so those two decide the match and the name
        // plays no part: a renamed folder is still found. The location needs its closing slash.
        // The node returned belongs to the tree and must not be used after a merge that removes
        // it.
        CSGVFSDataComputerFolder probe(CZelStringW(), type, Wide(location), CZelStringW());
        return SGVFSFindEqualNode(Source()->GetTree(), &probe);
    }
    std::vector<std::string> ChildNames(CSGVFSDataBase* node)
    {
        std::vector<std::string> names;
        // A null node gives an empty list, so a missing folder shows up as a failed comparison of
        // names and not as a crash.
        for (CSGVFSDataBase* c = node ? node->m_pFirstChild : nullptr; c; c = c->m_pNextSibling)
            names.push_back(Utf8(c->m_strName));
        return names;
    }
    std::wstring Saved()
    {
        auto it = m_host->m_profile->m_user.find({L"App_SGV_FS", L"LastSelect"});
        return it == m_host->m_profile->m_user.end() ? L"<none>" : it->second;
    }
    bool ClickRow(const char* text)
    {
        bool ok = m_driver.ClickTreeRow(m_window->GetNativeWindow(), "Tree_PC", Wide(text));
        // Pumping here lets the selection, the listing and the row changes caused by the click
        // settle before the test looks at them.
        m_driver.Pump();
        return ok;
    }
    Element* Named(const char* name) { return m_driver.FindElement(m_window->GetNativeWindow(), name); }
    bool Shown(const char* name)
    {
        // An element that is not found counts as not shown, so a false result alone does not prove
        // that the element exists.
        Element* e = Named(name);
        return e && e->GetVisibility() == PubLumora::LUM_VISIBLE;
    }
    Element* RowPart(TreeItem* item, const char* name)
    {
        Element* row = item ? item->GetElement() : nullptr;
        return row ? Find(row, name) : nullptr;
    }
    void Snapshot(const std::string& name)
    {
        fs::path folder = NOCTERRA_TEST_OUTPUT_DIR;
        fs::create_directories(folder);
        // Real text measuring is switched on only for the picture. The layout is redone with it
        // before drawing, and the application's pointer is set back to null before the measurer is
        // destroyed at the end of the function.
        std::unique_ptr<PubLumora::ITextMeasurer> measurer(LumCreatePangoMeasurer());
        App()->SetTextMeasurer(measurer.get());
        m_window->GetNativeWindow()->UpdateLayout(true);
        EXPECT_TRUE(
            m_driver.Snapshot(m_window->GetNativeWindow(), (folder / (name + ".png")).string().c_str()))
            << m_driver.LastError();
        App()->SetTextMeasurer(nullptr);
    }
    // Folder locations in the tree, in the saved text and in the recorded lists end with a slash,
    // while the paths used to create folders on disk do not.
    std::string Slash(const std::string& folder) { return folder + "/"; }

    std::unique_ptr<nrtest::CFakeHome> m_home;
    std::unique_ptr<UiResourceSet> m_resourceSet;
    std::unique_ptr<UiStringFile> m_strings;
    CTreeHost* m_host = nullptr;
    shelltest::CTestWindow* m_window = nullptr;
    Element* m_container = nullptr;
    // Null between Stop and Start; Start and TearDown use this to tell whether a run is still
    // open.
    std::unique_ptr<CSimpleGalvane> m_browser;
    // Grows across starts. A test that wants to count the listings of one run clears it just
    // before that Start.
    std::vector<std::vector<std::string>> m_changes;
};

} // namespace

TEST_F(FolderSourceTest, FirstStartOpensTheSampleFolderAndTheNextStartReturnsToTheLastFolder)
{
    std::string sample = m_home->machine.data + "/NocterraNR/bin/Sample";
    fs::create_directories(sample + "/burst");
    m_host->m_sample = sample;
    CSGVFileSource* source = Start();
    EXPECT_EQ(Current(), "15 " + Slash(sample));
    ASSERT_FALSE(m_changes.empty());
    EXPECT_EQ(m_changes.back(), (std::vector<std::string>{Slash(sample)}))
        << "the photo list gets the folder";
    // The whole tree down to the sample folder arrives from the thread and is merged (on a
    // loaded machine the start's other report may come first).
    for (int i = 0; i < 3 && !NodeAt(Slash(sample), SGVFT_DRIVE_SUBFOLDER); ++i)
        Deliver(1);
    ASSERT_NE(NodeAt(Slash(sample), SGVFT_DRIVE_SUBFOLDER), nullptr);
    EXPECT_EQ(Selected(), "Sample");
    EXPECT_TRUE(Tree()->GetSelectedItem()->IsShown()) << "its ancestors are expanded";
    EXPECT_EQ(m_changes.size(), 1u) << "the merge chose the same folder: nothing listed again";
    // The saved text is star, type, star, path, star, location, star. This folder has no path of
    // its own, so two stars stand side by side after the 15.
    EXPECT_EQ(source->GetLastSelectString(), Wide("*15**" + Slash(sample) + "*"));

    // The user picks the pictures folder; the next start returns to it although a Sample
    // folder is there.
    ASSERT_TRUE(ClickRow("Pictures")) << m_driver.LastError();
    EXPECT_EQ(Current(), "10 " + Slash(m_home->pictures));
    EXPECT_EQ(m_changes.back(), (std::vector<std::string>{Slash(m_home->pictures)}));
    Stop();
    EXPECT_EQ(Saved(), Wide("*10**" + Slash(m_home->pictures) + "*").GetString());
    // With the list emptied, the last comparison proves that the restart lists exactly one folder
    // once, and not the sample folder first.
    m_changes.clear();
    Start();
    EXPECT_EQ(Current(), "10 " + Slash(m_home->pictures));
    EXPECT_EQ(Selected(), "Pictures");
    EXPECT_EQ(m_changes, (std::vector<std::vector<std::string>>{{Slash(m_home->pictures)}}));
}

TEST_F(FolderSourceTest, FirstStartWithoutSampleOpensPicturesAndAVanishedFolderGivesTheFirstOne)
{
    Start();
    EXPECT_EQ(Current(), "10 " + Slash(m_home->pictures));
    EXPECT_EQ(Selected(), "Pictures");

    // A saved folder deleted since: the first selectable folder of the tree.
    Stop(); // writes the pictures folder; the saved text is replaced below
    // The saved text has to be replaced after Stop, since Stop would overwrite it with the current
    // folder. The text is well formed but its folder does not exist, so the fallback is to the
    // first folder of the tree.
    m_host->m_profile->m_user[{L"App_SGV_FS", L"LastSelect"}] =
        Wide("*15**" + m_home->machine.data + "/gone/*").GetString();
    Start();
    EXPECT_EQ(Current(), "10 " + Slash(m_home->pictures)) << "the first folder below the user heading";
    // Without a pictures folder the first selectable folder is the first drive.
    Stop();
    fs::remove_all(m_home->pictures);
    m_host->m_profile->m_user[{L"App_SGV_FS", L"LastSelect"}] =
        Wide("*15**" + m_home->machine.data + "/gone/*").GetString();
    Start();
    // Only the type is compared, because the location of the first drive depends on the machine.
    // The three characters "14 " include the blank, so a longer number could not match.
    EXPECT_EQ(Current().substr(0, 3), "14 ");
    EXPECT_EQ(Tree()->GetSelectedItem(), View()->FindItemOfCopy(Source()->GetCurrentFolder()));

    // A text that cannot be parsed: no current folder, no listing.
    Stop();
    // This text has two stars where the format needs four. It differs from a folder that is gone:
    // nothing is chosen as a replacement, so the run starts without a current folder.
    m_host->m_profile->m_user[{L"App_SGV_FS", L"LastSelect"}] = L"*15*no end";
    m_changes.clear();
    Start();
    EXPECT_EQ(Current(), "<none>");
    EXPECT_TRUE(m_changes.empty());
}

TEST_F(FolderSourceTest, AFolderWithAStarIsNotRemembered)
{
    std::string star = m_home->desktop + "/night*sky";
    fs::create_directories(star);
    CSGVFileSource* source = Start();
    CSGVFSDataComputerFolder folder(CZelStringW(L"x"), SGVFT_DESKTOP_SUBFOLDER, Wide(Slash(star)),
                                    CZelStringW());
    ASSERT_EQ(source->SelectFolder(&folder), 1);
    // Stars separate the parts of the saved text, so a location containing one could not be read
    // back. The text is left empty instead, and an empty text counts as a first start, while a
    // damaged one would leave no current folder.
    EXPECT_TRUE(source->GetLastSelectString().IsEmpty());
    Stop();
    EXPECT_EQ(Saved(), L"");
    Start();
    EXPECT_EQ(Current(), "10 " + Slash(m_home->pictures)) << "the first-start fallback applies";
}

// A folder nearly as long as a path can be is kept and is the start folder of the next run (the
// settings reader refuses a value the buffer it is given cannot hold whole).
TEST_F(FolderSourceTest, AStartFolderOfFourThousandCharactersIsRestored)
{
    std::string deep = m_home->machine.data;
    // The path is built from many parts because file systems limit the length of a single name.
    // Each round adds 27 characters plus the digits of the number, and the loop ends once 3950 is
    // reached.
    for (int i = 0; deep.size() < 4000 - 50; ++i)
        deep += "/a-rather-long-folder-name-" + std::to_string(i);
    // Fills up to 3999 characters, leaving one for the closing slash. If the loop ended at 3950,
    // the last name gets 48 letters: 3950 + 1 + 48 = 3999.
    deep += "/" + std::string(4000 - 1 - deep.size() - 1, 'n');
    ASSERT_EQ(Slash(deep).size(), 4000u);
    fs::create_directories(deep);
    CSGVFileSource* source = Start();
    CSGVFSDataComputerFolder folder(CZelStringW(L"x"), SGVFT_DRIVE_SUBFOLDER, Wide(Slash(deep)),
                                    CZelStringW());
    ASSERT_EQ(source->SelectFolder(&folder), 1);
    Stop();
    // The saved value is longer than the folder: 5 characters before it, 4000 for the location and
    // 1 star after it make 4006, and the reader has to take them all.
    EXPECT_EQ(Saved(), Wide("*15**" + Slash(deep) + "*").GetString());

    m_changes.clear();
    Start();
    EXPECT_EQ(Current(), "15 " + Slash(deep));
    ASSERT_FALSE(m_changes.empty());
    EXPECT_EQ(m_changes.front(), (std::vector<std::string>{Slash(deep)})) << "the photo list gets the folder";
}

TEST(FolderSourceParse, LastSelectTexts)
{
    // For texts that must be refused, the remaining columns are unused: the loop moves on before
    // it reads them, so their null pointers are never turned into strings.
    struct Case {
        const wchar_t* text;
        bool parsed;
        int32_t type;
        const wchar_t* path;
        const wchar_t* location;
    } cases[] = {
        {L"*15**/mnt/data/photos/*", true, 15, L"", L"/mnt/data/photos/"},
        {L"before*10**/home/a/Pictures/*after", true, 10, L"", L"/home/a/Pictures/"},
        {L"*4*/lib/Pictures.library-ms*/home/a/Pictures/*", true, 4, L"/lib/Pictures.library-ms",
         L"/home/a/Pictures/"},
        {L"*x**/a/*", true, 0, L"", L"/a/"},
        {L"*4**/home/a/Pictures/*", false, 0, nullptr, nullptr}, // a library without its file
        {L"*15**/a/", false, 0, nullptr, nullptr},
        {L"", false, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // The parser returns a new node that the caller owns. Text before the first star and after
        // the fourth is ignored, and a type that is not a number is read as 0 without refusing the
        // text.
        std::unique_ptr<CSGVFSDataBase> node(SGVFSParseLastSelect(c.text));
        ASSERT_EQ(node != nullptr, c.parsed) << Utf8(c.text);
        if (!node)
            continue;
        const CSGVFSDataComputerFolder* folder = SGVFSAsFolder(node.get());
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->m_nType, c.type) << Utf8(c.text);
        EXPECT_EQ(folder->m_strPath, CZelStringW(c.path));
        ASSERT_EQ(folder->m_locations.size(), 1u);
        EXPECT_EQ(folder->m_locations[0], CZelStringW(c.location));
        EXPECT_TRUE(folder->m_strName.IsEmpty());
    }
    EXPECT_EQ(SGVFSParseLastSelect(nullptr), nullptr);
}

TEST_F(FolderSourceTest, ChoosingTheCurrentFolderListsNothing)
{
    CSGVFileSource* source = Start();
    size_t before = m_changes.size();
    // A separate object with an empty name, equal to the current folder by type and location only.
    // That is enough for SelectFolder to answer 0 and list nothing; a real change answers 1.
    CSGVFSDataComputerFolder again(CZelStringW(), SGVFT_MY_PICTURES, Wide(Slash(m_home->pictures)),
                                   CZelStringW());
    EXPECT_EQ(source->SelectFolder(&again), 0);
    ASSERT_TRUE(ClickRow("Pictures"));
    EXPECT_EQ(m_changes.size(), before);
    EXPECT_EQ(source->SelectFolder(nullptr), 0);
    EXPECT_EQ(source->SelectFolder(source->GetTree()), 0) << "the root is never a folder";
}

TEST_F(FolderSourceTest, AMergeUpdatesARenamedFolderAndKeepsItsSiblingsExpanded)
{
    CSGVFileSource* source = Start();
    CSGVFSDataBase* desktop = NodeAt(Slash(m_home->desktop), SGVFT_DESKTOP);
    ASSERT_NE(desktop, nullptr);
    // Names are sorted without regard to case and with digits compared as numbers, so "b9" comes
    // before "b10".
    ASSERT_EQ(ChildNames(desktop), (std::vector<std::string>{"alpha", "b9", "b10", "Trip 2024", "Zeta"}));
    // These pointers are kept to show that the merge updates nodes in place: replacing them would
    // lose the expanded flag set on b9 and break the link between a node and its tree row.
    CSGVFSDataBase* alpha = desktop->m_pFirstChild;
    CSGVFSDataBase* b9 = alpha->m_pNextSibling;
    b9->m_dwViewState |= SGVFS_VIEW_EXPANDED;

    // The same listing with alpha shown under another name and a new folder after b9.
    CSGVFSDataBase* received = SGVFSCloneTree(desktop);
    received->m_pFirstChild->m_strName = L"Alpha (renamed)";
    auto* added = new CSGVFSDataComputerFolder(CZelStringW(L"b9 and a half"), SGVFT_DESKTOP_SUBFOLDER,
                                               SGVFS_LOCATIONS{Wide(Slash(m_home->desktop + "/b9x"))},
                                               CZelStringW(), 1);
    // The first child's next sibling is b9 in the received copy, so the new node goes between b9
    // and b10. The merge has to keep this received order.
    SGVFSInsertChildAfter(received->m_pFirstChild->m_pNextSibling, received, added);
    CGVAutoPtr<Galvane3::IGVEventParam> param(new CSGVFSDataNotifyParam(received));
    EXPECT_EQ(source->OnDataNotify(0, 0, param), S_OK);

    EXPECT_EQ(ChildNames(desktop), (std::vector<std::string>{"Alpha (renamed)", "b9", "b9 and a half", "b10",
                                                             "Trip 2024", "Zeta"}));
    EXPECT_EQ(desktop->m_pFirstChild, alpha) << "the existing node stays";
    EXPECT_TRUE(b9->m_dwViewState & SGVFS_VIEW_EXPANDED);
    TreeItem* item = View()->FindItem(alpha);
    ASSERT_NE(item, nullptr);
    m_driver.Pump();
    EXPECT_STREQ(RowPart(item, "txt_TreeItem")->GetText(), L"Alpha (renamed)");
    // The lookup uses the very pointer that was put into the received tree, so it succeeds only if
    // the merge moves the new node into the source's tree instead of copying it.
    TreeItem* addedItem = View()->FindItem(added);
    ASSERT_NE(addedItem, nullptr);
    EXPECT_EQ(addedItem->GetPrevSibling(), View()->FindItem(b9));
    EXPECT_EQ(SGVFSTakeNotifyData(param), nullptr) << "the payload was taken";
}

TEST_F(FolderSourceTest, ADeletedCurrentFolderGivesWayToItsNextSiblingElseItsAncestor)
{
    CSGVFileSource* source = Start();
    ASSERT_TRUE(ClickRow("b9")) << m_driver.LastError();
    EXPECT_EQ(Current(), "17 " + Slash(m_home->desktop + "/b9"));
    // Takes the answer to the click out of the recorder before the folder is deleted, so it cannot
    // arrive later and disturb the checks.
    Deliver(1); // the listing of b9 itself
    fs::remove_all(m_home->desktop + "/b9");
    // ReloadFolder lists and merges within the call, so the new current folder can be checked
    // straight after it without a Deliver.
    source->ReloadFolder(Wide(Slash(m_home->desktop)), SGVFT_DESKTOP, L"");
    EXPECT_EQ(Current(), "17 " + Slash(m_home->desktop + "/b10"));
    EXPECT_EQ(Selected(), "b10");
    auto* icon = static_cast<PubLumora::Image*>(RowPart(Tree()->GetSelectedItem(), "Item_Icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(std::wstring(icon->GetSource()).find(L"folder_open.png"), std::wstring::npos)
        << "the new current folder shows the open icon";
    EXPECT_EQ(m_changes.back(), (std::vector<std::string>{Slash(m_home->desktop + "/b10")}));

    // Zeta is the last folder on the desktop and has no next sibling. The choice then goes up to
    // the desktop itself and not back to "Trip 2024" before it.
    ASSERT_TRUE(ClickRow("Zeta"));
    Deliver(1);
    fs::remove_all(m_home->desktop + "/Zeta");
    source->ReloadFolder(Wide(Slash(m_home->desktop)), SGVFT_DESKTOP, L"");
    EXPECT_EQ(Current(), "16 " + Slash(m_home->desktop)) << "the ancestor below the heading";
    EXPECT_EQ(m_changes.back(), (std::vector<std::string>{Slash(m_home->desktop)}));
    EXPECT_EQ(View()->FindItemOfCopy(source->GetCurrentFolder()), Tree()->GetSelectedItem());
}

TEST_F(FolderSourceTest, AFolderReportedGoneLeavesTheTreeAndItsParentIsListedAgain)
{
    CSGVFileSource* source = Start();
    Deliver(1); // the listing of the restored pictures folder
    std::string alpha = Slash(m_home->desktop + "/alpha");
    ASSERT_NE(NodeAt(alpha, SGVFT_DESKTOP_SUBFOLDER), nullptr);
    fs::remove_all(alpha);
    source->PostFolderRequest(SGVFT_DESKTOP_SUBFOLDER, Wide(alpha), L"", 0);
    ASSERT_TRUE(m_host->m_events->WaitForCount(1));
    // The event is only looked at here and stays recorded, so the Deliver that follows still finds
    // it.
    EXPECT_EQ(m_host->m_events->Events()[0].type, EVT_FS_ENUM_RESULT);
    Deliver(1);
    EXPECT_EQ(NodeAt(alpha, SGVFT_DESKTOP_SUBFOLDER), nullptr);
    // The first handling took the pending result, removed the folder and asked for its parent to
    // be listed. A second call finds nothing to take and fails without touching the tree.
    EXPECT_EQ(source->OnEnumResult(0, 0, nullptr), E_FAIL) << "nothing pending";
    Deliver(1); // the desktop listed again
    EXPECT_EQ(ChildNames(NodeAt(Slash(m_home->desktop), SGVFT_DESKTOP)),
              (std::vector<std::string>{"b9", "b10", "Trip 2024", "Zeta"}));
}

TEST_F(FolderSourceTest, HeadingsAreNeverSelected)
{
    Start();
    ASSERT_TRUE(ClickRow("Pictures"));
    TreeItem* computer = nullptr;
    // The heading is found by its type and its name is then read from the node, so the test does
    // not depend on what the computer group is called.
    for (int i = 0; i < View()->GetRootItem()->GetChildCount(); ++i) {
        TreeItem* t = View()->GetRootItem()->GetChild(i);
        if (SGVFSAsFolder(CSGVFileSourceAppLogic::NodeOf(t))->m_nType == SGVFT_COMPUTER)
            computer = t;
    }
    ASSERT_NE(computer, nullptr);
    ASSERT_TRUE(computer->IsExpanded());
    std::string name = Utf8(CSGVFileSourceAppLogic::NodeOf(computer)->m_strName);
    ASSERT_TRUE(ClickRow(name.c_str())) << m_driver.LastError();
    EXPECT_FALSE(computer->IsExpanded()) << "a click closes the heading";
    EXPECT_EQ(Selected(), "Pictures");
    ASSERT_TRUE(ClickRow(name.c_str()));
    EXPECT_TRUE(computer->IsExpanded()) << "and opens it again";
    EXPECT_EQ(Selected(), "Pictures");

    // Home puts the keyboard on the root: the selection moves to the first folder below it.
    ASSERT_TRUE(ClickRow("alpha"));
    EXPECT_EQ(Selected(), "alpha");
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), VK_HOME));
    EXPECT_EQ(Selected(), "Pictures");
    EXPECT_NE(Tree()->GetCurrentItem(), View()->GetRootItem());
    EXPECT_EQ(Current(), "10 " + Slash(m_home->pictures));
}

TEST_F(FolderSourceTest, OpeningAFolderListsItsSubFoldersSortedAndDropsAnEmptyOnesExpander)
{
    // Created in an order that differs from the expected one, so the listing must sort. Case is
    // ignored and 2 counts as less than 10, which gives IMG1, img2, img10.
    for (const char* name : {"img10", "img2", "IMG1"})
        fs::create_directories(m_home->desktop + "/Trip 2024/" + name);
    fs::create_directories(m_home->desktop + "/Zeta/day 1");
    Start();
    CSGVFSDataBase* trip = NodeAt(Slash(m_home->desktop + "/Trip 2024"), SGVFT_DESKTOP_SUBFOLDER);
    ASSERT_NE(trip, nullptr);
    TreeItem* tripItem = View()->FindItem(trip);
    EXPECT_TRUE(tripItem->HasChildren()) << "not listed yet: the tree's arrow is offered";
    ASSERT_TRUE(ClickRow("Trip 2024"));
    EXPECT_EQ(ChildNames(trip), (std::vector<std::string>{"IMG1", "img2", "img10"})) << "listed at once";
    EXPECT_TRUE(tripItem->IsExpanded());
    ASSERT_EQ(tripItem->GetChildCount(), 3);
    EXPECT_FALSE(tripItem->GetChild(0)->IsExpanded());

    TreeItem* alpha = View()->FindItem(NodeAt(Slash(m_home->desktop + "/alpha"), SGVFT_DESKTOP_SUBFOLDER));
    ASSERT_TRUE(alpha->HasChildren());
    ASSERT_TRUE(ClickRow("alpha"));
    // Having no child rows is not enough: a folder not listed yet has none either but still offers
    // its arrow. Only a listing that finds nothing takes the arrow away, hence the second check.
    EXPECT_EQ(alpha->GetChildCount(), 0);
    EXPECT_FALSE(alpha->HasChildren()) << "no sub-folders: the arrow goes";

    // A press on the arrow of a folder not listed yet lists and opens it without choosing it; an
    // empty one stays closed and loses its arrow.
    TreeItem* zeta = View()->FindItem(NodeAt(Slash(m_home->desktop + "/Zeta"), SGVFT_DESKTOP_SUBFOLDER));
    TreeItem* b9 = View()->FindItem(NodeAt(Slash(m_home->desktop + "/b9"), SGVFT_DESKTOP_SUBFOLDER));
    for (TreeItem* item : {zeta, b9}) {
        ASSERT_TRUE(item && item->HasChildren());
        // Rows opened or closed before leave old positions behind until a layout pass, and the
        // click point is computed from the row's rectangle.
        m_window->GetNativeWindow()->UpdateLayout(true);
        PubLumora::LumRect row = item->GetElement()->GetActualRect();
        // Eight pixels left of the row's own content lies the arrow, and half the height puts the
        // point in the middle of the row. A click on the content itself would choose the folder.
        POINT arrow{static_cast<LONG>(row.x - 8), static_cast<LONG>(row.y + row.height / 2)};
        ASSERT_TRUE(m_driver.ClickAt(m_window->GetNativeWindow(), arrow.x, arrow.y)) << m_driver.LastError();
        m_driver.Pump();
        EXPECT_EQ(Selected(), "alpha");
    }
    EXPECT_TRUE(zeta->IsExpanded());
    EXPECT_EQ(ChildNames(CSGVFileSourceAppLogic::NodeOf(zeta)), (std::vector<std::string>{"day 1"}));
    EXPECT_FALSE(b9->IsExpanded());
    EXPECT_FALSE(b9->HasChildren());
    // The current folder's row shows the open icon, the one before it the closed one again.
    EXPECT_EQ(RowPart(alpha, "Item_Icon")->GetVisibility(), PubLumora::LUM_VISIBLE);
    EXPECT_NE(std::wstring(static_cast<PubLumora::Image*>(RowPart(alpha, "Item_Icon"))->GetSource())
                  .find(L"folder_open.png"),
              std::wstring::npos);
}

TEST_F(FolderSourceTest, HighlightsFollowTheFocusAndThePanelFollowsTheScrollBar)
{
    Start();
    m_driver.Pump();
    m_window->GetNativeWindow()->UpdateLayout(true);
    View()->GetHighlightBits();
    EXPECT_FALSE(Shown("Img_PCPush"));
    EXPECT_TRUE(Shown("Img_PCGray")) << "the tree has no focus yet";
    ASSERT_TRUE(ClickRow("Pictures"));
    m_window->GetNativeWindow()->UpdateLayout(true);
    EXPECT_TRUE(Shown("Img_PCPush"));
    EXPECT_FALSE(Shown("Img_PCGray"));
    // The highlight is placed relative to the tree, so its top must equal the row's canvas top
    // less the tree's.
    EXPECT_EQ(nrtest::Found(Named("Img_PCPush"))->GetTop(),
              Tree()->GetSelectedItem()->GetElement()->GetCanvasTop() - Tree()->GetCanvasTop());
    Snapshot("folder_pane");

    EXPECT_FALSE(Shown("Dpl_PCScrV"));
    // These folders are created after the start, yet the click below shows them, because a folder
    // is listed when it is opened. Forty rows are more than the 700 pixel window can hold, which
    // brings up the scroll bar.
    for (int i = 0; i < 40; ++i)
        fs::create_directories(m_home->desktop + "/Zeta/day " + std::to_string(i));
    ASSERT_TRUE(ClickRow("Zeta"));
    m_window->GetNativeWindow()->UpdateLayout(true);
    m_driver.Pump();
    ASSERT_TRUE(Tree()->GetScrollBar(nullptr, nullptr));
    EXPECT_TRUE(Shown("Dpl_PCScrV"));
    Snapshot("folder_pane_scrolled");
}

// The tree raises its scroll before the rows move: the highlight of a selected row scrolled
// back into view shows once the rows are laid out, as a first start scrolls to a deep folder.
TEST_F(FolderSourceTest, TheSelectedRowScrolledBackIntoViewIsHighlightedAgain)
{
    for (int i = 0; i < 40; ++i)
        fs::create_directories(m_home->desktop + "/Zeta/day " + std::to_string(i));
    Start();
    ASSERT_TRUE(ClickRow("Zeta"));
    m_driver.Pump();
    ASSERT_TRUE(Tree()->GetScrollBar(nullptr, nullptr));
    ASSERT_TRUE(Shown("Img_PCPush"));

    // One wheel notch is 120, and a negative amount scrolls down. Forty notches are plenty to push
    // the selected row out at the top; the same amount upwards later ends at offset 0.
    ASSERT_TRUE(m_driver.Wheel(m_window->GetNativeWindow(), "Tree_PC", -120 * 40));
    m_driver.Pump();
    ASSERT_GT(Tree()->GetScrollOffset(), 0.0);
    EXPECT_FALSE(Shown("Img_PCPush")) << "the selected row is above the tree's box";

    ASSERT_TRUE(m_driver.Wheel(m_window->GetNativeWindow(), "Tree_PC", 120 * 40));
    m_driver.Pump();
    ASSERT_EQ(Tree()->GetScrollOffset(), 0.0);
    ASSERT_TRUE(Shown("Img_PCPush"));
    EXPECT_EQ(nrtest::Found(Named("Img_PCPush"))->GetTop(),
              Tree()->GetSelectedItem()->GetElement()->GetCanvasTop() - Tree()->GetCanvasTop());
}

// Expanding or collapsing a folder moves the rows below it only in the next layout pass: the
// highlight follows the selected row there, whether the folder opened or closed lies above it
// (the row moves) or below it (it stays).
TEST_F(FolderSourceTest, TheHighlightFollowsItsRowWhenAFolderAboveOrBelowItOpensOrCloses)
{
    Start();
    ASSERT_TRUE(ClickRow("Pictures")); // opens it: 2023 and 2024 below
    TreeItem* pictures = Tree()->GetSelectedItem();
    ASSERT_TRUE(ClickRow("alpha"));
    // Pictures lies under the user heading and alpha under the desktop, in another group further
    // down. Closing the user heading therefore moves alpha's row without hiding it.
    TreeItem* desktop = Tree()->GetSelectedItem()->GetParent();
    TreeItem* user = pictures->GetParent();
    // The cases build on each other. Each pair names the same folder twice, so the first case
    // closes it and the second opens it again, which leaves the tree fully open for the next pair.
    struct Case {
        const char* selected;
        TreeItem* toggled;
        bool moves;
    } cases[] = {{"alpha", pictures, true}, {"alpha", pictures, true}, {"alpha", user, true},
                 {"alpha", user, true},     {"2023", desktop, false},  {"2023", desktop, false}};
    for (const Case& c : cases) {
        std::string what = std::string(c.selected) + (c.toggled->IsExpanded() ? ", closing " : ", opening ") +
                           Utf8(CSGVFileSourceAppLogic::NodeOf(c.toggled)->m_strName);
        if (Selected() != c.selected) {
            ASSERT_TRUE(ClickRow(c.selected)) << what;
        }
        TreeItem* selected = Tree()->GetSelectedItem();
        // Read after the row is selected and before the toggle, so the difference shows only the
        // movement caused by opening or closing.
        double before = selected->GetElement()->GetCanvasTop();
        ASSERT_TRUE(Tree()->Expand(c.toggled, !c.toggled->IsExpanded())) << what;
        m_driver.Pump();
        ASSERT_EQ(Tree()->GetSelectedItem(), selected) << what;
        // Checks both directions: a row below the toggled folder has to move and a row above it
        // has to stay. Without this, a highlight that never moved could pass.
        EXPECT_EQ(c.moves, selected->GetElement()->GetCanvasTop() != before) << what;
        ASSERT_TRUE(Shown("Img_PCPush")) << what;
        EXPECT_EQ(nrtest::Found(Named("Img_PCPush"))->GetTop(),
                  selected->GetElement()->GetCanvasTop() - Tree()->GetCanvasTop())
            << what;
        // True only in the second case, when pictures is opened again, so one picture is taken.
        if (c.toggled == pictures && pictures->IsExpanded())
            Snapshot("folder_pane_opened_above");
    }
}

TEST_F(FolderSourceTest, ArrowKeysStepOverGroupHeadings)
{
    Start();
    ASSERT_TRUE(ClickRow("Pictures")); // opens it: 2023 and 2024 below
    ASSERT_TRUE(ClickRow("2024"));
    TreeItem* last = Tree()->GetSelectedItem();
    // Down from the last row of the user group lands on the computer heading, which hands the
    // selection on to its first drive.
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), VK_DOWN));
    CSGVFSDataBase* node = CSGVFileSourceAppLogic::NodeOf(Tree()->GetSelectedItem());
    ASSERT_NE(SGVFSAsFolder(node), nullptr);
    EXPECT_EQ(SGVFSAsFolder(node)->m_nType, SGVFT_DRIVE);
    EXPECT_EQ(Current().substr(0, 3), "14 ");
    // The current item holds the keyboard focus and is separate from the selection. If it stayed
    // on the heading, the next arrow key would start from there and not from the drive.
    EXPECT_FALSE(CSGVFileSourceAppLogic::NodeOf(Tree()->GetCurrentItem())->IsGroup())
        << "the focus left the heading too";
    // Up from there passes the heading back to the last visible folder above it.
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), VK_UP));
    // The same heading is crossed in the other direction: going down it hands on to the first
    // folder below, going up to the last visible row above, here 2024.
    EXPECT_EQ(Tree()->GetSelectedItem(), last);
    EXPECT_EQ(Current(), "12 " + Slash(m_home->pictures + "/2024"));
}
