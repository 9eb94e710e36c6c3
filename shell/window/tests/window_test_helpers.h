// Shared set-up of the window layer's tests: a UI application on the virtual clock whose
// program folder is a temporary copy of the program's UI folder, layouts written into it,
// actions that run inside a modal loop, and the UI layer's test driver.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "lumora/lumora.h"
#include "lumora/test_driver.h"
#include "testing/found.h"
#include "testing/temp_dir.h"
#include "win/desktop.h"
#include "win/text_convert.h"
#include "win/timers.h"
#include "win/window.h"

namespace shelltest {

// Runs a function from the message loop that is running when it comes due: the way a test
// acts while a modal dialog's loop owns the thread.
class CLoopActions {
public:
    CLoopActions();
    ~CLoopActions();
    // Queued behind what is already posted.
    void Post(std::function<void()> action);
    int Pending() const { return m_pending; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    HWND m_hwnd = nullptr;
    int m_pending = 0;
};

class WindowLayerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    PubLumora::Application* App() { return m_app; }
    // The program folder of the test application, holding a copy of resources/UI.
    const std::filesystem::path& ProgramFolder() const { return m_dir.Path(); }
    // Writes a file below the program folder ("UI/Test.xml").
    void WriteProgramFile(const std::string& relative, const std::string& text);
    // The named element a test goes on to use: a missing one fails the test.
    PubLumora::Element* Find(PubLumora::Element* root, const char* name,
                             const std::source_location& where = std::source_location::current());

    nrtest::CTempDir m_dir;
    PubLumora::Application* m_app = nullptr;
    PubLumora::CLumTestDriver m_driver;
    CLoopActions m_actions;
};

// Window rectangle as a tuple-friendly value.
inline RECT WindowRect(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

// What the window's hit test answers for a client point, asked as the desktop's presenter asks
// it before a press: HTCLIENT or HTNOWHERE leave the press to the element there, a caption or
// border code makes the press move or size the window instead.
inline LRESULT NcHitAt(HWND hwnd, POINT client)
{
    POINT screen = client;
    ClientToScreen(hwnd, &screen);
    return SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
}

// A click on an element through the pointer's real path: the hit test first, and the press only
// when it reaches the client area. Answers the hit test's code.
inline LRESULT ClickThroughHitTest(PubLumora::CLumTestDriver& driver, PubLumora::Window* window,
                                   const char* name)
{
    PubLumora::Element* e = driver.FindElement(window, name);
    if (!e)
        return HTERROR;
    const PubLumora::LumRect r = e->GetActualRect();
    const PubLumora::LumPoint p = e->PointToWindow({r.x + r.width / 2, r.y + r.height / 2});
    const POINT at{LONG(p.x), LONG(p.y)};
    const LRESULT hit = NcHitAt(window->GetHandle(), at);
    if (hit == HTCLIENT || hit == HTNOWHERE)
        driver.ClickAt(window, at.x, at.y);
    return hit;
}

} // namespace shelltest
