// The browser component over the program's own UI folder: creation into a host panel, the
// folder pane remembered between starts, the split box and the Tab key, activation, the
// component interface, and the services the components reach through it.
#include <gtest/gtest.h>

#include <functional>

#include "browser/sgv_app_logic.h"
#include "browser_component_fixture.h"
#include "plugin_host/plugins_mgr.h"
#include "slot_of.h"
#include "test_plugin_control.h"
#include "testing/found.h"
#include "win/text_convert.h"

// The fixture's Start creates and shows the browser in the container, and Stop takes it down again
// and leaves the stored settings behind. The tests therefore read Saved values after Stop, and a
// second Start in the same test stands for the next program start.
TEST_F(BrowserTest, FirstStartShowsTheFolderPaneAndChecksTheSplitBox)
{
    CSimpleGalvane* browser = Start();
    // The whole flag word is compared here, so a further flag set during the start fails this
    // test. The later tests mask single bits with & and do not notice one.
    EXPECT_EQ(browser->GetFlags(), SGV_FLAG_ACTIVE | SGV_FLAG_CREATED | SGV_FLAG_SHOW_FS);
    EXPECT_EQ(m_container->GetChildCount(), 1);
    EXPECT_EQ(Visibility("Dpn_FileSource"), PubLumora::LUM_VISIBLE);
    EXPECT_EQ(Visibility("Pan_Offset"), PubLumora::LUM_COLLAPSED);
    EXPECT_TRUE(SplitChecked());
    EXPECT_STREQ(nrtest::Found(Named("Chk_Split"))->GetToolTip(), L"Hide the folder pane");
    for (const char* pane : {"Dpn_FileSource", "Dpn_PicsList", "Dpn_Bin"}) {
        ASSERT_NE(Named(pane), nullptr) << pane;
        EXPECT_TRUE(nrtest::Found(Named(pane))->IsVisible()) << pane;
        EXPECT_GT(nrtest::Found(Named(pane))->GetActualWidth(), 100) << pane;
    }
    EXPECT_EQ(FileSourceVisible(), 1);
    // m_calls records what the browser passes on to its components. Exactly one "restore" means
    // the start restored the last folder once and sent the components no key.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"restore"}));
    Snapshot("browser_three_panes");
    Stop();
    EXPECT_EQ(Saved(L"App_SGV", L"ShowFS"), L"1");
    EXPECT_EQ(m_container->GetChildCount(), 0) << "the layout leaves the host panel with the browser";
}

TEST_F(BrowserTest, TabHidesTheFolderPaneAndTheNextStartKeepsItHidden)
{
    Start();
    // The "restore" of the start is dropped, so that the exact comparison of m_calls below covers
    // the calls caused by the Tab key alone.
    m_calls.clear();
    // The focused element is taken before the key is sent and compared by pointer afterwards. A
    // toolkit normally moves the focus on Tab, so the browser has to consume the key before that
    // happens.
    PubLumora::Element* focused = App()->GetFocusedElement();
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), VK_TAB)) << m_driver.LastError();
    EXPECT_EQ(focused, App()->GetFocusedElement()) << "Tab is the pane's key here and moves no focus";
    EXPECT_EQ(Visibility("Dpn_FileSource"), PubLumora::LUM_COLLAPSED);
    EXPECT_EQ(Visibility("Pan_Offset"), PubLumora::LUM_VISIBLE);
    EXPECT_FALSE(SplitChecked());
    EXPECT_STREQ(nrtest::Found(Named("Chk_Split"))->GetToolTip(), L"Show the folder pane");
    EXPECT_EQ(FileSourceVisible(), 0);
    // One report with one byte of data: 3001 with value 2 for Tab. The Enter key of the bin
    // reports the same number with value 1, so the value tells the two keys apart.
    EXPECT_EQ(m_host->m_reports, (std::vector<CBrowserHost::Report>{{3001, {2}}}));
    // Its key-down is the pane's alone; its key-up and character go to the bin, the view and the
    // source, in that order.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"bin up 9", "view up 9", "source up 9", "bin char 9",
                                                 "view char 9", "source char 9"}));
    Stop();
    EXPECT_EQ(Saved(L"App_SGV", L"ShowFS"), L"0");

    // Nothing is pressed after this second start. The hidden pane, the shown offset panel and the
    // unchecked box all come from the stored "0", so the three have to be set from the setting
    // together, just as the key sets them.
    Start();
    EXPECT_EQ(Visibility("Dpn_FileSource"), PubLumora::LUM_COLLAPSED);
    EXPECT_EQ(Visibility("Pan_Offset"), PubLumora::LUM_VISIBLE);
    EXPECT_FALSE(SplitChecked());
    EXPECT_EQ(FileSourceVisible(), 0);
    Snapshot("browser_folder_pane_hidden");

    // Tab again brings it back.
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), VK_TAB));
    EXPECT_EQ(Visibility("Dpn_FileSource"), PubLumora::LUM_VISIBLE);
    EXPECT_EQ(Visibility("Pan_Offset"), PubLumora::LUM_COLLAPSED);
    EXPECT_EQ(FileSourceVisible(), 1);
}

// The folder pane's edge: a drag resizes the pane (within its limits), the width is kept for
// the next start, and the edge hides with the pane.
TEST_F(BrowserTest, DraggingTheFolderPaneEdgeResizesItAndTheNextStartKeepsTheWidth)
{
    Start();
    PubLumora::Element* pane = nrtest::Found(Named("Dpn_FileSource"));
    PubLumora::Element* edge = Named("Pan_FSSizer");
    ASSERT_NE(edge, nullptr);
    ASSERT_TRUE(edge->IsVisible());
    // The width is read before the press, because the drag result is checked relative to it and
    // not against a fixed default.
    double before = pane->GetActualWidth();
    PubLumora::Window* window = m_window->GetNativeWindow();
    ASSERT_TRUE(m_driver.PressAt(window, "Pan_FSSizer")) << m_driver.LastError();
    // Moving and releasing take window points, so the middle of the edge is worked out here. The
    // pointer then travels exactly 90 to the right, and the pane has to grow by exactly that much,
    // without a jump by the distance between the pointer and the border of the edge.
    int x = static_cast<int>(edge->GetCanvasLeft() + edge->GetActualWidth() / 2);
    int y = static_cast<int>(edge->GetCanvasTop() + edge->GetActualHeight() / 2);
    ASSERT_TRUE(m_driver.DragToPoint(window, x + 90, y));
    ASSERT_TRUE(m_driver.ReleaseAtPoint(window, x + 90, y));
    // The layout is run before the width is read, since the pane's actual width and the edge's
    // position are results of a layout pass. The same step stands before each later reading in
    // this test.
    window->UpdateLayout(1);
    EXPECT_EQ(pane->GetActualWidth(), before + 90);
    Snapshot("browser_folder_pane_resized");
    // Far beyond either limit: held at the limit.
    struct Case {
        int dx;
        double width;
    } cases[] = {{-1000, CSGVAppLogic::kMinPaneWidth}, {+2000, CSGVAppLogic::kMaxPaneWidth}};
    // The edge moves with the pane, so its position is taken anew in each round. The first case
    // leaves the pane at its minimum, and the second starts there and ends at the maximum. The
    // order matters to the step after the loop, which drags back from the maximum.
    for (const Case& c : cases) {
        window->UpdateLayout(1);
        int from = static_cast<int>(edge->GetCanvasLeft() + edge->GetActualWidth() / 2);
        ASSERT_TRUE(m_driver.PressAt(window, "Pan_FSSizer"));
        ASSERT_TRUE(m_driver.DragToPoint(window, from + c.dx, y));
        ASSERT_TRUE(m_driver.ReleaseAtPoint(window, from + c.dx, y));
        window->UpdateLayout(1);
        EXPECT_EQ(pane->GetActualWidth(), c.width) << c.dx;
    }
    // Starting from the maximum, the pointer goes to 200 left of the edge's left side, which gives
    // a width strictly between the limits. A stored limit could also come from clamping at the
    // next start, while a width in between can only come from the stored value.
    ASSERT_TRUE(m_driver.PressAt(window, "Pan_FSSizer"));
    ASSERT_TRUE(m_driver.DragToPoint(window, static_cast<int>(edge->GetCanvasLeft()) - 200, y));
    ASSERT_TRUE(m_driver.ReleaseAtPoint(window, static_cast<int>(edge->GetCanvasLeft()) - 200, y));
    window->UpdateLayout(1);
    double kept = pane->GetActualWidth();
    EXPECT_GT(kept, CSGVAppLogic::kMinPaneWidth);
    EXPECT_LT(kept, CSGVAppLogic::kMaxPaneWidth);
    Stop();
    // The width is stored as a whole number, rounded to the nearest: 300.4 would be kept as 300
    // and 300.5 as 301. The exact comparison after the restart therefore holds only while the
    // dragged width is itself whole, which the whole-pixel pointer positions provide.
    EXPECT_EQ(Saved(L"App_SGV", L"FSWidth"), std::to_wstring(static_cast<int>(kept + 0.5)));

    Start();
    // Window and pane are looked up again after the restart. The layout leaves the host panel when
    // the browser stops, so the element pointers taken before Stop must not be used here.
    window = m_window->GetNativeWindow();
    window->UpdateLayout(1);
    EXPECT_EQ(nrtest::Found(Named("Dpn_FileSource"))->GetActualWidth(), kept);
    ASSERT_TRUE(m_driver.Key(window, VK_TAB));
    EXPECT_EQ(Visibility("Pan_FSSizer"), PubLumora::LUM_COLLAPSED);
}

