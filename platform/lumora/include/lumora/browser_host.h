// The page host of element kind 120 (`BrowserHost` in layouts). No web engine sits behind it:
// a page is handed to the user's own web browser through the page opener (ShellExecuteW by
// default), and the host shows a text asking the user to go on there, with a button that opens
// the page again. The program learns where the browser went from elsewhere (a loopback
// receiver) and tells the host with ReportPageReached; the host then raises the browser events
// the program's customiser expects. When no opener starts, the host shows the address for the
// user to open by hand.
#pragma once

#include <string>

#include "lumora/controls.h"

namespace PubLumora {

// Browser events raised to the customiser (slot 3).
#define LUM_BROWSER_NAVIGATE_COMPLETE 252
#define LUM_BROWSER_DOCUMENT_COMPLETE 259
// Raised on the host element once, from the loop after it is loaded: it can take a page now.
#define LUM_EVT_BROWSER_READY 0xF0000u

// {0901E3E3-CCCB-436F-B897-24E51549C95C}
inline constexpr IID IID_IEmbedWebBrowserCustomize = {
    0x0901E3E3, 0xCCCB, 0x436F, {0xB8, 0x97, 0x24, 0xE5, 0x15, 0x49, 0xC9, 0x5C}};
// {C04235F9-DF50-43A2-B889-B4DCAC5E24C6}
inline constexpr IID IID_IEmbedWebBrowserCustomize2 = {
    0xC04235F9, 0xDF50, 0x43A2, {0xB8, 0x89, 0xB4, 0xDC, 0xAC, 0x5E, 0x24, 0xC6}};

// Implemented by the program; the host holds one reference.
struct IEmbedWebBrowserCustomize : IUnknown {
    // Slot 3: a browser event and nine further values (0 from this host).
    virtual HRESULT OnBrowserEvent(int eventId, INT_PTR v1, INT_PTR v2, INT_PTR v3, INT_PTR v4, INT_PTR v5,
                                   INT_PTR v6, INT_PTR v7, INT_PTR v8, INT_PTR v9) = 0;
};
struct IEmbedWebBrowserCustomize2 : IEmbedWebBrowserCustomize {
    // Slot 4: an option the host asks about (this host asks none).
    virtual HRESULT QueryOption(INT_PTR value, int flag) = 0;
    // Slot 5: a command of the page (script errors 40, messages 41; this host runs no script).
    virtual HRESULT ExecCommand(int commandId, INT_PTR v1, INT_PTR v2, INT_PTR v3) = 0;
};

// Opens `address` in the user's browser; TRUE when the opener started.
typedef BOOL (*LumPageOpener)(const wchar_t* address, void* context);
// The opener every host uses (null: none, the address is shown to open by hand). UI thread.
LUMORA_API void LumSetPageOpener(LumPageOpener opener, void* context);
// The default: ShellExecuteW with the verb "open".
LUMORA_API BOOL LumOpenPageInBrowser(const wchar_t* address, void* context);

class LUMORA_API EmbedWebBrowser : public Element {
public:
    static EmbedWebBrowser* Create();
    void Destroy() override;

    // Holds the customiser (null lets it go).
    void SetCustomize(IEmbedWebBrowserCustomize2* customize);
    IEmbedWebBrowserCustomize2* GetCustomize() const { return m_customize; }

    // Hands an http(s) address to the page opener. Started: the location becomes the address
    // and the customiser gets 252, then 259; TRUE. Not started, or not a web address: the host
    // shows the address to open by hand; FALSE.
    BOOL Navigate(const wchar_t* address);
    // The browser reached `address`: it becomes the location and the customiser gets 252.
    void ReportPageReached(const wchar_t* address);
    const wchar_t* GetLocationURL() const { return m_location.c_str(); }
    // The last address given to Navigate.
    const wchar_t* GetPageAddress() const { return m_page.c_str(); }
    // Nothing here shows script errors or messages; kept for the program's asking.
    void SetSilent(BOOL silent) { m_silent = silent != 0; }
    BOOL GetSilent() const { return m_silent; }
    // 0 while a page opener is set (the host can take pages), else 1. `code` is not looked at.
    int TestState(int code) const;
    // Whether the address to open by hand shows (the last Navigate found no opener).
    BOOL IsShowingAddress() const;

    // The text asking the user to go on in the browser.
    void SetText(const wchar_t* text) override;
    // The button's text, and the line over an address shown to open by hand.
    void SetReopenText(const wchar_t* text);
    void SetOpenByHandText(const wchar_t* text);

    void OnLoaded() override;

private:
    EmbedWebBrowser();
    ~EmbedWebBrowser() override;
    void Raise(int eventId);
    int OnReopen(Element* sender, EventArgs* args);

    LumPtr<IEmbedWebBrowserCustomize2> m_customize;
    std::wstring m_location;
    std::wstring m_page;
    std::wstring m_byHand;
    bool m_silent = false;
    bool m_readyRaised = false;
    Element* m_message = nullptr; // not held: children of the tree
    Element* m_address = nullptr;
    Element* m_reopen = nullptr;
};

} // namespace PubLumora
