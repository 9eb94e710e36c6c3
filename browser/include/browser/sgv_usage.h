// Usage codes the photo browser reports through the host interface, each with a one-byte
// value.
#pragma once

enum : int {
    USAGE_GROUP_TOGGLE = 2202, // value 1: group-select mode toggled
    USAGE_SHORTCUT_KEY = 3001, // value: 0 G (group mode), 1 Enter (process), 2 Tab (folder pane)
};
