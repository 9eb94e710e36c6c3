// The keyboard-shortcut dialog, and the run of the host's small dialogs it shares with the
// about box.
#include "dialogs/shortcut_dlg.h"

#include "dialogs/dialog_frame.h"
#include "win/window.h"

using PubLumora::Element;
using PubLumora::EventArgs;

// Runs small modal dialogs with the host's UI application and resources, among them the shortcut
// list. RunHostDialog fetches both objects, creates the window, runs the loop and releases what it
// fetched whether or not the window came up. For the shortcut list, OnInitWindow binds the frame
// controls and attaches the OK handler, and OnDestroyWindow detaches them; OK and the closing keys
// differ only in the result they pass to EndDialog.
int RunHostDialog(CAppLumDlg* dialog, IAPPFramework* framework, PubLumora::Window* parent,
                  const wchar_t* layout, const wchar_t* className, int width, int height)
{
    PubLumora::Application* application = nullptr;
    if (!framework || FAILED(framework->GetApplication(&application)) || !application)
        return DLG_RESULT_CLOSED;
    int result = DLG_RESULT_CLOSED;
    PubLumora::Resources* resources = nullptr;
    if (parent && SUCCEEDED(framework->GetUIResources(&resources)) && resources) {
        // The loop is started through the qualified base class method, because a dialog's own
        // DoModal is what calls this function and must not be entered again.
        if (dialog->Create(parent, WS_POPUP | WS_CLIPCHILDREN, layout, className, application, resources, 0,
                           0, width, height))
            result = dialog->CMyLumDlg::DoModal(1);
        resources->Release();
    }
    application->Release();
    return result;
}

CShortCutDlg::CShortCutDlg(IAPPFramework* framework) : m_pFramework(framework)
{
    if (m_pFramework)
        m_pFramework->AddRef();
}

CShortCutDlg::~CShortCutDlg()
{
    if (m_pFramework)
        m_pFramework->Release();
}

int CShortCutDlg::DoModal(PubLumora::Window* parent)
{
    return RunHostDialog(this, m_pFramework, parent, L"\\UI\\Dlg_ShortCut.xml", L"ShortCutDlg",
                         SHORTCUT_DLG_WIDTH, SHORTCUT_DLG_HEIGHT);
}

void CShortCutDlg::OnInitWindow()
{
    CMyLumWindow::OnInitWindow();
    if (!LiveHandle() || !m_pRoot)
        return;
    BindControl("Pan_top", WND_ROLE_CAPTION);
    BindControl("Btn_Colse", WND_ROLE_NODRAG);
    BindControl("Btn_Colse", WND_ROLE_CLOSE);
    m_styleFlags &= ~0x1F;
    if (m_pWindow)
        ApplyWindowStyle();
    CenterDialogOverParent(this);
    SetRootElement(m_pRoot);
    RegisterEventHandlers();
}

void CShortCutDlg::RegisterEventHandlers()
{
    BindElementHandler("Btn_OK", LUM_EVT_CLICK, &CShortCutDlg::OnOK);
}

int CShortCutDlg::OnOK(Element*, EventArgs*)
{
    EndDialog(1);
    return 0;
}

bool CShortCutDlg::OnKeyEvent(Element* sender, EventArgs* args)
{
    // Enter and Space are settled here while the dialog has the focus; other keys, Escape among
    // them, go on to the base class.
    if (IsDialogCloseKey(args, LiveHandle())) {
        EndDialog(DLG_RESULT_CLOSED);
        return true;
    }
    return CAppLumDlg::OnKeyEvent(sender, args);
}

void CShortCutDlg::OnDestroyWindow()
{
    if (Element* e = FindElement("Btn_Colse")) {
        if (e->GetType() == PubLumora::LUM_KIND_BUTTON)
            e->RemoveHandler(LUM_EVT_CLICK, this, &CMyLumWindow::OnCloseButton);
        e->Release();
    }
    // The handlers come off while the root element is still set; it is cleared only afterwards.
    UnregisterEventHandlers();
    SetRootElement(nullptr);
    CMyLumWindow::OnDestroyWindow();
}
