// The edit box: caret, selection, pointer placement, keys, clipboard, length limit with the
// desktop's bell, the modify state and the scroll that keeps the caret in view; a multi-line
// box's word wrap, line keys and vertical scroll.
#include <algorithm>
#include <cmath>
#include <functional>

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

double TextWidth(const std::wstring& text, size_t start, size_t count, double fontSize)
{
    if (count == 0)
        return 0;
    return LumMeasurer()->Measure(text.substr(start, count), fontSize, 0).width;
}

// One line break character, whatever the text came with (CR LF, CR or LF).
std::wstring WithLineFeeds(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
            continue;
        out += text[i] == L'\r' ? L'\n' : text[i];
    }
    return out;
}

// The text's [start, end) without the blanks it ends in.
int WithoutTrailingBlanks(const std::wstring& text, int start, int end)
{
    while (end > start && text[static_cast<size_t>(end - 1)] == L' ')
        --end;
    return end;
}

// Greedy word wrap of one paragraph [begin, end) at `width`: each line takes the most words
// that fit, the blanks after its last word hanging at its end; a word wider than the whole line
// breaks where it must. Where a line ends is first estimated from the characters' advances,
// then the line is measured once (an unchanged line from the measurer's memory) and taken back
// a word while it is too wide: typing into a long text costs a measure or two per line.
void WrapParagraph(const std::wstring& text, int begin, int end, double width, double fontSize,
                   const std::function<double(wchar_t)>& advance, std::vector<LumTextLine>* lines)
{
    auto fits = [&](int from, int to) {
        return TextWidth(text, static_cast<size_t>(from),
                         static_cast<size_t>(WithoutTrailingBlanks(text, from, to) - from),
                         fontSize) <= width;
    };
    int start = begin;
    for (;;) {
        double sum = 0;
        int over = start; // the first character estimated not to fit
        while (over < end && sum + advance(text[static_cast<size_t>(over)]) <= width)
            sum += advance(text[static_cast<size_t>(over++)]);
        if (over >= end) {
            if (fits(start, end))
                break;
            over = end - 1;
        }
        int cut = start + 1;
        while (over > start) {
            int blank = over;
            while (blank > start && text[static_cast<size_t>(blank)] != L' ')
                --blank;
            cut = (blank > start || text[static_cast<size_t>(start)] == L' ') ? blank + 1 : over;
            if (fits(start, cut))
                break;
            over = WithoutTrailingBlanks(text, start, cut) - 1;
            cut = start + 1; // one character at least, however narrow the box
        }
        while (cut < end && text[static_cast<size_t>(cut)] == L' ')
            ++cut;
        if (cut >= end)
            break;
        lines->push_back({start, cut, true});
        start = cut;
    }
    lines->push_back({start, end, false});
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
    if (m_multiLine)
        t = WithLineFeeds(t);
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
    return OffsetInLine(m_multiLine ? LineOf(index) : 0, index);
}

double Edit2::OffsetInLine(int line, int index) const
{
    const std::vector<LumTextLine>& lines = GetLines();
    const LumTextLine& l =
        lines[static_cast<size_t>(std::clamp(line, 0, static_cast<int>(lines.size()) - 1))];
    std::wstring text = Element::GetText();
    index = std::clamp(index, l.start, std::max(l.start, std::min(l.end, static_cast<int>(text.size()))));
    return TextWidth(text, static_cast<size_t>(l.start), static_cast<size_t>(index - l.start), GetFontSize());
}

LumRect Edit2::TextArea() const
{
    LumRect r = GetActualRect();
    LumThickness pad = GetPadding();
    return {r.x + pad.left + kEditTextInset, r.y + pad.top,
            r.width - pad.left - pad.right - 2 * kEditTextInset, r.height - pad.top - pad.bottom};
}

void Edit2::SetMultiLine(bool multiLine)
{
    if (multiLine == m_multiLine)
        return;
    m_multiLine = multiLine;
    m_wrap.width = -1;
    m_scrollX = m_scrollY = 0;
    InvalidateLayout();
}