TEST_F(BrowserTest, TheSplitBoxTogglesWithoutAUsageReport)
{
    Start();
    // The box and the Tab key lead to the same pane state by different ways. Only the key's way
    // sends report 3001, so the list of reports has to stay empty after a click.
    ASSERT_TRUE(m_driver.Click(m_window->GetNativeWindow(), "Chk_Split")) << m_driver.LastError();
    EXPECT_FALSE(SplitChecked());
    EXPECT_EQ(Visibility("Dpn_FileSource"), PubLumora::LUM_COLLAPSED);
    EXPECT_EQ(Visibility("Pan_Offset"), PubLumora::LUM_VISIBLE);
    EXPECT_EQ(m_browser->IsShowFileSource(), 0);
    EXPECT_TRUE(m_host->m_reports.empty());
    // A key other than Tab leaves the pane alone and still reaches the components.
    m_calls.clear();
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), 'G'));
    EXPECT_FALSE(SplitChecked());
    // 71 is the key code of 'G'. Only the first entry is checked: the key-down, which Tab never
    // passes on, has to arrive, and the bin gets it before the other components.
    EXPECT_EQ(m_calls.front(), "bin down 71");
}

TEST_F(BrowserTest, ActivationShowsHidesAndRestoresTheLastFolderOnce)
{
    CSimpleGalvane* browser = Start();
    // Start has activated the browser already, so this second activation must not add another
    // "restore" to the list.
    browser->Activate(true);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"restore"}));

    browser->Activate(false);
    EXPECT_EQ(browser->GetFlags() & SGV_FLAG_ACTIVE, 0);
    EXPECT_EQ(Visibility("Dpn_Browser"), PubLumora::LUM_COLLAPSED);
    EXPECT_EQ(browser->GetFileSource()->IsShown(), 0);
    EXPECT_EQ(browser->GetFileView()->IsShown(), 0);
    EXPECT_EQ(browser->GetFileBin()->IsShown(), 0);
    EXPECT_EQ(FileSourceVisible(), 0);
    // While stepped aside the key hook does nothing.
    m_calls.clear();
    // The Tab key is sent to the same window as before, but the browser is inactive. The split box
    // keeps its state, no component is called and no report is sent, so the check for the active
    // state comes before any handling of the key.
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), VK_TAB));
    EXPECT_TRUE(SplitChecked());
    EXPECT_TRUE(m_calls.empty());
    EXPECT_TRUE(m_host->m_reports.empty());

    browser->Activate(true);
    EXPECT_EQ(Visibility("Dpn_Browser"), PubLumora::LUM_VISIBLE);
    EXPECT_EQ(Visibility("Dpn_FileSource"), PubLumora::LUM_VISIBLE);
    EXPECT_EQ(browser->GetFileView()->IsShown(), 1);
    EXPECT_EQ(browser->GetFileBin()->IsShown(), 1);
    EXPECT_TRUE(m_calls.empty()) << "the last folder is restored at the first activation only";
}

TEST_F(BrowserTest, CreateNeedsBothArgumentsAndRunsOnce)
{
    // A browser of its own is used instead of Start, so that Create can be called with missing
    // arguments. After each refusal the object has to be as empty as a new one: no flag, no
    // components, no logic and nothing added to the container.
    CSimpleGalvane browser;
    EXPECT_EQ(browser.Create(nullptr, m_container), E_FAIL);
    EXPECT_EQ(browser.Create(m_host, nullptr), E_FAIL);
    EXPECT_EQ(browser.GetFlags() & SGV_FLAG_CREATED, 0);
    EXPECT_EQ(browser.GetFileSource(), nullptr);
    EXPECT_EQ(browser.GetAppLogic(), nullptr);
    EXPECT_EQ(m_container->GetChildCount(), 0);
    IMediaInfoSet* set = nullptr;
    EXPECT_EQ(browser.GetPhotoBinMediaSet(&set), E_FAIL) << "no photo bin";
    browser.Activate(true); // nothing to show, nothing to break

    // Once created, Create answers S_OK without doing anything again. It does so even for two null
    // arguments, so the test for the created state has to come before the test of the arguments. A
    // second run would show up as a second child in the container.
    EXPECT_EQ(browser.Create(m_host, m_container), S_OK);
    EXPECT_EQ(browser.Create(m_host, m_container), S_OK);
    EXPECT_EQ(browser.Create(nullptr, nullptr), S_OK) << "a created browser stays as it is";
    EXPECT_EQ(m_container->GetChildCount(), 1);
    EXPECT_NE(browser.GetFileBin(), nullptr);
    browser.Destroy();
    EXPECT_EQ(browser.GetFlags() & SGV_FLAG_CREATED, 0);
    EXPECT_EQ(browser.GetFileBin(), nullptr);
    EXPECT_EQ(browser.GetFramework(), nullptr);
    // Back to one reference: whatever Create and the components took on the host has to be
    // returned by Destroy. The repeated Create calls above must not leave an extra reference
    // either, or the count would stay higher.
    EXPECT_EQ(m_host->RefCount(), 1) << "the framework is let go";
}

TEST_F(BrowserTest, OneCommonInterfacePerBrowser)
{
    CSimpleGalvane* browser = Start();
    // Both queries return the same cached object, but each successful one hands out a reference of
    // its own. That is why second and first are each released once further down.
    IUnknown* first = nullptr;
    IUnknown* second = nullptr;
    ASSERT_EQ(browser->QueryComponentInterface(IID_ISGVCommonInterface, &first), S_OK);
    ASSERT_EQ(browser->QueryComponentInterface(IID_ISGVCommonInterface, &second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(browser->GetComponentInterfaceCount(), 1);

    IUnknown* unknown = nullptr;
    // The base interface is refused here although the returned object answers for it through
    // QueryInterface below. The browser hands out complete component interfaces by their own IID,
    // and the base is reached from such an object.
    EXPECT_EQ(browser->QueryComponentInterface(IID_IMediaInfoSet, &unknown), E_FAIL);
    EXPECT_EQ(browser->QueryComponentInterface(IID_ISGVInterfaceBase, &unknown), E_FAIL);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(browser->GetComponentInterfaceCount(), 1) << "an unknown IID caches nothing";
    EXPECT_EQ(browser->QueryComponentInterface(IID_ISGVCommonInterface, nullptr), E_FAIL);
    // The factory behind the query is called directly to show that it checks the IID and the
    // output pointer itself and does not rely on the browser having done so.
    EXPECT_EQ(CreateCommonInterface(IID_IUnknown, &unknown, browser), E_FAIL);
    EXPECT_EQ(CreateCommonInterface(IID_ISGVCommonInterface, nullptr, browser), E_FAIL);

    ISGVInterfaceBase* base = nullptr;
    ASSERT_EQ(first->QueryInterface(IID_ISGVInterfaceBase, reinterpret_cast<void**>(&base)), S_OK);
    // SupportsInterface answers for the interface the object was made for, not for the base
    // through which the question is asked.
    EXPECT_EQ(base->SupportsInterface(IID_ISGVCommonInterface), 1);
    EXPECT_EQ(base->SupportsInterface(IID_ISGVInterfaceBase), 0);
    base->Release();
    void* other = nullptr;
    EXPECT_EQ(first->QueryInterface(IID_IMediaInfoBase, &other), E_FAIL);

    // The bin emptied through the interface.
    CGVAutoPtr<CMediaInfo> photo = browsertest::Record(L"/p/a.jpg");
    browser->GetFileBin()->SetPhotos({photo});
    EXPECT_EQ(static_cast<ISGVCommonInterface*>(first)->ClearPhotoBin(), S_OK);
    EXPECT_EQ(browser->GetFileBin()->GetPhotoCount(), 0);
    second->Release();

    // A holder kept past the browser answers as without browser.
    Stop();
    // The reference in first keeps the interface object alive after its browser is gone, so it
    // must no longer reach into the browser. Without one it reports the folder pane as visible,
    // the default state, and refuses to clear a bin.
    auto* common = static_cast<ISGVCommonInterface*>(first);
    EXPECT_EQ(common->IsFileSourceVisible(), 1);
    EXPECT_EQ(common->ClearPhotoBin(), E_FAIL);
    first->Release();
}

TEST_F(BrowserTest, PhotoBinSetIsANewSetInBinOrder)
{
    CSimpleGalvane* browser = Start();
    std::vector<CGVAutoPtr<CMediaInfo>> photos;
    CMediaInfoArray picked;
    // The paths are in no sorted order, so a bin or set that sorts by name gives a different
    // result from one that keeps the order of insertion.
    for (const wchar_t* path : {L"/p/3.jpg", L"/p/1.jpg", L"/p/4.jpg", L"/p/2.jpg"}) {
        photos.push_back(browsertest::Record(path));
        picked.push_back(photos.back());
    }
    // The array now has five entries, one of them null. The bin skips the null entry, so the count
    // is four and the positions of the real photos do not shift.
    picked.push_back(nullptr);
    browser->GetFileBin()->SetPhotos(picked);
    EXPECT_EQ(browser->GetFileBin()->GetPhotoCount(), 4);
    EXPECT_EQ(browser->GetFileBin()->GetPhotoPath(2), CZelStringW(L"/p/4.jpg"));
    // Index 4 is one past the last photo and -1 is below the first. Both give an empty path, so
    // callers may ask for a slot without checking the count first.
    EXPECT_TRUE(browser->GetFileBin()->GetPhotoPath(4).IsEmpty());
    EXPECT_TRUE(browser->GetFileBin()->GetPhotoPath(-1).IsEmpty());
    // The count is 1 although picked still lists the record. The array therefore holds plain
    // pointers without references, and the vector photos is what keeps the records alive. The bin
    // adds no reference either, because it works on copies.
    EXPECT_EQ(photos[0]->RefCount(), 1) << "the bin keeps copies of its own";

    IMediaInfoSet* set = nullptr;
    ASSERT_EQ(browser->GetPhotoBinMediaSet(&set), S_OK);
    // The bin is emptied before the set is read. The set must therefore own what it lists and must
    // not look up the bin's photos when an item is requested.
    browser->GetFileBin()->ReleaseAll(); // the bin changing later leaves the set as it was
    ASSERT_EQ(set->GetCount(), 4);
    std::vector<std::wstring> paths;
    for (UINT i = 0; i < 4; ++i) {
        IMediaInfoBase* item = nullptr;
        // GetItem answers 1 for a found item, not S_OK, which is 0. A comparison with S_OK would
        // take success for failure, while SUCCEEDED accepts both. The item comes with a reference
        // that the caller releases.
        ASSERT_EQ(set->GetItem(i, &item), 1);
        wchar_t path[MAX_PATH + 1];
        item->GetFilePath(path);
        paths.push_back(path);
        item->Release();
    }
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"/p/3.jpg", L"/p/1.jpg", L"/p/4.jpg", L"/p/2.jpg"}));
    set->Release();
    EXPECT_EQ(browser->GetPhotoBinMediaSet(nullptr), E_FAIL);

    browser->GetFileBin()->SetPhotos({photos[1]});
    CMediaInfo* found = nullptr;
    EXPECT_EQ(browser->GetFileBin()->FindPhoto(L"/p/1.jpg", &found), S_OK);
    found->Release();
    // Paths are compared with case, as on a Linux file system: "/P/1.jpg" is a different photo
    // from "/p/1.jpg". A failed search hands out no reference, so nothing is released after it.
    EXPECT_EQ(browser->GetFileBin()->FindPhoto(L"/P/1.jpg", &found), E_FAIL);
}

