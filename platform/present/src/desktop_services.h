// The desktop's clipboard and bell behind the window model's hooks while the SDL presenter runs.
#pragma once

// Installs the window model's clipboard and bell hooks (after SDL's video is up).
void NrInstallDesktopServices();
// Gives the clipboard back to the process and silences the bell (before SDL's video goes).
void NrRemoveDesktopServices();
