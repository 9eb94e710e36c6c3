// The thumbnail grid driven as the user drives it, over folders made with ImageMagick and
// exiftool that the browser's own threads list, parse and decode: every click rule in plain
// mode, the burst of group mode with its preview, and a 70-photo folder in a window showing 48.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "core/gv_tracklog.h"
#include "lumora/script_runner.h"
#include "media_set_test_host.h"
#include "testing/env_guard.h"
#include "tips_fixture.h"
#include "win/registry.h"
#include "win/wformat.h"

namespace fs = std::filesystem;
using msettest::Quote;
using msettest::Run;

namespace {

// The camera settings of every shot; the ISO outlier overrides its ISO.
const char* kSettings = "-Make=Vantor -Model=V1 -ISO=800 -ExposureTime=1/60 -FNumber=2.8";

// Writes `command`-made pictures and an exiftool argument file, then runs exiftool once.
class CShotFolder {
public:
    explicit CShotFolder(const fs::path& folder) : m_folder(folder) { fs::create_directories(folder); }
    // A picture of width x height, tagged with the settings and taken `seconds` after 21:00:00.
    bool Shot(const std::string& name, int width, int height, int seconds, const std::string& colour,
              const std::string& extra = "")
    {
        fs::path file = m_folder / name;
        if (!Run("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " gradient:'" +
                 colour + "-#E0C080' -fill '#FFF4D0' -draw 'circle " + std::to_string(width * 3 / 4) + "," +
                 std::to_string(height / 4) + " " + std::to_string(width * 3 / 4) + "," +
                 std::to_string(height / 4 + height / 16) + "' -quality 85 " + Quote(file)))
            return false;
        char when[64];
        snprintf(when, sizeof when, "2025:11:02 21:%02d:%02d", seconds / 60 % 60, seconds % 60);
        m_args << "-q\n-overwrite_original\n";
        std::istringstream tags(std::string(kSettings) + " " + extra);
        for (std::string tag; tags >> tag;)
            m_args << tag << "\n";
        m_args << "-DateTimeOriginal=" << when << "\n" << file.string() << "\n-execute\n";
        return true;
    }
    void Raw(const std::string& name, const std::string& bytes)
    {
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
    }
    bool Tag()
    {
        fs::path args = m_folder.parent_path() / (m_folder.filename().string() + ".args");
        std::ofstream(args) << m_args.str();
        return m_args.str().empty() || Run("exiftool -@ " + Quote(args));
    }

private:
    fs::path m_folder;
    std::ostringstream m_args;
};

// Sets the machine's log level and catches the trace lines in a file.
class CTraceCapture {
public:
    explicit CTraceCapture(const fs::path& file)
        : m_output("NOCTERRA_DEBUG_OUTPUT", file.string()), m_file(file)
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        DWORD level = 1;
        RegSetValueExW(key, L"LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&level), sizeof level);
        RegCloseKey(key);
        m_oldSwitch = GVTrackLogSwitches().nLog.exchange(1);
    }
    ~CTraceCapture()
    {
        GVTrackLogSwitches().nLog.store(m_oldSwitch);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    }
    std::string Text() const { return nrtest::ReadFile(m_file); }

private:
    static constexpr const wchar_t* kKey = L"SOFTWARE\\Vantrel\\TrackLog";
    nrtest::CEnvGuard m_output;
    fs::path m_file;
    int m_oldSwitch = 0;
};

class GridDriverTest : public TipsTest {
protected:
    void BeforeStart() override
    {
        m_host->m_events = m_timers.Get();
        m_host->m_ext = m_ext.Get();
        m_host->m_userDataRoot = (m_dir.Path() / "data").wstring() + L"/";
    }
    // The UI loop on the virtual clock while the browser's threads work in real time.
    bool WaitFor(const std::function<bool()>& done, int seconds = 90)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            m_driver.Advance(10);
            usleep(1000);
        }
        return true;
    }
    CMediaSetMgr* Sets() { return m_browser->GetFileView()->GetMediaSetMgr(); }
    int Count()
    {
        CMyGridItemArray* items = m_grid->GetGridCtrl()->GetItems();
        return items ? items->GetCount() : 0;
    }
    CViewTempGridItem* Item(int index)
    {
        return static_cast<CViewTempGridItem*>(m_grid->GetGridCtrl()->GetItem(index));
    }
    int IndexOf(const std::string& name)
    {
        for (int i = 0; i < Count(); ++i)
            if (fs::path(Item(i)->GetPath()).filename() == name)
                return i;
        ADD_FAILURE() << name << " is not in the grid";
        return -1;
    }
    // Shows the folder and waits until it is listed, parsed and grouped.
    bool Browse(const fs::path& folder, int photos)
    {
        m_observer = new msettest::CRecordingObserver();
        m_observer->Listen(Sets(), {MEDIASET_NOTIFY_GROUPED});
        // As the folder tree names a folder: with its trailing separator.
        Sets()->ChangeFolder(CFolderList{CZelStringW((folder.wstring() + L"/").c_str())});
        return WaitFor([&] { return m_observer->CountOf(MEDIASET_NOTIFY_GROUPED) > 0 && Count() == photos; });
    }
    bool BurstHasThumbnails()
    {
        return WaitFor([&] {
            for (int i = 0; i < 8; ++i)
                if (!Item(IndexOf("a" + std::to_string(i) + ".jpg"))->HasThumb())
                    return false;
            return true;
        });
    }
    bool Click(int index)
    {
        return m_driver.ClickGridItem(m_window->GetNativeWindow(), "Tmg_PicsList", index);
    }
    bool Marked(int index, const char* mark) { return Item(index)->IsMarkShown(mark); }
    // The names of the items that show the mark.
    std::vector<std::string> MarkedNames(const char* mark)
    {
        std::vector<std::string> names;
        for (int i = 0; i < Count(); ++i)
            if (Item(i)->GetElement() && Marked(i, mark))
                names.push_back(fs::path(Item(i)->GetPath()).stem().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Selected()
    {
        CMediaInfoArray selection;
        Sets()->GetSelection(selection);
        std::vector<std::string> names;
        for (CMediaInfo* photo : selection)
            names.push_back(fs::path(photo->GetPath().GetString()).stem().string());
        ReleaseMediaInfoArray(selection);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::wstring LastBox() { return m_host->m_boxes.empty() ? L"<none>" : m_host->m_boxes.back().text; }
    std::wstring Text(const char* key) { return m_browser->GetFileView()->LoadString(key).GetString(); }

    CGVAutoPtr<msettest::CTestExtServ> m_ext = new msettest::CTestExtServ();
    // Outlives the browser, whose manager keeps it as an observer.
    CGVAutoPtr<msettest::CRecordingObserver> m_observer;
};

// The burst a0..a7 (one shot every 10 s), a shot 400 s after the last and one at a3's time with
// another ISO, a portrait, a header claiming 6000 x 4500, one claiming 65535 x 65535 and a file
// that is no picture (0 x 0).
fs::path MakeShotFolder(const fs::path& folder)
{
    CShotFolder shots(folder);
    const char* colours[] = {"#182838", "#1E3040", "#243848", "#2A4050",
                             "#304858", "#365060", "#3C5868", "#426070"};
    bool ok = true;
    for (int i = 0; i < 8; ++i)
        ok = ok && shots.Shot("a" + std::to_string(i) + ".jpg", 320, 240, i * 10, colours[i]);
    ok = ok && shots.Shot("b_iso.jpg", 320, 240, 30, "#503828", "-ISO=3200");
    ok = ok && shots.Shot("b_late.jpg", 320, 240, 470, "#283850");
    ok = ok && shots.Shot("c_portrait.jpg", 240, 320, 35, "#304030");
    shots.Raw("d_huge.jpg", msettest::JpegOfSize(6000, 4500));
    shots.Raw("e_crafted.jpg", msettest::JpegOfSize(65535, 65535));
    shots.Raw("f_broken.jpg", "not a picture at all");
    ok = ok && shots.Tag();
    return ok ? folder : fs::path();
}

} // namespace

TEST_F(GridDriverTest, EveryClickRuleOnAFolderTheBrowserParsed)
{
    fs::path folder = MakeShotFolder(m_dir.Path() / "shots");
    ASSERT_FALSE(folder.empty()) << "ImageMagick and exiftool are needed";
    ASSERT_TRUE(Browse(folder, 14)) << Count() << " items";
    ASSERT_TRUE(BurstHasThumbnails()) << "the burst's thumbnails replace the placeholders";
    EXPECT_EQ(Item(IndexOf("f_broken.jpg"))->GetProvider(), m_grid->GetNoThumbImage());
    // The UI test hook tells a thumbnail from the placeholder (the same file, read by the UI
    // layer): the burst's items show pictures, the items in view do not all; any picture counts
    // without the placeholder's file.
    SetWindowTextW(m_window->GetNativeWindow()->GetHandle(), L"Grid window");
    const std::pair<const char*, bool> waits[] = {
        {"wait-pictures Tmg_PicsList 8 Img_Pic \\UI\\Icons\\IconNoThumb.png", true},
        {"wait-pictures Tmg_PicsList view Img_Pic \\UI\\Icons\\IconNoThumb.png", false},
        {"wait-pictures Tmg_PicsList view Img_Pic", true}};
    for (const auto& [wait, holds] : waits) {
        PubLumora::CLumScriptRunner runner;
        std::string error;
        ASSERT_TRUE(runner.Load(std::string("window Grid window\n") + wait + "\n", &error)) << error;
        EXPECT_EQ(runner.Step(), !holds) << wait;
        EXPECT_FALSE(runner.Failed()) << wait << ": " << runner.Report().back();
    }

    // Plain mode, by the check box.
    ASSERT_TRUE(m_driver.Click(m_window->GetNativeWindow(), "Chk_Group")) << m_driver.LastError();
    ASSERT_EQ(m_grid->IsGroupMode(), 0);

    // Over the megapixel limit: the message names 25 and nothing is selected.
    wchar_t tooLarge[512];
    _snwprintf(tooLarge, 512, Text("IDS_PHOTOSIZEMAX").c_str(), 25);
    ASSERT_TRUE(Click(IndexOf("d_huge.jpg"))) << m_driver.LastError();
    EXPECT_EQ(LastBox(), tooLarge);
    EXPECT_EQ(Sets()->GetSelectionCount(), 0);

    // The picture reader refuses a header claiming 65535 x 65535 (more than 2^28 pixels), and a
    // file that is no picture is not read either: parsed without a frame size, each is refused
    // with the message that says why (in the bin it would be an empty slot, never merged).
    m_host->m_boxes.clear();
    const int crafted = IndexOf("e_crafted.jpg"), broken = IndexOf("f_broken.jpg");
    for (int unreadable : {crafted, broken}) {
        ASSERT_TRUE(Click(unreadable));
        EXPECT_EQ(LastBox(), Text("IDS_VIEW_UNREADABLE"));
        EXPECT_FALSE(Marked(unreadable, "Itm_Push"));
    }
    EXPECT_EQ(Sets()->GetSelectionCount(), 0);
    EXPECT_EQ(m_browser->GetFileBin()->GetPhotoCount(), 0);
    m_host->m_boxes.clear();

    // Six of one size; a seventh and another size are refused with their messages.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(Click(IndexOf("a" + std::to_string(i) + ".jpg")));
    EXPECT_EQ(m_browser->GetFileBin()->GetPhotoCount(), 6);
    EXPECT_TRUE(m_host->m_boxes.empty());
    ASSERT_TRUE(Click(IndexOf("a6.jpg")));
    EXPECT_EQ(LastBox(), Text("IDS_VIEW_OVERNUM"));
    ASSERT_TRUE(Click(IndexOf("a5.jpg")));
    EXPECT_EQ(Sets()->GetSelectionCount(), 5) << "a selected photo unselects";
    EXPECT_FALSE(Marked(IndexOf("a5.jpg"), "Itm_Push"));
    ASSERT_TRUE(Click(IndexOf("c_portrait.jpg")));
    EXPECT_EQ(LastBox(), Text("IDS_VIEW_SIZENOTMATCH"));
    ASSERT_TRUE(Click(IndexOf("a6.jpg")));
    EXPECT_EQ(Selected(), (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "a6"}));
    EXPECT_EQ(MarkedNames("Itm_Push"), (std::vector<std::string>{"a0", "a1", "a2", "a3", "a4", "a6"}));
    EXPECT_EQ(m_browser->GetFileBin()->GetPhotoCount(), 6);
    Draw("browser_grid_plain_selection");
}

