// The straighten ruler: angle rule, digits and the line over the picture.
#include "photoedit/crop_ruler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "photoedit/crop_geometry.h"

namespace {

// Draws the straighten line from the press point to the pointer and shows the matching angle as
// separate digits. RulerStart fixes the start point, RulerDrag recomputes angle and length from
// it, and RulerEnd hides everything and returns the angle last shown. Both drawing steps go
// through RulerShowAngle, which stores the rounded angle so that the value applied is the one the
// user read. Elements that were not found are skipped, so the angle works without them.
enum { TEXT_DL, TEXT_DH, TEXT_L, TEXT_H, TEXT_SUB };
const char* const kTextNames[5] = {"Txt_DL", "Txt_DH", "Txt_L", "Txt_H", "Txt_Sub"};

std::wstring Digit(int value)
{
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"%d", value);
    return buffer;
}

} // namespace

// Cuts to two decimals and then nudges away from zero by 0.001, so that splitting into digits by
// truncation does not lose one to float error: 12.345 becomes 12.34 and then 12.341. Non-finite
// input gives 0, and 50 ends at the limit of 45.
float NormaliseStraightenAngle(float angle)
{
    if (!std::isfinite(angle))
        return 0.0f;
    // Keeps the product with 100 well inside int range before the cast.
    angle = std::clamp(angle, -1000.0f, 1000.0f);
    float cut = static_cast<float>(static_cast<int>(angle * 100.0f)) / 100.0f;
    cut = cut >= 0.0f ? cut + 0.001f : cut - 0.001f;
    return std::clamp(cut, -45.0f, 45.0f);
}

CROP_RULER_DIGITS ComputeCropRulerDigits(float angle)
{
    CROP_RULER_DIGITS out;
    const float d = std::clamp(NormaliseStraightenAngle(angle), -45.0f, 45.0f);
    out.shown = d;
    const float e = std::fabs(d);
    const int tens = static_cast<int>(e / 10.0f);
    const int units = static_cast<int>(e - 10.0f * tens);
    // The two decimals as a number below 100: -7.25 is normalised to -7.251, leaving c near 25.1,
    // so tenths is 2 and hundredths 5.
    const float c = (e - 10.0f * tens - units) * 100.0f;
    const int tenths = static_cast<int>(c / 10.0f);
    const int hundredths = static_cast<int>(c - 10.0f * tenths);
    const bool negative = d < 0.0f;
    out.signVisible = 0;
    // The minus sign has three places: its own element before a tens digit (-12.5), the empty tens
    // place (-7.25), or joined to the zero (-0.5 shows "-0").
    if (tens > 0) {
        out.high = Digit(tens);
        out.signVisible = negative ? 1 : 0;
    } else if (negative && units > 0) {
        out.high = L"-";
    }
    out.low = negative && tens == 0 && units == 0 ? std::wstring(L"-0") : Digit(units);
    out.tenths = Digit(tenths);
    out.hundredths = Digit(hundredths);
    return out;
}

void CropRuler::FindElements(PubLumora::Element* root)
{
    // Dropped first, so a second call with another root keeps nothing from the old one.
    ReleaseElements();
    if (!root)
        return;
    root->FindName("Can_CropLine", &m_line);
    if (m_line) {
        PubLumora::Object* object = nullptr;
        if (m_line->FindObject("RT_Angle", &object) && object) {
            // FindObject hands out a reference; keep it only for a rotate transform.
            if (auto* rotate = dynamic_cast<PubLumora::LumRotateTransform*>(object))
                m_rotate = rotate;
            object->Release();
        }
    }
    for (int i = 0; i < 5; ++i)
        root->FindName(kTextNames[i], &m_texts[i]);
    root->FindName("Pan_RulerAngle", &m_digits);
}

void CropRuler::ReleaseElements()
{
    m_line = nullptr;
    m_rotate = nullptr;
    for (auto& text : m_texts)
        text = nullptr;
    m_digits = nullptr;
}

void CropRuler::SetText(int index, const std::wstring& text)
{
    if (m_texts[index])
        m_texts[index]->SetText(text.c_str());
}

void CropRuler::RulerStart(double x, double y, float currentAngle)
{
    if (m_line) {
        m_line->SetVisibility(PubLumora::LUM_VISIBLE);
        m_line->SetCanvasPosition(x, y);
        m_line->SetWidth(0);
    }
    if (m_digits)
        m_digits->SetVisibility(PubLumora::LUM_VISIBLE);
    m_start = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    float direction = 0.0f;
    // Start and end are the same point here, so the line has no direction yet and the current
    // angle is passed along with it.
    const float angle = AngleFromLine(m_start, m_start, &direction, &currentAngle);
    RulerShowAngle(angle, direction);
    m_active = 1;
}

void CropRuler::RulerDrag(double x, double y, float currentAngle)
{
    const POINT to{static_cast<LONG>(x), static_cast<LONG>(y)};
    float direction = 0.0f;
    const float angle = AngleFromLine(m_start, to, &direction, &currentAngle);
    RulerShowAngle(angle, direction);
    const double dx = static_cast<double>(to.x - m_start.x);
    const double dy = static_cast<double>(to.y - m_start.y);
    // The line element is as wide as the distance dragged and is turned into place by its
    // rotation: 30 across and 40 down give a width of 50.
    if (m_line)
        m_line->SetWidth(static_cast<int>(std::sqrt(dx * dx + dy * dy)));
    m_active = 1;
}

float CropRuler::RulerEnd()
{
    Hide();
    // Hide leaves m_shownAngle alone, so it can still be returned here.
    return m_shownAngle;
}

void CropRuler::Hide()
{
    if (m_line)
        m_line->SetVisibility(PubLumora::LUM_HIDDEN);
    if (m_digits)
        m_digits->SetVisibility(PubLumora::LUM_COLLAPSED);
    m_active = 0;
}

void CropRuler::RulerShowAngle(float angle, float direction)
{
    // A direction of 90 leaves the line unrotated.
    if (m_rotate)
        m_rotate->SetAngle(direction - 90.0f);
    const CROP_RULER_DIGITS digits = ComputeCropRulerDigits(angle);
    m_shownAngle = digits.shown;
    SetText(TEXT_H, digits.high);
    if (m_texts[TEXT_SUB])
        m_texts[TEXT_SUB]->SetVisibility(digits.signVisible ? PubLumora::LUM_VISIBLE
                                                            : PubLumora::LUM_COLLAPSED);
    SetText(TEXT_L, digits.low);
    SetText(TEXT_DH, digits.tenths);
    SetText(TEXT_DL, digits.hundredths);
}
