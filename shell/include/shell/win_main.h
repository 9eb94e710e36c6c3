// The program entry of NocterraNR and the process-wide application object.
#pragma once

#include "shell/app_framework.h"

#define NOCTERRA_PRODUCT_NAME L"NocterraNR"
#define NOCTERRA_PRODUCT_VERSION L"1.0.0.0"

// The one application object, from its creation in wWinMain until wWinMain releases it.
extern CAPPFramework* g_pAppFramework;

// The program's version identity, registered before anything asks for the data folders.
void RegisterProgramIdentity();

// Runs the single-instance test, creates the application object and runs it. `commandLine`
// is the command line without the program name. 0 when the program ran or handed its command
// line to the running instance; 1 when the start failed (a line on standard error says why).
int wWinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);