TEST_F(GridDriverTest, GroupModeSelectsTheBurstAndPreviewsIt)
{
    fs::path folder = MakeShotFolder(m_dir.Path() / "shots");
    ASSERT_FALSE(folder.empty()) << "ImageMagick and exiftool are needed";
    ASSERT_TRUE(Browse(folder, 14));
    ASSERT_EQ(m_grid->IsGroupMode(), 1);
    // a5's five nearest in time, all of its settings and size: the late shot, the other ISO
    // and the portrait stay out.
    const std::vector<std::string> burstOfA5{"a2", "a3", "a4", "a5", "a6", "a7"};

    // Hovering previews the burst.
    const int a5 = IndexOf("a5.jpg");
    ASSERT_TRUE(m_driver.HoverGridItem(m_window->GetNativeWindow(), "Tmg_PicsList", a5));
    ASSERT_TRUE(WaitFor([&] { return MarkedNames("Itm_PrvSel") == burstOfA5; }))
        << testing::PrintToString(MarkedNames("Itm_PrvSel"));

    // Leaving hides the preview; coming back to the same photo shows the list already found
    // and starts no search (a new one would empty the list at once).
    ASSERT_TRUE(m_driver.Hover(m_window->GetNativeWindow(), "Chk_Group"));
    EXPECT_TRUE(MarkedNames("Itm_PrvSel").empty());
    Item(a5)->HoverPreview();
    CMediaInfoArray found;
    Sets()->GetGroupSelect(found);
    EXPECT_EQ(found.size(), 6u) << "the same photo hovered again keeps its search";
    ReleaseMediaInfoArray(found);
    EXPECT_EQ(MarkedNames("Itm_PrvSel"), burstOfA5);

    // A click selects the burst, marks it and fills the bin.
    ASSERT_TRUE(Click(a5));
    ASSERT_TRUE(WaitFor([&] { return Sets()->GetSelectionCount() == 6; }));
    EXPECT_EQ(Selected(), burstOfA5);
    ASSERT_TRUE(WaitFor([&] { return MarkedNames("Itm_Push") == burstOfA5; }));
    EXPECT_EQ(m_browser->GetFileBin()->GetPhotoCount(), 6);
    ASSERT_TRUE(BurstHasThumbnails());
    Draw("browser_grid_group_selection");

    // Clicked again, the selected photo leaves the selection in group mode too.
    ASSERT_TRUE(Click(a5));
    EXPECT_EQ(Sets()->GetSelectionCount(), 5);
    EXPECT_FALSE(Marked(a5, "Itm_Push"));

    // G off clears every candidate mark; G on previews the photo under the pointer.
    const int a1 = IndexOf("a1.jpg");
    ASSERT_TRUE(m_driver.HoverGridItem(m_window->GetNativeWindow(), "Tmg_PicsList", a1));
    const std::vector<std::string> burstOfA1{"a0", "a1", "a2", "a3", "a4", "a5"};
    ASSERT_TRUE(WaitFor([&] { return MarkedNames("Itm_PrvSel") == burstOfA1; }));
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), 'G'));
    EXPECT_EQ(m_grid->IsGroupMode(), 0);
    EXPECT_TRUE(MarkedNames("Itm_PrvSel").empty());
    ASSERT_TRUE(m_driver.Key(m_window->GetNativeWindow(), 'G'));
    EXPECT_EQ(m_grid->IsGroupMode(), 1);
    ASSERT_TRUE(WaitFor([&] { return MarkedNames("Itm_PrvSel") == burstOfA1; }));
    Draw("browser_grid_group_preview");
}

