// The modal dialog: creation with its loop object, the modal run, ending with a result.
#include "window/my_lum_dlg.h"

#include "win/desktop.h"
#include "win/window.h"
#include "window/wind_animation.h"

namespace {
const wchar_t* FirstText(PubLumora::Element* e)
{
    // Not IsVisible: a dialog may start hidden and fade in.
    if (!e || e->GetVisibility() == PubLumora::LUM_COLLAPSED)
        return nullptr;
    if (e->GetType() == PubLumora::LUM_KIND_TEXT && e->GetText() && *e->GetText())
        return e->GetText();
    for (int i = 0; i < e->GetChildCount(); ++i)
        if (const wchar_t* text = FirstText(e->GetChild(i)))
            return text;
    return nullptr;
}
} // namespace

using PubLumora::Element;
using PubLumora::EventArgs;

CMyLumDlg::CMyLumDlg()
{
    m_kind = KIND_DIALOG;
}

CMyLumDlg::~CMyLumDlg()
{
    // The key handler sits on the loop object: it comes off before the loop object goes.
    DropPreEventLogic(m_pApplication != nullptr);
    if (m_pLoop)
        m_pLoop->Release();
}

bool CMyLumDlg::OnKeyEvent(Element* sender, EventArgs* args)
{
    const MSG* msg = args ? LumGetEventMessage(args) : nullptr;
    HWND hwnd = LiveHandle();
    if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE && hwnd && GetFocus() == hwnd) {
        RequestClose();
        return true;
    }
    return CMyLumWindow::OnKeyEvent(sender, args);
}

void CMyLumDlg::Close()
{
    CMyLumWindow::Close();
    if (m_pLoop)
        m_pLoop->Quit(m_result);
}

int CMyLumDlg::RequestClose()
{
    return EndDialog(DLG_RESULT_CLOSED);
}

int CMyLumDlg::Create(PubLumora::Window* parent, DWORD style, const wchar_t* layoutPath,
                      const wchar_t* className, PubLumora::Application* application,
                      PubLumora::Resources* resources, int left, int top, int right, int bottom)
{
    if (!parent || !application)
        return 0;
    if (!m_pLoop) {
        m_pLoop = application->CreateModalLoop();
        if (!m_pLoop)
            return 0;
    }
    return CreateFromLayout(application, resources, style, layoutPath, className, parent, left, top, right,
                            bottom);
}

int CMyLumDlg::RunModal(int show)
{
    if (!m_pWindow || !m_pParent || !m_pLoop || !m_pApplication || !m_pApplication->IsRunning()) {
        // A window that exists but cannot run goes now: left behind it would route messages
        // to this object after its caller has released it.
        if (m_pWindow) {
            CGVAutoPtr<CMyLumWindow> keep(this);
            TearDown();
        }
        if (m_pLoop) {
            m_pLoop->Release();
            m_pLoop = nullptr;
        }
        return DLG_RESULT_CLOSED;
    }
    CGVAutoPtr<CMyLumDlg> keep(this); // the caller may drop its reference from a handler
    NameNativeWindow();
    UpdateWindowRegion();
    if (show)
        ShowWindow(SW_SHOW);
    BeginModal(1);
    int result = m_pLoop->Run();
    EndModal(1);
    return result;
}

void CMyLumDlg::NameNativeWindow()
{
    HWND hwnd = LiveHandle();
    if (!hwnd || GetWindowTextLengthW(hwnd) > 0)
        return;
    if (const wchar_t* title = FirstText(GetLayoutRoot()))
        ::SetWindowTextW(hwnd, title);
}

#ifdef NR_PLUGIN_BUILD
int CMyLumDlg::DoModal()
{
    return RunModal(1);
}
#else
int CMyLumDlg::DoModal(int show)
{
    return RunModal(show);
}
#endif

void CMyLumDlg::BeginModal(int)
{
    // A click gives a button no focus: the control it was opened from is the opener (for a
    // popup menu's row, the control that opened the menu), else the parent's focus, which the
    // parent keeps as it loses the keys to this dialog.
    Element* opener = m_pApplication ? m_pApplication->GetOpenerElement() : nullptr;
    if (HWND hwnd = LiveHandle())
        ::SetFocus(hwnd);
    m_parentDisabledHere = false;
    if (m_pParent) {
        auto* owner = static_cast<CMyLumWindow*>(m_pParent->GetOwnerObject());
        if (owner)
            owner->RememberFocus(opener);
        HWND parent = m_pParent->GetHandle();
        if (parent && IsWindow(parent) && IsWindowEnabled(parent)) {
            if (owner) {
                owner->OnEnableWindow(0);
                owner->SaveFocus();
            }
            m_pParent->Enable(0);
            m_parentDisabledHere = true;
        }
    }
    RestoreFocus();
    m_firstFocusPending = true;
    GiveFirstFocus();
}

void CMyLumDlg::ShowWindow(int showCommand)
{
    CMyLumWindow::ShowWindow(showCommand);
    GiveFirstFocus();
}

void CMyLumDlg::GiveFirstFocus()
{
    // Tab stops are judged on what shows: a dialog that shows itself later (the message box,
    // once its layout has loaded) gets its first focus then.
    HWND hwnd = LiveHandle();
    if (!m_firstFocusPending || !hwnd || !IsWindowVisible(hwnd) || !m_pApplication || !m_pRoot)
        return;
    m_firstFocusPending = false;
    if (Element* named = m_firstFocus.IsEmpty() ? nullptr : FindElement(m_firstFocus)) {
        const bool given = FocusControl(named);
        named->Release();
        if (given)
            return;
    }
    // A dialog that put the keys on a control of its own keeps them there.
    Element* focused = m_pApplication->GetFocusedElement();
    if (focused != m_pRoot && Shows(focused))
        return;
    if (Element* first = FirstControl())
        FocusControl(first);
}

void CMyLumDlg::EndModal(int)
{
    m_firstFocusPending = false;
    SaveFocus();
    if (m_pParent && m_parentDisabledHere) {
        // Enabled before its focus is judged: a disabled window's elements are not enabled.
        m_pParent->Enable(1);
        if (auto* owner = static_cast<CMyLumWindow*>(m_pParent->GetOwnerObject())) {
            owner->OnEnableWindow(1);
            owner->RestoreFocus();
        }
        HWND parent = m_pParent->GetHandle();
        if (parent && IsWindow(parent)) {
            SetForegroundWindow(parent);
            ::SetFocus(parent);
        }
    }
    m_parentDisabledHere = false;
    DestroyWindow();
    if (m_pLoop) {
        m_pLoop->Release();
        m_pLoop = nullptr;
    }
}

int CMyLumDlg::EndDialog(int result)
{
    if (!m_pWindow || !m_pParent)
        return 0;
    if (m_animation && !m_animation->IsFinished())
        return 0;
    if (!CanClose())
        return 0;
    m_result = result;
    StopAnimation();
    if (m_pLoop)
        m_pLoop->Quit(result);
    return 1;
}
