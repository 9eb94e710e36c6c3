// The message box: resources, set-up of the loaded layout, relayout to the text, answers.
#include "window/message_box.h"

#include "lumora/controls.h"
#include "win/debug.h"
#include "win/desktop.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// One button of the box: its element name in the layout, its bit in the masks given to Show, and
// the answer Show returns when it is clicked. The row number is also the index into m_buttons, so
// table and array are walked together.
struct ButtonRow {
    const char* name;
    int bit;
    int answer;
};
// The order matters: OnInitWindow takes the first row that matches the default bits, and the arrow
// order follows the rows in a circle. When several default bits are set, the upper row wins.
const ButtonRow kRows[MB_BUTTON_ROWS] = {
    {"Btn_OK", MB_BTN_OK, MB_ANSWER_OK},
    {"Btn_YesAll", MB_BTN_YESALL, MB_ANSWER_YESALL},
    {"Btn_Yes", MB_BTN_YES, MB_ANSWER_YES},
    {"Btn_No", MB_BTN_NO, MB_ANSWER_NO},
    {"Btn_Cancel", MB_BTN_CANCEL, MB_ANSWER_CANCEL},
};
// The position is the icon value given to Show. A value outside the table collapses all the icons,
// and Relayout then counts no icon height.
const char* const kIcons[MB_ICON_COUNT] = {"_Error", "_Question", "_Warning", "_Info", "_Done"};
// Positions in kRows, used as starting points by OnInitWindow; they must follow any reordering of
// the table.
const int kRowOk = 0;
const int kRowYes = 2;

} // namespace

const char* CLumoraMessageBox::ButtonName(int row)
{
    return row >= 0 && row < MB_BUTTON_ROWS ? kRows[row].name : nullptr;
}
int CLumoraMessageBox::ButtonBit(int row)
{
    return row >= 0 && row < MB_BUTTON_ROWS ? kRows[row].bit : 0;
}
int CLumoraMessageBox::ButtonAnswer(int row)
{
    return row >= 0 && row < MB_BUTTON_ROWS ? kRows[row].answer : MB_ANSWER_NONE;
}
const char* CLumoraMessageBox::IconName(int index)
{
    return index >= 0 && index < MB_ICON_COUNT ? kIcons[index] : nullptr;
}

CLumoraMessageBox::CLumoraMessageBox(const wchar_t* languageName, const wchar_t* skinName)
    : m_layoutPath(L"\\UI\\MessageBox.xml"), m_uiRoot(L"\\UI\\"), m_stringFileName(L"APP_String.xml"),
      m_languageName(languageName), m_skinName(skinName)
{
}

// Releases the buttons OnDestroyWindow has not already given back; both set the pointer to null,
// so no reference is released twice.
CLumoraMessageBox::~CLumoraMessageBox()
{
    for (Element*& button : m_buttons)
        if (button) {
            button->Release();
            button = nullptr;
        }
}

// Runs the box modally and returns once its loop has ended. The answer stays MB_ANSWER_NONE on a
// failure or when the box is closed without a button. A null text or caption keeps the one set
// before.
int CLumoraMessageBox::Show(PubLumora::Application* application, const wchar_t* text,
                            PubLumora::Window* parent, const wchar_t* caption, int buttons, int icon,
                            int defaultButtons)
{
    m_answer = MB_ANSWER_NONE;
    if (!application || !parent)
        return m_answer;
    if (text)
        m_text = text;
    if (caption)
        m_caption = caption;
    m_buttonBits = buttons;
    m_icon = icon;
    m_defaultButtons = defaultButtons;
    m_boxApplication = application;
    // OnDestroyWindow resets both objects, so a Show after the box has been destroyed loads skin
    // and language again.
    if (!m_resourceSet) {
        m_resourceSet = std::make_unique<UiResourceSet>(application);
        m_resourceSet->SetRelativeRoot(m_uiRoot);
        m_resourceSet->LoadResource(UI_RESOURCE_SKIN, m_skinName);
        m_resourceSet->LoadResource(UI_RESOURCE_ANIMATION, m_skinName);
        m_resourceSet->LoadResource(UI_RESOURCE_LANGUAGE, m_languageName);
        m_stringFile = std::make_unique<UiStringFile>(application);
        m_stringFile->Load(m_stringFileName, m_uiRoot, m_languageName);
    }
    if (!m_resourceSet->GetDictionary()) {
        OutputDebugStringW(L"CLumoraMessageBox::Show: no skin or language resources could be loaded\n");
        return m_answer;
    }
    // Holds the object through creation and the modal run, so m_answer can still be read if a
    // handler drops the caller's reference.
    CGVAutoPtr<CLumoraMessageBox> keep(this);
#ifdef NR_PLUGIN_BUILD
    const DWORD style = 0; // the plug-in's windows are always popups; this is the extended style
#else
    const DWORD style = WS_POPUP | WS_CLIPCHILDREN;
#endif
    // The height of 600 is provisional: Relayout replaces it once the text has been measured.
    if (!Create(parent, style, m_layoutPath, L"LumMessageBox", application, m_resourceSet->GetDictionary(), 0,
                0, static_cast<int>(m_width), 600)) {
        OutputDebugStringW(L"CLumoraMessageBox::Show: the message box layout could not be loaded\n");
        return m_answer;
    }
#ifdef NR_PLUGIN_BUILD
    DoModal();
#else
    DoModal(0); // shown when its layout has loaded, not by the dialog loop
#endif
    return m_answer;
}

