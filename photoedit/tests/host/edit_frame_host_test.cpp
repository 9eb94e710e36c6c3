// The edit window in a real session of the test host (the test build's engine is a fake, the
// window is the real one): placement over the owner, the fitted after half, compare mode and
// its labels, the keys that close, save and compare, the close paths' result, save and share,
// render results and the out-of-memory message. Snapshots in <build>/test-output/photoedit/.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lumora/photo_viewer.h"
#include "lumora/render.h"
#include "lumora/transform.h"
#include "retaska_test_host.h"
#include "testing/drawn_focus.h"
#include "testing/env_guard.h"
#include "testing/found.h"
#include "testing/temp_dir.h"
#include "win/desktop.h"
#include "win/shell_folders.h"
#include "win/text_convert.h"

namespace {

using PubLumora::Element;
using PubLumora::PhotoViewer;
using PubLumora::Window;
namespace fs = std::filesystem;

class EditFrameTest : public retaskatest::RetaskaHostTest {
protected:
    void SetUp() override
    {
        RetaskaHostTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadWithRealWindow();
        if (HasFatalFailure())
            return;
        Control()->fullResultUnavailable = 0;
        Control()->uploads = 0;
        Control()->lastUploadService = 0;
    }

    // Runs a session on a w x h picture; `steps` runs from the edit window's loop once the
    // window shows, with the window, and answers whether it ended the window itself (else
    // "Btn_ToolClose" ends it). Answers the session result.
    HRESULT RunSession(LONG w, LONG h, const std::function<bool(Window*)>& steps)
    {
        m_actions.Post([this, steps] {
            Window* window = AwaitEditWindow();
            ASSERT_NE(window, nullptr) << m_driver.LastError();
            if (!steps(window)) {
                EXPECT_TRUE(m_driver.Click(window, "Btn_ToolClose")) << m_driver.LastError();
                return;
            }
            // A window the steps ended is gone once its loop has returned; one still there
            // after the loop went on is a failure, and is closed so that the test ends.
            m_actions.Post([this, window] {
                if (m_driver.FindWindow(L"RetaskaEditFrame") == window) {
                    ADD_FAILURE() << "the window did not end";
                    m_driver.Click(window, "Btn_ToolClose");
                }
            });
        });
        CGVAutoPtr<IGVImage2> image = MakeDibImage(w, h);
        return RunEdit(image);
    }

    PhotoViewer* Half(Window* window, const char* name)
    {
        return dynamic_cast<PhotoViewer*>(m_driver.FindElement(window, name));
    }
    int UsageCount(int code, int value)
    {
        int n = 0;
        for (auto& u : m_host->m_usage)
            n += u.first == code && u.second == value;
        return n;
    }
};

TEST_F(EditFrameTest, LaunchShowsTheResultFittedOverTheOwnerAndCompareShowsBothHalves)
{
    HRESULT result = RunSession(400, 300, [this](Window* window) {
        RECT mine = shelltest::WindowRect(window->GetHandle());
        RECT owner = shelltest::WindowRect(m_mainWindow->GetNativeWindow()->GetHandle());
        EXPECT_TRUE(mine.left == owner.left && mine.top == owner.top && mine.right == owner.right &&
                    mine.bottom == owner.bottom)
            << "the edit window covers its owner";
        PhotoViewer* after = Half(window, "pv_Ctrl_right");
        PhotoViewer* before = nrtest::Found(Half(window, "pv_Ctrl_left"));
        if (!after || !before) {
            ADD_FAILURE() << "no halves";
            return false;
        }
        EXPECT_EQ(after->GetImageSize().cx, 400);
        EXPECT_EQ(after->GetImageSize().cy, 300);
        EXPECT_TRUE(after->IsFitMode());
        EXPECT_TRUE(after->IsVisible());
        EXPECT_FALSE(before->IsVisible());
        EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, "Btn_Save"))->IsFocused())
            << "the keys start on Save";
        EXPECT_NEAR(after->GetScale(), after->GetFitScale(), 1e-9);
        Snapshot(window, "edit_window_single.png");

