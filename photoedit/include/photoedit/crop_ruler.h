// The straighten ruler of crop mode: the user draws a line over the picture and the angle that
// makes it level is shown digit by digit beside it ("Can_CropLine", turned by "RT_Angle", and
// the text blocks "Txt_H", "Txt_L", "Txt_DH", "Txt_DL" with the minus sign "Txt_Sub"). The
// angle rule and the digits are plain functions so that the drawing stays thin.
#pragma once

#include <string>

#include "core/gv_object.h"
#include "lumora/element.h"
#include "lumora/transform.h"
#include "win/types.h"

// A straighten angle as crop mode keeps it: cut toward zero to two decimals, moved 0.001 away
// from zero (so that the shown digits never fall a hundredth short) and clamped to [-45, 45].
float NormaliseStraightenAngle(float angle);

// What the ruler's text blocks show for an angle.
struct CROP_RULER_DIGITS {
    float shown;             // the normalised angle
    std::wstring high;       // "Txt_H": tens, "-" or empty
    int signVisible;         // "Txt_Sub"
    std::wstring low;        // "Txt_L": units or "-0"
    std::wstring tenths;     // "Txt_DH"
    std::wstring hundredths; // "Txt_DL"
};
CROP_RULER_DIGITS ComputeCropRulerDigits(float angle);

class CropRuler {
public:
    CropRuler() = default;
    CropRuler(const CropRuler&) = delete;
    CropRuler& operator=(const CropRuler&) = delete;

    // Finds the line under root, its rotate transform and the five text blocks; any may be
    // missing (the ruler then does what it can).
    void FindElements(PubLumora::Element* root);
    void ReleaseElements();

    // Canvas coordinates of the ruler's panel. The current angle is the one a line is drawn
    // against; the returned and shown values are normalised.
    void RulerStart(double x, double y, float currentAngle);
    void RulerDrag(double x, double y, float currentAngle);
    // Hides the line and ends the drag; the angle shown last, for the crop panel.
    float RulerEnd();
    void RulerShowAngle(float angle, float direction);
    // Hides the line and ends the drag without handing anything on.
    void Hide();

    int IsActive() const { return m_active; }
    float GetShownAngle() const { return m_shownAngle; }
    POINT GetStartPoint() const { return m_start; }
    PubLumora::Element* GetLine() const { return m_line; }

private:
    void SetText(int index, const std::wstring& text);

    CGVAutoPtr<PubLumora::Element> m_line;
    CGVAutoPtr<PubLumora::LumRotateTransform> m_rotate;
    POINT m_start{0, 0};
    float m_shownAngle = 0.0f;
    // "Txt_DL", "Txt_DH", "Txt_L", "Txt_H", "Txt_Sub"
    CGVAutoPtr<PubLumora::Element> m_texts[5];
    // The box of the digits ("Pan_RulerAngle", when the layout has one): shown with the line.
    CGVAutoPtr<PubLumora::Element> m_digits;
    int m_active = 0;
};
