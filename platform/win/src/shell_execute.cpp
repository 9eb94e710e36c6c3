// Opening a web page: the address checked, then xdg-open started without a shell.
#include "win/shell_execute.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wchar.h>

#include <string>

#include "win/text.h"
#include "win/text_convert.h"

namespace {

// Carries a plain result number in the handle type. Nothing is allocated, and by the ShellExecute
// rule values above 32, such as the 42 used below, mean success.
HINSTANCE Code(uintptr_t code)
{
    return reinterpret_cast<HINSTANCE>(code);
}

bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix)
{
    // Checked first so that taking n characters below cannot run past the end of a shorter text.
    size_t n = wcslen(prefix);
    if (wcslen(text) < n)
        return false;
    std::wstring head(text, n);
    return lstrcmpiW(head.c_str(), prefix) == 0;
}

// Starts the opener in a grandchild; true once its exec succeeded.
bool StartOpener(const std::string& address)
{
    // The arguments are built before the fork because allocating memory in the child is not
    // async-signal-safe.
    std::string program = "xdg-open";
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    // The write end closes on a successful exec; a failed one writes its errno first.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    // The middle child exits at once and is reaped below, so the opener is orphaned to the system
    // and leaves no zombie in this process.
    pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        close(report[0]);
        pid_t grandchild = fork();
        if (grandchild == 0) {
            execvp(argv[0], argv);
            int error = errno;
            ssize_t written = write(report[1], &error, sizeof error);
            (void)written;
            _exit(127);
        }
        // Status 1 reports a failed second fork, which on the pipe alone would look like a
        // successful exec: end of file and no errno.
        _exit(grandchild < 0 ? 1 : 0);
    }
    // With this copy still open, the read below would never see end of file.
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    do {
        got = read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

} // namespace

bool NrIsOpenableWebAddress(const wchar_t* address)
{
    if (!address)
        return false;
    const wchar_t* rest = nullptr;
    if (StartsWithNoCase(address, L"https://"))
        rest = address + 8;
    else if (StartsWithNoCase(address, L"http://"))
        rest = address + 7;
    else
        return false;
    if (!*rest || *rest == L'/' || *rest == L'?' || *rest == L'#')
        return false;
    for (const wchar_t* p = address; *p; ++p) {
        wchar_t c = *p;
        if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            return false;
    }
    return true;
}

HINSTANCE ShellExecuteW(HWND window, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR folder, int show)
{
    (void)window;
    (void)folder;
    (void)show;
    // A null or empty verb counts as "open".
    if (verb && *verb && wcscmp(verb, L"open") != 0)
        return Code(SE_ERR_NOASSOC);
    if (parameters && *parameters)
        return Code(SE_ERR_NOASSOC);
    if (!NrIsOpenableWebAddress(file))
        return Code(SE_ERR_NOASSOC);
    return StartOpener(NrWideToUtf8(file)) ? Code(42) : Code(SE_ERR_FNF);
}