        // C: both halves at one factor, labels shown, then hidden 2 s later.
        EXPECT_TRUE(m_driver.Key(window, 'C')) << m_driver.LastError();
        m_driver.Pump();
        EXPECT_TRUE(before->IsVisible());
        EXPECT_TRUE(after->IsVisible());
        EXPECT_EQ(before->GetImageSize().cx, 400) << "the before half shows the unedited photo";
        EXPECT_NEAR(before->GetScale(), after->GetScale(), 1e-9);
        EXPECT_TRUE(before->IsFitMode() && after->IsFitMode());
        EXPECT_LT(after->GetActualWidth(), window->GetContent()->GetActualWidth() / 2);
        EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, "Pan_Before"))->IsVisible());
        EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, "PL_Center_Line"))->IsVisible());
        EXPECT_EQ(UsageCount(3002, 2), 1);
        Snapshot(window, "edit_window_compare.png");
        m_driver.Advance(1990);
        m_driver.Pump();
        EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, "Pan_After"))->IsVisible());
        m_driver.Advance(30);
        m_driver.Pump();
        EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, "Pan_Before"))->IsVisible());
        EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, "Pan_After"))->IsVisible());

        // C typed into an edit box is text.
        EXPECT_TRUE(m_driver.Click(window, "Edt_Bri")) << m_driver.LastError();
        EXPECT_TRUE(m_driver.Key(window, 'C'));
        m_driver.Pump();
        EXPECT_TRUE(before->IsVisible()) << "C in an edit box leaves compare mode on";
        EXPECT_EQ(UsageCount(3002, 2), 1);
        auto* zoom = dynamic_cast<PubLumora::CheckBox*>(m_driver.FindElement(window, "Chk_Zoom"));
        EXPECT_TRUE(m_driver.Key(window, 'Z'));
        m_driver.Pump();
        EXPECT_TRUE(zoom && !zoom->IsChecked()) << "Z in an edit box leaves the zoom toggle alone";
        EXPECT_EQ(UsageCount(3002, 3), 0);
        // The box holds a number again before it lets the focus go (letters would be refused).
        EXPECT_TRUE(m_driver.Key(window, 'A', LUM_MOD_CTRL));
        EXPECT_TRUE(m_driver.Type(window, L"0"));
        // Esc with the focus on the window ends the session without a question.
        App()->SetFocusedElement(after);
        SetFocus(window->GetHandle());
        EXPECT_TRUE(m_driver.Key(window, VK_ESCAPE));
        return true;
    });
    EXPECT_EQ(result, S_OK) << "a session without a save answers 0";
    EXPECT_TRUE(m_host->m_boxes.empty()) << "no question without edits";
    EXPECT_TRUE(IsWindowEnabled(m_mainWindow->GetHandle())) << "the owner is given back";
}

// Clicked as the desktop's pointer clicks: through the window's hit test, where the title bar's
// close button lies inside the caption.
TEST_F(EditFrameTest, TheCloseButtonsEndTheSessionWithResultZero)
{
    for (const char* button : {"Btn_ToolClose", "Btn_Colse"}) {
        SCOPED_TRACE(button);
        HRESULT result = RunSession(120, 80, [this, button](Window* window) {
            EXPECT_EQ(shelltest::ClickThroughHitTest(m_driver, window, button), HTCLIENT)
                << "the press reaches the button, it moves no window";
            return true;
        });
        EXPECT_EQ(result, S_OK);
    }
    EXPECT_TRUE(m_host->m_boxes.empty());
}

TEST_F(EditFrameTest, SaveButtonAndCtrlSOpenTheSaveDialogAndASaveIsTheSessionResult)
{
    int dialogs = 0;
    // Answers the save dialog from inside its own loop: the action waits without pumping (a pump
    // here would run the click that opens the dialog inside this action), posting itself again
    // until the dialog shows.
    std::function<void(const char*, int)> answerDialog = [&](const char* button, int tries) {
        m_actions.Post([&, button, tries] {
            Window* dialog = m_driver.FindWindow(L"PhotoSaveDlg");
            if (!dialog || !IsWindowVisible(dialog->GetHandle())) {
                if (tries < 1000)
                    answerDialog(button, tries + 1);
                else
                    ADD_FAILURE() << "no save dialog";
                return;
            }
            m_driver.Pump();
            ++dialogs;
            EXPECT_TRUE(m_driver.Click(dialog, button)) << m_driver.LastError();
        });
    };
    HRESULT result = RunSession(160, 120, [&](Window* window) -> bool {
        Control()->busySeenInWait = 0;
        answerDialog("Btn_Cancel", 0);
        EXPECT_TRUE(m_driver.Click(window, "Btn_Save")) << m_driver.LastError();
        EXPECT_EQ(dialogs, 1);
        Element* focused = App()->GetFocusedElement();
        EXPECT_STREQ("Btn_Save", focused ? focused->GetName() : "(none)") << "the keys are back on Save";
        EXPECT_EQ(Control()->busySeenInWait, 1)
            << "the busy panel shows while the full-size result is waited for";
        EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, "Dpn_Disable"))->IsVisible())
            << "and goes afterwards";
        EXPECT_EQ(UsageCount(2804, 1), 1);
        // Ctrl+S reports the button's code, then its own; this time the dialog saves.
        answerDialog("Btn_Save", 0);
        EXPECT_TRUE(m_driver.Key(window, 'S', LUM_MOD_CTRL)) << m_driver.LastError();
        EXPECT_EQ(dialogs, 2);
        std::vector<std::pair<int, int>> frameCodes; // the dialog reports codes of its own
        for (auto& u : m_host->m_usage)
            if (u.first == 2804 || u.first == 3004)
                frameCodes.push_back(u);
        EXPECT_EQ(frameCodes, (std::vector<std::pair<int, int>>{{2804, 1}, {2804, 1}, {3004, 2}}));
        return false;
    });
    EXPECT_EQ(result, GV_S_PHOTO_SAVED) << "a save makes the session's result";
}