TEST_F(BrowserTest, ComponentServicesReachTheHost)
{
    CSimpleGalvane* browser = Start();
    CSGVComponentBase* view = browser->GetFileView();
    EXPECT_EQ(view->GetMaxMegapixels(), 25000000);
    // The limit is read from the profile at each call, so the new value counts at once without a
    // restart. Despite the method's name the value is in pixels: 16000000 stands for 16
    // megapixels.
    m_host->m_profile->m_app[{L"AppSupport", L"MaxMegapixels"}] = L"16000000";
    EXPECT_EQ(view->GetMaxMegapixels(), 16000000);
    EXPECT_EQ(view->LoadString("IDS_TIPS_SHOWFS"), CZelStringW(L"Show the folder pane"));
    EXPECT_TRUE(view->LoadString("IDS_NO_SUCH_TEXT").IsEmpty());
    EXPECT_TRUE(view->LoadString(nullptr).IsEmpty());
    unsigned char value = 7;
    EXPECT_EQ(view->ReportUsage(&value, 2201), S_OK);
    EXPECT_EQ(m_host->m_reports.back(), (CBrowserHost::Report{2201, {7}}));
    // Without an owner window no box is opened and the answer is -1. Tests that expect a message
    // box have to set the host's main window first.
    EXPECT_EQ(view->ShowMessageBox(L"text", L"caption"), -1) << "the host has no main window";
    EXPECT_TRUE(m_host->m_boxes.empty());
    IAPPFramework* framework = nullptr;
    ASSERT_EQ(view->GetFramework(&framework), S_OK);
    EXPECT_EQ(framework, static_cast<IAPPFramework*>(m_host));
    framework->Release();
    EXPECT_EQ(view->GetFramework(nullptr), E_FAIL);
    PubLumora::Application* application = view->GetApplication();
    EXPECT_EQ(application, App());
    application->Release();
    EXPECT_EQ(view->GetFileView(), browser->GetFileView());

    // Without a profile: the built-in limit.
    m_host->m_profile = nullptr;
    EXPECT_EQ(view->GetMaxMegapixels(), 25000000);
    // Without a framework every service refuses.
    CSGVFileView orphan(nullptr);
    EXPECT_EQ(orphan.GetMaxMegapixels(), 25000000);
    EXPECT_EQ(orphan.ReportUsage(&value, 1), E_FAIL);
    EXPECT_EQ(orphan.GetApplication(), nullptr);
    EXPECT_EQ(orphan.ShowMessageBox(L"a", L"b"), -1);
    // SetActive tells whether the state changed. A new component is inactive, so switching it off
    // gives 0, switching it on gives 1, and switching it on again gives 0.
    EXPECT_EQ(orphan.SetActive(0), 0);
    EXPECT_EQ(orphan.SetActive(1), 1);
    EXPECT_EQ(orphan.SetActive(1), 0);
}

TEST_F(BrowserTest, AMissingLayoutLeavesTheBrowserWithoutElements)
{
    // The file is removed before Start because the layout is loaded during creation. The browser
    // still counts as created, but it has no root element, so each later step that touches
    // elements has to cope with null while the components' shown state goes on working.
    std::filesystem::remove(ProgramFolder() / "UI" / "App_Browser.xml");
    CSimpleGalvane* browser = Start();
    EXPECT_EQ(browser->GetFlags() & SGV_FLAG_CREATED, SGV_FLAG_CREATED);
    EXPECT_EQ(browser->GetAppLogic()->GetLayoutRoot(), nullptr);
    EXPECT_EQ(m_container->GetChildCount(), 0);
    browser->Activate(false);
    browser->Activate(true);
    EXPECT_EQ(browser->GetFileView()->IsShown(), 1);
}

TEST(ComponentInterfaces, IdentifiersAndSlots)
{
    // The identifiers are written out in full instead of being taken from the header, since
    // separately built modules find each other by these bytes. A changed header constant would
    // otherwise compare equal to itself.
    const GUID base = {0x8926D2AD, 0x3318, 0x415F, {0x9B, 0x68, 0xAC, 0x29, 0x1B, 0x55, 0xF3, 0x60}};
    const GUID common = {0x44BB5A62, 0xD365, 0x4513, {0xBC, 0xAC, 0xDF, 0x11, 0xF2, 0xF9, 0xCA, 0x72}};
    EXPECT_TRUE(IID_ISGVInterfaceBase == base);
    EXPECT_TRUE(IID_ISGVCommonInterface == common);
    // The three methods of IUnknown take slots 0 to 2, so the first method of an interface derived
    // from it is slot 3. ClearPhotoBin is also in slot 3, which shows that the common interface
    // derives from IUnknown directly and not from the base interface. Inserting or reordering
    // virtual methods would move the slots that callers use.
    EXPECT_EQ(SlotOf(&ISGVInterfaceBase::SupportsInterface), 3);
    EXPECT_EQ(SlotOf(&ISGVCommonInterface::ClearPhotoBin), 3);
    EXPECT_EQ(SlotOf(&ISGVCommonInterface::IsFileSourceVisible), 4);
    // The size of one pointer means a single table pointer and no data members.
    EXPECT_EQ(sizeof(ISGVCommonInterface), sizeof(void*));
}

TEST_F(BrowserTest, TheFirstShowingBuildsTheGridPane)
{
    Start();
    CViewGridMgr* manager = m_browser->GetFileView()->GetGridMgr();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->GetGridCtrl(), nullptr);
    EXPECT_EQ(manager->GetGridCtrl()->GetGrid(), Named("Tmg_PicsList"));
    EXPECT_EQ(manager->GetGridCtrl()->GetItemSize(), 120);
    auto* check = static_cast<PubLumora::CheckBox*>(Named("Chk_Group"));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->IsChecked());
    EXPECT_EQ(Visibility("Pan_PicLineT"), PubLumora::LUM_COLLAPSED);
    EXPECT_EQ(Visibility("Pan_PicLineB"), PubLumora::LUM_COLLAPSED);
    // Photos above the visible ones show the upper line; scrolled back to the top it goes.
    manager->OnVisibleRange(3, 8);
    EXPECT_EQ(Visibility("Pan_PicLineT"), PubLumora::LUM_VISIBLE);
    manager->OnVisibleRange(0, -1);
    EXPECT_EQ(Visibility("Pan_PicLineT"), PubLumora::LUM_COLLAPSED);
    EXPECT_EQ(Visibility("Pan_PicLineB"), PubLumora::LUM_COLLAPSED);
    Snapshot("browser_grid_pane");
}

TEST_F(BrowserTest, GridItemClickRulesInPlainMode)
{
    Start();
    GridRig grid(m_browser->GetFileView());
    ASSERT_NE(grid.Sets(), nullptr);
    ASSERT_EQ(grid.manager->IsGroupMode(), 1) << "group mode starts on without a stored value";
    grid.manager->ToggleGroupMode();
    ASSERT_EQ(grid.manager->IsGroupMode(), 0);

    // Over the limit, also a claimed 65535 x 65535 whose product wraps in 32 bits: the message
    // names the limit in megapixels and nothing is selected.
    for (auto size : {std::pair{6000, 4500}, std::pair{65535, 65535}}) {
        CGVAutoPtr<CMediaInfo> big(Photo(L"/p/big.jpg", size.first, size.second));
        EXPECT_FALSE(grid.Click(big)) << size.first;
        ASSERT_FALSE(grid.manager->m_messages.empty());
        EXPECT_EQ(grid.manager->m_messages.back(), (std::pair<std::string, int>{"IDS_PHOTOSIZEMAX", 25}));
    }
    grid.manager->m_messages.clear();

    // A photo not parsed yet (0 x 0) passes the limit.
    CGVAutoPtr<CMediaInfo> unparsed(Photo(L"/p/unparsed.jpg", 0, 0));
    // Click tells whether the photo is selected afterwards. It is false both for a refused photo
    // and for one that the click has just unselected, so the recorded messages are needed to tell
    // the two apart.
    EXPECT_TRUE(grid.Click(unparsed));
    EXPECT_TRUE(grid.manager->m_messages.empty());
    EXPECT_FALSE(grid.Click(unparsed)) << "a selected photo unselects";
    // The selection and its condition are cleared so that the photo of size 0 x 0 leaves nothing
    // behind that the size comparison of the following shots could use.
    grid.Sets()->ClearSelection();
    grid.Sets()->ClearSelectionCondition();

    std::vector<CGVAutoPtr<CMediaInfo>> shots;
    for (int i = 0; i < 7; ++i)
        shots.emplace_back(Photo(L"/p/shot" + std::to_wstring(i) + L".jpg", 4000, 3000));
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(grid.Click(shots[i])) << i;
    EXPECT_EQ(grid.Sets()->GetSelectionCount(), 6);
    EXPECT_TRUE(grid.manager->m_messages.empty());

    // Six photos is the most a selection takes, as many as the bin has slots. The seventh is
    // refused with one message and the six stay selected.
    EXPECT_FALSE(grid.Click(shots[6])) << "a seventh photo";
    ASSERT_EQ(grid.manager->m_messages.size(), 1u);
    EXPECT_EQ(grid.manager->m_messages.back().first, "IDS_VIEW_OVERNUM");

    EXPECT_FALSE(grid.Click(shots[5])) << "a selected photo unselects";
    EXPECT_EQ(grid.Sets()->GetSelectionCount(), 5);

    // 3000 x 4000 has the same 12000000 pixels as the selected 4000 x 3000 photos, so width and
    // height have to be compared separately. The portrait is tried with five photos selected: with
    // six, the refusal for the number could hide the one for the size.
    CGVAutoPtr<CMediaInfo> portrait(Photo(L"/p/portrait.jpg", 3000, 4000));
    EXPECT_FALSE(grid.Click(portrait));
    ASSERT_EQ(grid.manager->m_messages.size(), 2u);
    EXPECT_EQ(grid.manager->m_messages.back().first, "IDS_VIEW_SIZENOTMATCH");
    EXPECT_TRUE(grid.Click(shots[6])) << "room again for a photo of the same size";
}

