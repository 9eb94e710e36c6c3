// Small lookups on the upload dialog's element trees, shared by the dialog's source files.
#pragma once

#include "lumora/controls.h"

namespace upload_elements {

// A referenced element of the container, or null.
inline PubLumora::Element* FindIn(PubLumora::Element* container, const char* name)
{
    PubLumora::Element* found = nullptr;
    if (!container || !container->FindName(name, &found))
        return nullptr;
    return found;
}

// Shown, or collapsed so that it takes no room; a missing element is left alone.
inline void SetShown(PubLumora::Element* e, bool shown)
{
    if (e)
        e->SetVisibility(shown ? PubLumora::LUM_VISIBLE : PubLumora::LUM_COLLAPSED);
}

} // namespace upload_elements
