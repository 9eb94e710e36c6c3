// Sorting a command-line text into a launch kind: a path to open, a hand-over from the setup
// or from a camera's still-image event, a media import, a preview request. The running
// instance classifies what a second start hands over.
#pragma once

#include "win/types.h"

// Size of the argument buffer in wide characters, terminator included.
#define LAUNCH_ARGUMENT_CHARS 260

enum LaunchCommandKind {
    LAUNCH_KIND_NONE = 0,
    LAUNCH_KIND_FILE = 1,
    LAUNCH_KIND_ASSET_FILE = 2,
    LAUNCH_KIND_SETUP = 3,
    LAUNCH_KIND_SILENT = 4,
    LAUNCH_KIND_SILENT_TRANS = 5,
    LAUNCH_KIND_DEVICE_EVENT = 6,
    LAUNCH_KIND_PREVIEW_PTP = 7,
};

// The kind of `text`; the argument that belongs to it is copied into `argument`
// (LAUNCH_ARGUMENT_CHARS characters, or null to ask for the kind alone). An argument that does
// not fit with its terminator is not copied and the buffer keeps its content; the kind is
// answered all the same.
int ClassifyCommandLine(const wchar_t* text, wchar_t* argument);