const std::vector<LumTextLine>& Edit2::GetLines() const
{
    std::wstring text = Element::GetText();
    double width = m_multiLine ? TextArea().width : 0;
    const void* measurer = LumMeasurer();
    if (m_wrap.fontSize != GetFontSize() || m_wrap.measurer != measurer) {
        m_wrap.advances.clear();
        m_wrap.lines.clear();
        m_wrap.fontSize = GetFontSize();
        m_wrap.measurer = measurer;
    }
    if (m_wrap.width == width && m_wrap.text == text && !m_wrap.lines.empty())
        return m_wrap.lines;
    m_wrap.lines.clear();
    // A character's advance from eight of it: the measurer answers whole pixels.
    auto advance = [this](wchar_t c) {
        auto [at, fresh] = m_wrap.advances.try_emplace(c, 0.0);
        if (fresh)
            at->second = LumMeasurer()->Measure(std::wstring(8, c), GetFontSize(), 0).width / 8;
        return at->second;
    };
    const int n = static_cast<int>(text.size());
    if (!m_multiLine) {
        m_wrap.lines.push_back({0, n, false});
    } else {
        for (int begin = 0;;) {
            size_t brk = text.find(L'\n', static_cast<size_t>(begin));
            int end = brk == std::wstring::npos ? n : static_cast<int>(brk);
            if (width > 0)
                WrapParagraph(text, begin, end, width, GetFontSize(), advance, &m_wrap.lines);
            else
                m_wrap.lines.push_back({begin, end, false});
            if (brk == std::wstring::npos)
                break;
            begin = end + 1;
        }
    }
    m_wrap.text = std::move(text);
    m_wrap.width = width;
    return m_wrap.lines;
}

int Edit2::LineOf(int index) const
{
    const std::vector<LumTextLine>& lines = GetLines();
    auto after = std::upper_bound(lines.begin(), lines.end(), index,
                                  [](int i, const LumTextLine& line) { return i < line.start; });
    return std::max(0, static_cast<int>(after - lines.begin()) - 1);
}

double Edit2::GetLineHeight() const
{
    return LumMeasurer()->Measure(L"X", GetFontSize(), 0).height;
}

int Edit2::IndexInLine(int line, double x) const
{
    const std::vector<LumTextLine>& lines = GetLines();
    const LumTextLine& l =
        lines[static_cast<size_t>(std::clamp(line, 0, static_cast<int>(lines.size()) - 1))];
    // A wrapped line's end shows at the next line's start: its last place is before the blank
    // it hangs (or its last character).
    int last = l.soft ? std::max(l.start, l.end - 1) : l.end;
    // The boundary nearest to the point: each character's middle decides.
    double prev = 0;
    for (int i = l.start + 1; i <= last; ++i) {
        double at = OffsetInLine(line, i);
        if (x < (prev + at) / 2)
            return i - 1;
        prev = at;
    }
    return last;
}

int Edit2::IndexAtPoint(LumPoint local) const
{
    LumRect area = TextArea();
    int line = 0;
    if (m_multiLine) {
        double h = GetLineHeight();
        line = h > 0 ? static_cast<int>(std::floor((local.y - area.y + m_scrollY) / h)) : 0;
        if (line < 0)
            return 0;
        if (line >= static_cast<int>(GetLines().size()))
            return static_cast<int>(wcslen(Element::GetText()));
    }
    return IndexInLine(line, local.x - area.x + m_scrollX);
}

LumSize Edit2::MeasureContent(LumSize available)
{
    if (!m_multiLine)
        return Element::MeasureContent(available);
    // It takes the width it is given and wraps in it: its text asks for no width of its own.
    return {GetFontSize(), GetLineHeight()};
}

bool Edit2::OnWheel(EventArgs* args, int delta)
{
    if (!m_multiLine)
        return false;
    double h = GetLineHeight();
    double full = h * static_cast<double>(GetLines().size());
    double room = std::max(0.0, full - TextArea().height);
    if (room <= 0)
        return false; // nothing to scroll: the panel around it may
    m_scrollY = std::clamp(m_scrollY - delta / 120.0 * 3 * h, 0.0, room);
    InvalidateLook();
    return true;
}

