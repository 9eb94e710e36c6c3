// Whether an update source is configured: the machine setting that names the feed the update
// exchange library reads. Without one no check can find anything, so none is started or claimed.
#pragma once

#include "win/types.h"

// TRUE when HKEY_LOCAL_MACHINE\SOFTWARE\Vantrel\NocterraNR\1.0 "UpdateFeed" holds a non-blank
// text.
BOOL HasUpdateFeed();