// The window opens with the keys on Save, its default button: its ring shows where they are,
// and Enter or Space opens the save dialog, as Save is drawn; Enter with the keys on the
// picture is Save's too. It opened with the keys on the picture, which draws no ring, and with
// no default button: Enter did nothing.
TEST_F(EditFrameTest, TheWindowOpensWithTheKeysOnSaveWhichEnterPresses)
{
    int dialogs = 0;
    // Cancels the save dialog from inside its own loop once it shows.
    auto cancelDialog = [&] {
        ClickWhenSaveDialogShows("Btn_Cancel", [&](bool clicked) {
            ++dialogs;
            EXPECT_TRUE(clicked) << m_driver.LastError();
        });
    };
    HRESULT result = RunSession(160, 120, [&](Window* window) -> bool {
        Element* save = nrtest::Found(m_driver.FindElement(window, "Btn_Save"));
        PhotoViewer* after = nrtest::Found(Half(window, "pv_Ctrl_right"));
        EXPECT_EQ(save, App()->GetFocusedElement());
        EXPECT_EQ(window->GetHandle(), GetFocus());
        Snapshot(window, "edit_window_first_focus.png");
        const PubLumora::LumBitmap ringed = nrtest::Drawn(window);
        App()->SetFocusedElement(after);
        EXPECT_GT(nrtest::DifferInBox(save, ringed, nrtest::Drawn(window)), 0) << "Save shows the focus";
        const struct {
            Element* focus;
            UINT key;
        } presses[] = {{save, VK_RETURN}, {save, VK_SPACE}, {after, VK_RETURN}};
        int want = 0;
        for (const auto& p : presses) {
            App()->SetFocusedElement(p.focus);
            cancelDialog();
            EXPECT_TRUE(m_driver.Key(window, p.key)) << m_driver.LastError();
            EXPECT_EQ(dialogs, ++want) << p.focus->GetName() << " " << p.key;
        }
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

TEST_F(EditFrameTest, ALongTemporaryFolderStillHoldsTheShareCopy)
{
    // $TMPDIR past the 260-character buffer the copy's folder was read into: the copy goes to
    // the private temporary folder, whole, never as a bare name into the working folder.
    nrtest::CTempDir base, working;
    const std::string tmp = base.Path().string() + "/" + std::string(200, 't') + "/" + std::string(120, 'u');
    fs::create_directories(tmp);
    const fs::path old = fs::current_path();
    fs::current_path(working.Path());
    nrtest::CEnvGuard tmpdir("TMPDIR", tmp.c_str());
    std::string shared;
    RunSession(160, 120, [&](Window* window) {
        if (!ShareTo(window, "Itm_Flickr"))
            return false;
        shared = NrWideToUtf8(Control()->lastUploadPath);
        return false;
    });
    fs::current_path(old);
    EXPECT_EQ(Control()->uploads, 1);
    EXPECT_EQ(shared, tmp + "/nocterra-" + std::to_string(getuid()) + "/EditShareTmp.jpg");
    EXPECT_TRUE(fs::exists(shared + ".seen")) << "the share had the picture";
    EXPECT_TRUE(fs::is_empty(working.Path())) << "nothing written to the working folder";
}

TEST_F(EditFrameTest, ShareWritesTheTemporaryPictureAtFullQualityWithTheSourcesExif)
{
    // A source photo with metadata of its own.
    fs::path source = m_dir.Path() / "photos" / "exif source.jpg";
    std::string make = "convert -size 64x48 xc:gray '" + source.string() +
                       "' && exiftool -q -overwrite_original "
                       "-Make=VantrelTestCam '" +
                       source.string() + "'";
    ASSERT_EQ(system(make.c_str()), 0);
    SetBin({NrUtf8ToWide(source.string())});
    HRESULT result = RunSession(160, 120, [this](Window* window) {
        EXPECT_TRUE(m_driver.Click(window, "Btn_Share")) << m_driver.LastError();
        Window* popup = m_driver.FindWindow(L"LumPopupMenu");
        EXPECT_NE(popup, nullptr) << "the share menu shows";
        if (!popup)
            return false;
        Element* menu = m_driver.FindElement(popup, "menu");
        EXPECT_TRUE(m_driver.Click(popup, "Itm_Flickr")) << m_driver.LastError();
        m_driver.Pump();
        EXPECT_EQ(Control()->uploads, 1);
        EXPECT_EQ(Control()->lastUploadService, 3);
        std::string shared = NrWideToUtf8(Control()->lastUploadPath);
        EXPECT_EQ(fs::path(shared).filename(), "EditShareTmp.jpg");
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        EXPECT_EQ(fs::path(shared).parent_path(), fs::path(NrWideToUtf8(temp)).parent_path());
        EXPECT_FALSE(fs::exists(shared)) << "the full-size copy goes once the share ended";
        // The picture as the share had it.
        std::string written = shared + ".seen";
        std::string identify = "identify -format '%Q %wx%h' '" + written + "' 2>&1";
        FILE* p = popen(identify.c_str(), "r");
        char line[128] = {};
        if (p) {
            fgets(line, sizeof line, p);
            pclose(p);
        }
        EXPECT_STREQ(line, "100 160x120") << "quality 100, the result's size";
        std::string exif = "exiftool -s3 -Make '" + written + "'";
        p = popen(exif.c_str(), "r");
        char maker[128] = {};
        if (p) {
            fgets(maker, sizeof maker, p);
            pclose(p);
        }
        EXPECT_STREQ(maker, "VantrelTestCam\n") << "the source's EXIF";

        // The menu is loaded once: the second click shows the same menu again.
        EXPECT_TRUE(m_driver.Click(window, "Btn_Share")) << m_driver.LastError();
        popup = m_driver.FindWindow(L"LumPopupMenu");
        EXPECT_TRUE(popup && m_driver.FindElement(popup, "menu") == menu);
        if (popup) {
            EXPECT_TRUE(m_driver.Click(popup, "Itm_FaceBook")) << m_driver.LastError();
        }
        EXPECT_EQ(Control()->uploads, 2);
        EXPECT_EQ(Control()->lastUploadService, 1);
        EXPECT_EQ(UsageCount(2805, 1), 2);
        return false;
    });
    EXPECT_EQ(result, GV_S_PHOTO_SAVED) << "a share that wrote its file is a result";
}

// The edit window over the main window (maximised, or elsewhere on the screen, where window
// and screen points differ): the share menu opens beside its button, above it where the
// screen ends below, never over it and wholly on the work area.
TEST_F(EditFrameTest, TheShareMenuOpensBesideItsButtonAndOnTheWorkArea)
{
    NR_DESKTOP_FACTS saved;
    NrGetDesktopFacts(&saved);
    const struct {
        LONG width, height;
        RECT main; // the main window's place; the edit window lies over it
        bool above;
    } screens[] = {
        {1024, 768, {0, 0, 1024, 728}, true},     {1280, 800, {0, 0, 1280, 760}, true},
        {1920, 1080, {0, 0, 1920, 700}, false},   {1920, 1080, {300, 150, 1500, 850}, false},
        {1280, 800, {160, 100, 1160, 760}, true},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height) + " window at " +
                     std::to_string(screen.main.left) + "," + std::to_string(screen.main.top));
        NR_DESKTOP_FACTS facts = saved;
        facts.screenWidth = screen.width;
        facts.screenHeight = screen.height;
        facts.workArea = RECT{0, 0, screen.width, screen.height - 40};
        NrSetDesktopFacts(&facts);
        SetWindowPos(m_mainWindow->GetNativeWindow()->GetHandle(), nullptr, screen.main.left, screen.main.top,
                     screen.main.right - screen.main.left, screen.main.bottom - screen.main.top,
                     SWP_NOZORDER);
        HRESULT result = RunSession(160, 120, [&](Window* window) {
            EXPECT_TRUE(m_driver.Click(window, "Btn_Share")) << m_driver.LastError();
            Window* popup = m_driver.FindWindow(L"LumPopupMenu");
            EXPECT_NE(popup, nullptr) << "the share menu shows";
            if (!popup)
                return false;
            RECT placed{}, menu{}, button{};
            GetWindowRect(window->GetHandle(), &placed);
            EXPECT_EQ(placed.left, screen.main.left) << "the edit window lies over the main window";
            EXPECT_EQ(placed.top, screen.main.top);
            GetWindowRect(popup->GetHandle(), &menu);
            Element* share = nrtest::Found(m_driver.FindElement(window, "Btn_Share"));
            PubLumora::LumRect r = share->GetActualRect();
            POINT corner{LONG(r.x), LONG(r.y)}, far{LONG(r.x + r.width), LONG(r.y + r.height)};
            ClientToScreen(window->GetHandle(), &corner);
            ClientToScreen(window->GetHandle(), &far);
            button = RECT{corner.x, corner.y, far.x, far.y};
            EXPECT_GE(menu.top, facts.workArea.top);
            EXPECT_LE(menu.bottom, facts.workArea.bottom) << "its last row on the screen";
            EXPECT_GE(menu.left, facts.workArea.left);
            EXPECT_LE(menu.right, facts.workArea.right);
            EXPECT_EQ(menu.left, button.left);
            if (screen.above)
                EXPECT_EQ(menu.bottom, button.top) << "above the button, not over it";
            else
                EXPECT_EQ(menu.top, button.bottom) << "below the button";
            LumClosePopupMenu();
            return false;
        });
        EXPECT_EQ(result, S_OK);
    }
    NrSetDesktopFacts(&saved);
}

TEST_F(EditFrameTest, AShareReachesWebSharingsUploadDialogAndClosingShutsTheUploadHostDown)
{
    Control()->realUploadHost = 1;
    Control()->dialogRuns = 0;
    Control()->shareImagePath[0] = 0;
    HRESULT result = RunSession(160, 120, [this](Window* window) {
        if (!ShareTo(window, "Itm_Flickr"))
            return false;
        // The upload host checked the one written file and ran the upload dialog with it.
        EXPECT_EQ(Control()->dialogRuns, 1);
        EXPECT_EQ(Control()->dialogService, 3);
        EXPECT_EQ(Control()->dialogEntries, 1);
        EXPECT_EQ(fs::path(NrWideToUtf8(Control()->dialogPath)).filename(), "EditShareTmp.jpg");
        // What the host answered from the edit window meanwhile.
        EXPECT_EQ(std::wstring(Control()->dialogHostString),
                  L"You chose %d pictures; this service takes at most %d at a time.");
        EXPECT_EQ(Control()->dialogHostCursors, 1);
        EXPECT_EQ(Control()->dialogHostWindow, window->GetHandle()) << "the edit window owns the dialogs";
        std::string share = NrWideToUtf8(Control()->shareImagePath);
        EXPECT_EQ(fs::path(share).filename(), "UploadShareTmp.jpg");
        EXPECT_TRUE(fs::exists(share));
        return false;
    });
    EXPECT_EQ(result, GV_S_PHOTO_SAVED) << "a share that wrote its file is a result";
    // The window's end ran the upload host's Shutdown: the library record went with the share
    // picture.
    std::string share = NrWideToUtf8(Control()->shareImagePath);
    EXPECT_FALSE(share.empty());
    EXPECT_FALSE(fs::exists(share));
    Control()->realUploadHost = 0;
}

TEST_F(EditFrameTest, CopiesOfSharesACrashLeftAreDeletedWhenTheWindowStarts)
{
    wchar_t temp[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    // The window's full-size copy and web sharing's upload copy.
    const fs::path sharing = fs::path(NrWideToUtf8(temp)) / "{C96B4F02-8CCC-4721-876C-967C39374BE7}";
    fs::create_directories(sharing);
    fs::permissions(sharing, fs::perms::owner_all);
    const std::vector<fs::path> leftovers{fs::path(NrWideToUtf8(temp)) / "EditShareTmp.jpg",
                                          sharing / "UploadShareTmp.jpg"};
    for (const fs::path& leftover : leftovers) {
        FILE* f = fopen(leftover.c_str(), "wb");
        ASSERT_NE(f, nullptr) << leftover;
        fputs("a shared picture", f);
        fclose(f);
    }
    RunSession(160, 120, [&](Window*) {
        for (const fs::path& leftover : leftovers)
            EXPECT_FALSE(fs::exists(leftover)) << leftover;
        return false;
    });
}

TEST_F(EditFrameTest, WithoutTheNewestFullSizeResultSaveAndShareWriteNothing)
{
    Control()->fullResultUnavailable = 1;
    HRESULT result = RunSession(160, 120, [this](Window* window) -> bool {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        fs::path leftover = fs::path(NrWideToUtf8(temp)) / "EditShareTmp.jpg";
        {
            FILE* f = fopen(leftover.c_str(), "wb");
            EXPECT_NE(f, nullptr);
            if (f)
                fputs("an older share", f);
            if (f)
                fclose(f);
        }
        size_t boxes = m_host->m_boxes.size();
        AnswerBoxWithEnter();
        EXPECT_TRUE(m_driver.Click(window, "Btn_Save")) << m_driver.LastError();
        EXPECT_EQ(m_driver.FindWindow(L"PhotoSaveDlg"), nullptr) << "no save dialog";
        EXPECT_TRUE(m_driver.Click(window, "Btn_Share")) << m_driver.LastError();
        Window* popup = m_driver.FindWindow(L"LumPopupMenu");
        AnswerBoxWithEnter();
        if (popup) {
            EXPECT_TRUE(m_driver.Click(popup, "Itm_Twitter")) << m_driver.LastError();
        }
        EXPECT_EQ(Control()->uploads, 0);
        EXPECT_FALSE(fs::exists(leftover)) << "neither the old picture nor a new one is shared";
        EXPECT_EQ(m_host->m_boxes.size(), boxes + 2);
        for (size_t i = boxes; i < m_host->m_boxes.size(); ++i)
            EXPECT_NE(m_host->m_boxes[i].text.find(L"not enough memory"), std::wstring::npos);
        return false;
    });
    Control()->fullResultUnavailable = 0;
    EXPECT_EQ(result, S_OK);
}

TEST_F(EditFrameTest, RenderResultsKeepTheViewWithinTwoPixelsAndOutOfMemoryIsShownOnce)
{
    HRESULT result = RunSession(400, 300, [this](Window* window) {
        PhotoViewer* after = Half(window, "pv_Ctrl_right");
        if (!after)
            return false;
        const double offset[2] = {-120, -60};
        after->SetScale(2.0);
        after->SetOffset(offset);
        m_driver.Pump();
        // A preview of the display copy (half size, tag 2), then one a pixel off: the view stays.
        struct Case {
            int preview, w, h, tag;
        } kept[] = {{1, 200, 150, 2}, {1, 201, 151, 2}, {0, 401, 299, 1}};
        for (const Case& c : kept) {
            EXPECT_EQ(Control()->showRenderResult(c.preview, c.w, c.h, c.tag), 1);
            m_driver.Pump();
            EXPECT_DOUBLE_EQ(after->GetScale(), 2.0) << c.w;
            double now[2] = {0, 0};
            after->GetOffset(now);
            EXPECT_DOUBLE_EQ(now[0], offset[0]) << c.w;
            EXPECT_DOUBLE_EQ(now[1], offset[1]) << c.w;
            if (c.preview) {
                EXPECT_EQ(after->GetImageSize().cx, 400) << "a preview is shown at the full picture's size";
            }
        }
        // A cropped result refits.
        EXPECT_EQ(Control()->showRenderResult(0, 300, 200, 1), 1);
        m_driver.Pump();
        EXPECT_TRUE(after->IsFitMode());
        EXPECT_EQ(after->GetImageSize().cx, 300);
        EXPECT_EQ(after->GetImageSize().cy, 200);

        // Out of memory: one message per reporting task, however often it is handed over.
        size_t boxes = m_host->m_boxes.size();
        AnswerBoxWithEnter();
        EXPECT_EQ(Control()->renderDone(1, 2, 1, HRESULT(0x00FF0000)), E_FAIL);
        EXPECT_EQ(Control()->renderDone(1, 2, 1, HRESULT(0x00FF0000)), E_FAIL);
        EXPECT_EQ(m_host->m_boxes.size(), boxes + 1);
        if (m_host->m_boxes.size() > boxes) {
            EXPECT_NE(m_host->m_boxes[boxes].text.find(L"not enough memory"), std::wstring::npos);
        }
        EXPECT_EQ(Control()->renderDone(2, 2, 0, HRESULT(0x00FF0000)), S_OK) << "a task that does not ask";
        EXPECT_EQ(Control()->renderDone(3, 1, 1, E_FAIL), E_FAIL);
        EXPECT_EQ(m_host->m_boxes.size(), boxes + 1);
        EXPECT_EQ(after->GetImageSize().cx, 300) << "the view keeps the last good picture";
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

TEST_F(EditFrameTest, ViewKeysCropModeAndTheWheelRule)
{
    HRESULT result = RunSession(400, 300, [this](Window* window) {
        auto checked = [&](const char* name) {
            auto* check = dynamic_cast<PubLumora::CheckBox*>(m_driver.FindElement(window, name));
            return check && check->IsChecked();
        };
        // A key the editor acts on is handled there: the focused control and what lies around
        // it never see it (one key, one action); one it leaves alone goes on to them.
        struct CReached {
            std::vector<UINT> keys;
            int OnKey(Element*, PubLumora::EventArgs* args)
            {
                if (const MSG* msg = LumGetEventMessage(args))
                    keys.push_back(static_cast<UINT>(msg->wParam));
                return 0;
            }
        } reached;
        window->GetContent()->AddHandler(LUM_EVT_KEY_DOWN, &reached, &CReached::OnKey);
        struct Case {
            const char* name;
            UINT key, modifiers;
            int crop;
            int usageValue; // the 3002 value reported, -1 none
            bool compareToggles, zoomToggles;
            bool handled;                // the editor took the key
            const char* focus = nullptr; // an element to focus instead of the picture
        } cases[] = {
            {"Z", 'Z', 0, 0, 3, false, true, true},
            {"Ctrl+Z is the edit manager's", 'Z', LUM_MOD_CTRL, 0, -1, false, false, true},
            {"keypad plus", VK_ADD, 0, 0, 1, false, false, true},
            {"plus without Ctrl", VK_OEM_PLUS, 0, 0, 1, false, false, true},
            {"Ctrl+plus", VK_OEM_PLUS, LUM_MOD_CTRL, 0, 1, false, false, true},
            {"keypad minus", VK_SUBTRACT, 0, 0, 0, false, false, true},
            {"minus without Ctrl", VK_OEM_MINUS, 0, 0, 0, false, false, true},
            {"Ctrl+minus", VK_OEM_MINUS, LUM_MOD_CTRL, 0, 0, false, false, true},
            {"minus typed into an edit box is text", VK_OEM_MINUS, 0, 0, -1, false, false, false,
             "Edt_Contrast"},
            {"keypad plus typed into an edit box is text", VK_ADD, 0, 0, -1, false, false, false,
             "Edt_Contrast"},
            {"Ctrl+plus in an edit box zooms", VK_OEM_PLUS, LUM_MOD_CTRL, 0, 1, false, false, true,
             "Edt_Contrast"},
            {"C in crop mode", 'C', 0, 1, -1, false, false, false},
            {"Z in crop mode", 'Z', 0, 1, -1, false, false, false},
            {"plus in crop mode still reports", VK_ADD, 0, 1, 1, false, false, true},
            {"W: the grey point picker", 'W', 0, 0, -1, false, false, true},
            {"W again", 'W', 0, 0, -1, false, false, true},
            {"C", 'C', 0, 0, 2, true, false, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Control()->setCropMode(c.crop);
            App()->SetFocusedElement(c.focus ? m_driver.FindElement(window, c.focus)
                                             : Half(window, "pv_Ctrl_right"));
            bool compare = checked("Chk_Compare"), zoom = checked("Chk_Zoom");
            size_t reports = m_host->m_usage.size();
            reached.keys.clear();
            EXPECT_TRUE(m_driver.Key(window, c.key, c.modifiers)) << m_driver.LastError();
            m_driver.Pump();
            EXPECT_EQ(reached.keys, c.handled ? std::vector<UINT>{} : std::vector<UINT>{c.key});
            std::vector<int> values;
            for (size_t i = reports; i < m_host->m_usage.size(); ++i)
                if (m_host->m_usage[i].first == 3002)
                    values.push_back(m_host->m_usage[i].second);
            EXPECT_EQ(values, c.usageValue < 0 ? std::vector<int>{} : std::vector<int>{c.usageValue});
            EXPECT_EQ(checked("Chk_Compare"), compare != c.compareToggles);
            EXPECT_EQ(checked("Chk_Zoom"), zoom != c.zoomToggles);
        }
        window->GetContent()->RemoveHandler(LUM_EVT_KEY_DOWN, &reached, &CReached::OnKey);
        Control()->setCropMode(0);

        // Crop mode swaps the toolbar for the crop buttons and leaves compare mode.
        EXPECT_TRUE(checked("Chk_Compare"));
        Control()->setCropMode(1);
        m_driver.Pump();
        for (const char* name : {"Chk_Compare", "Chk_Zoom", "Btn_ZoomIn", "Btn_ZoomOut", "Pan_LineTools"})
            EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, name))->IsVisible()) << name;
        for (const char* name : {"Btn_CropApply", "Btn_CropCancel"})
            EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, name))->IsVisible()) << name;
        EXPECT_FALSE(nrtest::Found(Half(window, "pv_Ctrl_left"))->IsVisible())
            << "back to the single after view";
        EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, "Pan_Before"))->IsVisible());
        EXPECT_EQ(Control()->wheelZooms(), 0) << "no wheel zoom in crop mode";
        Control()->setCropMode(0);
        m_driver.Pump();
        for (const char* name : {"Chk_Compare", "Chk_Zoom", "Btn_ZoomIn", "Btn_ZoomOut", "Pan_LineTools"})
            EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, name))->IsVisible()) << name;
        EXPECT_FALSE(nrtest::Found(m_driver.FindElement(window, "Btn_CropApply"))->IsVisible());

        // The wheel zooms over the picture, not over a hover element (the edit column), and not
        // while the share menu is open.
        EXPECT_EQ(Control()->addHoverElement("Spn_Edit"), 1) << "listed once";
        EXPECT_TRUE(m_driver.Hover(window, "pv_Ctrl_right")) << m_driver.LastError();
        EXPECT_EQ(Control()->wheelZooms(), 1);
        EXPECT_TRUE(m_driver.Hover(window, "Edt_Contrast")) << m_driver.LastError();
        EXPECT_EQ(Control()->wheelZooms(), 0);
        EXPECT_TRUE(m_driver.Hover(window, "pv_Ctrl_right"));
        EXPECT_TRUE(m_driver.Click(window, "Btn_Share")) << m_driver.LastError();
        EXPECT_EQ(Control()->wheelZooms(), 0) << "the share menu is open";
        Window* popup = m_driver.FindWindow(L"LumPopupMenu");
        if (popup) {
            EXPECT_TRUE(m_driver.Key(popup, VK_ESCAPE));
        }
        m_driver.Pump();
        EXPECT_EQ(Control()->wheelZooms(), 1);
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

