// Window classes the tests drive: each records what the window layer called on it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "window/my_lum_dlg.h"
#include "window/my_lum_main_window.h"

namespace shelltest {

// A plain window that counts key events and can refuse to close.
class CTestWindow : public CMyLumWindow {
public:
    int keyEvents = 0;
    int canClose = 1;
    int canCloseAsked = 0;
    std::vector<int> enableCalls;
    std::vector<std::vector<std::string>> tabGroups; // added in InitTabOrder

    bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* args) override
    {
        ++keyEvents;
        return CMyLumWindow::OnKeyEvent(sender, args);
    }
    int CanClose() override
    {
        ++canCloseAsked;
        return canClose;
    }
    void OnEnableWindow(int enabled) override { enableCalls.push_back(enabled); }
    void InitTabOrder() override
    {
        for (const auto& group : tabGroups)
            GetTabService()->AddGroup(group);
    }
    // Exposed for the tests.
    using CAppLogicBase::BindDelegate;
    using CAppLogicBase::RecordEntry;
};

class CTestDialog : public CMyLumDlg {
public:
    int canClose = 1;
    int canCloseAsked = 0;
    std::vector<int> enableCalls;
    // Runs at the end of OnInitWindow, as a dialog's own set-up does.
    std::function<void(CTestDialog*)> onInit;
    int CanClose() override
    {
        ++canCloseAsked;
        return canClose;
    }
    void OnEnableWindow(int enabled) override { enableCalls.push_back(enabled); }
    void OnInitWindow() override
    {
        CMyLumDlg::OnInitWindow();
        if (onInit)
            onInit(this);
    }
    using CMyLumDlg::SetFirstFocus;
};

// Runs `open` from a click handler, as a button that opens a dialog does.
struct COpener {
    std::function<void()> open;
    int OnClick(PubLumora::Element*, PubLumora::EventArgs*)
    {
        open();
        return 0;
    }
};

// Creates a window object with a count of one held by the test.
template <class T, class... A> T* NewWindow(A... args)
{
    T* w = new T(args...);
    w->AddRef();
    return w;
}

} // namespace shelltest
