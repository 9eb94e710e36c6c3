// The first-run guides. See ui_guides.h.
#include "dialogs/ui_guides.h"

#include <cstdio>

#include "plugin_host/photo_browser.h"
#include "win/messages.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// Shows panels of the main layout over the window and remembers which ones have been shown. The
// table g_guides is process-wide and holds the names, id and flag of each guide; Init finds and
// hides the panels and loads the flags from the profile, ShowGuide clears a flag as it shows a
// panel, and UnInit writes the flags back and releases the elements. OnGuideClick and OnInputEvent
// both close through HideGuide, steered by the id of the guide on screen. Init must come before
// ShowGuide, which does nothing while no panel has been found.
struct GuideRow {
    char guideName[260];
    char secondName[260];
    int32_t id;
    int32_t notShown;
};
static_assert(sizeof(GuideRow) == 528, "a guide row is 528 bytes");

// The last column starts at 1, not shown yet. An empty second name means the guide has no
// companion panel; FindUnder answers null for it.
GuideRow g_guides[2] = {
    {"Can_EdtGuide", "Pan_MoveGuide", 1, 1},
    {"Can_SizeGuide", "", 2, 1},
};

const wchar_t kSection[] = L"AppUIGuider";

// The profile key is the bare id in decimal: guide 2 is stored under "2".
void KeyOf(int id, wchar_t* key, size_t size)
{
    swprintf(key, size, L"%d", id);
}

GuideRow* RowOf(int id)
{
    for (GuideRow& row : g_guides)
        if (row.id == id)
            return &row;
    return nullptr;
}

// A key that only changes what the next key means.
bool IsModifierKey(UINT vk)
{
    switch (vk) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case 0x5B: // the left Windows key
    case 0x5C: // the right one
        return true;
    default:
        return false;
    }
}

// The element comes back with a reference that the caller must release or keep.
Element* FindUnder(Element* root, const char* name)
{
    Element* e = nullptr;
    if (!root || !name[0] || !root->FindName(name, &e))
        return nullptr;
    return e;
}

} // namespace

int CUIGuiderMgr::GetGuideFlag(int id)
{
    GuideRow* row = RowOf(id);
    return row ? row->notShown : -1;
}

void CUIGuiderMgr::ResetGuideFlags()
{
    for (GuideRow& row : g_guides)
        row.notShown = 1;
}

CUIGuiderMgr::CUIGuiderMgr(IAPPProfile* profile, IAPPFramework* framework)
    : m_pProfile(profile), m_pFramework(framework)
{
    if (m_pProfile)
        m_pProfile->AddRef();
    if (m_pFramework)
        m_pFramework->AddRef();
}

CUIGuiderMgr::~CUIGuiderMgr()
{
    // Comes first because it still needs the profile to save the flags; it releases the profile
    // itself, while the framework is left to the destructor.
    UnInit();
    if (m_pFramework) {
        m_pFramework->Release();
        m_pFramework = nullptr;
    }
}

void CUIGuiderMgr::Init(CMyLumWindow* window, Element* root)
{
    if (!window || !root)
        return;
    // Referenced before the old one is released, so passing the same window again cannot drop its
    // last reference in between.
    window->AddRef();
    if (m_pWindow)
        m_pWindow->Release();
    m_pWindow = window;
    SetRootElement(root);
    for (GuideRow& row : g_guides) {
        Element* guide = FindUnder(root, row.guideName);
        if (guide) {
            guide->SetVisibility(PubLumora::LUM_HIDDEN);
            guide->SetHitTestVisible(TRUE);
            guide->SetFocusable(FALSE);
            // This lookup only tests whether the panel belongs to the window's own layout, so its
            // reference goes back at once; the binding works by name.
            if (Element* own = FindUnder(window->GetLayoutRoot(), row.guideName)) {
                own->Release();
                window->BindControl(row.guideName, WND_ROLE_NODRAG);
                window->OnFrameChanged();
            }
        }
        if (guide && m_pProfile) {
            wchar_t key[16];
            KeyOf(row.id, key, 16);
            // The current flag is the default, so without a stored value a guide already shown in
            // this process stays marked as shown.
            row.notShown = m_pProfile->GetUserInt(kSection, key, row.notShown);
        }
        Element* second = FindUnder(root, row.secondName);
        if (second)
            second->SetVisibility(PubLumora::LUM_VISIBLE);
        // The map takes over both references and UnInit releases them. A companion without its
        // guide is not kept.
        if (guide)
            m_mapGuides[row.id] = GuideElements{guide, second};
        else if (second)
            second->Release();
    }
    if (GetRootElement())
        RegisterEventHandlers();
}

void CUIGuiderMgr::RegisterEventHandlers()
{
    for (const GuideRow& row : g_guides) {
        Element* guide = FindUnder(GetRootElement(), row.guideName);
        if (!guide)
            continue;
        // The wheel's preview: answered here, nothing below the guide scrolls.
        BindElementHandler(guide, GUIDE_EVT_SWALLOWED, &CUIGuiderMgr::OnGuideSwallow);
        BindElementHandler(guide, LUM_EVT_POINTER_PRESSED, &CUIGuiderMgr::OnGuideClick);
        guide->Release();
    }
}