// The plug-in's own engine and the real window together: a background edit reaches the after
// half through the engine's listener, and Save waits for it through the engine.
TEST_F(EditFrameTest, AnEditRenderedByTheEngineShowsAndIsWhatSaveWrites)
{
    Control()->useRealEngine = 1;
    // A name of its own, so that the save proposes a file no other test wrote.
    SetBin({NrUtf8ToWide((m_dir.Path() / "photos" / "engine edit.jpg").string())});
    auto mean = [](PhotoViewer* half) {
        auto bitmap = half ? half->CopyPixels() : nullptr;
        double sum = 0;
        if (!bitmap || bitmap->pixels.empty())
            return -1.0;
        for (uint32_t p : bitmap->pixels)
            sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
        return sum / (3.0 * double(bitmap->pixels.size()));
    };
    double unedited = -1, edited = -1;
    bool dialogSaved = false;
    HRESULT result = RunSession(400, 300, [&](Window* window) {
        PhotoViewer* after = Half(window, "pv_Ctrl_right");
        unedited = mean(after);
        EXPECT_EQ(Control()->applyBrightness(60, 0), 1);
        // The channel threads run on the real clock.
        bool shown = false;
        for (int i = 0; i < 1000 && !shown; ++i) {
            m_driver.Pump();
            shown = mean(after) > unedited + 10;
            if (!shown)
                usleep(5000);
        }
        EXPECT_TRUE(shown) << "the rendered edit reached the after half";
        edited = mean(after);
        EXPECT_TRUE(after->IsFitMode());
        EXPECT_EQ(after->GetImageSize().cx, 400);
        // Save: the dialog writes what the engine rendered.
        SaveWhenDialogShows(&dialogSaved);
        EXPECT_TRUE(m_driver.Click(window, "Btn_Save")) << m_driver.LastError();
        return false;
    });
    Control()->useRealEngine = 0;
    EXPECT_TRUE(dialogSaved);
    EXPECT_EQ(result, GV_S_PHOTO_SAVED);
    EXPECT_GT(edited, unedited + 10);
}

