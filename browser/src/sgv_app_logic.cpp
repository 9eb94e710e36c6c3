// The browser's layout logic: the layout in the host panel, the folder-pane split and the key
// hook.
#include "browser/sgv_app_logic.h"

#include <algorithm>

#include "browser/photo_browser_component.h"
#include "browser/sgv_file_bin.h"
#include "browser/sgv_file_source.h"
#include "browser/sgv_file_view.h"
#include "browser/sgv_usage.h"
#include "lumora/application.h"
#include "lumora/resources.h"
#include "win/desktop.h"
#include "win/messages.h"

using PubLumora::Element;
using PubLumora::EventArgs;

namespace {

// Loads the browser's layout into the host panel, wires the checkbox and sizer of its folder pane,
// and offers keys to the browser's components. Init takes the parts and hooks the keys; UnInit
// undoes this and may run twice, since the destructor calls it too. Whether the folder pane shows
// is kept by the owner: OnSplitClick changes it, for a click and for Tab alike, while Init and
// Show read it back. The pane's width outlives the run in the user profile, under the section and
// key named here.
const wchar_t kAppSectionSGV[] = L"App_SGV";
const wchar_t kKeyFSWidth[] = L"FSWidth";

void SetShown(Element* element, bool shown)
{
    // A null element is skipped, so callers can pass layout parts that FindName did not find.
    if (element)
        element->SetVisibility(shown ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
}

} // namespace

CSGVAppLogic::~CSGVAppLogic()
{
    UnInit();
}

int CSGVAppLogic::Init()
{
    IAPPFramework* framework = m_pOwner ? m_pOwner->GetFramework() : nullptr;
    if (!framework)
        return 0;
    CGVAutoPtr<PubLumora::Application> application;
    CGVAutoPtr<PubLumora::Resources> resources;
    if (FAILED(framework->GetApplication(&application)) || !application ||
        FAILED(framework->GetUIResources(&resources)) || !resources)
        return 0;
    Element* root = nullptr;
    if (!application->LoadLayout(L"\\UI\\App_Browser.xml", &root, resources) || !root)
        return 0;
    // The reference that came with the loaded root is kept here until UnInit destroys and releases
    // the root.
    m_pLayoutRoot = root;
    // At the end of the host panel (our UI layer's InsertChild takes no -1 for "last").
    if (Element* host = m_pOwner->GetHostElement())
        host->AddChild(root);

    root->FindName("Dpn_FileSource", &m_pFileSource);
    root->FindName("Dpn_PicsList", &m_pPicsList);
    root->FindName("Dpn_Bin", &m_pBin);
    Element* split = nullptr;
    if (root->FindName("Chk_Split", &split) && split) {
        // The kind is checked before the cast, because the layout could give another element this
        // name. FindName's own reference is released below in either case.
        if (split->GetType() == PubLumora::LUM_KIND_CHECKBOX)
            m_pSplit = static_cast<PubLumora::CheckBox*>(split);
        split->Release();
    }
    root->FindName("Pan_Offset", &m_pOffset);
    root->FindName("Pan_FSSizer", &m_pSizer);
    SetRootElement(root);
    RegisterEventHandlers();

    // The width the user dragged the folder pane to, as at the last close.
    CGVAutoPtr<IAPPProfile> profile;
    if (m_pFileSource && Profile(profile)) {
        // The layout's own width is the fallback, so a profile with no stored value leaves the
        // pane as designed, apart from the clamp. A stored width outside the limits is pulled to
        // the nearer one.
        int width =
            profile->GetUserInt(kAppSectionSGV, kKeyFSWidth, static_cast<int>(m_pFileSource->GetWidth()));
        if (width > 0)
            m_pFileSource->SetWidth(std::clamp(static_cast<double>(width), kMinPaneWidth, kMaxPaneWidth));
    }
    bool showFS = m_pOwner->IsShowFileSource() != 0;
    SetShown(m_pSizer, showFS);
    if (m_pSplit)
        m_pSplit->SetChecked(showFS);
    SetShown(m_pOffset, !showFS);
    UpdateSplitTip();
    // The flag is set only when the handler was really added. It keeps a second Init from hooking
    // the keys twice and tells UnInit whether there is a hook to remove.
    if (!m_nKeyHooked && application->AddKeyHandler(this, &CSGVAppLogic::OnKeyHook))
        m_nKeyHooked = 1;
    return 0;
}

void CSGVAppLogic::RegisterEventHandlers()
{
    if (m_pSplit)
        BindElementHandler(static_cast<Element*>(m_pSplit.Get()), LUM_EVT_CLICK, &CSGVAppLogic::OnSplitClick);
    if (m_pSizer) {
        BindElementHandler(m_pSizer.Get(), LUM_EVT_POINTER_PRESSED, &CSGVAppLogic::OnSizerPress);
        BindElementHandler(m_pSizer.Get(), LUM_EVT_POINTER_MOVE, &CSGVAppLogic::OnSizerMove);
        BindElementHandler(m_pSizer.Get(), LUM_EVT_POINTER_RELEASED, &CSGVAppLogic::OnSizerRelease);
    }
}

// The holder owns the reference; the returned pointer is only good while the holder lives. Null
// means there is no framework or it gave no profile.
IAPPProfile* CSGVAppLogic::Profile(CGVAutoPtr<IAPPProfile>& holder) const
{
    IAPPFramework* framework = m_pOwner ? m_pOwner->GetFramework() : nullptr;
    if (!framework || FAILED(framework->GetProfile(&holder)))
        return nullptr;
    return holder.Get();
}

int CSGVAppLogic::OnSizerPress(Element*, EventArgs* args)
{
    if (!m_pFileSource)
        return 0;
    // The drag is measured from these two start values. The actual width is taken here, which is
    // the laid-out one, and not the width that was asked for.
    m_bSizing = true;
    m_dSizeStartX = LumGetMousePosition(args).x;
    m_dSizeStartWidth = m_pFileSource->GetActualWidth();
    LumSetEventHandled(args, TRUE);
    return 0;
}

int CSGVAppLogic::OnSizerMove(Element*, EventArgs* args)
{
    if (!m_bSizing || !m_pFileSource)
        return 0;
    // Pointer positions are window pixels, widths layout units.
    PubLumora::LumPoint moved =
        m_pFileSource->PointFromWindow({LumGetMousePosition(args).x - m_dSizeStartX, 0});
    // The width is the start width plus the whole distance since the press, not a sum of small
    // steps. A start of 240 and a move of 30 units ask for 270, whatever moves came between. A
    // pointer dragged beyond a limit and back therefore meets the pane's edge where it left it.
    m_pFileSource->SetWidth(std::clamp(m_dSizeStartWidth + moved.x, kMinPaneWidth, kMaxPaneWidth));
    return 0;
}

int CSGVAppLogic::OnSizerRelease(Element* sender, EventArgs* args)
{
    // The last position is applied before the flag is cleared, as OnSizerMove does nothing once
    // m_bSizing is false.
    OnSizerMove(sender, args);
    m_bSizing = false;
    return 0;
}

void CSGVAppLogic::UnInit()
{
    if (m_nKeyHooked) {
        IAPPFramework* framework = m_pOwner ? m_pOwner->GetFramework() : nullptr;
        CGVAutoPtr<PubLumora::Application> application;
        // At shutdown the framework may no longer give the application, so the current one is
        // asked instead. The object and method must be those given to AddKeyHandler, or the hook
        // would go on naming this object.
        if (framework && SUCCEEDED(framework->GetApplication(&application)) && application)
            application->RemoveKeyHandler(this, &CSGVAppLogic::OnKeyHook);
        else if (PubLumora::Application* current = PubLumora::Application::GetCurrent())
            current->RemoveKeyHandler(this, &CSGVAppLogic::OnKeyHook);
        m_nKeyHooked = 0;
    }
    CGVAutoPtr<IAPPProfile> profile;
    // This has to come before the pane pointer is cleared below. Adding 0.5 rounds to the nearest
    // whole number, so 239.6 is stored as 240; a width that is not above zero leaves the stored
    // value alone.
    if (m_pFileSource && m_pFileSource->GetWidth() > 0 && Profile(profile))
        profile->SetUserInt(kAppSectionSGV, kKeyFSWidth, static_cast<int>(m_pFileSource->GetWidth() + 0.5));
    m_bSizing = false;
    m_pSizer = nullptr;
    m_pOffset = nullptr;
    m_pSplit = nullptr;
    m_pFileSource = nullptr;
    m_pPicsList = nullptr;
    m_pBin = nullptr;
    UnregisterEventHandlers();
    SetRootElement(nullptr);
    // The member is cleared first, then the root leaves the host panel, is destroyed and gives up
    // the reference kept since Init. With the member null, a second UnInit skips this block.
    if (Element* root = m_pLayoutRoot) {
        m_pLayoutRoot = nullptr;
        if (Element* host = m_pOwner ? m_pOwner->GetHostElement() : nullptr)
            host->RemoveChild(root);
        root->Destroy();
        root->Release();
    }
}

void CSGVAppLogic::Show(int shown)
{
    // OnKeyHook reads this too: while the browser is hidden it takes no keys.
    m_nShown = shown;
    SetShown(m_pLayoutRoot, shown != 0);
    if (shown) {
        // The pane and sizer follow the owner's setting on each showing. Hiding needs no such
        // step, as the root hides its content with it.
        SetShown(m_pFileSource, m_pOwner && m_pOwner->IsShowFileSource());
        SetShown(m_pSizer, m_pOwner && m_pOwner->IsShowFileSource());
    }
}

void CSGVAppLogic::UpdateSplitTip()
{
    if (!m_pSplit || !m_pOwner)
        return;
    m_pSplit->SetToolTip(m_pOwner->LoadString(m_pSplit->IsChecked() ? "IDS_TIPS_HIDEFS" : "IDS_TIPS_SHOWFS"));
}

int CSGVAppLogic::OnSplitClick(Element* sender, EventArgs* args)
{
    if (!m_pSplit || !m_pOwner)
        return 0;
    // The box must already hold its new state here. BrowserKey sets it before calling, so this
    // method reads the state and never flips it.
    bool checked = m_pSplit->IsChecked() != 0;
    SetShown(m_pFileSource, checked);
    SetShown(m_pSizer, checked);
    SetShown(m_pOffset, !checked);
    m_pOwner->SetShowFileSource(checked);
    // The source's first activation builds its view, so opening the pane goes through SetActive as
    // well as through visibility.
    if (CSGVFileSource* source = m_pOwner->GetFileSource())
        source->SetActive(checked);
    UpdateSplitTip();
    return 0;
}

int CSGVAppLogic::OnKeyHook(Element* sender, EventArgs* args)
{
    if (!m_nShown || !args || !m_pOwner)
        return 0;
    // Marking the event handled is how a taken key is reported; the return value is 0 either way.
    if (BrowserKey(sender, args))
        LumSetEventHandled(args, TRUE);
    return 0;
}

// Offers the key to Tab handling, the bin, the file view and the folder source in that order, and
// stops at the first that takes it. The owner is used unchecked, so the caller must have tested
// it, as OnKeyHook does.
bool CSGVAppLogic::BrowserKey(Element* sender, EventArgs* args)
{
    // Tab shows or hides the folder pane (and moves no focus besides).
    const MSG* message = LumGetEventMessage(args);
    if (message && message->message == WM_KEYDOWN && message->wParam == VK_TAB && m_pSplit) {
        m_pSplit->SetChecked(!m_pSplit->IsChecked());
        OnSplitClick(m_pSplit.Get(), args);
        m_pOwner->ReportUsage(USAGE_SHORTCUT_KEY, 2);
        return true;
    }
    if (CSGVFileBin* bin = m_pOwner->GetFileBin(); bin && bin->OnKeyMessage(sender, args))
        return true;
    if (CSGVFileView* view = m_pOwner->GetFileView(); view && view->OnKeyMessage(sender, args))
        return true;
    CSGVFileSource* source = m_pOwner->GetFileSource();
    return source && source->OnKeyMessage(sender, args);
}
