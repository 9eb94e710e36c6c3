/* Compiled as C: the public header must stand on its own in a C program. Answers the record
 * layout as C sees it, for the C++ tests to compare. */
#include <stddef.h>

#include "umbrafix.h"

size_t UfxCLayout(int which)
{
    switch (which) {
    case 0: return sizeof(UfxImage);
    case 1: return offsetof(UfxImage, planes);
    case 2: return offsetof(UfxImage, pitches);
    case 3: return sizeof(UfxFrameList);
    case 4: return offsetof(UfxFrameList, frames);
    case 5: return sizeof(UfxParam);
    case 6: return sizeof(UfxVersion);
    case 7: return offsetof(UfxVersion, versionText);
    case 8: return sizeof(UfxMemPool);
    default: return 0;
    }
}

/* The exported functions are callable from C with these types. */
int32_t (*const kUfxCInit)(UfxMemPool*, UfxEngine**) = UFX_Init;
int32_t (*const kUfxCEnhancement)(UfxEngine*, const UfxFrameList*, UfxImage*, UfxParam*,
                                  UfxProgressCallback, int32_t) = UFX_Enhancement;
