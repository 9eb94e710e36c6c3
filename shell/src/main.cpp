// main() of NocterraNR: the Windows-style command line rebuilt from argv, the photo browser
// handed to the main window, then the program entry.
#include <string>
#include <vector>

#include "browser/photo_browser_component.h"
#include "mainframe/main_wnd_mgr.h"
#include "present/presenter.h"
#include "shell/process_cmdline.h"
#include "shell/win_main.h"
#include "win/end_signals.h"
#include "win/module.h"
#include "win/text_convert.h"
#include "win/window.h"

int main(int argc, char** argv)
{
    std::vector<std::wstring> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.push_back(NrFileNameToWide(argv[i]));
    NrSetProcessCommandLine(NrBuildCommandLine(arguments));
    std::wstring commandLine = NrBuildCommandLine(
        std::vector<std::wstring>(arguments.begin() + (argc > 0 ? 1 : 0), arguments.end()));
    RegisterProgramIdentity();
    // The main window builds the photo browser into its body through this factory.
    CMainWndMgr::SetPhotoBrowserFactory(&CreatePhotoBrowser);
    // Real windows when a display is there; NOCTERRA_PRESENTER=headless or sdl forces the choice.
    NrStartPresenter();
    // The windows' icon, the launcher's picture (the program folder's UI/Icon). The folder is
    // taken whole: a program path past MAX_PATH came back cut, and the icon was read from the
    // folder above.
    if (NrGetPresenterKind() == NR_PRESENTER_SDL) {
        std::wstring folder = NrProgramFolder();
        if (!folder.empty()) {
            if (folder.back() != L'/')
                folder += L'/';
            NrSetPresenterIcon((folder + L"UI/Icon/nocterranr.png").c_str());
        }
    }
    int code = wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
    NrStopPresenter();
    // Closed because a signal asked for it: the process ends by that signal, as its sender expects.
    if (int signal = NrGetCaughtEndSignal())
        NrEndBySignal(signal);
    return code;
}
