// The feedback dialog. See feedback_dlg.h.
#include "dialogs/feedback_dlg.h"

#include "dialogs/dialog_frame.h"
#include "window/message_box.h"
#include "win/desktop.h"
#include "win/messages.h"
#include "win/text_convert.h"
#include "win/window.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// Collects a message and an address in a modal dialog, packs them into one byte block and reports
// it to the host. DoModal creates the window and runs the loop; OnInitWindow finds the elements,
// binds the frame controls and attaches the handlers. A change of the message re-evaluates the
// Save button, and OnSave reads both boxes, builds the block and keeps the dialog open if the
// report fails. The element pointers are borrowed from the layout tree and are cleared in
// OnDestroyWindow.
struct ElementEntry {
    char name[32];
};
// The order is fixed: FindElements takes index 0 as the message box, 1 as the address box and 2 as
// the Save button.
const ElementEntry kElements[3] = {{"Edt_Info"}, {"Edt_AddressInfo"}, {"Btn_Save"}};

// Low byte first by shifting, independent of the machine's order: 300 (0x12C) becomes 2C 01 00 00.
void AppendLength(std::vector<uint8_t>& block, uint32_t length)
{
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back(static_cast<uint8_t>(length >> shift));
}

// Code units written low byte first whatever the machine's order.
void AppendUtf16LE(std::vector<uint8_t>& block, const std::u16string& text)
{
    for (char16_t unit : text) {
        block.push_back(static_cast<uint8_t>(unit & 0xFF));
        block.push_back(static_cast<uint8_t>(unit >> 8));
    }
}

} // namespace

CQFFeedbackDlg::CQFFeedbackDlg(IAPPFramework* framework) : m_pFramework(framework)
{
    if (m_pFramework)
        m_pFramework->AddRef();
}

CQFFeedbackDlg::~CQFFeedbackDlg()
{
    if (m_pFramework)
        m_pFramework->Release();
}

// A null text counts as empty and still gets its length field. "Hi" with no address gives 04 00 00
// 00 48 00 69 00 00 00 00 00, the 12 bytes reserved as 8 + 2 * (2 + 0).
std::vector<uint8_t> CQFFeedbackDlg::BuildUsageBlock(const wchar_t* message, const wchar_t* address)
{
    // Converted before measuring, because the lengths count UTF-16 bytes and wchar_t may be wider:
    // a character outside the basic plane takes two units, so four bytes.
    std::u16string first = NrWideToUtf16(message ? message : L"");
    std::u16string second = NrWideToUtf16(address ? address : L"");
    std::vector<uint8_t> block;
    block.reserve(8 + 2 * (first.size() + second.size()));
    AppendLength(block, static_cast<uint32_t>(first.size() * 2));
    AppendUtf16LE(block, first);
    AppendLength(block, static_cast<uint32_t>(second.size() * 2));
    AppendUtf16LE(block, second);
    return block;
}

int CQFFeedbackDlg::DoModal(const wchar_t* title, PubLumora::Application* application,
                            PubLumora::Window* parent)
{
    PubLumora::Resources* resources = nullptr;
    if (!m_pFramework || !application || !parent || FAILED(m_pFramework->GetUIResources(&resources)) ||
        !resources)
        return DLG_RESULT_CLOSED;
    // A loop that is already there is reused; without one the window is not created at all.
    if (!m_pLoop)
        m_pLoop = application->CreateModalLoop();
    int result = DLG_RESULT_CLOSED;
    if (m_pLoop && CreateFromLayout(application, resources, WS_POPUP, L"\\UI\\App_FeedBack.xml", title,
                                    parent, 0, 0, FEEDBACK_DLG_WIDTH, FEEDBACK_DLG_HEIGHT))
        result = CMyLumDlg::DoModal(1);
    else if (m_pLoop) {
        // No modal run follows a failed creation, so the loop is dropped here and a later call
        // makes a new one.
        m_pLoop->Release();
        m_pLoop = nullptr;
    }
    resources->Release();
    return result;
}

// A name that is not found leaves its pointer null and makes the answer 0, which stops
// OnInitWindow before it binds anything.
int CQFFeedbackDlg::FindElements()
{
    Element* found[3] = {};
    for (int i = 0; i < 3; ++i) {
        Element* e = nullptr;
        if (m_pRoot && m_pRoot->FindName(kElements[i].name, &e) && e) {
            found[i] = e;
            e->Release(); // the tree keeps it
        }
    }
    // The two texts are read as edit boxes: anything else under those names does not count.
    auto asEdit = [](Element* e) {
        return e && e->GetType() == PubLumora::LUM_KIND_EDIT ? static_cast<PubLumora::Edit2*>(e) : nullptr;
    };
    m_pInfoEdit = asEdit(found[0]);
    m_pAddressEdit = asEdit(found[1]);
    m_pSaveButton = found[2];
    return m_pInfoEdit && m_pAddressEdit && m_pSaveButton;
}

