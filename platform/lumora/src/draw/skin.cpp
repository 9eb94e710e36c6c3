// Skin lookups for the controls' own look.
#include "draw/skin.h"

#include <cmath>
#include <cstdlib>

#include "app_core.h"
#include "layout_loader.h"
#include "lumora/resources.h"
#include "win/text_convert.h"

namespace PubLumora {

namespace {

const char* const kBuiltInFontFamily = "DejaVu Sans";
constexpr double kLargestNumber = 256;

} // namespace

LumSkin::LumSkin()
{
    // The order is the precedence: the application's own dictionary is asked before the shared
    // one. Without a live core both pointers stay null and Find fails for every key.
    if (CAppCore* core = LumCore(); core && Alive(core)) {
        m_dictionaries[0] = core->resources;
        m_dictionaries[1] = core->shared;
    }
}

bool LumSkin::Find(const char* key, std::string* text, int kind)
{
    for (Resources* dictionary : m_dictionaries) {
        LumValue* value = dictionary ? dictionary->FindResource(key) : nullptr;
        if (!value)
            continue;
        // A value of the wrong kind in the first dictionary still hides a good one in the second.
        bool usable = value->GetKind() == kind;
        if (usable)
            *text = NrWideToUtf8(value->GetString());
        value->Release();
        // The first dictionary that has the key decides, as for a layout's lookups.
        return usable;
    }
    return false;
}

LumColor LumSkin::Color(const char* key, LumColor builtIn)
{
    auto cached = m_colors.find(key);
    if (cached != m_colors.end())
        return cached->second;
    std::string text;
    LumColor color = builtIn;
    // Assigned again because a failed parse may have changed color.
    if (!Find(key, &text, LumValue::COLOR) || !LumParseColor(text, &color))
        color = builtIn;
    // Fallbacks are kept too, so a later call for this key gets the first call's built-in, even if
    // it passes another.
    m_colors.emplace(key, color);
    return color;
}

LumShade LumSkin::Shade(const char* key, LumShade builtIn)
{
    std::string text;
    LumColor c = 0;
    if (!Find(key, &text, LumValue::COLOR) || !LumParseColor(text, &c))
        return builtIn;
    // 0x80FF0000 gives r = 1, g = b = 0 and a = 128 / 255, about 0.5.
    return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
            ((c >> 24) & 0xFF) / 255.0};
}

double LumSkin::Number(const char* key, double builtIn)
{
    auto cached = m_numbers.find(key);
    if (cached != m_numbers.end())
        return cached->second;
    std::string text;
    double number = builtIn;
    // Empty text would pass the end check below and count as 0.
    if (Find(key, &text, LumValue::NUMBER) && !text.empty()) {
        char* end = nullptr;
        // "12px" stops at the 'p' and keeps the built-in value; NaN fails both comparisons.
        double v = strtod(text.c_str(), &end);
        // Sizes of controls: a negative or huge one would draw nothing sensible.
        if (*end == '\0' && v >= 0 && v <= kLargestNumber)
            number = v;
    }
    m_numbers.emplace(key, number);
    return number;
}

std::string LumSkin::FontFamily()
{
    // Empty means not looked up yet; the fallback ensures the search runs once.
    if (m_fontFamily.empty() &&
        (!Find("Control.FontFamily", &m_fontFamily, LumValue::STRING) || m_fontFamily.empty()))
        m_fontFamily = kBuiltInFontFamily;
    return m_fontFamily;
}

} // namespace PubLumora
