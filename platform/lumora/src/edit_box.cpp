// The edit box: caret, selection, pointer placement, keys, clipboard, length limit with the
// desktop's bell, the modify state and the scroll that keeps the caret in view.
#include <algorithm>

#include "app_core.h"
#include "lumora/controls.h"
#include "win/desktop.h"
#include "win/timers.h"

namespace PubLumora {

namespace {
constexpr double kEditTextInset = 3; // the renderer's gap between the border and the text
constexpr unsigned long long kBlinkMs = 530;
// One focused edit at a time: one timer id serves them all. Its ticks are deliveries, so a
// presenter draws the caret's blinking while nothing else happens.
constexpr UINT_PTR kBlinkTimer = 0x4C55ED17;

bool KeyIsDown(int vk)
{
    return GetKeyState(vk) < 0;
}
} // namespace

Edit2* Edit2::Create()
{
    return new Edit2();
}

int Edit2::GetText(wchar_t* buffer, int capacity) const
{
    if (!buffer || capacity <= 0)
        return 0;
    std::wstring_view text = Element::GetText();
    int n = std::min(static_cast<int>(text.size()), capacity - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = L'\0';
    return n;
}

void Edit2::SetText(const wchar_t* text)
{
    std::wstring t = text ? text : L"";
    int max = m_field.GetMaxLength();
    if (max > 0 && t.size() > static_cast<size_t>(max))
        t.resize(static_cast<size_t>(max));
    std::wstring before = Element::GetText();
    if (t == before)
        return;
    Element::SetText(t.c_str());
    m_field.Follow(before, t);
    KeepCaretVisible();
    EventArgs args;
    args.eventId = LUM_EVT_TEXT_CHANGED;
    RaiseEvent(&args, true);
}

void Edit2::SetSel(int start, int end)
{
    size_t n = wcslen(Element::GetText());
    if (start < 0) {
        m_field.Select(m_field.GetCaret(), m_field.GetCaret(), n);
    } else {
        if (end < 0)
            end = static_cast<int>(n);
        m_field.Select(start, end, n);
    }
    m_blinkStart = GetTickCount64();
    KeepCaretVisible();
    InvalidateLayout();
}

void Edit2::GetSel(int* start, int* end) const
{
    if (start)
        *start = m_field.GetSelStart();
    if (end)
        *end = m_field.GetSelEnd();
}

void Edit2::SetHintText(const wchar_t* text)
{
    m_hint = text ? text : L"";
    InvalidateLayout();
}

bool Edit2::IsCaretShown() const
{
    if (!IsFocused() || m_field.HasSelection())
        return false;
    return ((GetTickCount64() - m_blinkStart) / kBlinkMs) % 2 == 0;
}

double Edit2::OffsetOf(int index) const
{
    std::wstring text = Element::GetText();
    index = std::clamp(index, 0, static_cast<int>(text.size()));
    if (index == 0)
        return 0;
    return LumMeasurer()->Measure(text.substr(0, static_cast<size_t>(index)), GetFontSize(), 0).width;
}

int Edit2::IndexAt(double x) const
{
    LumRect r = GetActualRect();
    double tx = x - (r.x + GetPadding().left + kEditTextInset) + m_scrollX;
    int n = static_cast<int>(wcslen(Element::GetText()));
    // The boundary nearest to the point: each character's middle decides.
    double prev = 0;
    for (int i = 1; i <= n; ++i) {
        double at = OffsetOf(i);
        if (tx < (prev + at) / 2)
            return i - 1;
        prev = at;
    }
    return n;
}

void Edit2::KeepCaretVisible()
{
    LumRect r = GetActualRect();
    LumThickness pad = GetPadding();
    double view = r.width - pad.left - pad.right - 2 * kEditTextInset;
    if (view <= 0) {
        m_scrollX = 0;
        return;
    }
    double caret = OffsetOf(m_field.GetCaret());
    double full = OffsetOf(static_cast<int>(wcslen(Element::GetText())));
    if (caret - m_scrollX > view)
        m_scrollX = caret - view;
    if (caret < m_scrollX)
        m_scrollX = caret;
    // No empty room right of the text while it could show more of its head.
    m_scrollX = std::clamp(m_scrollX, 0.0, std::max(0.0, full - view));
}

void Edit2::ArrangeContent(const LumRect& box)
{
    Element::ArrangeContent(box);
    KeepCaretVisible();
}

void Edit2::Commit(const std::wstring& text, bool refused)
{
    m_modify = true;
    m_blinkStart = GetTickCount64();
    if (refused)
        MessageBeep(0);
    std::wstring before = Element::GetText();
    if (text != before) {
        Element::SetText(text.c_str());
        KeepCaretVisible();
        EventArgs args;
        args.eventId = LUM_EVT_TEXT_CHANGED;
        RaiseEvent(&args, true);
    }
    KeepCaretVisible();
    InvalidateLayout();
}

bool Edit2::OnKey(EventArgs* args)
{
    UINT msg = args->message.message;
    std::wstring text = Element::GetText();
    bool refused = false;
    bool handled = false;
    if (msg == WM_KEYDOWN)
        handled = m_field.KeyDown(static_cast<UINT>(args->message.wParam), KeyIsDown(VK_SHIFT), KeyIsDown(VK_CONTROL),
                                  text, &refused);
    else if (msg == WM_CHAR)
        handled = m_field.Char(static_cast<wchar_t>(args->message.wParam), text, &refused);
    if (!handled)
        return false;
    Commit(text, refused);
    return true;
}

bool Edit2::OnPointerPressed(EventArgs* args, LumPoint local)
{
    bool keep = m_focusedByPress && m_field.HasSelection();
    m_focusedByPress = false;
    size_t n = wcslen(Element::GetText());
    m_blinkStart = GetTickCount64();
    if (args->message.message == WM_LBUTTONDBLCLK) {
        m_field.Select(0, static_cast<int>(n), n);
    } else if (!keep) {
        // A handler of the focus-by-press notice that selected the text keeps its selection.
        int at = IndexAt(local.x);
        m_field.Select(KeyIsDown(VK_SHIFT) ? m_field.GetAnchor() : at, at, n);
    }
    KeepCaretVisible();
    InvalidateLayout();
    return true;
}

void Edit2::OnPointerDrag(EventArgs* args, LumPoint local)
{
    size_t n = wcslen(Element::GetText());
    m_field.Select(m_field.GetAnchor(), IndexAt(local.x), n);
    KeepCaretVisible();
    InvalidateLayout();
}

void Edit2::OnFocusChanged(bool got)
{
    // The panels commit an edit on the focus loss only once the box says it is no longer
    // being edited, and select all on a press only while it is.
    m_modify = got;
    m_blinkStart = GetTickCount64();
    if (m_blinkWindow) {
        KillTimer(m_blinkWindow, kBlinkTimer);
        m_blinkWindow = nullptr;
    }
    if (got && GetWindowHandle()) {
        m_blinkWindow = GetWindowHandle();
        SetTimer(m_blinkWindow, kBlinkTimer, static_cast<UINT>(kBlinkMs), nullptr);
    }
    if (!got)
        m_focusedByPress = false;
    InvalidateLayout();
}

} // namespace PubLumora