// Reads the height set on the element, not the laid-out one, so it can be used before the first
// layout. FindElement hands over a reference, which is released here.
double CLumoraMessageBox::DeclaredHeight(const char* name) const
{
    Element* e = FindElement(name);
    if (!e)
        return 0;
    double height = e->GetHeight();
    e->Release();
    return height;
}

void CLumoraMessageBox::CenterSelf()
{
    HWND parent = m_pParent ? m_pParent->GetHandle() : nullptr;
    if (parent && IsWindow(parent))
        CenterOverWindow(m_pParent);
    else
        CenterWindow(1, nullptr);
}

// Prepares the loaded layout before the box is shown: finds the buttons, fills in texts, shows the
// wanted icon and buttons, binds the handlers, then sets arrow order and default button. The
// buttons come first because the later steps use m_buttons.
void CLumoraMessageBox::OnInitWindow()
{
    CMyLumWindow::OnInitWindow();
    if (!m_pRoot)
        return;
    // These references are kept for the life of the window; an element missing from the layout
    // leaves a null entry, which every later loop tests for.
    for (int row = 0; row < MB_BUTTON_ROWS; ++row)
        m_buttons[row] = FindElement(kRows[row].name);
    BindControl("Btn_Close", WND_ROLE_CLOSE);
    BindControl("_Title", WND_ROLE_CAPTION);
    CenterSelf();
    m_styleFlags &= ~0x1F;
    ApplyWindowStyle();
    // The result is kept so that OnDestroyWindow removes the handler only if it was added.
    m_loadedBound = m_pRoot->AddHandler(LUM_EVT_LOADED, this, &CLumoraMessageBox::OnRootLoaded) != 0;
    m_topHeight = DeclaredHeight("dp_top");
    if (Element* e = FindElement("_TitleCaption")) {
        e->SetText(m_caption);
        e->Release();
    }
    if (Element* e = FindElement("_TitleStr")) {
        e->SetText(m_text);
        e->Release();
    }
    for (int i = 0; i < MB_ICON_COUNT; ++i)
        if (Element* e = FindElement(kIcons[i])) {
            e->SetVisibility(i == m_icon ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
            e->Release();
        }
    for (int row = 0; row < MB_BUTTON_ROWS; ++row)
        if (m_buttons[row])
            m_buttons[row]->SetVisibility((m_buttonBits & kRows[row].bit) ? PubLumora::LUM_VISIBLE
                                                                          : PubLumora::LUM_COLLAPSED);
    if (HWND hwnd = LiveHandle())
        SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(m_width), 600, SWP_NOMOVE | SWP_NOZORDER);
    // The root is set first because binding by name looks the element up under it; BindDelegate
    // answers 0 while there is no root.
    SetRootElement(m_pRoot);
    RegisterEventHandlers();

    int start = -1;
    if (m_buttonBits & MB_BTN_OK)
        start = kRowOk;
    else if (m_buttonBits & MB_BTN_YES)
        start = kRowYes;
    if (start >= 0 && m_tabService) {
        std::vector<std::string> names;
        for (int i = 0; i < MB_BUTTON_ROWS; ++i) {
            // Walks the rows in a circle from the start row. With Yes, YesAll, No and Cancel
            // shown, start is 2 and the rows come as 2, 3, 4, 0, 1, which gives Yes, No, Cancel,
            // YesAll.
            int row = (start + i) % MB_BUTTON_ROWS;
            if (m_buttonBits & kRows[row].bit)
                names.emplace_back(kRows[row].name);
        }
        m_tabService->AddGroup(names);
    }
    // The default button is the first shown row the default bits name, else the first row (OK,
    // else Yes); with Cancel alone there is none and Enter answers nothing. The box opens with
    // the keys on it (the dialog base, once the box shows), so the button Enter and Space press
    // is the one drawn with the focus. The window is not shown yet: the element's own
    // visibility decides.
    int chosen = start;
    for (int row = 0; row < MB_BUTTON_ROWS; ++row)
        if ((m_defaultButtons & kRows[row].bit) && m_buttons[row] &&
            m_buttons[row]->GetVisibility() == PubLumora::LUM_VISIBLE) {
            chosen = row;
            break;
        }
    // Every button is set one way or the other, so a default the layout declares on another row is
    // cleared. The kind is tested first because SetDefault belongs to Button and the cast is
    // unchecked.
    for (int row = 0; row < MB_BUTTON_ROWS; ++row)
        if (m_buttons[row] && m_buttons[row]->GetType() == PubLumora::LUM_KIND_BUTTON)
            static_cast<PubLumora::Button*>(m_buttons[row])->SetDefault(row == chosen ? TRUE : FALSE);
}

