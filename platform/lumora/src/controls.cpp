// State and input handling of the simple controls: check box, edit, combo box, slider,
// scroll panel, image and menu item; the thread's last error text.
#include "lumora/controls.h"

#include <algorithm>
#include <cmath>

#include "app_core.h"
#include "win/desktop.h"

namespace PubLumora {

namespace {
thread_local std::string t_lastError;

UINT KeyCode(EventArgs* args, UINT message)
{
    return args->message.message == message ? static_cast<UINT>(args->message.wParam) : 0;
}
}  // namespace

void LumSetLastError(const std::string& text)
{
    t_lastError = text;
}

Button* Button::Create() { return new Button(); }
CheckBox* CheckBox::Create() { return new CheckBox(); }
Edit2* Edit2::Create() { return new Edit2(); }
ComboBox* ComboBox::Create() { return new ComboBox(); }
Slider* Slider::Create() { return new Slider(); }
ScrollPanel* ScrollPanel::Create() { return new ScrollPanel(); }
Image* Image::Create() { return new Image(); }
MenuItem* MenuItem::Create() { return new MenuItem(); }

bool CheckBox::OnPointerReleased(EventArgs* args, LumPoint local, bool inside)
{
    if (inside)
        m_checked = !m_checked;
    return false;  // the click is still raised by the window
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
    if (m_maxLength > 0 && t.size() > static_cast<size_t>(m_maxLength))
        t.resize(static_cast<size_t>(m_maxLength));
    if (t == Element::GetText())
        return;
    Element::SetText(t.c_str());
    EventArgs args;
    args.eventId = LUM_EVT_TEXT_CHANGED;
    RaiseEvent(&args, true);
}

bool Edit2::OnKey(EventArgs* args)
{
    std::wstring text = Element::GetText();
    if (KeyCode(args, WM_KEYDOWN) == VK_BACK) {
        if (!text.empty()) {
            text.pop_back();
            SetText(text.c_str());
        }
        return true;
    }
    if (args->message.message == WM_CHAR) {
        wchar_t ch = static_cast<wchar_t>(args->message.wParam);
        if (ch >= 0x20 && ch != 0x7F) {
            text.push_back(ch);
            SetText(text.c_str());
        }
        return true;
    }
    return false;
}

int ComboBox::AddItem(const wchar_t* text)
{
    m_items.emplace_back(text ? text : L"");
    InvalidateLayout();
    return GetItemCount() - 1;
}

void ComboBox::ClearItems()
{
    m_items.clear();
    m_selected = -1;
    InvalidateLayout();
}

const wchar_t* ComboBox::GetItemText(int index) const
{
    if (index < 0 || index >= GetItemCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].c_str();
}

BOOL ComboBox::SetSelectedIndex(int index)
{
    if (index < -1 || index >= GetItemCount())
        return FALSE;
    if (index == m_selected)
        return TRUE;
    m_selected = index;
    InvalidateLayout();
    EventArgs args;
    args.eventId = LUM_EVT_COMBO_SELECTION_CHANGED;
    args.itemIndex = index;
    RaiseEvent(&args, true);
    return TRUE;
}

bool ComboBox::OnKey(EventArgs* args)
{
    UINT vk = KeyCode(args, WM_KEYDOWN);
    if (vk == VK_DOWN && m_selected + 1 < GetItemCount())
        return SetSelectedIndex(m_selected + 1);
    if (vk == VK_UP && m_selected > 0)
        return SetSelectedIndex(m_selected - 1);
    return vk == VK_UP || vk == VK_DOWN;
}

// Without a drop-down window a press steps to the next item, wrapping round.
bool ComboBox::OnPointerPressed(EventArgs* args, LumPoint local)
{
    if (m_items.empty())
        return false;
    SetSelectedIndex((m_selected + 1) % GetItemCount());
    return true;
}

void Slider::SetRange(double minimum, double maximum)
{
    if (maximum < minimum)
        std::swap(minimum, maximum);
    m_min = minimum;
    m_max = maximum;
    m_value = std::clamp(m_value, m_min, m_max);
}

void Slider::SetValue(double value)
{
    Move(value, 0);
}

void Slider::Move(double value, int scrollType)
{
    value = std::clamp(value, m_min, m_max);
    if (value == m_value)
        return;
    m_value = value;
    InvalidateLook();
    RaiseValueEvent(LUM_EVT_VALUE_CHANGED, value, scrollType, true);
}

double Slider::ValueAt(LumPoint local) const
{
    LumRect r = GetActualRect();
    double t = r.width > 0 ? std::clamp((local.x - r.x) / r.width, 0.0, 1.0) : 0;
    return m_min + t * (m_max - m_min);
}

bool Slider::OnPointerPressed(EventArgs* args, LumPoint local)
{
    Move(ValueAt(local), LUM_SCROLL_STEP);
    return true;
}

void Slider::OnPointerDrag(EventArgs* args, LumPoint local)
{
    Move(ValueAt(local), LUM_SCROLL_STEP);
}

bool Slider::OnPointerReleased(EventArgs* args, LumPoint local, bool inside)
{
    RaiseValueEvent(LUM_EVT_VALUE_CHANGED, m_value, LUM_SCROLL_END, true);
    return true;
}

bool Slider::OnKey(EventArgs* args)
{
    UINT vk = KeyCode(args, WM_KEYDOWN);
    if (vk == VK_LEFT || vk == VK_DOWN) {
        Move(m_value - m_step, LUM_SCROLL_END);
        return true;
    }
    if (vk == VK_RIGHT || vk == VK_UP) {
        Move(m_value + m_step, LUM_SCROLL_END);
        return true;
    }
    return false;
}

void ScrollPanel::SetVerticalOffset(double offset)
{
    offset = std::clamp(offset, 0.0, std::max(0.0, m_extent - m_viewport));
    if (offset == m_offset)
        return;
    m_offset = offset;
    InvalidateLayout();
    RaiseValueEvent(LUM_EVT_SCROLL, offset, LUM_SCROLL_END, false);
}

LumSize ScrollPanel::MeasureContent(LumSize available)
{
    LumSize result;
    for (int i = 0; i < GetChildCount(); ++i) {
        Element* c = GetChild(i);
        LumMeasure(c, {available.width, INFINITY});
        result.width = std::max(result.width, c->GetDesiredSize().width);
        result.height = std::max(result.height, c->GetDesiredSize().height);
    }
    return result;
}

void ScrollPanel::ArrangeContent(const LumRect& box)
{
    m_viewport = box.height;
    m_extent = 0;
    for (int i = 0; i < GetChildCount(); ++i)
        m_extent = std::max(m_extent, GetChild(i)->GetDesiredSize().height);
    m_offset = std::clamp(m_offset, 0.0, std::max(0.0, m_extent - m_viewport));
    for (int i = 0; i < GetChildCount(); ++i) {
        Element* c = GetChild(i);
        LumArrange(c, {box.x, box.y - m_offset, box.width, std::max(box.height, c->GetDesiredSize().height)});
    }
}

bool ScrollPanel::OnWheel(EventArgs* args, int delta)
{
    SetVerticalOffset(m_offset - delta / 120.0 * 3 * 16);
    return true;
}

BOOL Image::SetSource(const wchar_t* path)
{
    if (!path || !*path) {
        LumAssign(m_provider, static_cast<ImageThumb*>(nullptr));
        m_source.clear();
        m_bitmap.reset();
        InvalidateLayout();
        return TRUE;
    }
    std::wstring full = path;
    if (CAppCore* core = LumCore())
        full = core->app->ResolvePath(path);
    auto bmp = std::make_shared<LumBitmap>();
    std::string error;
    if (!LumDecodeImageFile(full.c_str(), bmp.get(), &error)) {
        LumSetLastError(error);
        return FALSE;
    }
    LumAssign(m_provider, static_cast<ImageThumb*>(nullptr));
    m_source = path;
    m_bitmap = std::move(bmp);
    InvalidateLayout();
    return TRUE;
}

Image::~Image()
{
    LumAssign(m_provider, static_cast<ImageThumb*>(nullptr));
}

void Image::Destroy()
{
    LumAssign(m_provider, static_cast<ImageThumb*>(nullptr));
    Element::Destroy();
}

BOOL Image::SetImageThumb(ImageThumb* provider)
{
    LumAssign(m_provider, provider);
    m_source.clear();
    return Refresh();
}

BOOL Image::Refresh()
{
    if (!m_provider) {
        m_bitmap.reset();
        InvalidateLayout();
        return m_source.empty() ? TRUE : SetSource(std::wstring(m_source).c_str());
    }
    int format = m_provider->GetFormat();
    const auto* data = static_cast<const unsigned char*>(m_provider->GetData());
    int size = m_provider->GetDataSize();
    auto bmp = std::make_shared<LumBitmap>();
    std::string error;
    bool ok = true;
    if (format == 1 || format == 0) {
        ok = data && size > 0 &&
             (format == 1 ? LumDecodePackedDib(data, static_cast<size_t>(size), bmp.get(), &error)
                          : LumDecodeImageBytes(data, static_cast<size_t>(size), bmp.get(), &error));
        if (!ok)
            LumSetLastError("picture of an image provider: " + (error.empty() ? std::string("no data") : error));
    }
    m_bitmap = (ok && format != 2) ? std::move(bmp) : nullptr;
    InvalidateLayout();
    return ok;
}

LumSize Image::MeasureContent(LumSize available)
{
    LumSize natural;
    if (m_bitmap)
        natural = {static_cast<double>(m_bitmap->width), static_cast<double>(m_bitmap->height)};
    // Scaled down uniformly to fit what is offered.
    double s = 1;
    if (std::isfinite(available.width) && natural.width > available.width && natural.width > 0)
        s = available.width / natural.width;
    if (std::isfinite(available.height) && natural.height * s > available.height && natural.height > 0)
        s = available.height / natural.height;
    LumSize result{natural.width * s, natural.height * s};
    LumSize children = Element::MeasureContent(available);
    return {std::max(result.width, children.width), std::max(result.height, children.height)};
}

}  // namespace PubLumora

const char* LumGetLastErrorText()
{
    return PubLumora::t_lastError.c_str();
}
