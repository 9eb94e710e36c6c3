// The first instance of the two-process tests: the program's own start-up (single-instance
// test, application object, services, assist window) with a plain message loop where the main
// window will run, reporting on standard output what reaches its application handle.
// WM_APP_CLOSE_MAIN ends it. Usage: shell_instance_peer [arguments as for the program]
// With NOCTERRA_PEER_HOLD naming a FIFO, a first instance stops after taking the mutexes (as a
// start that has not made its window yet) until a line comes: "go" starts its services, any
// other line ends it without a window.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell/process_cmdline.h"
#include "shell/single_instance.h"
#include "shell/win_main.h"
#include "win/text_convert.h"
#include "win/window.h"

namespace {

class CPeerFramework : public CAPPFramework {
public:
    HRESULT ActivateMainWnd() override
    {
        printf("activate\n");
        fflush(stdout);
        return CAPPFramework::ActivateMainWnd();
    }
    HRESULT TakeHandedOverCmdline(WPARAM sender, LPARAM serial) override
    {
        HRESULT hr = CAPPFramework::TakeHandedOverCmdline(sender, serial);
        printf("cmdline %s\n", NrWideToUtf8(GetCmdLine().GetString()).c_str());
        fflush(stdout);
        return hr;
    }
    HRESULT CloseMainWnd() override
    {
        printf("close\n");
        fflush(stdout);
        PostQuitMessage(0);
        return S_OK;
    }
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(NrFileNameToWide(argv[i]));
    NrSetProcessCommandLine(NrBuildCommandLine(arguments));
    std::wstring commandLine =
        NrBuildCommandLine(std::vector<std::wstring>(arguments.begin() + 1, arguments.end()));
    RegisterProgramIdentity();

    if (int ended = CheckSingleInstance(commandLine.c_str())) {
        printf(ended < 0 ? "not-handed-over\n" : "second\n");
        return 0;
    }
    printf("first\n");
    fflush(stdout);
    if (const char* hold = getenv("NOCTERRA_PEER_HOLD")) {
        char line[16] = {};
        FILE* fifo = fopen(hold, "r");
        const bool go = fifo && fgets(line, sizeof line, fifo) && strcmp(line, "go\n") == 0;
        if (fifo)
            fclose(fifo);
        if (!go) {
            printf("ended without a window\n");
            return 0;
        }
    }
    auto* app = new CPeerFramework();
    app->AddRef();
    if (app->StartServices(nullptr) != S_OK) {
        printf("no-services\n");
        return 1;
    }
    printf("ready %d\n", static_cast<int>(getpid()));
    fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    app->ExitInstance();
    static_cast<IAPPFramework*>(app)->Release();
    printf("bye\n");
    return 0;
}