// 70 photos in a window that shows 48: the first batch of 32 asks for its thumbnails, the
// second comes into view and is asked for through the visible-range event; every item in view
// swaps the placeholder for its thumbnail.
TEST_F(GridDriverTest, SeventyPhotosInAWindowShowingFortyEight)
{
    fs::path folder = m_dir.Path() / "seventy";
    fs::create_directories(folder);
    fs::path first = folder / "night_001.jpg";
    ASSERT_TRUE(
        msettest::Run("convert -size 240x180 gradient:'#203050-#E0C080' -quality 85 " + Quote(first)));
    for (int i = 2; i <= 70; ++i) {
        char name[32];
        snprintf(name, sizeof name, "night_%03d.jpg", i);
        fs::copy_file(first, folder / name);
    }
    // Room for eight columns of six rows.
    Element* root = m_window->GetLayoutRoot();
    root->SetWidth(1490);
    root->SetHeight(690);
    SetWindowPos(m_window->GetNativeWindow()->GetHandle(), nullptr, 0, 0, 1490, 690,
                 SWP_NOMOVE | SWP_NOZORDER);
    m_window->GetNativeWindow()->UpdateLayout(1);
    m_driver.Pump();

    CTraceCapture trace(m_dir.Path() / "trace.txt");
    ASSERT_TRUE(Browse(folder, 70));
    PubLumora::TemplateGrid* grid = m_grid->GetGridCtrl()->GetGrid();
    int firstShown = -1, lastShown = -1;
    grid->GetVisibleRange(&firstShown, &lastShown);
    ASSERT_EQ(firstShown, 0);
    ASSERT_EQ(lastShown, 47) << "the window shows 48";
    ASSERT_TRUE(WaitFor([&] {
        for (int i = 0; i <= 47; ++i)
            if (!Item(i)->HasThumb())
                return false;
        return true;
    })) << "every item in view shows its thumbnail";
    for (int i = 48; i < 70; ++i)
        EXPECT_EQ(Item(i)->GetElement(), nullptr) << i << " is out of view";
    for (int i = 0; i < 70; ++i) {
        char name[32];
        snprintf(name, sizeof name, "night_%03d.jpg", i + 1);
        EXPECT_EQ(fs::path(Item(i)->GetPath()).filename(), name) << "listed in name order";
    }
    Draw("browser_grid_seventy");

    const std::string lines = trace.Text();
    EXPECT_NE(lines.find("CViewGridMgr::Batch Add to Tempgrid UI ItemNum = 32,"), std::string::npos) << lines;
    EXPECT_NE(lines.find("CViewGridMgr::Batch Add to Tempgrid UI ItemNum = 6,"), std::string::npos) << lines;
    EXPECT_NE(lines.find("CThumbLoader::PrepareVisibleThumbs 0,32 ,Time = "), std::string::npos)
        << "the first batch asks for its own thumbnails";
    EXPECT_NE(lines.find("CThumbLoader::PrepareVisibleThumbs 0,47 ,Time = "), std::string::npos)
        << "the second batch in view asks through the visible-range event";
    EXPECT_EQ(lines.find("CThumbLoader::PrepareVisibleThumbs 0,69"), std::string::npos)
        << "the third batch is out of view";
}