TEST_F(BrowserTest, GridGroupModeIsStoredAndTheToggleReportsUsage)
{
    Start();
    GridRig grid(m_browser->GetFileView());
    grid.manager->ToggleGroupMode();
    EXPECT_EQ(grid.manager->IsGroupMode(), 0);
    ASSERT_FALSE(m_host->m_reports.empty());
    EXPECT_EQ(m_host->m_reports.back(), (CBrowserHost::Report{2202, {1}}));
    // The stored value is read after UnInit. The default 7 passed below is neither of the two
    // modes, so a value that was never written cannot be mistaken for "off".
    grid.manager->UnInit();
    ASSERT_TRUE(m_host->m_profile);
    EXPECT_EQ(m_host->m_profile->GetUserInt(L"App_SGV_View", L"GroupSelect", 7), 0);

    // The next start reads it back.
    CGVAutoPtr<CRecordingGridMgr> next(new CRecordingGridMgr(m_browser->GetFileView()));
    ASSERT_EQ(next->Init(), 1);
    EXPECT_EQ(next->IsGroupMode(), 0);
    next->UnInit();
}

TEST_F(BrowserTest, GridBatchesSkipListedPhotosAndAFolderChangeEmptiesTheGrid)
{
    Start();
    CViewGridMgr* manager = m_browser->GetFileView()->GetGridMgr();
    ASSERT_NE(manager, nullptr);
    CViewTempGridCtrl* control = manager->GetGridCtrl();
    ASSERT_NE(control, nullptr);

    std::vector<CGVAutoPtr<CMediaInfo>> held;
    CMediaInfoArray batch;
    for (int i = 0; i < 14; ++i) {
        held.emplace_back(Photo(L"/p/night_" + std::to_wstring(i) + L".jpg", 4000, 3000));
        batch.push_back(held.back());
    }
    // The first batch has 8 photos. The second has all 14, of which 8 are listed already, so 6 are
    // appended and the count is 14 instead of 22. Index 13 then has to be night_13, which shows
    // that the new ones keep their order.
    CMediaInfoArray first(batch.begin(), batch.begin() + 8);
    EXPECT_EQ(manager->BatchAdd(first), 1);
    EXPECT_EQ(control->GetItems()->GetCount(), 8);
    // A later batch that repeats listed photos appends only the new ones, in order.
    EXPECT_EQ(manager->BatchAdd(batch), 1);
    ASSERT_EQ(control->GetItems()->GetCount(), 14);
    EXPECT_STREQ(static_cast<CViewTempGridItem*>(control->GetItem(13))->GetPath(), L"/p/night_13.jpg");
    // BatchAdd returned 1 for the batches that added photos and returns 0 for an empty one.
    EXPECT_EQ(manager->BatchAdd(CMediaInfoArray{}), 0);

    // Photos of a folder that is not shown add nothing.
    tagMEDIASET_NOTIFY_INFO late;
    // Such a notification can arrive after the user has moved on to another folder. It is answered
    // with S_OK, so it is no error, but its folder is compared with the shown ones and the grid
    // keeps its 14 items.
    late.strFolderPath = L"/elsewhere/";
    late.strFilePath = L"/elsewhere/a.jpg";
    late.nCount = 3;
    CGVAutoPtr<Galvane3::CGVEventParam> param(new Galvane3::CGVEventParam(late));
    EXPECT_EQ(manager->OnMediaSetNotify(MEDIASET_NOTIFY_ITEMS_ADDED, 0, 0, param, 0, nullptr), S_OK);
    EXPECT_EQ(control->GetItems()->GetCount(), 14);

    // Selected photos show their mark once their items are in view.
    m_browser->GetFileView()->GetMediaSetMgr()->Select(held[1]);
    // An item has an element only while it is in view. The refresh and the pump create the
    // elements, and the selection made before has to be applied to them then, not just at the
    // moment of selecting.
    control->GetGrid()->Refresh();
    m_driver.Pump();
    auto* item = static_cast<CViewTempGridItem*>(control->GetItem(1));
    ASSERT_NE(item->GetElement(), nullptr) << "in view";
    EXPECT_TRUE(item->IsMarkShown("Itm_Push"));
    EXPECT_FALSE(static_cast<CViewTempGridItem*>(control->GetItem(0))->IsMarkShown("Itm_Push"));
    // Photos without thumbnail share the placeholder: our icon with its alpha channel.
    CColorThumb* placeholder = manager->GetNoThumbImage();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(item->GetProvider(), placeholder);
    EXPECT_EQ(static_cast<CViewTempGridItem*>(control->GetItem(0))->GetProvider(), placeholder);
    int width = 0, height = 0;
    placeholder->GetSize(&width, &height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    // 40 bytes stand in front of the pixels, followed by 48 rows of 64 pixels with 4 bytes each:
    // 40 + 12288 = 12328.
    ASSERT_EQ(placeholder->GetDataSize(), 40 + 64 * 4 * 48);
    const auto* bits = static_cast<const uint8_t*>(placeholder->GetData());
    EXPECT_EQ(bits[40 + 3], 0) << "a transparent corner";
    // The fourth byte of a pixel is its alpha. Row 24, column 10 is pixel 24 * 64 + 10 = 1546, so
    // its alpha is at 40 + 1546 * 4 + 3 = 6227. The check above reads the same byte of the very
    // first pixel.
    EXPECT_EQ(bits[40 + (24 * 64 + 10) * 4 + 3], 255) << "an opaque pixel inside the frame";
    EXPECT_EQ(item->HasThumb(), 0);
    Snapshot("browser_grid_items");

    EXPECT_EQ(manager->OnMediaSetNotify(MEDIASET_NOTIFY_FOLDER_CHANGING, 0, 0, nullptr, 0, nullptr), S_OK);
    EXPECT_EQ(control->GetItems()->GetCount(), 0);
    // The list of known paths has to be emptied together with the items. BatchAdd skips listed
    // photos, so leftover entries would keep the photos out when the user returns to the folder.
    EXPECT_EQ(manager->GetListedCount(), 0);
    m_browser->GetFileView()->GetMediaSetMgr()->ClearSelection();
}

// Photos of paths far beyond 260 characters (Linux paths run to 4096 bytes) are items of
// their own, each under its whole path.
TEST_F(BrowserTest, GridItemsOfLongPathsKeepTheirWholePaths)
{
    Start();
    CViewGridMgr* manager = m_browser->GetFileView()->GetGridMgr();
    ASSERT_NE(manager, nullptr);
    CViewTempGridCtrl* control = manager->GetGridCtrl();
    // The folder alone has 3 + 300 + 1 = 304 characters, and the two paths differ only after that.
    // Cut at 260 characters they would be equal, and the second photo would be skipped as listed
    // already.
    std::wstring folder = L"/p/" + std::wstring(300, L'd') + L"/";
    std::vector<CGVAutoPtr<CMediaInfo>> held = {Photo(folder + L"a.jpg", 4000, 3000),
                                                Photo(folder + L"b.jpg", 4000, 3000)};
    EXPECT_EQ(manager->BatchAdd(CMediaInfoArray{held[0], held[1]}), 1);
    ASSERT_EQ(control->GetItems()->GetCount(), 2);
    EXPECT_EQ(std::wstring(static_cast<CViewTempGridItem*>(control->GetItem(0))->GetPath()),
              folder + L"a.jpg");
    EXPECT_EQ(std::wstring(static_cast<CViewTempGridItem*>(control->GetItem(1))->GetPath()),
              folder + L"b.jpg");
    EXPECT_EQ(manager->OnMediaSetNotify(MEDIASET_NOTIFY_FOLDER_CHANGING, 0, 0, nullptr, 0, nullptr), S_OK);
}

// A camera's numbered shots differ only at the end of their names: each card's name, too long
// for its card, keeps that end, so no two cards draw the same name (cut at its end, all five
// would read "IMG_20200608_11...").
TEST_F(BrowserTest, GridNamesOfNumberedShotsStayApart)
{
    Start();
    // The measurer belongs to this test, while the application keeps a plain pointer to it. It is
    // taken out of the application again at the end, before the unique_ptr destroys it.
    std::unique_ptr<PubLumora::ITextMeasurer> measurer(LumCreatePangoMeasurer());
    App()->SetTextMeasurer(measurer.get());
    CViewGridMgr* manager = m_browser->GetFileView()->GetGridMgr();
    ASSERT_NE(manager, nullptr);
    std::vector<CGVAutoPtr<CMediaInfo>> held;
    CMediaInfoArray photos;
    for (int i = 1; i <= 5; ++i) {
        held.emplace_back(Photo(L"/p/IMG_20200608_111614_E0" + std::to_wstring(i) + L".jpg", 4000, 3000));
        photos.push_back(held.back());
    }
    EXPECT_EQ(manager->BatchAdd(photos), 1);
    PubLumora::Window* window = m_window->GetNativeWindow();
    window->UpdateLayout(true);
    std::vector<Element*> names;
    // Each card has its own element called Txt_Name, so a search by name that returns one element
    // is not enough and the whole tree below the grid is walked. Elements without text are left
    // out. The lambda is held in a std::function so that it can call itself.
    std::function<void(Element*)> collect = [&](Element* e) {
        if (e->GetName() && std::string(e->GetName()) == "Txt_Name" && e->GetText()[0])
            names.push_back(e);
        for (int i = 0; i < e->GetChildCount(); ++i)
            collect(e->GetChild(i));
    };
    collect(Named("Tmg_PicsList"));
    ASSERT_EQ(names.size(), 5u);
    PubLumora::LumBitmap shot;
    std::string error;
    ASSERT_TRUE(LumRenderWindow(window, &shot, &error)) << error;
    // Copies the pixels of an element's rectangle out of the one rendered picture, row by row, at
    // index y * width + x. Comparing pixels checks what the user sees: GetText still returns the
    // full name when the drawn one is shortened.
    auto drawn = [&](Element* e) {
        const PubLumora::LumRect r = e->GetActualRect();
        std::vector<uint32_t> px;
        for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.height); ++y)
            for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.width); ++x)
                px.push_back(shot.pixels[static_cast<size_t>(y) * static_cast<size_t>(shot.width) +
                                         static_cast<size_t>(x)]);
        return px;
    };
    // The width check makes sure that each name really has to be shortened, since names that fit
    // would differ anyway and prove nothing. Then each pair is compared once: five names give ten
    // comparisons.
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_GT(measurer->Measure(names[i]->GetText(), names[i]->GetFontSize(), 0).width,
                  names[i]->GetActualWidth())
            << "the case needs a name too long for its card";
        for (size_t j = i + 1; j < names.size(); ++j)
            EXPECT_NE(drawn(names[i]), drawn(names[j])) << NrWideToUtf8(names[i]->GetText()) << " and "
                                                        << NrWideToUtf8(names[j]->GetText()) << " draw alike";
    }
    EXPECT_TRUE(m_driver.TextsFit(window)) << m_driver.LastError();
    EXPECT_EQ(manager->OnMediaSetNotify(MEDIASET_NOTIFY_FOLDER_CHANGING, 0, 0, nullptr, 0, nullptr), S_OK);
    App()->SetTextMeasurer(nullptr);
}

