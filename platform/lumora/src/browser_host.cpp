// The page host of element kind 120: pages go to the user's own browser through the page
// opener; the host draws the request to go on there and a button that opens the page again.
#include "lumora/browser_host.h"

#include "win/shell_execute.h"
#include "win/window.h"

namespace PubLumora {

namespace {

// Hands page addresses to a replaceable opener shared by all hosts, and draws a centred message,
// an address line and a button in place of the page. Navigate is the centre: if the opener
// succeeds, the customiser gets its completion events; if not, the address is shown for opening by
// hand. The button sends the remembered page through Navigate again. OnLoaded announces once that
// the host is ready.
struct PageOpener {
    LumPageOpener opener = LumOpenPageInBrowser;
    void* context = nullptr;
};
PageOpener g_opener; // UI thread only

const wchar_t kDefaultText[] = L"Continue in your web browser.";
const wchar_t kDefaultReopen[] = L"Open the page again";
const wchar_t kDefaultByHand[] = L"Open this address in your web browser:";

Element* MakeChild(Element* parent, int kind, const char* name)
{
    auto e = LumPtr<Element>::Adopt(Element::Create(kind));
    e->SetName(name);
    parent->AddChild(e);
    return e; // the parent holds it
}

} // namespace

// A null opener turns opening off: Navigate then shows the address and TestState answers 1. The
// context is handed back on each call, so it must stay valid while set.
void LumSetPageOpener(LumPageOpener opener, void* context)
{
    g_opener.opener = opener;
    g_opener.context = context;
}

BOOL LumOpenPageInBrowser(const wchar_t* address, void*)
{
    // ShellExecuteW reports success by a value above 32; 2, for a file not found, gives FALSE.
    return reinterpret_cast<INT_PTR>(
               ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, SW_SHOWNORMAL)) > 32;
}

EmbedWebBrowser* EmbedWebBrowser::Create()
{
    return new EmbedWebBrowser();
}

EmbedWebBrowser::EmbedWebBrowser() : Element(LUM_KIND_BROWSER_HOST)
{
    SetBackground(0xFFFFFFFF);
    Element* stack = MakeChild(this, LUM_KIND_STACK_PANEL, "browser_page");
    stack->SetAlignment(LUM_ALIGN_CENTER, LUM_ALIGN_CENTER);
    m_message = MakeChild(stack, LUM_KIND_TEXT, "browser_text");
    m_message->SetFontSize(14);
    m_message->SetAlignment(LUM_ALIGN_CENTER, LUM_ALIGN_START);
    m_message->SetMargin(8, 0, 8, 12);
    m_message->SetText(kDefaultText);
    m_address = MakeChild(stack, LUM_KIND_TEXT, "browser_address");
    m_address->SetTextWrapping(true);
    m_address->SetMargin(16, 0, 16, 12);
    // Stays hidden until Navigate fails with an address to show.
    m_address->SetVisibility(LUM_COLLAPSED);
    m_reopen = MakeChild(stack, LUM_KIND_BUTTON, "browser_reopen");
    m_reopen->SetText(kDefaultReopen);
    m_reopen->SetWidth(180);
    m_reopen->SetHeight(28);
    m_reopen->SetAlignment(LUM_ALIGN_CENTER, LUM_ALIGN_START);
    m_reopen->SetFocusable(TRUE);
    m_reopen->AddHandler(LUM_EVT_CLICK, this, &EmbedWebBrowser::OnReopen);
    m_byHand = kDefaultByHand;
}

EmbedWebBrowser::~EmbedWebBrowser()
{
    SetCustomize(nullptr);
}

void EmbedWebBrowser::Destroy()
{
    SetCustomize(nullptr);
    Element::Destroy();
}

void EmbedWebBrowser::SetCustomize(IEmbedWebBrowserCustomize2* customize)
{
    m_customize.Reset(customize);
}

// The element itself gets the text as passed, while the message falls back to the default for null
// or empty.
void EmbedWebBrowser::SetText(const wchar_t* text)
{
    Element::SetText(text);
    if (m_message)
        m_message->SetText(text && *text ? text : kDefaultText);
}

void EmbedWebBrowser::SetReopenText(const wchar_t* text)
{
    m_reopen->SetText(text && *text ? text : kDefaultReopen);
}

void EmbedWebBrowser::SetOpenByHandText(const wchar_t* text)
{
    m_byHand = text && *text ? text : kDefaultByHand;
    // A visible address line contains the old wording and must be rebuilt.
    if (IsShowingAddress())
        m_address->SetText((m_byHand + L"\n" + m_page).c_str());
}

int EmbedWebBrowser::TestState(int) const
{
    return g_opener.opener ? 0 : 1;
}

BOOL EmbedWebBrowser::IsShowingAddress() const
{
    return m_address->GetVisibility() == LUM_VISIBLE;
}

BOOL EmbedWebBrowser::Navigate(const wchar_t* address)
{
    // Kept even when opening fails, so the button can try again.
    m_page = address ? address : L"";
    // The address check comes first, so the opener is never called with an address that fails it.
    bool opened = NrIsOpenableWebAddress(m_page.c_str()) && g_opener.opener &&
                  g_opener.opener(m_page.c_str(), g_opener.context);
    if (!opened) {
        m_address->SetText((m_byHand + L"\n" + m_page).c_str());
        // With an empty page there is nothing to open by hand, so the line stays hidden.
        m_address->SetVisibility(m_page.empty() ? LUM_COLLAPSED : LUM_VISIBLE);
        InvalidateLayout();
        return FALSE;
    }
    m_address->SetVisibility(LUM_COLLAPSED);
    InvalidateLayout();
    // Changes only on success and before the events, so a failed attempt leaves the previous
    // location.
    m_location = m_page;
    LumPtr<EmbedWebBrowser> keep(this); // a customiser may end the window that holds the host
    Raise(LUM_BROWSER_NAVIGATE_COMPLETE);
    Raise(LUM_BROWSER_DOCUMENT_COMPLETE);
    return TRUE;
}

// Moves the location but not m_page: the button still opens the page last asked for.
void EmbedWebBrowser::ReportPageReached(const wchar_t* address)
{
    m_location = address ? address : L"";
    LumPtr<EmbedWebBrowser> keep(this);
    Raise(LUM_BROWSER_NAVIGATE_COMPLETE);
}

void EmbedWebBrowser::Raise(int eventId)
{
    LumPtr<IEmbedWebBrowserCustomize2> customize = m_customize; // it may be replaced meanwhile
    if (customize)
        customize->OnBrowserEvent(eventId, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

int EmbedWebBrowser::OnReopen(Element*, EventArgs* args)
{
    LumSetEventHandled(args, TRUE);
    // Navigate assigns to m_page from its argument, so it gets a copy and not m_page's own buffer.
    if (!m_page.empty())
        Navigate(std::wstring(m_page).c_str());
    return 0;
}

void EmbedWebBrowser::OnLoaded()
{
    if (m_readyRaised)
        return;
    // Set before raising, so a handler that causes another load does not get the event twice.
    m_readyRaised = true;
    EventArgs args;
    args.eventId = LUM_EVT_BROWSER_READY;
    RaiseEvent(&args, false);
}

} // namespace PubLumora
