// Runs the program with the UI test hook's script.
#include "testing/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

extern char** environ;

namespace nrtest {

// With XDG_DATA_HOME unset the path is relative to the current folder.
std::filesystem::path ProgramUserConfig()
{
    const char* data = getenv("XDG_DATA_HOME");
    return std::filesystem::path(data ? data : "") / "Vantrel" / "NocterraNR" / "1.0.0" / "UserConfig.xml";
}

// Returns without waiting; the caller passes the pid to WaitProgram, which also takes the -1 of a
// failed fork. Strings and arrays are built before the fork because the child may not allocate
// memory.
pid_t StartProgramScript(const std::string& program, const std::filesystem::path& script,
                         const std::filesystem::path& report, const CProgramRunOptions& options)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("LUMAUTOTEST_SCRIPT=" + script.string());
    env.push_back("LUMAUTOTEST_REPORT=" + report.string());
    // Filled only once env is complete, since growing env could move the strings and leave these
    // pointers dangling.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    std::string errors = options.stderrFile.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        for (int s : {SIGTERM, SIGHUP, SIGINT})
            signal(s, SIG_DFL);
        // With no file named, the program shares the caller's standard error.
        if (!errors.empty()) {
            int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // Exit code 126 marks failed preparation, 127 a failed exec.
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0)
                _exit(126);
        }
        // Zero means no limit. Both the limit and the ignored signal survive exec, so the program
        // sees failed writes instead of being killed.
        if (options.fileSizeLimit) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {options.fileSizeLimit, options.fileSizeLimit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(126);
        }
        execve(path.c_str(), argv, envp.data());
        _exit(127);
    }
    return pid;
}

// Returns the raw wait status, not an exit code, so callers need the WIFEXITED macros. At the
// limit the program is killed and reaped, and the result is -1.
int WaitProgram(pid_t pid, std::chrono::seconds limit)
{
    if (pid < 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Reads the report from the top each round, so it may not exist yet or may still be growing. The
// file is looked at once even with a limit of zero.
bool WaitForReportLine(const std::filesystem::path& report, const std::string& start,
                       std::chrono::seconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    do {
        std::ifstream in(report);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(start, 0) == 0)
                return true;
        usleep(20000);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

int RunProgramScript(const std::string& program, const std::filesystem::path& script,
                     const std::filesystem::path& report, std::chrono::seconds limit)
{
    int status = WaitProgram(StartProgramScript(program, script, report), limit);
    // -1 is ruled out first, as it is no wait status. An exit code of 3 arrives as 768 and comes
    // back as 3.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Links every entry of `from` into `to`, but makes real folders down to what `leaveOut` names
// (relative to `from`) and leaves that out.
void LinkEntries(const std::filesystem::path& from, const std::filesystem::path& to,
                 const std::filesystem::path& relative, const std::vector<std::string>& leaveOut)
{
    namespace fs = std::filesystem;
    fs::create_directories(to);
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        const fs::path name = entry.path().filename();
        const std::string inside = (relative / name).generic_string();
        bool omitted = false, above = false;
        for (const std::string& out : leaveOut) {
            omitted = omitted || out == inside;
            // To leave out "data/a.txt", "data" becomes a real folder and the call inside it skips
            // the file. The added slash keeps a sibling named "dat" from matching.
            above = above || out.rfind(inside + "/", 0) == 0;
        }
        if (omitted)
            continue;
        if (above)
            LinkEntries(entry.path(), to / name, relative / name, leaveOut);
        else
            fs::create_symlink(entry.path(), to / name);
    }
}

} // namespace

// Builds a folder that looks like the program's own, minus leaveOut. The links store paths built
// from program, so it should be absolute.
std::filesystem::path MakeProgramFolder(const std::string& program, const std::filesystem::path& to,
                                        const std::vector<std::string>& leaveOut)
{
    namespace fs = std::filesystem;
    const fs::path original(program);
    std::vector<std::string> omit = leaveOut;
    omit.push_back(original.filename().string());
    LinkEntries(original.parent_path(), to, fs::path(), omit);
    // A copy, because a program started through a link would find its original folder when it
    // resolves its own path.
    fs::copy_file(original, to / original.filename());
    return to / original.filename();
}

// Plain text search: Name="Width" Value="800" gives 800 for Width. Value must follow Name after
// one space. "<missing>" keeps an absent item apart from an empty value.
std::string ProfileItemValue(const std::string& profile, const std::string& name)
{
    std::string key = "Name=\"" + name + "\" Value=\"";
    size_t at = profile.find(key);
    if (at == std::string::npos)
        return "<missing>";
    at += key.size();
    return profile.substr(at, profile.find('"', at) - at);
}

} // namespace nrtest