// A shown folder that cannot be listed says why instead of showing an empty grid: the grid
// shows the listing's error (reported by the parse thread) above the photos until the next
// folder change.
TEST_F(BrowserTest, AFolderThatCannotBeReadSaysWhy)
{
    Start();
    CSGVFileView* fileView = m_browser->GetFileView();
    CViewGridMgr* grid = fileView->GetGridMgr();
    ASSERT_NE(grid, nullptr);
    PubLumora::Element* notice = grid->GetNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->GetVisibility(), PubLumora::LUM_COLLAPSED);

    // Only the folder "empty" is created. "locked" is just a path: the errors in the cases are
    // handed to the grid directly, so the test needs no folder with special rights and gives the
    // same result for a user who may read everything.
    std::filesystem::path base = std::filesystem::path(NOCTERRA_TEST_OUTPUT_DIR) / "unreadable_folders";
    std::filesystem::create_directories(base / "empty");
    std::wstring shown = (base / "locked").wstring() + L"/";
    fileView->GetMediaSetMgr()->ChangeFolder(CFolderList{CZelStringW(shown.c_str())});
    struct Case {
        std::wstring folder;
        int error;
        std::wstring text; // empty: nothing said
    } cases[] = {
        {shown, ERROR_ACCESS_DENIED, L"You have no permission to read this folder: " + shown},
        {shown, ERROR_PATH_NOT_FOUND, L"This folder is no longer there: " + shown},
        {shown, 21, L"This folder cannot be read: " + shown},
        {L"/elsewhere/", ERROR_ACCESS_DENIED, L""}, // not a folder shown
    };
    // Two error codes have a sentence of their own, and 21 stands for the rest, which get the
    // general one. The last case repeats a known code for a folder that is not shown, so the
    // folder has to be checked before the text is set.
    for (const Case& c : cases) {
        // The notice is emptied and hidden before each case. Otherwise the text of the case before
        // would still be there, and the last case, which expects nothing to be shown, could not be
        // told apart from it.
        notice->SetText(L"");
        notice->SetVisibility(PubLumora::LUM_COLLAPSED);
        tagMEDIASET_NOTIFY_INFO refused;
        refused.strFolderPath = c.folder.c_str();
        // In this notification nCount carries the error code of the listing. In the one for added
        // photos it is a number of photos.
        refused.nCount = c.error;
        CGVAutoPtr<Galvane3::CGVEventParam> param(new Galvane3::CGVEventParam(refused));
        EXPECT_EQ(grid->OnMediaSetNotify(MEDIASET_NOTIFY_FOLDER_UNREADABLE, 0, 0, param, 0, nullptr), S_OK);
        EXPECT_EQ(std::wstring(notice->GetText()), c.text) << c.error;
        EXPECT_EQ(notice->GetVisibility(),
                  c.text.empty() ? PubLumora::LUM_COLLAPSED : PubLumora::LUM_VISIBLE);
    }
    // The last case left the notice hidden, so it is brought up once more. Without that the check
    // after the folder change would pass without anything having been taken away.
    tagMEDIASET_NOTIFY_INFO denied;
    denied.strFolderPath = shown.c_str();
    denied.nCount = ERROR_ACCESS_DENIED;
    CGVAutoPtr<Galvane3::CGVEventParam> param(new Galvane3::CGVEventParam(denied));
    grid->OnMediaSetNotify(MEDIASET_NOTIFY_FOLDER_UNREADABLE, 0, 0, param, 0, nullptr);
    m_driver.Pump();
    Snapshot("browser_grid_folder_notice");

    fileView->GetMediaSetMgr()->ChangeFolder(CFolderList{CZelStringW((base / "empty").wstring().c_str())});
    EXPECT_EQ(notice->GetVisibility(), PubLumora::LUM_COLLAPSED) << "a folder change takes the notice away";
}

TEST_F(BrowserTest, GridClicksAndHoversInGroupMode)
{
    Start();
    GridRig grid(m_browser->GetFileView());
    ASSERT_EQ(grid.manager->IsGroupMode(), 1);
    CGVAutoPtr<CMediaInfo> shot(Photo(L"/p/shot5.jpg", 4000, 3000));
    CGVAutoPtr<CViewTempGridItem> item(new CViewTempGridItem(L"/p/shot5.jpg", shot, grid.view, grid.manager));

    // A click asks for the photo's burst: the selection condition names it and the search
    // result (not the click) selects.
    item->OnClick();
    tagGroupCondition condition;
    int valid = 0;
    grid.Sets()->GetSelectionCondition(&condition, &valid);
    EXPECT_EQ(valid, 1);
    EXPECT_STREQ(condition.strPath.GetString(), L"/p/shot5.jpg");
    EXPECT_FALSE(grid.Sets()->IsSelected(L"/p/shot5.jpg"));

    // Hovering asks for the group preview of the photo; the same photo again keeps the request.
    item->HoverPreview();
    tagGroupCondition asked;
    grid.Sets()->GetGroupSelectCondition(&asked);
    EXPECT_STREQ(asked.strPath.GetString(), L"/p/shot5.jpg");
    // This condition has the same path as the requested one but default photo information. The two
    // being unequal shows that the request also carries the photo's own data, here its size of
    // 4000 x 3000.
    tagGroupCondition built;
    built.strPath = L"/p/shot5.jpg";
    EXPECT_FALSE(IsSameGroupCondition(asked, built)) << "the information differs";

    // Group mode off drops the preview request.
    grid.manager->ToggleGroupMode();
    grid.Sets()->GetGroupSelectCondition(&asked);
    EXPECT_TRUE(asked.strPath.IsEmpty());
    grid.Sets()->ClearSelectionCondition();
}

