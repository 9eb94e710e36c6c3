// The edit window in a real session of the test host (the test build's engine is a fake, the
// window is the real one): placement over the owner, the fitted after half, compare mode and
// its labels, the keys that close, save and compare, the close paths' result, save and share,
// render results and the out-of-memory message. Snapshots in <build>/test-output/photoedit/.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "lumora/photo_viewer.h"
#include "retaska_test_host.h"
#include "testing/temp_dir.h"
#include "win/shell_folders.h"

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
        ASSERT_NE(LoadPlugin(), nullptr);
        ASSERT_NE(Control(), nullptr);
        Control()->realFrame = 1;
        Control()->fullResultUnavailable = 0;
        Control()->uploads = 0;
        Control()->lastUploadService = 0;
        fs::create_directories(RETASKA_TEST_OUTPUT_DIR);
    }
    void TearDown() override
    {
        if (Control())
            Control()->realFrame = 0;
        RetaskaHostTest::TearDown();
    }

    // Runs a session on a w x h picture; `steps` runs from the edit window's loop once the
    // window shows, with the window, and answers whether it ended the window itself (else
    // "Btn_ToolClose" ends it). Answers the session result.
    HRESULT RunSession(LONG w, LONG h, const std::function<bool(Window*)>& steps)
    {
        m_actions.Post([this, steps] {
            Window* window = nullptr;
            bool shown = m_driver.PumpUntil([&] {
                window = m_driver.FindWindow(L"RetaskaEditFrame");
                return window && IsWindowVisible(window->GetHandle());
            });
            ASSERT_TRUE(shown) << m_driver.LastError();
            m_driver.Pump();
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
    std::string Snapshot(Window* window, const char* file)
    {
        std::string path = std::string(RETASKA_TEST_OUTPUT_DIR) + "/" + file;
        EXPECT_TRUE(m_driver.Snapshot(window, path.c_str())) << m_driver.LastError();
        return path;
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
        PhotoViewer* before = Half(window, "pv_Ctrl_left");
        if (!after || !before) {
            ADD_FAILURE() << "no halves";
            return false;
        }
        EXPECT_EQ(after->GetImageSize().cx, 400);
        EXPECT_EQ(after->GetImageSize().cy, 300);
        EXPECT_TRUE(after->IsFitMode());
        EXPECT_TRUE(after->IsVisible());
        EXPECT_FALSE(before->IsVisible());
        EXPECT_TRUE(after->IsFocused()) << "the keys go to the after half";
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
        EXPECT_TRUE(m_driver.FindElement(window, "Pan_Before")->IsVisible());
        EXPECT_TRUE(m_driver.FindElement(window, "PL_Center_Line")->IsVisible());
        EXPECT_EQ(UsageCount(3002, 2), 1);
        Snapshot(window, "edit_window_compare.png");
        m_driver.Advance(1990);
        m_driver.Pump();
        EXPECT_TRUE(m_driver.FindElement(window, "Pan_After")->IsVisible());
        m_driver.Advance(30);
        m_driver.Pump();
        EXPECT_FALSE(m_driver.FindElement(window, "Pan_Before")->IsVisible());
        EXPECT_FALSE(m_driver.FindElement(window, "Pan_After")->IsVisible());

        // C typed into an edit box is text.
        EXPECT_TRUE(m_driver.Click(window, "Edt_Bri")) << m_driver.LastError();
        EXPECT_TRUE(m_driver.Key(window, 'C'));
        m_driver.Pump();
        EXPECT_TRUE(before->IsVisible()) << "C in an edit box leaves compare mode on";
        EXPECT_EQ(UsageCount(3002, 2), 1);
        // Esc with the focus on the window ends the session without a question.
        App()->SetFocusedElement(after);
        SetFocus(window->GetHandle());
        EXPECT_TRUE(m_driver.Key(window, VK_ESCAPE));
        return true;
    });
    EXPECT_EQ(result, S_OK) << "a session without a save answers 0";
    EXPECT_TRUE(m_host->m_boxes.empty()) << "no question without edits";
}

} // namespace
