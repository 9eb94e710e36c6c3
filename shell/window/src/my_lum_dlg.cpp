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
    // A click gives a button no focus: the clicked control is the opener, else the parent's
    // focus, which the parent keeps as it loses the keys to this dialog.
    Element* clicked = m_pApplication ? m_pApplication->GetClickedElement() : nullptr;
    if (HWND hwnd = LiveHandle())
        ::SetFocus(hwnd);
    m_parentDisabledHere = false;
    if (m_pParent) {
        auto* owner = static_cast<CMyLumWindow*>(m_pParent->GetOwnerObject());
        if (owner)
            owner->RememberFocus(clicked);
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
    if (Element* first = m_firstFocus.IsEmpty() ? nullptr : FindElement(m_firstFocus)) {
        FocusControl(first);
        first->Release();
    }
}

void CMyLumDlg::EndModal(int)
{
    SaveFocus();
    if (m_pParent && m_parentDisabledHere) {
        if (auto* owner = static_cast<CMyLumWindow*>(m_pParent->GetOwnerObject())) {
            owner->OnEnableWindow(1);
            owner->RestoreFocus();
        }
        m_pParent->Enable(1);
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
