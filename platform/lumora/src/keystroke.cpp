// The keys in flight. See keystroke.h.
#include "keystroke.h"

#include "app_core.h"
#include "lumora/controls.h"
#include "win/messages.h"
#include "win/window.h"

namespace PubLumora {

namespace {
// Bit 30 of a key down's data: the key was down before (a repeat).
bool IsKeyRepeat(LPARAM lParam)
{
    return (static_cast<DWORD>(lParam) & (1u << 30)) != 0;
}
} // namespace

bool LumKeyRepeats(UINT vk)
{
    switch (vk) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
    case VK_BACK:
    case VK_DELETE:
    case VK_ADD:
    case VK_SUBTRACT:
    case VK_OEM_PLUS:
    case VK_OEM_MINUS:
        return true;
    default:
        return false;
    }
}

Button* LumFindDefaultButton(Element* e)
{
    // A hidden or collapsed element ends the search for its whole subtree, because its children
    // are reached only past this test.
    if (!e || e->GetVisibility() != LUM_VISIBLE)
        return nullptr;
    if (e->GetType() == LUM_KIND_BUTTON && static_cast<Button*>(e)->IsDefault() && e->IsVisible() &&
        e->IsEnabled())
        return static_cast<Button*>(e);
    // Depth first and in child order: a parent is tested before its children, and the first match
    // stops the walk.
    for (int i = 0; i < e->GetChildCount(); ++i)
        if (Button* found = LumFindDefaultButton(e->GetChild(i)))
            return found;
    return nullptr;
}

CKeystrokes::CPress* CKeystrokes::Find(UINT id)
{
    // Free slots hold the number 0, so without the test of `p.id` a message that carries no press
    // number would match one of them.
    for (CPress& p : m_presses)
        if (p.id && p.id == id)
            return &p;
    return nullptr;
}

bool CKeystrokes::Drops(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, Element* focus)
{
    const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
    const bool repeat = down && IsKeyRepeat(lParam);
    // A message numbered 0 belongs to no tracked press: it skips the owner checks and only the
    // repeat rule at the end applies.
    if (const UINT id = NR_KEYDATA_PRESS(lParam)) {
        CPress* press = Find(id);
        if (down && !repeat) {
            // A number not yet in the table takes the slot at `m_next`, which walks round the
            // array (after 15 comes 0) and so overwrites the slot handed out longest ago.
            if (!press) {
                press = &m_presses[m_next];
                m_next = (m_next + 1) % static_cast<int>(sizeof(m_presses) / sizeof(m_presses[0]));
            }
            press->id = id;
            press->window = window;
            press->owner.Reset(focus);
            press->live = true;
            return false;
        }
        // A press whose down went elsewhere (another program) or that lost its owner.
        if (!press || !press->live)
            return true;
        // A mismatch ends the press for good: `live` stays false, so giving the focus back to the
        // old owner does not revive it.
        if (press->window != window || GetFocus() != window || press->owner.Get() != focus) {
            press->live = false;
            press->owner = nullptr;
            return true;
        }
    }
    // Characters and key-ups are never repeats here, so `wParam` is read as a virtual key only for
    // key downs.
    return repeat && !LumKeyRepeats(static_cast<UINT>(wParam));
}

void CKeystrokes::FocusMoved()
{
    // The numbers stay in their slots; later messages of these presses find a dead slot and are
    // dropped until a fresh key down fills it again.
    for (CPress& p : m_presses) {
        p.live = false;
        p.owner = nullptr;
    }
}

void CKeystrokes::EndPress(LPARAM lParam)
{
    if (CPress* press = Find(NR_KEYDATA_PRESS(lParam))) {
        press->live = false;
        press->owner = nullptr;
    }
}

} // namespace PubLumora

using namespace PubLumora;

void LumEndKeyPress(EventArgs* args)
{
    // The event is marked handled even when there is no message or core to end a press with.
    LumSetEventHandled(args, TRUE);
    const MSG* msg = LumGetEventMessage(args);
    CAppCore* core = LumCore();
    if (msg && core)
        core->keystrokes.EndPress(msg->lParam);
}
