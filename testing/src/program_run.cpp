// Runs the program with the UI test hook's script.
#include "testing/program_run.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace nrtest {

std::filesystem::path ProgramUserConfig()
{
    const char* data = getenv("XDG_DATA_HOME");
    return std::filesystem::path(data ? data : "") / "Vantrel" / "NocterraNR" / "1.0.0" / "UserConfig.xml";
}

int RunProgramScript(const std::string& program, const std::filesystem::path& script,
                     const std::filesystem::path& report, std::chrono::seconds limit)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("LUMAUTOTEST_SCRIPT=" + script.string());
    env.push_back("LUMAUTOTEST_REPORT=" + report.string());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        execve(path.c_str(), argv, envp.data());
        _exit(127);
    }
    if (pid < 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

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
