// The tooltip popup, one for the process: a thread timer on the window model's clock waits
// for the pointer to rest, then a small window without activation shows the text.
#include "tool_tip.h"

#include <algorithm>
#include <cmath>

#include "app_core.h"
#include "win/desktop.h"
#include "win/timers.h"
#include "win/window.h"

namespace PubLumora {

namespace {

struct CToolTip {
    LumPtr<Element> over;    // the element whose tip is awaited or shown
    LumPtr<Window> host;     // the window it is in, the popup's owner
    LumPtr<Window> popup;    // while shown
    Element* text = nullptr; // the popup's text block (held by its tree)
    UINT_PTR timer = 0;
    POINT screen{}; // where the pointer rested
};
// Never destroyed: a tip still shown at exit stays as it is rather than being released after
// the window model has gone.
CToolTip& g_tip = *new CToolTip;

// The element of the chain from the hovered one up that has a tooltip.
Element* TipOwner(Element* e)
{
    for (; e; e = e->GetParent())
        if (*e->GetToolTip())
            return e;
    return nullptr;
}

void StopTimer()
{
    if (g_tip.timer)
        KillTimer(nullptr, g_tip.timer);
    g_tip.timer = 0;
}

void ClosePopup()
{
    LumPtr<Window> w = std::move(g_tip.popup);
    g_tip.text = nullptr;
    if (w)
        w->Destroy();
}

void Show()
{
    CAppCore* core = LumCore();
    if (!core || !Alive(core) || !g_tip.over || !g_tip.over->IsVisible() || !*g_tip.over->GetToolTip())
        return;
    ClosePopup();
    auto border = LumPtr<Element>::Adopt(Element::Create(LUM_KIND_BORDER));
    border->SetBackground(0xFFFFFFE1);
    border->SetBorder(0xFF767676, 1);
    border->SetPadding(6, 3, 6, 3);
    border->SetHitTestVisible(FALSE);
    auto text = LumPtr<Element>::Adopt(Element::Create(LUM_KIND_TEXT));
    text->SetName("ToolTipText");
    text->SetFontSize(12);
    text->SetForeground(0xFF000000);
    text->SetText(g_tip.over->GetToolTip());
    border->AddChild(text);
    LumMeasure(border, {INFINITY, INFINITY});
    LumSize d = border->GetDesiredSize();
    RECT work{};
    const bool haveWork = SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) && work.right > work.left;
    // A tip wider than the work area wraps to its width (a long path breaks after its
    // separators): one line ran off the screen, and its end could not be read.
    if (haveWork && d.width > work.right - work.left) {
        text->SetTextWrapping(true);
        LumMeasure(border, {static_cast<double>(work.right - work.left), INFINITY});
        d = border->GetDesiredSize();
    }
    int width = std::max(1, static_cast<int>(std::ceil(d.width))),
        height = std::max(1, static_cast<int>(std::ceil(d.height)));
    // Below the pointer's hot spot, kept inside the work area.
    int x = g_tip.screen.x, y = g_tip.screen.y + 20;
    if (haveWork) {
        x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
        if (y + height > work.bottom)
            y = g_tip.screen.y - height - 4;
    }
    // Owned by the window under the pointer, so that the display shows it without activation.
    Window* owner = g_tip.host && g_tip.host->GetHandle() && IsWindow(g_tip.host->GetHandle())
                        ? g_tip.host.Get()
                        : nullptr;
    auto w =
        LumPtr<Window>::Adopt(core->app->CreateWindow(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE,
                                                      WS_POPUP, L"LumToolTip", x, y, width, height, owner));
    if (!w)
        return;
    w->SetContent(border, 1);
    w->Show(SW_SHOWNOACTIVATE);
    g_tip.popup = std::move(w);
    g_tip.text = text;
}

void CALLBACK RestTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    StopTimer();
    Show();
}

void Forget()
{
    StopTimer();
    ClosePopup();
    g_tip.over = nullptr;
    g_tip.host = nullptr;
}

} // namespace

void LumToolTipPointerMoved(Window* window, Element* hovered, POINT client)
{
    if (window && window == g_tip.popup)
        return;
    Element* owner = TipOwner(hovered);
    if (owner && owner == g_tip.over && g_tip.popup)
        return; // moving over the element whose tip shows keeps it
    if (owner != g_tip.over) {
        Forget();
        g_tip.over.Reset(owner);
        g_tip.host.Reset(owner ? window : nullptr);
    }
    if (!owner)
        return;
    POINT screen = client;
    if (window && window->GetHandle())
        ClientToScreen(window->GetHandle(), &screen);
    if (g_tip.timer && screen.x == g_tip.screen.x && screen.y == g_tip.screen.y)
        return; // a repeated notice of the same place is no move
    // Each move starts the rest over.
    StopTimer();
    g_tip.screen = screen;
    g_tip.timer = SetTimer(nullptr, 0, kToolTipDelayMs, RestTimerProc);
}

void LumToolTipHide()
{
    Forget();
}

void LumToolTipTextChanged(Element* e)
{
    if (e != g_tip.over || !g_tip.popup)
        return;
    if (!*e->GetToolTip()) {
        Forget();
        return;
    }
    Show(); // measured anew for the new text
}

void LumToolTipElementLeaving(Element* e)
{
    if (g_tip.over && (g_tip.over == e || e->IsAncestorOf(g_tip.over)))
        Forget();
}

} // namespace PubLumora

using namespace PubLumora;

Window* LumGetToolTipWindow()
{
    return g_tip.popup;
}
