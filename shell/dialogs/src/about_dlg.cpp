// The about box. See about_dlg.h.
#include "dialogs/about_dlg.h"

#include "dialogs/dialog_frame.h"
#include "dialogs/shortcut_dlg.h"
#include "win/messages.h"
#include "update/update_package.h"
#include "win/window.h"

using PubLumora::Element;
using PubLumora::EventArgs;

// Shows the program's version in a modal box that a key or a click closes. DoModal hands the run
// to RunHostDialog; OnInitWindow binds the frame controls, fills in the version and centres the
// box, and OnDestroyWindow lets go of them again. A mouse press arrives in PreTranslateMessage,
// which passes it to OnKeyEvent, so clicks and keys end in the same EndDialog call.
CAboutDlg::CAboutDlg(IAPPFramework* framework) : m_pFramework(framework)
{
    if (m_pFramework)
        m_pFramework->AddRef();
}

CAboutDlg::~CAboutDlg()
{
    if (m_pVersionText)
        m_pVersionText->Release();
    if (m_pFramework)
        m_pFramework->Release();
}

CZelStringW CAboutDlg::FormatVersion(UINT ms, UINT ls)
{
    wchar_t text[48];
    swprintf(text, 48, L"%d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
             static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
    return CZelStringW(text);
}

int CAboutDlg::DoModal(PubLumora::Window* parent)
{
    return RunHostDialog(this, m_pFramework, parent, L"\\UI\\APP_About.xml", L"AboutDlg", ABOUT_DLG_WIDTH,
                         ABOUT_DLG_HEIGHT);
}

void CAboutDlg::OnInitWindow()
{
    CMyLumWindow::OnInitWindow();
    if (!LiveHandle() || !m_pRoot)
        return;
    BindControl("Dpl_Title", WND_ROLE_CAPTION);
    BindControl("Btn_Colse", WND_ROLE_NODRAG);
    BindControl("Btn_Colse", WND_ROLE_CLOSE);
    m_styleFlags &= ~0x1F;
    ApplyWindowStyle();
    SetRootElement(m_pRoot);
    // A repeated initialisation gives back the element reference it is about to overwrite.
    if (m_pVersionText)
        m_pVersionText->Release();
    m_pVersionText = FindElement("Txt_VersionNum");
    if (m_pVersionText) {
        // Both halves stay 0 when the program has no version.
        DWORD ms = 0, ls = 0;
        GetProgramFileVersion(&ms, &ls);
        m_pVersionText->SetText(FormatVersion(ms, ls));
    }
    RegisterEventHandlers();
    CenterDialogOverParent(this);
}

int CAboutDlg::PreTranslateMessage(Element* sender, EventArgs* args)
{
    // Pointer messages reach a window only through the preview; a press on this box is handed
    // to the key logic, which treats it as a way out.
    const MSG* msg = DialogEventMessage(args);
    if (msg && msg->message == WM_LBUTTONDOWN && msg->hwnd == LiveHandle()) {
        // OnKeyEvent counts the press only while the box has the focus; otherwise the base class
        // decides, and an unused press goes on unhandled.
        if (!OnKeyEvent(sender, args))
            return 0;
        LumSetEventHandled(args, TRUE);
        return 1;
    }
    return CMyLumWindow::PreTranslateMessage(sender, args);
}

bool CAboutDlg::OnKeyEvent(Element* sender, EventArgs* args)
{
    const MSG* msg = DialogEventMessage(args);
    HWND self = LiveHandle();
    bool click = msg && msg->message == WM_LBUTTONDOWN && self && GetFocus() == self;
    if (click || IsDialogCloseKey(args, self)) {
        EndDialog(DLG_RESULT_CLOSED);
        return true;
    }
    return CAppLumDlg::OnKeyEvent(sender, args);
}

void CAboutDlg::OnDestroyWindow()
{
    if (Element* e = FindElement("Btn_Colse")) {
        if (e->GetType() == PubLumora::LUM_KIND_BUTTON)
            e->RemoveHandler(LUM_EVT_CLICK, this, &CMyLumWindow::OnCloseButton);
        e->Release();
    }
    UnregisterEventHandlers();
    if (m_pVersionText) {
        m_pVersionText->Release();
        m_pVersionText = nullptr;
    }
    SetRootElement(nullptr);
    CMyLumWindow::OnDestroyWindow();
}
