// Rotate transforms: a change asks the owner's window for a new pass so that it is drawn.
#include "lumora/transform.h"

#include <cmath>

#include "lumora/element.h"

namespace PubLumora {

LumRotateTransform* LumRotateTransform::Create()
{
    return new LumRotateTransform();
}

void LumRotateTransform::SetAngle(double degrees)
{
    if (!std::isfinite(degrees) || degrees == m_angle)
        return;
    m_angle = degrees;
    if (m_owner)
        m_owner->InvalidateLayout();
}

void LumRotateTransform::SetCenter(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    m_centerX = x;
    m_centerY = y;
    if (m_owner)
        m_owner->InvalidateLayout();
}

} // namespace PubLumora
