// The browser with the photo tip's services: a real assist window as the UI thread's timer
// source on the virtual clock, the test window as the main window, and text measured as the
// program measures it.
#pragma once

#include "browser/view_file_info_tips.h"
#include "browser_component_fixture.h"
#include "win/desktop.h"

namespace {

#if defined(__SANITIZE_THREAD__)
// Pango loads fonts on a thread of the font library's own that ThreadSanitizer cannot see into:
// the sanitized run lays text out without it and draws no snapshots (the plain run draws them).
constexpr bool kDrawText = false;
#else
constexpr bool kDrawText = true;
#endif

class TipsTest : public BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        if (HasFatalFailure())
            return;
        m_timers = new CAppAssistWnd(GetCurrentZelThreadID(), nullptr, AppAssistWndKind::Plugin());
        m_timers->CreateAssistWindow(nullptr);
        ASSERT_NE(m_timers->GetWindowHandle(), nullptr);
        m_host->m_timers = m_timers.Get();
        m_host->m_mainWindow = m_window->GetNativeWindow();
        if (kDrawText) {
            m_measurer.reset(LumCreatePangoMeasurer());
            App()->SetTextMeasurer(m_measurer.get());
        }
        BeforeStart();
        Start();
        m_grid = m_browser->GetFileView()->GetGridMgr();
        ASSERT_NE(m_grid, nullptr);
        m_tips = m_grid->GetTips();
        ASSERT_NE(m_tips, nullptr);
    }
    // A snapshot of the window, then text measured as before.
    void Draw(const std::string& name)
    {
        if (!kDrawText)
            return;
        Snapshot(name);
        App()->SetTextMeasurer(m_measurer.get());
    }
    // What a test's host needs besides the timers and the main window, set before the browser
    // is made.
    virtual void BeforeStart() {}
    void TearDown() override
    {
        if (m_browser)
            Stop();
        App()->SetTextMeasurer(nullptr);
        if (m_timers) {
            EXPECT_EQ(m_timers->GetTimerCount(), 0u) << "the tip's timer is gone with the browser";
            m_timers->DestroyAssistWindow();
            m_driver.Pump();
            m_timers = nullptr;
        }
        BrowserTest::TearDown();
    }
    // The UI loop on the virtual clock, in steps of the assist window's tick.
    void RunUi(ULONGLONG ms)
    {
        for (ULONGLONG done = 0; done < ms; done += 10)
            m_driver.Advance(10);
    }
    void Show(const std::vector<CGVAutoPtr<CMediaInfo>>& photos)
    {
        CMediaInfoArray array;
        for (const auto& photo : photos)
            array.push_back(photo);
        ASSERT_EQ(m_grid->BatchAdd(array), 1);
        m_grid->GetGridCtrl()->GetGrid()->Refresh();
        m_driver.Pump();
    }
    bool Hover(int index)
    {
        return m_driver.HoverGridItem(m_window->GetNativeWindow(), "Tmg_PicsList", index);
    }
    bool TipShown() const { return m_tips->GetPanel()->GetVisibility() == PubLumora::LUM_VISIBLE; }
    // The text of a line of the tip; "<hidden>" when the line does not show.
    std::wstring Line(const char* name)
    {
        Element* line = nullptr;
        if (!m_tips->GetPanel()->FindName(name, &line) || !line)
            return L"<missing>";
        line->Release();
        return line->GetVisibility() == PubLumora::LUM_VISIBLE ? line->GetText() : L"<hidden>";
    }
    POINT Pointer()
    {
        POINT at{};
        GetCursorPos(&at);
        ScreenToClient(m_window->GetNativeWindow()->GetHandle(), &at);
        return at;
    }

    CGVAutoPtr<CAppAssistWnd> m_timers;
    std::unique_ptr<PubLumora::ITextMeasurer> m_measurer;
    CViewGridMgr* m_grid = nullptr;
    CViewFileInfoTips* m_tips = nullptr;
};

} // namespace