TEST_F(EditFrameTest, TheBusyIndicatorMasksTheWindowAndTurnsItsWaitMark)
{
    HRESULT result = RunSession(400, 300, [this](Window* window) {
        Element* mask = m_driver.FindElement(window, "Dpn_Disable");
        auto* wait =
            dynamic_cast<PubLumora::CheckBox*>(nrtest::Found(m_driver.FindElement(window, "Chk_WaitRight")));
        PubLumora::Object* found = nullptr;
        window->GetContent()->FindObject("RT_Wait", &found);
        CGVAutoPtr<PubLumora::Object> turnHolder;
        turnHolder.Attach(found);
        auto* turn = dynamic_cast<PubLumora::LumRotateTransform*>(found);
        if (!mask || !wait || !turn) {
            ADD_FAILURE() << "busy elements missing";
            return false;
        }
        EXPECT_FALSE(mask->IsVisible());
        EXPECT_FALSE(wait->IsVisible());
        EXPECT_EQ(Control()->showBusy(1), 1);
        EXPECT_TRUE(mask->IsVisible());
        EXPECT_TRUE(wait->IsVisible());
        EXPECT_TRUE(wait->IsChecked());
        // The mark turns for as long as the wait lasts, past the storyboard's one second.
        std::vector<double> angles;
        for (int step = 0; step < 6; ++step) {
            m_driver.Advance(330);
            m_driver.Pump();
            angles.push_back(turn->GetAngle());
        }
        int changes = 0;
        for (size_t i = 1; i < angles.size(); ++i)
            changes += angles[i] != angles[i - 1];
        EXPECT_GE(changes, 4) << "still turning after the first turn ended";
        Snapshot(window, "edit_window_busy.png");
        // The mask takes the pointer: a click on Save reaches nothing.
        EXPECT_FALSE(m_driver.Click(window, "Btn_Save")) << "covered by the busy mask";
        EXPECT_EQ(Control()->showBusy(0), 1);
        EXPECT_FALSE(mask->IsVisible());
        EXPECT_FALSE(wait->IsChecked());
        double stopped = turn->GetAngle();
        m_driver.Advance(330);
        m_driver.Pump();
        EXPECT_EQ(turn->GetAngle(), stopped) << "the mark stops with the wait";
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

TEST_F(EditFrameTest, AWindowThatCannotBeMadeFailsTheLaunch)
{
    // Without skin and language names the window has no resources.
    m_host->m_hasParsers = false;
    CGVAutoPtr<IGVImage2> image = MakeDibImage(64, 48);
    EXPECT_EQ(RunEdit(image), E_FAIL) << "not a session that ended unsaved";
    EXPECT_EQ(m_driver.FindWindow(L"RetaskaEditFrame"), nullptr);
    EXPECT_EQ(FindPluginAssistWindow(), nullptr) << "the session is torn down";
    m_host->m_hasParsers = true;
}

TEST_F(EditFrameTest, TheCropOverlayLiesOverTheAfterHalf)
{
    HRESULT result = RunSession(400, 300, [this](Window* window) {
        Control()->setCropMode(1);
        Element* canvas = m_driver.FindElement(window, "Can_Crop");
        Element* frame = m_driver.FindElement(window, "Pan_Crop");
        PhotoViewer* after = Half(window, "pv_Ctrl_right");
        if (!canvas || !frame || !after) {
            ADD_FAILURE() << "crop elements missing";
            return false;
        }
        // What the crop tool does when it shows: the overlay visible, the frame on the picture.
        canvas->SetVisibility(PubLumora::LUM_VISIBLE);
        double offset[2] = {0, 0};
        after->GetOffset(offset);
        double scale = after->GetScale() / window->GetLayoutScale();
        frame->SetCanvasPosition(offset[0] + 80 * scale, offset[1] + 60 * scale);
        frame->SetWidth(240 * scale);
        frame->SetHeight(180 * scale);
        window->UpdateLayout(true);
        m_driver.Pump();
        EXPECT_EQ(canvas->GetCanvasLeft(), after->GetCanvasLeft());
        EXPECT_EQ(canvas->GetCanvasTop(), after->GetCanvasTop());
        EXPECT_EQ(canvas->GetActualWidth(), after->GetActualWidth());
        EXPECT_EQ(canvas->GetActualHeight(), after->GetActualHeight());
        for (const char* handle : {"Btn_LT", "Btn_RB", "Btn_Center"})
            EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, handle))->IsVisible()) << handle;
        EXPECT_TRUE(nrtest::Found(m_driver.FindElement(window, "Btn_CropApply"))->IsVisible());
        Snapshot(window, "edit_window_crop_overlay.png");
        canvas->SetVisibility(PubLumora::LUM_COLLAPSED);
        Control()->setCropMode(0);
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

// The crop tool's coordinates: the picture's rectangle in the after half's view coordinates
// (layout units of the window), any picture rectangle there and back, fitted and zoomed.
TEST_F(EditFrameTest, CoordinateServicesMapThePictureOntoTheAfterHalf)
{
    HRESULT result = RunSession(400, 300, [this](Window* window) {
        PhotoViewer* after = Half(window, "pv_Ctrl_right");
        if (!after)
            return false;
        for (double zoom : {0.0, 2.0}) {
            SCOPED_TRACE(zoom);
            if (zoom > 0) {
                after->SetScale(zoom);
                const double offset[2] = {-130, -70};
                after->SetOffset(offset);
                window->UpdateLayout(true);
            }
            double offset[2] = {0, 0};
            after->GetOffset(offset);
            double f = after->GetScale() / window->GetLayoutScale(); // picture pixels to layout units
            const int32_t image[4] = {100, 50, 300, 250};
            int32_t out[12] = {};
            EXPECT_EQ(Control()->viewRects(image, out), 1);
            double left = after->GetCanvasLeft() + offset[0], top = after->GetCanvasTop() + offset[1];
            EXPECT_NEAR(out[0], left, 1);
            EXPECT_NEAR(out[1], top, 1);
            EXPECT_NEAR(out[2], left + 400 * f, 1);
            EXPECT_NEAR(out[3], top + 300 * f, 1);
            EXPECT_NEAR(out[4], left + 100 * f, 1);
            EXPECT_NEAR(out[5], top + 50 * f, 1);
            EXPECT_NEAR(out[6], left + 300 * f, 1);
            EXPECT_NEAR(out[7], top + 250 * f, 1);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(out[8 + i], image[i], 2) << "there and back, " << i;
        }
        return false;
    });
    EXPECT_EQ(result, S_OK);
}

} // namespace