void CQFFeedbackDlg::OnInitWindow()
{
    CMyLumWindow::OnInitWindow();
    if (!m_pRoot || !m_pParent || !FindElements())
        return;
    BindControl("Btn_Colse", WND_ROLE_CLOSE);
    BindControl("Btn_Cancel", WND_ROLE_CLOSE);
    BindControl("Btn_Colse", WND_ROLE_NODRAG);
    BindControl("dp_top", WND_ROLE_CAPTION);
    CenterDialogOverParent(this);
    m_styleFlags &= ~0x1F;
    if (m_pWindow)
        ApplyWindowStyle();
    SetRootElement(m_pRoot);
    if (GetRootElement())
        RegisterEventHandlers();
    // Sets the starting state, since the handler acts only on later changes: an empty message box
    // starts with Save disabled.
    UpdateSaveButton();
    // Writing the message is what the dialog is opened for.
    SetFirstFocus("Edt_Info");
}

void CQFFeedbackDlg::RegisterEventHandlers()
{
    BindElementHandler("Btn_Save", LUM_EVT_CLICK, &CQFFeedbackDlg::OnSave);
    BindElementHandler("Edt_Info", LUM_EVT_TEXT_CHANGED, &CQFFeedbackDlg::OnInfoChanged);
}

CZelStringW CQFFeedbackDlg::ReadTrimmed(PubLumora::Edit2* edit)
{
    // Room for the terminator too: a full box is read whole.
    wchar_t buffer[FEEDBACK_TEXT_CHARS + 1] = {};
    edit->GetText(buffer, FEEDBACK_TEXT_CHARS + 1);
    CZelStringW text(buffer);
    // Because of the trimming, a message of nothing but blanks counts as empty and keeps Save
    // disabled.
    text.TrimLeft();
    text.TrimRight();
    return text;
}

void CQFFeedbackDlg::UpdateSaveButton()
{
    if (!m_pInfoEdit || !m_pSaveButton)
        return;
    // The address has no say here; it may stay empty.
    m_pSaveButton->SetEnabled(ReadTrimmed(m_pInfoEdit).IsEmpty() ? FALSE : TRUE);
}

int CQFFeedbackDlg::OnInfoChanged(Element*, EventArgs*)
{
    UpdateSaveButton();
    return 0;
}

int CQFFeedbackDlg::OnSave(Element*, EventArgs*)
{
    if (m_pFramework && m_pInfoEdit && m_pAddressEdit) {
        std::vector<uint8_t> block = BuildUsageBlock(ReadTrimmed(m_pInfoEdit), ReadTrimmed(m_pAddressEdit));
        HRESULT sent =
            m_pFramework->ReportUsage(USAGE_FEEDBACK_TEXT, static_cast<int>(block.size()), block.data());
        if (FAILED(sent)) {
            // Closing now would tell the user it went out and lose the text: say so and keep both.
            ShowNotSent();
            return 0;
        }
    }
    EndDialog(1);
    return 0;
}

void CQFFeedbackDlg::ShowNotSent()
{
    // Built-in wording for when the string resources are not available. A resource replaces it
    // only if it is found and not empty, and the caption stays empty without one.
    CZelStringW text = L"Your feedback could not be sent. Your text is kept.";
    CZelStringW caption;
    PubLumora::Resources* strings = nullptr;
    if (SUCCEEDED(m_pFramework->GetStringResources(&strings)) && strings) {
        for (auto [key, target] : {std::pair<const char*, CZelStringW*>{"IDS_FEEDBACK_NOT_SENT", &text},
                                   {"IDS_APPTITLE", &caption}}) {
            if (PubLumora::LumValue* value = strings->FindResource(key)) {
                if (value->GetString() && value->GetString()[0])
                    *target = value->GetString();
                value->Release();
            }
        }
        strings->Release();
    }
    m_pFramework->MessageBox(GetRootElement(), text, caption, MB_BTN_OK, MB_ICON_WARNING, 0);
}

void CQFFeedbackDlg::OnDestroyWindow()
{
    for (const char* name : {"Btn_Colse", "Btn_Cancel"}) {
        Element* e = FindElement(name);
        if (!e)
            continue;
        if (e->GetType() == PubLumora::LUM_KIND_BUTTON)
            e->RemoveHandler(LUM_EVT_CLICK, this, &CMyLumWindow::OnCloseButton);
        e->Release();
    }
    UnregisterEventHandlers();
    SetRootElement(nullptr);
    // With the pointers null, a late call of UpdateSaveButton returns early and does not touch
    // elements of a layout that is going away.
    m_pInfoEdit = nullptr;
    m_pAddressEdit = nullptr;
    m_pSaveButton = nullptr;
    CMyLumWindow::OnDestroyWindow();
}
