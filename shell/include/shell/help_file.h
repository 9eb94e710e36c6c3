// Opening a help file: the name a caller gives is looked up only inside the help folder of the
// current language, and the viewer is started directly, never through a shell, so a name can
// neither leave that folder nor be read as a command.
#pragma once

#include "core/zel_string.h"

// The viewer the desktop offers for opening a file with its associated program.
#define HELP_VIEWER_PROGRAM "xdg-open"

// The path of `name` in `helpFolder` when the name is a plain file name (no separator, not
// "." or "..", not empty) of an existing regular file there (a link is refused); empty
// otherwise or when the path would not fit in 260 characters.
CZelStringW ResolveHelpFile(const wchar_t* helpFolder, const wchar_t* name);
// Starts `viewer` (found on PATH) with the file as its one argument, detached from this
// process; true when the viewer process could be started.
bool StartHelpViewer(const char* viewer, const wchar_t* path);
