// The keys in flight. See keystroke.h.
#include "keystroke.h"

#include <algorithm>

#include "app_core.h"
#include "lumora/controls.h"
#include "win/window.h"

namespace PubLumora {

namespace {
// Bit 30 of a key down's data: the key was down before (a repeat).
bool IsKeyRepeat(LPARAM lParam)
{
    return (static_cast<DWORD>(lParam) & (1u << 30)) != 0;
}
} // namespace

Button* LumFindDefaultButton(Element* e)
{
    if (!e || e->GetVisibility() != LUM_VISIBLE)
        return nullptr;
    if (e->GetType() == LUM_KIND_BUTTON && static_cast<Button*>(e)->IsDefault() && e->IsVisible() &&
        e->IsEnabled())
        return static_cast<Button*>(e);
    for (int i = 0; i < e->GetChildCount(); ++i)
        if (Button* found = LumFindDefaultButton(e->GetChild(i)))
            return found;
    return nullptr;
}

void CKeystrokes::PushChar(CKey& k)
{
    const int size = static_cast<int>(sizeof(k.chars) / sizeof(k.chars[0]));
    if (k.charCount == size) {
        std::copy(k.chars + 1, k.chars + size, k.chars);
        --k.charCount;
    }
    k.chars[k.charCount++] = k.stroke;
}

bool CKeystrokes::Drops(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CHAR || msg == WM_SYSCHAR) {
        // A character goes with the key that typed it; Ctrl+M's "\r" may be either's.
        const wchar_t ch = static_cast<wchar_t>(wParam);
        UINT keys[2] = {0, 0};
        if (ch == L'\r' || ch == L'\n')
            keys[0] = VK_RETURN;
        else if (ch == L'\t')
            keys[0] = VK_TAB;
        else if (ch == L'\b')
            keys[0] = VK_BACK;
        else if (ch == 0x1B)
            keys[0] = VK_ESCAPE;
        else if (ch == L' ')
            keys[0] = VK_SPACE;
        else if ((ch >= L'0' && ch <= L'9') || (ch >= L'A' && ch <= L'Z'))
            keys[0] = static_cast<UINT>(ch);
        else if (ch >= L'a' && ch <= L'z')
            keys[0] = static_cast<UINT>(ch - L'a' + L'A');
        if (ch >= 1 && ch <= 26)
            keys[keys[0] ? 1 : 0] = static_cast<UINT>(L'A' + ch - 1);
        for (UINT vk : keys) {
            CKey& k = m_keys[vk];
            if (!vk || !k.charCount)
                continue;
            const UINT press = k.chars[0];
            std::copy(k.chars + 1, k.chars + k.charCount, k.chars);
            --k.charCount;
            if (press == k.busy)
                k.usedUp = press; // arriving in a loop that runs inside the press's handling
            return press == k.usedUp;
        }
        return false;
    }
    if (wParam > 255)
        return false;
    CKey& k = m_keys[wParam];
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (!IsKeyRepeat(lParam)) {
            // Even inside the handling of an earlier press, a fresh one is the user's next. Out
            // of any, characters still owed are none that will come (a key that typed none).
            k.stroke = k.stroke == 0xFFFFFFFFu ? 1 : k.stroke + 1;
            if (!k.busy)
                k.charCount = 0;
            PushChar(k);
            return false;
        }
        PushChar(k);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        break;
    default:
        return false;
    }
    if (k.stroke && k.stroke == k.busy)
        k.usedUp = k.stroke;
    return k.stroke && k.stroke == k.usedUp;
}

void CKeystrokes::Begin(CPress& press, UINT vk, Element* focus, Element* content)
{
    CKey& k = m_keys[vk & 0xFF];
    press.vk = vk & 0xFF;
    press.stroke = k.stroke;
    press.outerBusy = k.busy;
    k.busy = k.stroke;
    press.keyWindow = GetFocus();
    press.focus.Reset(focus);
    press.defaultButton.Reset(LumFindDefaultButton(content));
    std::vector<Element*> stops;
    if (content)
        CollectTabStops(content, stops);
    for (Element* stop : stops)
        press.stops.emplace_back(stop);
}

bool CKeystrokes::Opened(const CPress& press, Element* focus, Element* content) const
{
    const CKey& k = m_keys[press.vk];
    if ((press.stroke && (k.told == press.stroke || k.usedUp == press.stroke)) ||
        GetFocus() != press.keyWindow)
        return true;
    if (focus != press.focus.Get() && std::none_of(press.stops.begin(), press.stops.end(),
                                                   [focus](const LumPtr<Element>& e) { return e == focus; }))
        return true;
    return LumFindDefaultButton(content) != press.defaultButton.Get();
}

void CKeystrokes::End(const CPress& press, bool opened)
{
    CKey& k = m_keys[press.vk];
    k.busy = press.outerBusy;
    if (opened && press.stroke)
        k.usedUp = press.stroke;
}

void CKeystrokes::UseUp(UINT vk)
{
    CKey& k = m_keys[vk & 0xFF];
    k.told = k.stroke;
}

} // namespace PubLumora

using namespace PubLumora;

void LumEndKeyPress(EventArgs* args)
{
    LumSetEventHandled(args, TRUE);
    const MSG* msg = LumGetEventMessage(args);
    CAppCore* core = LumCore();
    if (msg && core && (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) && msg->wParam < 256)
        core->keystrokes.UseUp(static_cast<UINT>(msg->wParam));
}
