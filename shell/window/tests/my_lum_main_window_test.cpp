// The main-window base: closing ends the application's loop, the snapshot overlay and its
// screen-copy files, and the wait-cursor guard.
#include "window/my_lum_main_window.h"

#include <filesystem>
#include <string>

#include "test_windows.h"
#include "win/files.h"
#include "win/shell_folders.h"
#include "window_test_helpers.h"

namespace shelltest {
namespace {

using PubLumora::Element;

// Both overlay elements start collapsed, so finding them visible later shows that the overlay code
// turned them on. Not_Image is a Border on purpose: its name resolves, but its kind is wrong for a
// snapshot.
const char* kMainLayout = R"(<Canvas Name="Root" Background="#102030">
  <Image Name="Img_Snap" Left="0" Top="0" Width="400" Height="300" Visibility="Collapsed"/>
  <Border Name="Dpn_Mask" Left="0" Top="0" Width="400" Height="300" Visibility="Collapsed" Background="#80000000"/>
  <Border Name="Not_Image" Left="0" Top="0" Width="10" Height="10"/>
  <Button Name="Btn_Close" Left="370" Top="0" Width="30" Height="30"/>
</Canvas>)";

// The test sets the answer through canClose and reads back how often the window base asked, so a
// refusal can be told from a close that never asked.
class CTestMainWindow : public CMyLumMainWindow {
public:
    int canClose = 1;
    int canCloseAsked = 0;
    int CanClose() override
    {
        ++canCloseAsked;
        return canClose;
    }
};

std::vector<RECT> g_grabbed;
// Each pixel encodes its own position inside the rectangle: the low byte of x goes to bits 16 to
// 23, the low byte of y to bits 0 to 7, and alpha is full. Rows are filled from the top down, so a
// reader of the file can tell whether they were flipped on the way.
bool GradientGrabber(const RECT& rect, std::vector<uint32_t>* pixels)
{
    g_grabbed.push_back(rect);
    // The right and bottom edges are exclusive: a rectangle from x 10 to 13 is 3 pixels wide.
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    pixels->resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            (*pixels)[static_cast<size_t>(y) * w + x] = 0xFF000000u | (x & 0xFF) << 16 | (y & 0xFF);
    return true;
}

// The caller must make sure that at + 3 lies inside the string. Each char goes through uint8_t
// first, because a signed 0xFF would otherwise extend its sign over the higher bytes. The top byte
// is widened to 32 unsigned bits before the shift by 24, which could overflow an int.
uint32_t Le32(const std::string& bytes, size_t at)
{
    return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
           static_cast<uint8_t>(bytes[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

class MainWindowTest : public WindowLayerTest {
protected:
    void SetUp() override
    {
        WindowLayerTest::SetUp();
        // The list is a global and outlives each test; without clearing it, the size checks would
        // count captures made by earlier tests.
        g_grabbed.clear();
        NrSetScreenGrabber(&GradientGrabber);
        WriteProgramFile("UI/Test_Main.xml", kMainLayout);
        m_window = NewWindow<CTestMainWindow>();
        m_window->SetLoopObject(App());
        // The last four numbers are edges, not a position and a size: 50 to 450 and 60 to 360 give
        // 400 by 300, the same size as the image and the mask in the layout.
        ASSERT_EQ(1, m_window->CreateFromLayout(App(), nullptr, WS_POPUP, L"\\UI\\Test_Main.xml", L"TestMain",
                                                nullptr, 50, 60, 450, 360));
        m_window->ShowWindow(SW_SHOW);
        m_driver.Pump();
    }
    void TearDown() override
    {
        // The grabber is set process-wide, so it is put back to the default here and does not leak
        // into other tests.
        NrSetScreenGrabber(nullptr);
        m_window->DestroyWindow();
        // Release comes after DestroyWindow because the call needs the object, and the base
        // fixture is torn down last.
        m_window->Release();
        WindowLayerTest::TearDown();
    }
    // The result of Find is used without a check, so the name has to exist in the layout.
    bool Shown(const char* name)
    {
        return Find(m_window->GetLayoutRoot(), name)->GetVisibility() == PubLumora::LUM_VISIBLE;
    }

    CTestMainWindow* m_window = nullptr;
};

TEST_F(MainWindowTest, CloseEndsTheApplicationLoopWithZeroUnlessRefused)
{
    EXPECT_TRUE(m_window->IsMainWindow());
    // Run blocks until the loop ends, so the steps are queued beforehand and carried out from
    // inside the loop.
    m_actions.Post([&] {
        m_window->canClose = 0;
        EXPECT_EQ(0, m_window->CloseMain());
        PostMessageW(m_window->GetHandle(), WM_CLOSE, 0, 0);
        // The check is queued in its turn so that the loop can handle the refused WM_CLOSE first;
        // checking right after PostMessageW would prove nothing.
        m_actions.Post([&] {
            EXPECT_TRUE(App()->IsLooping()) << "refused: the loop goes on";
            m_window->canClose = 1;
            PostMessageW(m_window->GetHandle(), WM_CLOSE, 0, 0);
        });
    });
    EXPECT_EQ(0, App()->Run());
    // Nothing left pending shows that both steps ran, so the 0 from Run did not come from a loop
    // that ended early.
    EXPECT_EQ(0, m_actions.Pending());
    EXPECT_NE(nullptr, m_window->GetNativeWindow()) << "closing ends the loop; the owner destroys the window";
}

// The close button and WM_CLOSE are one request: with a loop object each asks CanClose and
// ends that loop with 0 when agreed; without one nothing is asked and nothing ends. Each round
// runs a loop of its own (the application's loop runs once per test).
TEST_F(MainWindowTest, EachCloseWayEndsTheLoopOnlyWhenThereIsOne)
{
    ASSERT_EQ(1, m_window->BindControl("Btn_Close", WND_ROLE_CLOSE));
    for (const char* way : {"Btn_Close", "WM_CLOSE"}) {
        auto close = [&] {
            // SendMessageW returns only after the window has handled the message, so both ways can
            // be used as direct calls.
            if (std::string(way) == "WM_CLOSE")
                EXPECT_EQ(0, SendMessageW(m_window->GetHandle(), WM_CLOSE, 0, 0)) << way;
            else
                EXPECT_TRUE(m_driver.Click(m_window->GetNativeWindow(), "Btn_Close")) << m_driver.LastError();
        };
        PubLumora::Application* loop = App()->CreateModalLoop();
        ASSERT_NE(nullptr, loop);
        m_window->canCloseAsked = 0;
        m_window->SetLoopObject(loop);
        m_actions.Post([&] {
            m_window->canClose = 0;
            close();
            m_actions.Post([&] {
                // One question after the refused close, and two once the loop has ended: each
                // close request asks exactly once.
                EXPECT_EQ(1, m_window->canCloseAsked) << way;
                EXPECT_TRUE(loop->IsLooping()) << way << ": refused, the loop goes on";
                m_window->canClose = 1;
                close();
            });
        });
        EXPECT_EQ(0, loop->Run()) << way;
        EXPECT_EQ(2, m_window->canCloseAsked) << way;
        EXPECT_NE(nullptr, m_window->GetNativeWindow()) << way << ": the owner destroys the window";

        m_window->canCloseAsked = 0;
        // From here on the window has no loop to end, although the test still runs the same one
        // for a second time.
        m_window->SetLoopObject(nullptr);
        m_actions.Post([&] {
            close();
            m_actions.Post([&] {
                EXPECT_TRUE(loop->IsLooping()) << way << ": no loop object, nothing ends";
                // The 5 marks the test's own exit. Had a close ended the loop, Run would have
                // answered 0 instead.
                loop->Quit(5);
            });
        });
        EXPECT_EQ(5, loop->Run()) << way;
        EXPECT_EQ(0, m_window->canCloseAsked) << way << ": nothing to end, nothing asked";
        EXPECT_NE(nullptr, m_window->GetNativeWindow()) << way;
        loop->Release();
    }
    m_window->SetLoopObject(App());
}

TEST_F(MainWindowTest, CloseMainWithoutWindowAnswersZero)
{
    // This object never gets a native window, so the call must cope without a handle.
    CTestMainWindow* bare = NewWindow<CTestMainWindow>();
    EXPECT_EQ(0, bare->CloseMain());
    bare->Release();
}

TEST_F(MainWindowTest, OverlayCapturesTheClientRectangleInScreenCoordinates)
{
    // A null rectangle stands for the client area. The popup has no frame, so in screen
    // coordinates that is the window's own rectangle.
    m_window->ShowSnapshotOverlay(nullptr, "Img_Snap", "Dpn_Mask");
    ASSERT_EQ(1u, g_grabbed.size());
    EXPECT_EQ(50, g_grabbed[0].left);
    EXPECT_EQ(60, g_grabbed[0].top);
    EXPECT_EQ(450, g_grabbed[0].right);
    EXPECT_EQ(360, g_grabbed[0].bottom);
    EXPECT_STREQ("Img_Snap", m_window->GetOverlayImageName());
    EXPECT_STREQ("Dpn_Mask", m_window->GetOverlayMaskName());
    EXPECT_TRUE(Shown("Img_Snap"));
    EXPECT_TRUE(Shown("Dpn_Mask"));
    // The path is copied now because the checks after hiding still need it.
    std::wstring file = m_window->GetOverlayFile().GetString();
    ASSERT_FALSE(file.empty());
    auto* image = static_cast<PubLumora::Image*>(Find(m_window->GetLayoutRoot(), "Img_Snap"));
    EXPECT_EQ(file, image->GetSource());
    ASSERT_TRUE(image->GetBitmap());
    EXPECT_EQ(400, image->GetBitmap()->width);
    EXPECT_EQ(300, image->GetBitmap()->height);
    // The file lies in the private temporary folder.
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // Position 0 means the path begins with the temporary folder, not merely that it contains it.
    EXPECT_EQ(0u, file.find(temp));
    const std::filesystem::path path(NrWideToUtf8(file));
    // Masking with all permissions and comparing for equality also rules out any access for group
    // and others to a picture of the screen.
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
              std::filesystem::status(path).permissions() & std::filesystem::perms::all);

    m_window->HideSnapshotOverlay();
    EXPECT_FALSE(Shown("Img_Snap"));
    EXPECT_FALSE(Shown("Dpn_Mask"));
    EXPECT_FALSE(std::filesystem::exists(path)) << "deleted when hidden";
    EXPECT_TRUE(m_window->GetOverlayImageName().IsEmpty());
    // Hiding twice does nothing the second time.
    m_window->HideSnapshotOverlay();
    EXPECT_FALSE(Shown("Img_Snap"));
}

TEST_F(MainWindowTest, ScreenCopyFileLayoutAndCounter)
{
    // Peeking does not use the number up: the first capture gets this one and the second gets the
    // next.
    const int first = PeekScreenCopyCounter();
    const RECT tall{10, 20, 13, 27}; // taller than wide, copied whole
    wchar_t a[MAX_PATH] = {}, b[MAX_PATH] = {};
    ASSERT_EQ(1, CaptureScreenRect(&tall, a));
    ASSERT_EQ(1, CaptureScreenRect(&tall, b));
    EXPECT_NE(std::wstring(a), std::wstring(b));
    EXPECT_NE(std::wstring::npos,
              std::wstring(a).find(L"VtrDTrekkaScreenCopyBmpFile_" + std::to_wstring(first) + L".bmp"));
    EXPECT_NE(std::wstring::npos, std::wstring(b).find(L"_" + std::to_wstring(first + 1) + L".bmp"));
    std::string bytes = nrtest::ReadFile(NrWideToUtf8(a));
    // 54 is the 14-byte file header plus the 40-byte info header. The pixels add 3 * 7 * 4 = 84
    // bytes, 138 in all; rows of 4-byte pixels need no padding.
    ASSERT_EQ(54u + 3 * 7 * 4, bytes.size());
    EXPECT_EQ('B', bytes[0]);
    EXPECT_EQ('M', bytes[1]);
    EXPECT_EQ(bytes.size(), Le32(bytes, 2));
    EXPECT_EQ(54u, Le32(bytes, 10)); // a 32-bit display: no palette
    EXPECT_EQ(40u, Le32(bytes, 14));
    EXPECT_EQ(3u, Le32(bytes, 18));
    EXPECT_EQ(7u, Le32(bytes, 22));
    // Bottom-up rows: the first pixel stored is the bottom-left one (x 0, y 6).
    EXPECT_EQ(0xFF000006u, Le32(bytes, 54));
    DeleteFileW(a);
    DeleteFileW(b);
    // Left equals right, so the width is zero and the capture must answer 0.
    const RECT empty{10, 10, 10, 20};
    EXPECT_EQ(0, CaptureScreenRect(&empty, a));
}

TEST_F(MainWindowTest, AnExistingFileOrLinkOfTheNameIsReplacedNotFollowed)
{
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // No capture may happen between this peek and the one below, or the planted name would no
    // longer be the next one used.
    const int next = PeekScreenCopyCounter();
    const std::filesystem::path planted = std::filesystem::path(NrWideToUtf8(temp)) /
                                          ("VtrDTrekkaScreenCopyBmpFile_" + std::to_string(next) + ".bmp");
    const std::filesystem::path victim = m_dir.Path() / "victim.txt";
    m_dir.WriteFile("victim.txt", "keep me");
    // Writing through the link would overwrite victim.txt, so its unchanged text shows that the
    // link itself was replaced.
    std::filesystem::create_symlink(victim, planted);
    const RECT r{0, 0, 4, 4};
    wchar_t path[MAX_PATH] = {};
    ASSERT_EQ(1, CaptureScreenRect(&r, path));
    EXPECT_EQ("keep me", nrtest::ReadFile(victim));
    EXPECT_FALSE(std::filesystem::is_symlink(planted));
    DeleteFileW(path);
}

TEST_F(MainWindowTest, OverlayNeedsAnImageElement)
{
    // Image and mask are handled apart: an element of the wrong kind stops the capture and leaves
    // no image name or file, yet the mask is still shown.
    m_window->ShowSnapshotOverlay(nullptr, "Not_Image", "Dpn_Mask");
    EXPECT_TRUE(g_grabbed.empty());
    EXPECT_TRUE(m_window->GetOverlayImageName().IsEmpty());
    EXPECT_TRUE(m_window->GetOverlayFile().IsEmpty());
    EXPECT_STREQ("Dpn_Mask", m_window->GetOverlayMaskName());
    EXPECT_TRUE(Shown("Dpn_Mask"));
    // A name that is not found also clears the mask name kept from the call before.
    m_window->ShowSnapshotOverlay(nullptr, "Missing", "Missing_Mask");
    EXPECT_TRUE(m_window->GetOverlayMaskName().IsEmpty());
    // A given rectangle is taken as it is.
    const RECT r{100, 100, 140, 190};
    m_window->ShowSnapshotOverlay(&r, "Img_Snap", nullptr);
    ASSERT_EQ(1u, g_grabbed.size());
    EXPECT_EQ(190, g_grabbed[0].bottom);
}

TEST_F(MainWindowTest, StopAnimationAndCloseHideTheOverlay)
{
    m_window->ShowSnapshotOverlay(nullptr, "Img_Snap", "Dpn_Mask");
    const std::filesystem::path path(NrWideToUtf8(m_window->GetOverlayFile().GetString()));
    ASSERT_TRUE(std::filesystem::exists(path));
    m_window->StopAnimation();
    EXPECT_FALSE(Shown("Img_Snap"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(MainWindowTest, DefaultGrabberDrawsTheShownWindows)
{
    NrSetScreenGrabber(nullptr);
    // Of the 20 columns, 0 to 9 are screen x 40 to 49, left of the window, and 10 to 19 lie inside
    // it.
    const RECT r{40, 50, 60, 70}; // half outside the window at (50, 60)
    wchar_t path[MAX_PATH] = {};
    ASSERT_EQ(1, CaptureScreenRect(&r, path));
    std::string bytes = nrtest::ReadFile(NrWideToUtf8(path));
    ASSERT_EQ(54u + 20 * 20 * 4, bytes.size());
    // Bottom-up: row 0 of the file is screen row 69. Its left half is desktop (black), its
    // right half the window's background #102030.
    EXPECT_EQ(0xFF000000u, Le32(bytes, 54));
    // Column 15 of the bottom row is screen point (55, 69), which is inside the window.
    EXPECT_EQ(0xFF102030u, Le32(bytes, 54 + 15 * 4));
    DeleteFileW(path);
}

TEST_F(MainWindowTest, WaitCursorGuardPutsThePreviousCursorBack)
{
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    {
        // The inner block ends the guard's life, so its destructor has run before the second
        // check.
        CWaitCursorGuard wait;
        EXPECT_EQ(32514u, NrGetCursorKind());
    }
    EXPECT_EQ(32512u, NrGetCursorKind());
}

} // namespace
} // namespace shelltest