TEST(GroupConditionTest, EqualityComparesPathsExactlyAndFoldersInAnyOrder)
{
    tagGroupCondition a;
    a.strPath = L"/p/A.jpg";
    a.folderList = {CZelStringW(L"/p/"), CZelStringW(L"/q/")};
    a.info.nWidth = 4000;
    a.info.nHeight = 3000;
    // b is a copy of a with the two folders swapped, so the equality below depends on nothing but
    // the order of the folders.
    tagGroupCondition b = a;
    b.folderList = {CZelStringW(L"/q/"), CZelStringW(L"/p/")};
    EXPECT_TRUE(IsSameGroupCondition(a, b));
    struct Case {
        const char* what;
        void (*change)(tagGroupCondition&);
    } cases[] = {
        {"path case", [](tagGroupCondition& c) { c.strPath = L"/p/a.jpg"; }},
        {"folder case", [](tagGroupCondition& c) { c.folderList[0] = L"/Q/"; }},
        {"one folder less", [](tagGroupCondition& c) { c.folderList.pop_back(); }},
        {"width", [](tagGroupCondition& c) { c.info.nWidth = 3000; }},
        {"shooting time flag", [](tagGroupCondition& c) { c.info.bHasShootingTime = 1; }},
        {"shooting time", [](tagGroupCondition& c) { c.info.ftShootingTime.dwHighDateTime = 1; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of b, so exactly one thing differs from a. The first
        // folder in b is "/q/", which "/Q/" replaces, and pop_back takes "/p/" away.
        tagGroupCondition changed = b;
        c.change(changed);
        EXPECT_FALSE(IsSameGroupCondition(a, changed)) << c.what;
    }
}

namespace {

// The photo bin's slots and process button as the user sees them.
struct BinView {
    PubLumora::TemplateGrid* Grid() const { return logic ? logic->GetGrid() : nullptr; }
    Element* Slot(int index) const { return Grid() ? Grid()->GetItemElement(index) : nullptr; }
    // Looks the name up inside one slot, since each slot repeats the same names. FindName hands
    // out a reference, which is released at once, so the returned pointer is only borrowed and
    // must not be kept after the slot is rebuilt.
    Element* InSlot(int index, const char* name) const
    {
        Element* slot = Slot(index);
        Element* found = nullptr;
        if (!slot || !slot->FindName(name, &found) || !found)
            return nullptr;
        found->Release();
        return found;
    }
    // A missing slot or element counts as not shown. A check that something is hidden therefore
    // also passes when it does not exist, which is why the slot test asserts separately that each
    // slot is there.
    bool Shows(int index, const char* name) const
    {
        Element* e = InSlot(index, name);
        return e && e->GetVisibility() == PubLumora::LUM_VISIBLE;
    }
    std::vector<std::wstring> Paths() const
    {
        std::vector<std::wstring> paths;
        for (int i = 0; i < bin->GetPhotoCount(); ++i)
            paths.push_back(bin->GetPhotoPath(i).GetString());
        return paths;
    }
    // Both pointers are borrowed from the browser. The logic is made at the first showing, so a
    // BinView has to be filled after Start and not used after Stop.
    CSGVFileBin* bin;
    CSGVFileBinAppLogic* logic;
};

// The returned vector owns the photos. The arrays made from it hold plain pointers, so the vector
// has to outlive their use.
std::vector<CGVAutoPtr<CMediaInfo>> Shots(int count, const std::wstring& stem = L"/p/shot")
{
    std::vector<CGVAutoPtr<CMediaInfo>> shots;
    for (int i = 0; i < count; ++i)
        shots.emplace_back(Photo(stem + std::to_wstring(i) + L".jpg", 4000, 3000));
    return shots;
}

CMediaInfoArray Array(const std::vector<CGVAutoPtr<CMediaInfo>>& photos)
{
    CMediaInfoArray array;
    for (const auto& photo : photos)
        array.push_back(photo);
    return array;
}

} // namespace

// The template grid's own selection is never left empty while the grid has items: a
// Ctrl-click that takes the only selected item away gives it back, and after a new item array
// (no current item) the first item is taken; an empty grid stays without selection.
TEST_F(BrowserTest, TheGridKeepsOneOfItsItemsSelected)
{
    Start();
    CViewGridMgr* manager = m_browser->GetFileView()->GetGridMgr();
    ASSERT_NE(manager, nullptr);
    manager->ToggleGroupMode(); // plain clicks: no group search
    CViewTempGridCtrl* control = manager->GetGridCtrl();
    PubLumora::TemplateGrid* grid = control->GetGrid();
    auto shots = Shots(3, L"/p/keep");
    ASSERT_EQ(manager->BatchAdd(Array(shots)), 1);
    m_driver.Pump();
    ASSERT_TRUE(m_driver.ClickGridItem(m_window->GetNativeWindow(), "Tmg_PicsList", 1))
        << m_driver.LastError();
    EXPECT_EQ(grid->GetSelectedIndex(0), 1);
    EXPECT_EQ(control->GetCurrentIndex(), 1);
    // A Ctrl-click on the selected item takes it out of the selection, which leaves the grid with
    // none. The control then puts its current item back, so the index is still 1 and not -1.
    ASSERT_TRUE(m_driver.ClickGridItem(m_window->GetNativeWindow(), "Tmg_PicsList", 1, LUM_MOD_CTRL));
    EXPECT_EQ(grid->GetSelectedIndex(0), 1) << "selected again";
    EXPECT_EQ(grid->GetFocusIndex(), 1);

    manager->ClearGrid();
    auto next = Shots(2, L"/p/next");
    ASSERT_EQ(manager->BatchAdd(Array(next)), 1);
    ASSERT_EQ(control->GetCurrentIndex(), -1);
    ASSERT_EQ(grid->GetSelectedIndex(0), -1);
    // The end of a selection is reported by hand with nothing selected and no current item, which
    // clicks can hardly bring about. With no current item to return to, item 0 is selected and
    // becomes the current one. After the next ClearGrid there is no item 0, so the same call
    // changes nothing.
    control->OnSelectionEnd(grid, 1);
    EXPECT_EQ(grid->GetSelectedIndex(0), 0);
    EXPECT_EQ(control->GetCurrentIndex(), 0);

    manager->ClearGrid();
    control->OnSelectionEnd(grid, 1);
    EXPECT_EQ(grid->GetSelectedIndex(0), -1);
    m_browser->GetFileView()->GetMediaSetMgr()->ClearSelection();
}

// A layout without the lower line shows neither line, whatever the visible range.
TEST_F(BrowserTest, WithoutTheLowerLineNoLineShows)
{
    std::string layout = nrtest::ReadFile(ProgramFolder() / "UI" / "App_Browser.xml");
    size_t line = layout.find("<Border Name=\"Pan_PicLineB\"");
    ASSERT_NE(line, std::string::npos);
    // The text from the element's start to the end of its line is cut out. This works only while
    // the element is written on one line of the layout file. A longer one would leave its rest
    // behind and spoil the XML.
    layout.erase(line, layout.find('\n', line) - line);
    WriteProgramFile("UI/App_Browser.xml", layout);
    Start();
    ASSERT_EQ(Named("Pan_PicLineB"), nullptr);
    CViewGridMgr* manager = m_browser->GetFileView()->GetGridMgr();
    auto shots = Shots(40, L"/p/lines");
    ASSERT_EQ(manager->BatchAdd(Array(shots)), 1);
    // With 40 photos, 3-8 has photos above and below, 0-8 only below, and 10-39 only above, as 39
    // is the last index. The first and third would show the upper line in a complete layout.
    for (auto range : {std::pair{3, 8}, std::pair{0, 8}, std::pair{10, 39}}) {
        manager->OnVisibleRange(range.first, range.second);
        EXPECT_EQ(Visibility("Pan_PicLineT"), PubLumora::LUM_COLLAPSED) << range.first << "-" << range.second;
    }
}

TEST_F(BrowserTest, BinProcessesOnlyFromThreePhotosAndHandsItsSetToThePlugin)
{
    Start();
    CSGVFileBin* bin = m_browser->GetFileBin();
    BinView view{bin, bin->GetAppLogic()};
    ASSERT_NE(view.logic, nullptr) << "the first showing makes the view logic";
    ASSERT_NE(view.logic->GetPressButton(), nullptr);
    EXPECT_EQ(view.logic->GetPressButton(), Named("Btn_Press"));
    std::vector<std::wstring> handedOver;
    // Runs at the moment the host is asked to start the plug-in and fetches the set from the
    // browser as a plug-in would. It thus shows that the bin is still filled at that time. The
    // list is cleared first because the callback runs again for the Enter key.
    m_host->m_onRunPlugin = [&] {
        CGVAutoPtr<IMediaInfoSet> set;
        ASSERT_EQ(m_browser->GetPhotoBinMediaSet(&set), S_OK);
        handedOver.clear();
        for (int i = 0; i < set->GetCount(); ++i) {
            CGVAutoPtr<IMediaInfoBase> photo;
            ASSERT_TRUE(SUCCEEDED(set->GetItem(i, &photo)) && photo);
            handedOver.push_back(static_cast<CMediaInfo*>(photo.Get())->GetPath().GetString());
        }
    };
    auto shots = Shots(3);
    // What the browser leaves of a key: the handlers after it see only what it did not take.
    struct CAfter {
        std::vector<UINT> downs;
        int OnKey(Element*, PubLumora::EventArgs* args)
        {
            const MSG* msg = LumGetEventMessage(args);
            if (msg && msg->message == WM_KEYDOWN)
                downs.push_back(static_cast<UINT>(msg->wParam));
            return 0;
        }
    } after;
    // This handler is added after the browser's own and so sees the keys that the browser lets
    // through. The application keeps a pointer to the local object, so the handler has to be
    // removed before the test ends.
    App()->AddKeyHandler(&after, &CAfter::OnKey);

    // Two photos: the button is disabled and Enter does nothing (the key still reaches the bin).
    m_browser->GetFileView()->SetBinPhotos(Array({shots[0], shots[1]}));
    m_driver.Pump();
    EXPECT_FALSE(view.logic->GetPressButton()->IsEnabled());
    // The driver reports a click on a disabled button as failed, so false is the expected answer
    // here.
    EXPECT_FALSE(m_driver.Click(m_window->GetNativeWindow(), "Btn_Press"));
    m_host->m_reports.clear();
    m_calls.clear();
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), VK_RETURN)) << m_driver.LastError();
    EXPECT_FALSE(m_calls.empty());
    EXPECT_TRUE(m_host->m_reports.empty());
    EXPECT_TRUE(m_host->m_plugins.empty());
    EXPECT_EQ(after.downs, std::vector<UINT>{VK_RETURN}) << "a key the bin did not act on goes on";

    // Three: the button runs the low-light plug-in, which finds the bin's photos in bin order.
    m_browser->GetFileView()->SetBinPhotos(Array({shots[2], shots[0], shots[1]}));
    m_driver.Pump();
    ASSERT_TRUE(view.logic->GetPressButton()->IsEnabled());
    ASSERT_TRUE(m_driver.Click(m_window->GetNativeWindow(), "Btn_Press")) << m_driver.LastError();
    // The reports are compared with their order. The first carries the group mode, 1 for on, and
    // the last the number of photos, here 3.
    const std::vector<CBrowserHost::Report> started{{2201, {1}}, {2301, {1}}, {2302, {3}}};
    EXPECT_EQ(m_host->m_reports, started);
    EXPECT_EQ(m_host->m_plugins, std::vector<int>{1});
    EXPECT_EQ(handedOver, (std::vector<std::wstring>{L"/p/shot2.jpg", L"/p/shot0.jpg", L"/p/shot1.jpg"}));

    // Enter does the same after its own report; group mode off is reported as 0.
    m_browser->GetFileView()->GetGridMgr()->ToggleGroupMode();
    m_host->m_reports.clear();
    after.downs.clear();
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), VK_RETURN));
    EXPECT_EQ(m_host->m_reports,
              (std::vector<CBrowserHost::Report>{{3001, {1}}, {2201, {0}}, {2301, {1}}, {2302, {3}}}));
    EXPECT_EQ(m_host->m_plugins, (std::vector<int>{1, 1}));
    // The bin acted on it: the key is handled there, and nothing after it (the panel's default
    // button) acts on it too.
    EXPECT_TRUE(after.downs.empty());

    // A focused button takes its own Enter: the folder pane's toggle is pressed and the bin
    // does nothing (a box closed over the browser gives the keys back to a title-row button).
    Element* split = nrtest::Found(m_driver.FindElement(m_window->GetNativeWindow(), "Chk_Split"));
    // The state is remembered instead of assumed, so the check below asks only whether the Enter
    // key changed it.
    const BOOL paneShown = static_cast<PubLumora::CheckBox*>(split)->IsChecked();
    App()->SetFocusedElement(split);
    m_host->m_reports.clear();
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), VK_RETURN));
    EXPECT_EQ(m_host->m_plugins.size(), 2u) << "the bin processed the Enter of a focused button";
    EXPECT_NE(static_cast<PubLumora::CheckBox*>(split)->IsChecked(), paneShown)
        << "the toggle took its Enter";
    App()->SetFocusedElement(nullptr);

    // Hidden, the bin leaves Enter alone.
    m_browser->Activate(false);
    m_host->m_reports.clear();
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), VK_RETURN));
    EXPECT_TRUE(m_host->m_reports.empty());
    EXPECT_EQ(m_host->m_plugins.size(), 2u);
    // The callback refers to local variables of this test, while the host belongs to the fixture
    // and outlives them. It is taken out before they go.
    m_host->m_onRunPlugin = nullptr;
    App()->RemoveKeyHandler(&after, &CAfter::OnKey);
}

