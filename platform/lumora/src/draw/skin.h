// The look controls draw with where the layout gives none: colours, numbers and the font family,
// found by key in the application's dictionaries (its own, into which the program merges its
// skin, then the shared one). A key no dictionary holds, or holds with a value of the wrong kind
// or form, answers the built-in value, so that a window without a skin draws as before.
#pragma once

#include <map>
#include <string>

#include "lumora/element.h"

namespace PubLumora {

class Resources;

// A colour with a channel precision finer than a skin entry's: built-in looks that predate the
// skin keep their exact shade while no skin overrides them.
struct LumShade {
    double r, g, b, a;
};

class LumSkin {
public:
    // Looks in the running application's dictionaries; without an application, every key
    // answers its built-in value.
    LumSkin();
    LumSkin(const LumSkin&) = delete;
    LumSkin& operator=(const LumSkin&) = delete;

    // A <Color> entry ("#RRGGBB", "#AARRGGBB", a colour name); 0 means none is drawn.
    LumColor Color(const char* key, LumColor builtIn);
    LumShade Shade(const char* key, LumShade builtIn);
    // A <Number> entry from 0 to 256 (a size of the look).
    double Number(const char* key, double builtIn);
    // The family texts are drawn and measured with (<String Key="Control.FontFamily">).
    std::string FontFamily();

private:
    // The entry's text, or false when there is none.
    bool Find(const char* key, std::string* text, int kind);

    Resources* m_dictionaries[2] = {nullptr, nullptr}; // not held; alive while the core is
    // Each key is looked up once per skin object: one object serves one drawing pass.
    std::map<std::string, LumColor> m_colors;
    std::map<std::string, double> m_numbers;
    std::string m_fontFamily;
};

} // namespace PubLumora