// When the host or the browser cannot answer, the pane counts as visible. Both the component and
// the interface queried from it carry a reference that is given back here.
bool CUIGuiderMgr::IsFolderPaneVisible()
{
    IUnknown* component = nullptr;
    if (!m_pFramework || FAILED(m_pFramework->QueryComponentInterface(IID_ISGVCommonInterface, &component)) ||
        !component)
        return true;
    void* common = nullptr;
    int visible = 1;
    if (SUCCEEDED(component->QueryInterface(IID_ISGVCommonInterface, &common)) && common) {
        visible = static_cast<ISGVCommonInterface*>(common)->IsFileSourceVisible();
        static_cast<ISGVCommonInterface*>(common)->Release();
    }
    component->Release();
    return visible != 0;
}

void CUIGuiderMgr::ShowGuide(int id, int force)
{
    if (!m_pProfile || m_mapGuides.empty())
        return;
    auto it = m_mapGuides.find(id);
    if (it == m_mapGuides.end() || !it->second.guide)
        return;
    GuideRow* row = RowOf(id);
    // A known guide whose flag is 0 is shown again only by force; an id without a row always needs
    // force.
    if (row ? (row->notShown == 0 && !force) : !force)
        return;
    // Changed in memory only; the profile learns of it in UnInit.
    if (row)
        row->notShown = 0;
    it->second.guide->SetVisibility(PubLumora::LUM_VISIBLE);
    // The companion of guide 1 is shown only if the folder pane is visible, asked anew each time
    // the guide is shown.
    if (id == 1 && it->second.second)
        it->second.second->SetVisibility(IsFolderPaneVisible() ? PubLumora::LUM_VISIBLE
                                                               : PubLumora::LUM_HIDDEN);
    m_nGuideOnScreen = id;
}

void CUIGuiderMgr::HideGuide()
{
    if (!m_nGuideOnScreen)
        return;
    auto it = m_mapGuides.find(m_nGuideOnScreen);
    if (it == m_mapGuides.end() || !it->second.guide)
        return;
    // Cleared before the panel is hidden, so a call back into this class during the change would
    // find no guide on screen.
    m_nGuideOnScreen = 0;
    it->second.guide->SetVisibility(PubLumora::LUM_HIDDEN);
}

int CUIGuiderMgr::OnGuideClick(Element*, EventArgs* args)
{
    // The press that closes the guide is the guide's: nothing it covered sees it.
    if (m_nGuideOnScreen) {
        HideGuide();
        LumSetEventHandled(args, TRUE);
    }
    return 0;
}

int CUIGuiderMgr::OnGuideSwallow(Element*, EventArgs* args)
{
    LumSetEventHandled(args, TRUE);
    return 0;
}

bool CUIGuiderMgr::OnInputEvent(EventArgs* args)
{
    const MSG* msg = args ? LumGetEventMessage(args) : nullptr;
    if (!msg || !m_nGuideOnScreen)
        return false;
    switch (msg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (IsModifierKey(static_cast<UINT>(msg->wParam)))
            return false;
        HideGuide();
        // A shortcut (Ctrl+Q) still runs its command.
        if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
            return false;
        // "Press a key to close this guide": that key closes it and does nothing else, held
        // down or not.
        LumEndKeyPress(args);
        return true;
    // Presses on the window frame close the guide just as those in the client area do. Moves,
    // button releases and the wheel fall to the default and leave it open.
    case 0xA1: // WM_NCLBUTTONDOWN
    case 0xA3: // WM_NCLBUTTONDBLCLK
    case 0xA4: // WM_NCRBUTTONDOWN
    case 0xA6: // WM_NCRBUTTONDBLCLK
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case 0x206: // WM_RBUTTONDBLCLK
        HideGuide();
        return true;
    default:
        return false;
    }
}

void CUIGuiderMgr::UnInit()
{
    // Saving needs the profile, which is released at the end. A second call, such as the
    // destructor's after an explicit one, finds it null and the map empty, so it neither saves nor
    // releases twice.
    for (const GuideRow& row : g_guides) {
        if (!m_pProfile)
            break;
        wchar_t key[16];
        KeyOf(row.id, key, 16);
        m_pProfile->SetUserInt(kSection, key, row.notShown);
    }
    for (auto& entry : m_mapGuides) {
        if (entry.second.guide)
            entry.second.guide->Release();
        if (entry.second.second)
            entry.second.second->Release();
    }
    m_mapGuides.clear();
    m_nGuideOnScreen = 0;
    UnregisterEventHandlers();
    SetRootElement(nullptr);
    if (m_pWindow) {
        m_pWindow->Release();
        m_pWindow = nullptr;
    }
    if (m_pProfile) {
        m_pProfile->Release();
        m_pProfile = nullptr;
    }
}