TEST_F(BrowserTest, APhotoWhosePathThePluginCannotTakeIsNamedAndTheMergeDoesNotStart)
{
    Start();
    CSGVFileBin* bin = m_browser->GetFileBin();
    auto shots = Shots(2);
    // "/p/<folder>/s0.jpg": 260 characters fit, 261 do not.
    auto fits = Shots(1, L"/p/" + std::wstring(250, L'd') + L"/s"),
         deep = Shots(1, L"/p/" + std::wstring(251, L'd') + L"/s");
    // "/p/" has 3 characters, the folder 250, "/s" 2 and "0.jpg" 5, together 260. The other photo
    // has one d more and so 261. The assertion keeps the pair on both sides of the limit should
    // the helper's file names change.
    ASSERT_EQ(fits[0]->GetPath().GetLength(), MAX_PATH);
    m_host->m_mainWindow = m_window->GetNativeWindow(); // the box's owner
    // The long path is in the middle, so a check of just the first or the last photo would miss
    // it. With three photos the bin is large enough to be processed, and the path remains the one
    // reason for the refusal.
    bin->SetPhotos(Array({shots[0], deep[0], shots[1]}));
    m_host->m_reports.clear();
    m_host->m_boxes.clear();
    bin->ProcessPhotos();
    EXPECT_TRUE(m_host->m_plugins.empty());
    EXPECT_TRUE(m_host->m_reports.empty()) << "nothing started";
    ASSERT_EQ(m_host->m_boxes.size(), 1u);
    EXPECT_EQ(m_host->m_boxes[0].text,
              std::wstring(m_browser->GetFileView()->LoadString("IDS_BIN_PATH_TOO_LONG")) + L" " +
                  deep[0]->GetPath().GetString());
    // A path of 260 characters fits: the plug-in is run.
    bin->ReleaseAll();
    bin->SetPhotos(Array({shots[0], fits[0], shots[1]}));
    // The same call with 260 characters starts the plug-in and opens no further box. The count
    // stays at the one from before.
    bin->ProcessPhotos();
    EXPECT_EQ(m_host->m_plugins, std::vector<int>{1});
    EXPECT_EQ(m_host->m_boxes.size(), 1u);
    bin->ReleaseAll();
    m_host->m_mainWindow = nullptr;
}

TEST_F(BrowserTest, BinCountReportStopsAt255)
{
    Start();
    CSGVFileBin* bin = m_browser->GetFileBin();
    // SetPhotos does not hold the bin to the six visible slots, so 300 photos can be in it. The
    // report has one byte for the number, in which 300 would become 44. It is therefore capped at
    // 255.
    auto many = Shots(300);
    bin->SetPhotos(Array(many));
    m_host->m_reports.clear();
    bin->ProcessPhotos();
    ASSERT_EQ(m_host->m_reports.size(), 3u);
    EXPECT_EQ(m_host->m_reports[2], (CBrowserHost::Report{2302, {255}}));
    bin->ReleaseAll();
}

TEST_F(BrowserTest, BinAlwaysShowsSixSlotsAndEmptyOnesHaveNoPictureNorRemoveButton)
{
    Start();
    CSGVFileBin* bin = m_browser->GetFileBin();
    BinView view{bin, bin->GetAppLogic()};
    ASSERT_NE(view.Grid(), nullptr);
    EXPECT_EQ(view.Grid(), Named("Tmg_Pic"));
    // An empty, a partly filled and a full bin. The data array keeps six entries each time, and
    // with 2 photos slots 0 and 1 show a picture while 2 to 5 are there without one.
    for (int count : {0, 2, 6}) {
        auto shots = Shots(count);
        m_browser->GetFileView()->SetBinPhotos(Array(shots));
        m_driver.Pump();
        ASSERT_EQ(view.logic->GetDataArray()->GetCount(), 6) << count;
        for (int i = 0; i < 6; ++i) {
            ASSERT_NE(view.Slot(i), nullptr) << count << " photos, slot " << i;
            EXPECT_EQ(view.Shows(i, "Img_Pic"), i < count) << count << " photos, slot " << i;
            EXPECT_FALSE(view.Shows(i, "Btn_Remove")) << "no pointer over it";
        }
    }
    // The pointer over an empty slot brings no remove button; over a photo it does, and
    // moving on hides it again.
    m_browser->GetFileView()->SetBinPhotos(Array(Shots(2)));
    m_driver.Pump();
    ASSERT_TRUE(m_driver.HoverGridItem(m_window->GetNativeWindow(), "Tmg_Pic", 4)) << m_driver.LastError();
    EXPECT_FALSE(view.Shows(4, "Btn_Remove"));
    ASSERT_TRUE(m_driver.HoverGridItem(m_window->GetNativeWindow(), "Tmg_Pic", 1));
    EXPECT_TRUE(view.Shows(1, "Btn_Remove"));
    ASSERT_TRUE(m_driver.HoverGridItem(m_window->GetNativeWindow(), "Tmg_Pic", 0));
    EXPECT_FALSE(view.Shows(1, "Btn_Remove"));
    EXPECT_TRUE(view.Shows(0, "Btn_Remove"));
    bin->ClearAll();
}

