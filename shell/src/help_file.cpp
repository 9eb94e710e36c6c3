// Help files: confinement of the name and a shell-free start of the viewer.
#include "shell/help_file.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wchar.h>

#include <string>

#include "core/gv_path.h"
#include "win/text_convert.h"

CZelStringW ResolveHelpFile(const wchar_t* helpFolder, const wchar_t* name)
{
    if (!helpFolder || !*helpFolder || !name || !*name)
        return CZelStringW();
    if (wcschr(name, L'/') || wcschr(name, L'\\') || wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0)
        return CZelStringW();
    CZelStringW path = GVPathAppend(helpFolder, name);
    if (path.IsEmpty())
        return CZelStringW();
    struct stat info;
    if (lstat(NrWideToUtf8(path.GetString()).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return CZelStringW();
    return path;
}

bool StartHelpViewer(const char* viewer, const wchar_t* path)
{
    if (!viewer || !*viewer || !path || !*path)
        return false;
    // Everything the child needs is made before fork: between fork and exec only
    // async-signal-safe calls are allowed in a threaded process.
    std::string file = NrWideToUtf8(path);
    std::string program = viewer;
    char* argv[] = {program.data(), file.data(), nullptr};
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The middle process ends at once, so the viewer is nobody's child to reap.
        if (fork() == 0) {
            execvp(argv[0], argv);
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