// The pointer carries no reference for the caller: CMyLumDlg::GiveFirstFocus does not release it,
// unlike a result of FindElement.
Element* CLumoraMessageBox::FirstControl() const
{
    // The default button or nothing: with Cancel alone the keys stay on the box.
    return m_pWindow ? m_pWindow->GetDefaultButton() : nullptr;
}

void CLumoraMessageBox::RegisterEventHandlers()
{
    for (Element* button : m_buttons)
        if (button)
            BindElementHandler(button, LUM_EVT_CLICK, &CLumoraMessageBox::OnButtonClick);
    BindElementHandler("_TitleStr", LUM_EVT_SIZE_CHANGED, &CLumoraMessageBox::OnTextSizeChanged);
}

int CLumoraMessageBox::OnRootLoaded(Element*, EventArgs*)
{
    // CMyLumDlg::ShowWindow also gives the first focus if it is still pending, since that has to
    // wait for a visible window.
    ShowWindow(SW_SHOW);
    return 0;
}

int CLumoraMessageBox::OnButtonClick(Element* sender, EventArgs*)
{
    for (int row = 0; row < MB_BUTTON_ROWS; ++row)
        if (sender && sender == m_buttons[row]) {
            // Stored before EndDialog, because Show returns m_answer after the loop has ended; the
            // 1 given to EndDialog is only the loop's result, which Show ignores.
            m_answer = kRows[row].answer;
            EndDialog(1);
            break;
        }
    return 0;
}

// The text's height is known only after layout, so its size change is what triggers the sizing of
// the whole box.
int CLumoraMessageBox::OnTextSizeChanged(Element*, EventArgs* args)
{
    if (LumGetRoutedEventId(args) == LUM_ROUTED_SIZE_CHANGED)
        Relayout();
    return 0;
}

// Sizes the window to its content, but not below m_width and m_minHeight. If m_width is 400, three
// buttons 80 wide with side margins of 5 make 270, and the width stays 400. A top of 30, a button
// row of 40 and a middle of 60 make a height of 130.
void CLumoraMessageBox::Relayout()
{
    HWND hwnd = LiveHandle();
    if (!hwnd || !m_pRoot)
        return;
    double width = 0;
    // The mask is tested rather than the visibility, so the buttons counted are those OnInitWindow
    // made visible.
    for (int row = 0; row < MB_BUTTON_ROWS; ++row)
        if (m_buttons[row] && (m_buttonBits & kRows[row].bit)) {
            PubLumora::LumThickness m = m_buttons[row]->GetMargin();
            width += m.left + m_buttons[row]->GetActualWidth() + m.right;
        }
    double rowHeight = 0;
    if (Element* bottom = FindElement("dp_bottom")) {
        PubLumora::LumThickness m = bottom->GetMargin();
        width += m.left + m.right;
        rowHeight = bottom->GetHeight() + m.top + m.bottom;
        bottom->Release();
    }
    if (width < m_width)
        width = m_width;
    double textHeight = 0;
    if (Element* text = FindElement("_TitleStr")) {
        PubLumora::LumThickness m = text->GetMargin();
        textHeight = text->GetActualHeight() + m.top + m.bottom;
        text->Release();
    }
    if (const char* iconName = IconName(m_icon))
        if (Element* icon = FindElement(iconName)) {
            // The taller of text and icon counts, not their sum: text of 60 and an icon of 48 give
            // 60.
            if (icon->GetActualHeight() > textHeight)
                textHeight = icon->GetActualHeight();
            icon->Release();
        }
    if (Element* middle = FindElement("dp_middle")) {
        PubLumora::LumThickness m = middle->GetMargin();
        textHeight += m.top + m.bottom;
        middle->Release();
    }
    double height = m_topHeight + rowHeight + textHeight;
    if (height < m_minHeight)
        height = m_minHeight;
    PubLumora::LumSize size = m_pRoot->SizeToWindow(PubLumora::LumSize{width, height});
    SetWindowPos(hwnd, nullptr, 0, 0, static_cast<int>(size.width), static_cast<int>(size.height),
                 SWP_NOMOVE | SWP_NOZORDER);
    m_pRoot->InvalidateLayout();
    // SWP_NOMOVE kept the top left corner in place, so the box has to be centred again for its new
    // size.
    CenterSelf();
}

// Undoes OnInitWindow and Show. Handlers come off while the root and the buttons are still held;
// the base class's teardown runs last.
void CLumoraMessageBox::OnDestroyWindow()
{
    if (m_pRoot && m_loadedBound)
        m_pRoot->RemoveHandler(LUM_EVT_LOADED, this, &CLumoraMessageBox::OnRootLoaded);
    m_loadedBound = false;
    UnregisterEventHandlers();
    SetRootElement(nullptr);
    for (Element*& button : m_buttons)
        if (button) {
            button->Release();
            button = nullptr;
        }
    m_resourceSet.reset();
    m_stringFile.reset();
    m_boxApplication = nullptr;
    CMyLumDlg::OnDestroyWindow();
}
