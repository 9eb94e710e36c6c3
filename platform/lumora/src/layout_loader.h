// The layout format's reader (layout_loader.cpp) and its colour syntax.
#pragma once

#include <string>

#include "lumora/element.h"
#include "lumora/resources.h"

namespace PubLumora {

struct CAppCore;

// "#RGB", "#RRGGBB", "#AARRGGBB" or a few names (White, Black, Gray, Red, Green, Blue,
// Transparent).
bool LumParseColor(const std::string& text, LumColor* out);
// 1 with a referenced root, else 0 with the reason in `error`.
int LumLoadLayoutText(const char* xml, const std::wstring& baseFolder, Element** root, Resources* resources,
                      CAppCore* core, std::string* error);

}  // namespace PubLumora
