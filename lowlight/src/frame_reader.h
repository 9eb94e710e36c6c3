// A photo decoded straight into the engine's 4:2:0 frame, two rows at a time, without the
// full-size picture in between.
#pragma once

#include "yuv420.h"

enum class FrameRead : int {
    Done,
    // Not a picture this reader takes (not an upright 24-bit colour JPEG of even size, or not
    // `width` x `height`): the caller decodes it the general way.
    NotDirect,
    Unreadable,
    Cancelled,
    OutOfMemory,
};

// Decodes the JPEG at `path` into `out`, its pixels those DibToYuv420 makes of the photo
// helper's full-size picture. `cancel` (may be null) is asked between bands of rows; a true
// answer ends the read as Cancelled.
FrameRead ReadFrameYuv420(const wchar_t* path, int width, int height, CYuv420Frame& out,
                          bool (*cancel)(void* user), void* user);
