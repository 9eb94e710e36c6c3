// CMyLumDlg: a window run as a modal dialog. It gets a loop object of its own from the UI
// layer, disables its parent while the loop runs and gives the parent its focus back
// afterwards, to the control that opened the dialog. Escape does what its close button does.
// CAppLumDlg is the program's dialog base (about, shortcut, feedback dialogs).
#pragma once

#include "window/my_lum_window.h"

// The result of a dialog that could not run or was closed by its close button.
#define DLG_RESULT_CLOSED 2

class CMyLumDlg : public CMyLumWindow {
public:
    CMyLumDlg();
    ~CMyLumDlg() override;

    // Escape while the dialog has the keys asks to close it (RequestClose), the one place that
    // does; a dialog that gives Escape another meaning takes it before calling this.
    [[nodiscard]] bool OnKeyEvent(PubLumora::Element* sender, PubLumora::EventArgs* args) override;
    // Ends the loop with the stored result, without asking.
    void Close() override;
    // The close button and WM_CLOSE end the dialog with DLG_RESULT_CLOSED, unless refused.
    int RequestClose() override;
    // Slots 28 and 29, around the loop. BeginModal gives the dialog the keys and tells the
    // parent which control opened it (the one clicked, for a popup menu's row the one that
    // opened the menu, else the one that had the focus); EndModal gives the parent the keys back
    // there. The dialog opens with the keys on a control that shows them, as Tab shows them:
    // the one SetFirstFocus names, else one the dialog focused itself, else its FirstControl
    // (the default button, else the first tab stop); given once the dialog shows.
    virtual void BeginModal(int flag);
    virtual void EndModal(int flag);
    // Shows the window, and gives the first focus when the modal run waits for it.
    void ShowWindow(int showCommand) override;

    // 0 without parent; makes the loop object, then the window from its layout.
    int Create(PubLumora::Window* parent, DWORD style, const wchar_t* layoutPath, const wchar_t* className,
               PubLumora::Application* application, PubLumora::Resources* resources, int left, int top,
               int right, int bottom);
#ifdef NR_PLUGIN_BUILD
    int DoModal();
#else
    // The dialog's result; 2 when it cannot run.
    int DoModal(int show);
#endif
    // 1 when the loop was told to end, 0 when refused (no window or parent, an animation
    // still running, CanClose answering 0).
    int EndDialog(int result);

    int GetResult() const
    {
        return m_result;
    }
    PubLumora::Application* GetLoopObject() const
    {
        return m_pLoop;
    }

protected:
    PubLumora::Application* GetKeyTarget() const override
    {
        return m_pLoop;
    }
    int RunModal(int show);
    // Where the dialog's keys go when it opens (an edit box is taken whole), instead of its
    // default button or first tab stop.
    void SetFirstFocus(const char* elementName)
    {
        m_firstFocus = elementName;
    }
    // The first focus, once the dialog shows during its modal run.
    void GiveFirstFocus();
    // Gives the native window the dialog's title (the first text of its layout, the title
    // row's) unless it has one, so that the desktop's task list and window manager name it.
    void NameNativeWindow();

    PubLumora::Application* m_pLoop = nullptr; // held
    int m_result = DLG_RESULT_CLOSED;
    // Whether BeginModal disabled the parent: a parent that was already disabled (by an outer
    // modal dialog) stays so when this dialog ends.
    bool m_parentDisabledHere = false;
    CZelStringA m_firstFocus;
    bool m_firstFocusPending = false; // from BeginModal until the dialog shows
};

#ifndef NR_PLUGIN_BUILD
class CAppLumDlg : public CMyLumDlg {
public:
    void BeginModal(int flag) override { CMyLumDlg::BeginModal(flag); }
    void EndModal(int flag) override { CMyLumDlg::EndModal(flag); }
};
#endif
