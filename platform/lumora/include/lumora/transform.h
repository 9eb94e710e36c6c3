// A rotate transform under an element: the element and its children are drawn turned by the
// angle (degrees, clockwise on screen) about a centre given from the element's corner.
#pragma once

#include <string>

#include "lumora/object.h"

namespace PubLumora {

class Element;

class LUMORA_API LumRotateTransform : public Object {
public:
    static LumRotateTransform* Create();
    const char* GetName() const { return m_name.c_str(); }
    void SetName(const char* name) { m_name = name ? name : ""; }
    double GetAngle() const { return m_angle; }
    // Non-finite angles are refused.
    void SetAngle(double degrees);
    double GetCenterX() const { return m_centerX; }
    double GetCenterY() const { return m_centerY; }
    void SetCenter(double x, double y);
    // The element drawn turned (not referenced; the element holds the transform).
    Element* GetOwner() const { return m_owner; }

private:
    friend class Element;
    LumRotateTransform() = default;
    std::string m_name;
    double m_angle = 0;
    double m_centerX = 0;
    double m_centerY = 0;
    Element* m_owner = nullptr;
};

} // namespace PubLumora