TEST_F(BrowserTest, RemovingTheMiddlePhotoUnselectsItAndKeepsTheOrder)
{
    Start();
    CSGVFileView* fileView = m_browser->GetFileView();
    CSGVFileBin* bin = m_browser->GetFileBin();
    BinView view{bin, bin->GetAppLogic()};
    CViewGridMgr* grid = fileView->GetGridMgr();
    ASSERT_NE(grid, nullptr);
    auto shots = Shots(3);
    // The grid, the selection and the bin are three separate lists and are filled here one by one.
    // Removing a photo from the bin has to bring the other two into line: the photo is unselected
    // and its mark in the grid goes, while the others keep theirs.
    ASSERT_EQ(grid->BatchAdd(Array(shots)), 1);
    for (auto& shot : shots)
        fileView->GetMediaSetMgr()->Select(shot);
    fileView->SetBinPhotos(Array(shots));
    grid->GetGridCtrl()->GetGrid()->Refresh();
    m_driver.Pump();
    auto* middle = static_cast<CViewTempGridItem*>(grid->GetGridCtrl()->GetItem(1));
    ASSERT_NE(middle->GetElement(), nullptr);
    ASSERT_TRUE(middle->IsMarkShown("Itm_Push"));
    ASSERT_TRUE(view.logic->GetPressButton()->IsEnabled());

    // The user points at the middle slot and clicks its remove button.
    ASSERT_TRUE(m_driver.HoverGridItem(m_window->GetNativeWindow(), "Tmg_Pic", 1));
    Element* remove = view.InSlot(1, "Btn_Remove");
    ASSERT_TRUE(remove && remove->GetVisibility() == PubLumora::LUM_VISIBLE);
    // The button is part of a slot's template, so its canvas position is not a window position.
    // Its middle is converted before the click.
    PubLumora::LumPoint at = remove->PointToWindow({remove->GetCanvasLeft() + remove->GetActualWidth() / 2,
                                                    remove->GetCanvasTop() + remove->GetActualHeight() / 2});
    m_host->m_reports.clear();
    ASSERT_TRUE(
        m_driver.ClickAt(m_window->GetNativeWindow(), static_cast<int>(at.x), static_cast<int>(at.y)));

    EXPECT_EQ(view.Paths(), (std::vector<std::wstring>{L"/p/shot0.jpg", L"/p/shot2.jpg"}));
    EXPECT_FALSE(fileView->GetMediaSetMgr()->IsSelected(L"/p/shot1.jpg"));
    EXPECT_TRUE(fileView->GetMediaSetMgr()->IsSelected(L"/p/shot0.jpg"));
    EXPECT_FALSE(middle->IsMarkShown("Itm_Push"));
    EXPECT_TRUE(static_cast<CViewTempGridItem*>(grid->GetGridCtrl()->GetItem(2))->IsMarkShown("Itm_Push"));
    // Two photos are left, one fewer than processing needs, so the button has to be disabled by
    // the removal itself.
    EXPECT_FALSE(view.logic->GetPressButton()->IsEnabled());
    EXPECT_EQ(m_host->m_reports, (std::vector<CBrowserHost::Report>{{2303, {1}}}));
    EXPECT_EQ(view.logic->GetDataArray()->GetItemPath(1), CZelStringW(L"/p/shot2.jpg"));
    // The last photo moves up from slot 2 to slot 1. Slot 2 stays in the array with an empty path,
    // so that the bin keeps its six slots.
    EXPECT_TRUE(view.logic->GetDataArray()->GetItemPath(2).IsEmpty());
    EXPECT_FALSE(view.Shows(2, "Img_Pic"));

    // ClearPhotoBin empties bin and selection; no marks remain.
    IUnknown* component = nullptr;
    ASSERT_EQ(m_browser->QueryComponentInterface(IID_ISGVCommonInterface, &component), S_OK);
    EXPECT_EQ(static_cast<ISGVCommonInterface*>(component)->ClearPhotoBin(), S_OK);
    component->Release();
    m_driver.Pump();
    EXPECT_EQ(bin->GetPhotoCount(), 0);
    EXPECT_EQ(fileView->GetMediaSetMgr()->GetSelectionCount(), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(
            static_cast<CViewTempGridItem*>(grid->GetGridCtrl()->GetItem(i))->IsMarkShown("Itm_Push"))
            << i;
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(view.Shows(i, "Img_Pic")) << i;
}

TEST_F(BrowserTest, BinPhotoWithoutThumbnailDecodesOneAndAFullBinIsDrawn)
{
    // Real image files are needed here, because the bin has to decode a thumbnail from the file
    // when the record has none. They are made with ImageMagick's convert, and the test stops if
    // that command fails.
    std::filesystem::path folder = std::filesystem::path(NOCTERRA_TEST_OUTPUT_DIR) / "bin_photos";
    std::filesystem::create_directories(folder);
    const char* colours[] = {"#203050", "#305070", "#406080", "#507090", "#6080A0", "#7090B0"};
    std::vector<CGVAutoPtr<CMediaInfo>> shots;
    for (int i = 0; i < 6; ++i) {
        std::filesystem::path file = folder / ("night" + std::to_string(i) + ".jpg");
        std::string command = std::string("convert -size 400x300 gradient:'") + colours[i] +
                              "-#E0C080' -fill '#FFF4D0' -draw 'circle 300,70 300,90' '" + file.string() +
                              "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        shots.emplace_back(Photo(file.wstring(), 400, 300));
    }
    Start();
    CSGVFileBin* bin = m_browser->GetFileBin();
    BinView view{bin, bin->GetAppLogic()};
    m_browser->GetFileView()->SetBinPhotos(Array(shots));
    m_driver.Pump();
    // The thumbnail is decoded into the bin's own copy. The record shared with the grid still says
    // it has none, so the grid's own loading of thumbnails is not disturbed.
    EXPECT_EQ(shots[0]->GetThumbState(), STATE_NONE) << "the grid's record is left alone";
    for (int i = 0; i < 6; ++i) {
        auto* picture = static_cast<PubLumora::Image*>(view.InSlot(i, "Img_Pic"));
        ASSERT_NE(picture, nullptr);
        ASSERT_TRUE(picture->GetBitmap()) << "slot " << i << " shows its decoded thumbnail";
        CGVAutoPtr<CMediaInfo> copy;
        ASSERT_EQ(bin->FindPhoto(shots[i]->GetPath(), &copy), S_OK);
        CGVAutoPtr<Galvane3::IGVImage2> thumbnail;
        EXPECT_TRUE(copy->GetThumbnail(&thumbnail) && thumbnail) << "the bin's copy keeps it";
    }
    ASSERT_TRUE(m_driver.HoverGridItem(m_window->GetNativeWindow(), "Tmg_Pic", 4));
    Snapshot("browser_photo_bin_full");
    bin->ClearAll();
}

TEST_F(BrowserTest, BinSetOfFourKeepsBinOrderAfterAFolderChange)
{
    Start();
    CSGVFileView* fileView = m_browser->GetFileView();
    CViewGridMgr* grid = fileView->GetGridMgr();
    ASSERT_NE(grid, nullptr);
    auto shots = Shots(4, L"/p/burst");
    ASSERT_EQ(grid->BatchAdd(Array(shots)), 1);
    fileView->SetBinPhotos(Array({shots[3], shots[1], shots[0], shots[2]}));

    std::filesystem::path empty = std::filesystem::path(NOCTERRA_TEST_OUTPUT_DIR) / "bin_empty_folder";
    std::filesystem::create_directories(empty);
    fileView->GetMediaSetMgr()->ChangeFolder(CFolderList{CZelStringW(empty.wstring().c_str())});
    // The grid is emptied while messages are pumped, so the test waits for the empty grid instead
    // of checking the count right after the folder change.
    ASSERT_TRUE(m_driver.PumpUntil([&] { return grid->GetGridCtrl()->GetItems()->GetCount() == 0; }))
        << m_driver.LastError();
    // This lets go of the test's own references. If the bin had kept pointers to the grid's
    // records instead of copies, the paths read below would come from released photos.
    shots.clear(); // the grid's records are gone; the bin's copies stay

    CGVAutoPtr<IMediaInfoSet> set;
    ASSERT_EQ(m_browser->GetPhotoBinMediaSet(&set), S_OK);
    ASSERT_EQ(set->GetCount(), 4);
    std::vector<std::wstring> paths;
    for (UINT i = 0; i < 4; ++i) {
        CGVAutoPtr<IMediaInfoBase> item;
        ASSERT_EQ(set->GetItem(i, &item), 1);
        wchar_t path[MAX_PATH + 1];
        item->GetFilePath(path);
        paths.push_back(path);
    }
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"/p/burst3.jpg", L"/p/burst1.jpg", L"/p/burst0.jpg",
                                                L"/p/burst2.jpg"}));
    EXPECT_EQ(m_browser->GetFileBin()->GetAppLogic()->GetDataArray()->GetItemPath(3),
              CZelStringW(L"/p/burst2.jpg"));
}

TEST_F(BrowserTest, TheHostedPluginTakesTheBinAndTheBrowserStepsAsideUntilItCloses)
{
    Start();
    // The frame is declared before the plug-in manager, which keeps a pointer to it. Locals are
    // destroyed in reverse order, so the manager goes first.
    CFakeHostFrame frame;
    frame.m_browser = m_browser.get();
    frame.m_container = m_container;
    frame.m_root = m_window->GetLayoutRoot();
    frame.m_strings = {{"IDS_APPTITLE", L"Nocterra"}};
    CPluginsMgr plugins;
    plugins.SetApplication(m_host);
    plugins.SetHostFrame(&frame);
    // The plug-in gets this structure's address through Reserved3 and writes its counters and the
    // first path there. It starts zeroed, so each count shows calls made in this test, and it has
    // to live until the plug-in is unloaded.
    TestPluginControl control = {};
    IAPPPluginBase* plugin = plugins.GetPlugin(1, 1);
    ASSERT_NE(plugin, nullptr) << "the hosted test plug-in beside the test program";
    plugin->Reserved3(reinterpret_cast<LONG_PTR>(&control));
    // The shell's RunPlugin is the host's.
    HRESULT launched = E_FAIL;
    m_host->m_onRunPlugin = [&] { launched = plugins.RunPlugin(1, nullptr); };

    auto shots = Shots(3, L"/p/night");
    m_browser->GetFileView()->SetBinPhotos(Array({shots[2], shots[0], shots[1]}));
    m_driver.Pump();
    ASSERT_TRUE(m_driver.Click(m_window->GetNativeWindow(), "Btn_Press")) << m_driver.LastError();
    EXPECT_EQ(launched, S_OK);
    EXPECT_EQ(control.launchCalls, 1);
    EXPECT_EQ(control.mediaCount, 3);
    EXPECT_STREQ(control.firstPath, L"/p/night2.jpg") << "the set starts with the bin's first photo";
    EXPECT_EQ(plugins.GetOpenHostedType(), 1);
    EXPECT_EQ(m_browser->GetFileBin()->IsShown(), 0) << "the browser stepped aside";
    EXPECT_EQ(frame.m_containerStates, std::vector<bool>{true});

    ASSERT_EQ(plugins.ClosePlugin(1), S_OK);
    EXPECT_EQ(control.closeCalls, 1);
    EXPECT_EQ(m_browser->GetFileBin()->IsShown(), 1) << "and came back";
    // Stepping aside hides the bin but does not empty it, so the user finds the three photos again
    // after closing the plug-in.
    EXPECT_EQ(m_browser->GetFileBin()->GetPhotoCount(), 3);
    // The callback uses the local plug-in manager, so it is removed before the manager unloads its
    // plug-ins and goes out of scope.
    m_host->m_onRunPlugin = nullptr;
    plugins.UnloadAll();
}