void Edit2::KeepCaretVisible()
{
    LumRect area = TextArea();
    if (m_multiLine) {
        m_scrollX = 0;
        double h = GetLineHeight();
        double top = h * LineOf(m_field.GetCaret());
        if (top + h - m_scrollY > area.height)
            m_scrollY = top + h - area.height;
        if (top < m_scrollY)
            m_scrollY = top;
        double full = h * static_cast<double>(GetLines().size());
        m_scrollY = std::clamp(m_scrollY, 0.0, std::max(0.0, full - area.height));
        return;
    }
    double view = area.width;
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

void Edit2::MoveByLines(int lines, bool shift)
{
    const int n = static_cast<int>(wcslen(Element::GetText()));
    const int caret = m_field.GetCaret();
    double x = m_goalX >= 0 ? m_goalX : OffsetOf(caret);
    int line = LineOf(caret) + lines;
    int to;
    if (line < 0)
        to = 0;
    else if (line >= static_cast<int>(GetLines().size()))
        to = n;
    else
        to = IndexInLine(line, x);
    m_field.Select(shift ? m_field.GetAnchor() : to, to, static_cast<size_t>(n));
    m_goalX = x;
}

bool Edit2::MultiLineKey(UINT vk, bool shift, bool ctrl, std::wstring& text, bool* refused)
{
    const int n = static_cast<int>(text.size());
    auto moveTo = [&](int to) {
        m_field.Select(shift ? m_field.GetAnchor() : to, to, static_cast<size_t>(n));
    };
    const LumTextLine& line = GetLines()[static_cast<size_t>(LineOf(m_field.GetCaret()))];
    double h = GetLineHeight();
    int page = h > 0 ? std::max(1, static_cast<int>(TextArea().height / h) - 1) : 1;
    switch (vk) {
    case VK_RETURN:
        return true; // the line break comes with its character, which repeats while held
    case VK_UP:
    case VK_DOWN:
        MoveByLines(vk == VK_UP ? -1 : 1, shift);
        return true;
    case VK_PRIOR:
    case VK_NEXT:
        MoveByLines(vk == VK_PRIOR ? -page : page, shift);
        return true;
    case VK_HOME:
        moveTo(ctrl ? 0 : line.start);
        return true;
    case VK_END:
        moveTo(ctrl ? n : (line.soft ? std::max(line.start, line.end - 1) : line.end));
        return true;
    case 'V':
        if (!ctrl)
            return false;
        {
            // The pasted lines stay lines.
            std::wstring paste = WithLineFeeds(NrGetClipboardText());
            std::replace(paste.begin(), paste.end(), L'\t', L' ');
            m_field.Replace(paste, text, refused);
        }
        return true;
    default:
        return false;
    }
}

bool Edit2::OnKey(EventArgs* args)
{
    UINT msg = args->message.message;
    std::wstring text = Element::GetText();
    bool refused = false;
    bool handled = false;
    if (msg == WM_KEYDOWN) {
        UINT vk = static_cast<UINT>(args->message.wParam);
        bool shift = KeyIsDown(VK_SHIFT), ctrl = KeyIsDown(VK_CONTROL);
        bool keepsGoal = vk == VK_UP || vk == VK_DOWN || vk == VK_PRIOR || vk == VK_NEXT;
        handled = m_multiLine && MultiLineKey(vk, shift, ctrl, text, &refused);
        if (!handled)
            handled = m_field.KeyDown(vk, shift, ctrl, text, &refused);
        if (handled && !keepsGoal)
            m_goalX = -1;
    } else if (msg == WM_CHAR) {
        wchar_t ch = static_cast<wchar_t>(args->message.wParam);
        if (m_multiLine && (ch == L'\r' || ch == L'\n')) {
            m_field.Replace(L"\n", text, &refused); // Enter's key down is taken in MultiLineKey
            handled = true;
        } else {
            handled = m_field.Char(ch, text, &refused);
        }
        m_goalX = -1;
    }
    if (!handled)
        return false;
    Commit(text, refused);
    return true;
}

bool Edit2::OnPointerPressed(EventArgs* args, LumPoint local)
{
    bool keep = m_focusedByPress && m_field.HasSelection();
    m_focusedByPress = false;
    m_goalX = -1;
    size_t n = wcslen(Element::GetText());
    m_blinkStart = GetTickCount64();
    if (args->message.message == WM_LBUTTONDBLCLK) {
        m_field.Select(0, static_cast<int>(n), n);
    } else if (!keep) {
        // A handler of the focus-by-press notice that selected the text keeps its selection.
        int at = IndexAtPoint(local);
        m_field.Select(KeyIsDown(VK_SHIFT) ? m_field.GetAnchor() : at, at, n);
    }
    KeepCaretVisible();
    InvalidateLayout();
    return true;
}

void Edit2::OnPointerDrag(EventArgs* args, LumPoint local)
{
    size_t n = wcslen(Element::GetText());
    m_field.Select(m_field.GetAnchor(), IndexAtPoint(local), n);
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
