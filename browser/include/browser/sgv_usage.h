// Usage codes the photo browser reports through the host interface, each with a one-byte
// value.
#pragma once

enum : int {
    USAGE_GROUP_SELECT_MODE = 2201,   // value: the grid's group-select mode when processing starts
    USAGE_GROUP_TOGGLE = 2202,        // value 1: group-select mode toggled
    USAGE_PROCESS_START = 2301,       // value 1
    USAGE_PROCESS_PHOTO_COUNT = 2302, // value: photos in the bin, 255 for more
    USAGE_BIN_REMOVE = 2303,          // value 1: a photo taken out of the bin
    USAGE_SHORTCUT_KEY = 3001,        // value: 0 G (group mode), 1 Enter (process), 2 Tab (folder pane)
};
