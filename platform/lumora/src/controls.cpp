// State and input handling of the simple controls: check box, slider, scroll panel, grid panel
// columns, image and menu item; the thread's last error text. The edit box and the combo box
// have files of their own.
#include "lumora/controls.h"

#include <algorithm>
#include <cmath>

#include "app_core.h"
#include "draw/control_drawers.h"
#include "win/desktop.h"

namespace PubLumora {

namespace {
// Keeps the values these controls hold within their limits and turns pointer, wheel and key input
// into changes of them. Slider input goes through Move and scrolling input through
// SetVerticalOffset: both clamp the value, do nothing when it stays the same, and otherwise store
// it, invalidate the layout and raise an event. The next arrange places the thumb or the scrolled
// content from the stored value. An image shows a picture from a file or from a provider, and a
// failed decode leaves its text in the error string, of which each thread has its own.
thread_local std::string t_lastError;

}  // namespace

void LumSetLastError(const std::string& text)
{
    t_lastError = text;
}

Button* Button::Create() { return new Button(); }
CheckBox* CheckBox::Create() { return new CheckBox(); }
// The slider is born with a child named "thumb"; ArrangeContent lays children over the thumb's
// rectangle, so this one follows the value.
Slider* Slider::Create()
{
    auto* s = new Slider();
    auto thumb = LumPtr<Element>::Adopt(Element::Create(LUM_KIND_ELEMENT));
    thumb->SetName("thumb");
    s->AddChild(thumb);
    return s;
}
ScrollPanel* ScrollPanel::Create() { return new ScrollPanel(); }
Image* Image::Create() { return new Image(); }
MenuItem* MenuItem::Create() { return new MenuItem(); }

void MenuItem::SetHighlighted(bool highlighted)
{
    if (m_highlighted != highlighted)
        InvalidateLook();
    m_highlighted = highlighted;
}

void Button::Press()
{
    // Takes the same path as a key press, but with an empty message and a zero point, as no input
    // stands behind it.
    LumClick(this, MSG{}, POINT{});
}

bool Button::OnKey(EventArgs* args)
{
    UINT vk = static_cast<UINT>(args->message.wParam);
    // Space presses the button in any case, Enter only while TakesEnter agrees; other keys are
    // reported as not handled.
    if (args->message.message != WM_KEYDOWN || !(vk == VK_SPACE || (vk == VK_RETURN && TakesEnter())))
        return false;
    LumClick(this, args->message, POINT{});
    return true;
}

// Bounds given in reverse are swapped, so 10 to 0 becomes 0 to 10 and a value of 12 becomes 10.
// The value is neither snapped nor announced by an event here.
void Slider::SetRange(double minimum, double maximum)
{
    if (maximum < minimum)
        std::swap(minimum, maximum);
    m_min = minimum;
    m_max = maximum;
    m_value = std::clamp(m_value, m_min, m_max);
    InvalidateLayout();
}

void Slider::SetValue(double value)
{
    // Scroll type 0 marks a change made by code: the event is raised, but no gesture counts as
    // moved.
    Move(value, 0);
}

double Slider::Snap(double value) const
{
    if (!m_snap || m_step <= 0)
        return value;
    // Steps count from the minimum, not from zero: with minimum 1 and step 0.5, 2.3 is 2.6 steps,
    // rounded to 3, which gives 2.5.
    double steps = std::round((value - m_min) / m_step);
    // Rounded again to drop the binary noise of the multiplication (0.07 not 0.07000000000000001).
    double snapped = m_min + steps * m_step;
    return std::round(snapped * 1e9) / 1e9;
}

void Slider::Move(double value, int scrollType)
{
    // Clamping comes after snapping because the nearest step can lie past the end: in 0 to 10 with
    // step 4, 10 snaps to 12 and is brought back to 10.
    value = std::clamp(Snap(value), m_min, m_max);
    if (value == m_value)
        return;
    m_value = value;
    // Set only after the equality test, so a drag that stays on the same step does not count as
    // movement.
    if (scrollType != 0)
        m_gestureMoved = true;
    InvalidateLayout(); // the thumb element follows
    RaiseValueEvent(LUM_EVT_VALUE_CHANGED, value, scrollType, true);
}

LumRect Slider::GetThumbRect() const
{
    // Where the renderer draws the thumb: a disc of the skin's radius on the track 4 in from
    // each end.
    LumSkin skin;
    double radius = LumSliderThumbRadius(skin);
    LumRect r = GetActualRect();
    double span = m_max - m_min;
    double t = span > 0 ? (m_value - m_min) / span : 0;
    // On a slider 108 wide with range 0 to 100, the value 25 puts the centre 4 + 0.25 * 100 = 29
    // from the left edge. ValueAt turns 29 back into 25, so the two must change together.
    return {r.x + 4 + t * (r.width - 8) - radius, r.y + r.height / 2 - radius, 2 * radius, 2 * radius};
}

void Slider::ArrangeContent(const LumRect& box)
{
    LumRect thumb = GetThumbRect();
    for (int i = 0; i < GetChildCount(); ++i)
        LumArrange(GetChild(i), thumb);
}

// The value whose thumb centre lies at x: the track runs 4 in from each end.
double Slider::ValueAt(double x) const
{
    LumRect r = GetActualRect();
    double usable = r.width - 8;
    // A pointer beyond either end gives the minimum or maximum; a slider too narrow to have a
    // track gives the minimum instead of dividing by zero.
    double t = usable > 0 ? std::clamp((x - r.x - 4) / usable, 0.0, 1.0) : 0;
    return m_min + t * (m_max - m_min);
}

bool Slider::OnPointerPressed(EventArgs* args, LumPoint local)
{
    m_dragging = true;
    m_gestureMoved = false;
    LumRect thumb = GetThumbRect();
    if (thumb.Contains(local.x, local.y)) {
        // Remembers how far from the centre the thumb was gripped, so that it does not jump when
        // the drag begins. Gripped 3 right of the centre, a pointer at 42 puts the centre at 39.
        m_grab = local.x - (thumb.x + thumb.width / 2);
        return true;
    }
    m_grab = 0;
    Move(ValueAt(local.x), LUM_SCROLL_STEP);
    return true;
}

void Slider::OnPointerDrag(EventArgs* args, LumPoint local)
{
    if (m_dragging)
        Move(ValueAt(local.x - m_grab), LUM_SCROLL_STEP);
}

bool Slider::OnPointerReleased(EventArgs* args, LumPoint local, bool inside)
{
    // Read before the flags are cleared; the closing event comes after that, so its handler finds
    // the gesture already over.
    bool moved = m_dragging && m_gestureMoved;
    m_dragging = false;
    m_gestureMoved = false;
    // A press that moved nothing (a click on the thumb) ends no gesture: nothing to commit.
    if (moved)
        RaiseValueEvent(LUM_EVT_VALUE_CHANGED, m_value, LUM_SCROLL_END, true);
    return true;
}

bool Slider::OnKey(EventArgs* args)
{
    UINT msg = args->message.message;
    UINT vk = static_cast<UINT>(args->message.wParam);
    bool arrow = vk == VK_LEFT || vk == VK_DOWN || vk == VK_RIGHT || vk == VK_UP;
    if (!arrow)
        return false;
    if (msg == WM_KEYDOWN) {
        // Each press and each repeat is a step; the release of the key ends the gesture.
        if (m_heldKey != vk) {
            m_heldKey = vk;
            m_gestureMoved = false;
        }
        Move(m_value + ((vk == VK_LEFT || vk == VK_DOWN) ? -m_step : m_step), LUM_SCROLL_STEP);
        return true;
    }
    if (msg == WM_KEYUP) {
        // Only the release of the key pressed last can end the gesture; releasing another arrow is
        // taken but raises nothing.
        bool moved = m_heldKey == vk && m_gestureMoved;
        if (m_heldKey == vk) {
            m_heldKey = 0;
            m_gestureMoved = false;
        }
        if (moved)
            RaiseValueEvent(LUM_EVT_VALUE_CHANGED, m_value, LUM_SCROLL_END, true);
        return true;
    }
    return false;
}

void ScrollPanel::SetVerticalOffset(double offset)
{
    // Extent and viewport come from the last ArrangeContent. The inner max keeps the upper limit
    // at 0 when the content is shorter than the view, as std::clamp needs ordered bounds.
    offset = std::clamp(offset, 0.0, std::max(0.0, m_extent - m_viewport));
    if (offset == m_offset)
        return;
    m_offset = offset;
    m_bar.SetOffset(offset);
    InvalidateLayout();
    RaiseValueEvent(LUM_EVT_SCROLL, offset, LUM_SCROLL_END, false);
}

LumSize ScrollPanel::MeasureContent(LumSize available)
{
    LumSize result;
    for (int i = 0; i < GetChildCount(); ++i) {
        Element* c = GetChild(i);
        // Height is offered without limit so that a child reports its full length. Children lie
        // over one another, hence the largest size and not the sum.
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
    // Content that shrank or a view that grew can leave the old offset too large. It is corrected
    // before the bar and the children are placed by it, and no scroll event is raised.
    m_offset = std::clamp(m_offset, 0.0, std::max(0.0, m_extent - m_viewport));
    // The bar takes its width from the content while it shows.
    double width = m_bar.Place(box, m_extent, m_viewport, m_offset) ? box.width - LumScrollBar::kWidth : box.width;
    for (int i = 0; i < GetChildCount(); ++i) {
        Element* c = GetChild(i);
        LumArrange(c, {box.x, box.y - m_offset, width, std::max(box.height, c->GetDesiredSize().height)});
    }
}

LumRect ScrollPanel::GetBarThumb() const
{
    return m_bar.Thumb();
}

// Gives the index of the item, among the children of the panel's first child, that is or contains
// the element; -1 if there is none.
int ScrollPanel::FindChild(Element* e) const
{
    Element* content = GetChildCount() > 0 ? GetChild(0) : nullptr;
    if (!content || !e)
        return -1;
    for (int i = 0; i < content->GetChildCount(); ++i) {
        Element* c = content->GetChild(i);
        if (c == e || c->IsAncestorOf(e))
            return i;
    }
    return -1;
}

BOOL ScrollPanel::ShowItem(int index)
{
    // Index -1 names no item: it forces a fresh layout and checks the offset against the new
    // extent.
    if (index == -1) {
        InvalidateLayout();
        if (!UpdateLayout(0)) {
            // Outside a window: measure and arrange this panel alone.
            LumRect r = GetActualRect();
            LumMeasure(this, {r.width, r.height});
            LumArrange(this, r);
        }
        SetVerticalOffset(m_offset);
        return TRUE;
    }
    Element* content = GetChildCount() > 0 ? GetChild(0) : nullptr;
    if (!content || index < 0 || index >= content->GetChildCount())
        return FALSE;
    // The rectangles read below are only as current as the last layout, so it is brought up to
    // date first.
    UpdateLayout(0);
    Element* c = content->GetChild(index);
    LumRect view = GetActualRect();
    LumRect item = c->GetActualRect();
    // Item position within the content, independent of the current offset.
    double top = item.y - (view.y - m_offset);
    double bottom = top + item.height;
    double offset = m_offset;
    // Scrolls no further than needed: with a view of 100 at offset 0, an item from 130 to 160
    // gives 60. The top is tested last so that it wins for an item taller than the view: 130 to
    // 260 gives 160, then 130.
    if (bottom > offset + m_viewport)
        offset = bottom - m_viewport;
    if (top < offset)
        offset = top;
    SetVerticalOffset(offset);
    return TRUE;
}

bool ScrollPanel::OnWheel(EventArgs* args, int delta)
{
    // A wheel notch is 120, so it moves the content by 48 and a delta of 30 by 12; a positive
    // delta scrolls towards the top.
    SetVerticalOffset(m_offset - delta / 120.0 * 3 * 16);
    return true;
}

bool ScrollPanel::OnPointerPressed(EventArgs* args, LumPoint local)
{
    double offset = 0;
    if (!m_bar.Press(local, &offset))
        return false;
    SetVerticalOffset(offset);
    return true;
}

void ScrollPanel::OnPointerDrag(EventArgs* args, LumPoint local)
{
    double offset = 0;
    if (m_bar.Drag(local, &offset))
        SetVerticalOffset(offset);
}

bool ScrollPanel::OnPointerReleased(EventArgs* args, LumPoint local, bool inside)
{
    // Asked before Release, so the result tells whether a drag of the bar was under way.
    bool was = m_bar.IsDragging();
    m_bar.Release();
    return was;
}

Grid* Grid::Create() { return new Grid(); }

namespace {
bool ToLength(const LumGridDefinition& d, LumGridLength* out)
{
    switch (d.kind) {
    case 0:
        // Written as a negation so that NaN is refused too. A fixed size may be 0, while a share
        // must be above 0; on refusal the output stays untouched.
        if (!(d.size >= 0))
            return false;
        *out = {LumGridLength::FIXED, d.size};
        return true;
    case 1:
        *out = {LumGridLength::AUTO, 0};
        return true;
    case 2:
        if (!(d.share > 0))
            return false;
        *out = {LumGridLength::STAR, d.share};
        return true;
    default:
        return false;
    }
}
}  // namespace

BOOL Grid::InsertDefinition(int index, const LumGridDefinition& definition)
{
    LumGridLength length;
    // An index equal to the column count appends. The definition is converted before the
    // insertion, so a bad one changes nothing.
    if (index < 0 || index > GetColumnCount() || !ToLength(definition, &length))
        return FALSE;
    Columns().insert(Columns().begin() + index, length);
    InvalidateLayout();
    return TRUE;
}

BOOL Grid::RemoveDefinition(int index)
{
    if (index < 0 || index >= GetColumnCount())
        return FALSE;
    Columns().erase(Columns().begin() + index);
    InvalidateLayout();
    return TRUE;
}

BOOL Grid::GetDefinition(int index, LumGridDefinition* out) const
{
    if (!out || index < 0 || index >= GetColumnCount())
        return FALSE;
    const LumGridLength& l = const_cast<Grid*>(this)->Columns()[static_cast<size_t>(index)];
    // Reverses ToLength; the field that does not belong to the kind is set to 0.
    out->kind = l.kind == LumGridLength::FIXED ? 0 : l.kind == LumGridLength::AUTO ? 1 : 2;
    out->size = l.kind == LumGridLength::FIXED ? l.value : 0;
    out->share = l.kind == LumGridLength::STAR ? l.value : 0;
    return TRUE;
}

BOOL Image::SetSource(const wchar_t* path)
{
    if (!path || !*path) {
        m_provider = nullptr;
        m_source.clear();
        m_bitmap.reset();
        InvalidateLayout();
        return TRUE;
    }
    std::wstring full = path;
    if (CAppCore* core = LumCore())
        full = core->app->ResolvePath(path);
    // Decoding goes into a new bitmap, so a failure keeps the former picture, source and provider.
    auto bmp = std::make_shared<LumBitmap>();
    std::string error;
    if (!LumDecodeImageFile(full.c_str(), bmp.get(), &error)) {
        LumSetLastError(error);
        return FALSE;
    }
    m_provider = nullptr;
    // The path is kept as given, not resolved, so a later Refresh resolves it anew.
    m_source = path;
    m_bitmap = std::move(bmp);
    InvalidateLayout();
    return TRUE;
}

void Image::Destroy()
{
    m_provider = nullptr;
    Element::Destroy();
}

BOOL Image::SetImageThumb(ImageThumb* provider)
{
    // With a null provider and the source cleared, Refresh drops the picture and succeeds.
    m_provider.Reset(provider);
    m_source.clear();
    return Refresh();
}

BOOL Image::Refresh()
{
    if (!m_provider) {
        m_bitmap.reset();
        InvalidateLayout();
        // Passes a copy because SetSource assigns m_source itself. The bitmap is already gone
        // here, so a failed reload leaves no picture.
        return m_source.empty() ? TRUE : SetSource(std::wstring(m_source).c_str());
    }
    int format = m_provider->GetFormat();
    const auto* data = static_cast<const unsigned char*>(m_provider->GetData());
    int size = m_provider->GetDataSize();
    auto bmp = std::make_shared<LumBitmap>();
    std::string error;
    bool ok = true;
    if (format == 1 || format == 0) {
        // Missing data or a size of 0 or less fails before the cast to size_t. Unlike in
        // SetSource, a failure here removes the old picture; format 2 removes it too, but counts
        // as success.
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
    // Tests the height already scaled for the width: 400 x 200 offered 200 x 50 gets 0.5, is still
    // 100 high, and ends at 0.25, or 100 x 50.
    if (std::isfinite(available.height) && natural.height * s > available.height && natural.height > 0)
        s = available.height / natural.height;
    LumSize result{natural.width * s, natural.height * s};
    LumSize children = Element::MeasureContent(available);
    return {std::max(result.width, children.width), std::max(result.height, children.height)};
}

}  // namespace PubLumora

const char* LumGetLastErrorText()
{
    // The pointer is never null, but holds only until the same thread stores another error text or
    // ends.
    return PubLumora::t_lastError.c_str();
}
