// Caret and selection of a one-line text: the editing keys, typing, the length limit and the
// clipboard, shared by the edit box and the combo box's edit mode.
#include <algorithm>

#include "lumora/controls.h"
#include "win/desktop.h"

namespace PubLumora {

// Positions lie between characters, so the length itself is valid and means the end. The anchor
// may lie after the caret, which is how a selection made leftwards is kept.
void LumTextField::Select(int anchor, int caret, size_t length)
{
    int n = static_cast<int>(length);
    m_anchor = std::clamp(anchor, 0, n);
    m_caret = std::clamp(caret, 0, n);
}

// Puts the text in place of the selection, or at the caret when there is none, and leaves the
// caret after it. The selection must lie within the text. The refused flag is only ever set, so
// the caller clears it beforehand.
void LumTextField::Replace(std::wstring_view insert, std::wstring& text, bool* refused)
{
    int start = GetSelStart();
    int end = GetSelEnd();
    std::wstring piece(insert);
    if (m_maxLength > 0) {
        // The selected characters are about to go, so they count as room: a limit of 10 with 8
        // characters, 3 of them selected, leaves 5, and a paste of 6 loses its last one. A text
        // already over the limit gives a negative number, raised to 0 next. A limit of 0 means
        // none.
        long room = static_cast<long>(m_maxLength) - static_cast<long>(text.size()) + (end - start);
        room = std::max(0L, room);
        if (static_cast<long>(piece.size()) > room) {
            piece.resize(static_cast<size_t>(room));
            if (refused)
                *refused = true;
        }
    }
    text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), piece);
    m_caret = m_anchor = start + static_cast<int>(piece.size());
}

bool LumTextField::Char(wchar_t ch, std::wstring& text, bool* refused)
{
    // Control characters such as Backspace, Tab and Enter are left to the caller.
    if (ch < 0x20 || ch == 0x7F)
        return false;
    Replace(std::wstring_view(&ch, 1), text, refused);
    return true;
}

// Returns whether the key belongs to the field, not whether anything changed: Backspace at the
// start and Ctrl+C without a selection still return true.
bool LumTextField::KeyDown(UINT vk, bool shift, bool ctrl, std::wstring& text, bool* refused)
{
    int n = static_cast<int>(text.size());
    // The text belongs to the caller and may have become shorter since the last key, so the stored
    // positions are clamped before use.
    Select(m_anchor, m_caret, text.size());
    auto moveTo = [&](int to) {
        m_caret = std::clamp(to, 0, n);
        if (!shift)
            m_anchor = m_caret;
    };
    if (ctrl) {
        switch (vk) {
        case 'A':
            m_anchor = 0;
            m_caret = n;
            return true;
        case 'C':
        case 'X':
            if (HasSelection()) {
                NrSetClipboardText(text.substr(static_cast<size_t>(GetSelStart()),
                                               static_cast<size_t>(GetSelEnd() - GetSelStart())));
                if (vk == 'X')
                    Replace(L"", text, refused);
            }
            return true;
        case 'V': {
            // One line: a pasted text ends at its first line break.
            std::wstring paste = NrGetClipboardText();
            paste = paste.substr(0, paste.find_first_of(L"\r\n"));
            std::replace(paste.begin(), paste.end(), L'\t', L' ');
            Replace(paste, text, refused);
            return true;
        }
        // Other Ctrl combinations go on to the switch below, so Ctrl+Left moves one character like
        // Left.
        default:
            break;
        }
    }
    switch (vk) {
    case VK_LEFT:
        // Without Shift a selection collapses to its edge instead of moving.
        if (!shift && HasSelection())
            moveTo(GetSelStart());
        else
            moveTo(m_caret - 1);
        return true;
    case VK_RIGHT:
        if (!shift && HasSelection())
            moveTo(GetSelEnd());
        else
            moveTo(m_caret + 1);
        return true;
    case VK_HOME:
        moveTo(0);
        return true;
    case VK_END:
        moveTo(n);
        return true;
    case VK_BACK:
    case VK_DELETE:
        if (!HasSelection()) {
            if (vk == VK_BACK && m_caret == 0)
                return true;
            if (vk == VK_DELETE && m_caret == n)
                return true;
            // Selects the one neighbouring character so that Replace erases it: Backspace in "abc"
            // at 2 sets the anchor to 1 and removes the b.
            m_anchor = m_caret + (vk == VK_BACK ? -1 : 1);
        }
        Replace(L"", text, refused);
        return true;
    default:
        return false;
    }
}

// Keeps the caret in place when the text is rewritten, by comparing the common start and end. From
// "abcd" to "abXYd" the head is 2 and the tail 1, so a caret at 3, before the d, moves to 4. Any
// selection is dropped.
void LumTextField::Follow(const std::wstring& before, const std::wstring& after)
{
    size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    size_t tail = 0;
    // The tail may not reach into the head, or repeated characters would be counted twice: from
    // "aa" to "a" the head is 1 and the tail stays 0.
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    size_t caret = static_cast<size_t>(std::clamp(m_caret, 0, static_cast<int>(before.size())));
    size_t placed;
    if (caret <= head)
        placed = caret;
    else if (caret >= before.size() - tail)
        placed = after.size() - (before.size() - caret);
    else
        placed = after.size() - tail; // inside the rewritten part: after what replaced it
    m_caret = m_anchor = static_cast<int>(placed);
}

} // namespace PubLumora
