// The real program driven by its UI test hook: run with a script and a report file, in this
// test process's private home, and the user profile it leaves there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace nrtest {

// The user profile the program writes (below XDG_DATA_HOME, the private home's).
std::filesystem::path ProgramUserConfig();

// Runs `program` with LUMAUTOTEST_SCRIPT and LUMAUTOTEST_REPORT set; its exit code, or -1 when
// it ended by a signal or had to be killed after `limit` (a bound for a failing run only).
int RunProgramScript(const std::string& program, const std::filesystem::path& script,
                     const std::filesystem::path& report,
                     std::chrono::seconds limit = std::chrono::seconds(60));

// How StartProgramScript runs the program besides the script.
struct CProgramRunOptions {
    // Standard error goes to this file when given.
    std::filesystem::path stderrFile;
    // The file-size limit of the program in bytes (SIGXFSZ ignored, so a write past it fails
    // as on a full disk); 0 leaves the limit.
    unsigned long fileSizeLimit = 0;
};

// Starts `program` as RunProgramScript does, with SIGTERM, SIGHUP and SIGINT at their default
// (as a desktop or a terminal starts it), without waiting: its process id, -1 when it could not
// be started.
pid_t StartProgramScript(const std::string& program, const std::filesystem::path& script,
                         const std::filesystem::path& report, const CProgramRunOptions& options = {});
// Waits for a started program: its wait status, or -1 when it had to be killed after `limit`.
int WaitProgram(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60));
// Waits until the report holds a line that begins with `start` (true), for at most `limit`.
bool WaitForReportLine(const std::filesystem::path& report, const std::string& start,
                       std::chrono::seconds limit = std::chrono::seconds(30));

// A program folder at `to` (made with its parents) that runs as the folder of `program` does:
// the executable copied, since the program takes its folder from its own file and a link to it
// would be followed; every other entry a link to the original; the entries named in
// `leaveOut` (paths relative to the folder) left out, the folders above them made real. The
// copy's path.
std::filesystem::path MakeProgramFolder(const std::string& program, const std::filesystem::path& to,
                                        const std::vector<std::string>& leaveOut = {});

// The value of the profile item `name`, "<missing>" without one.
std::string ProfileItemValue(const std::string& profile, const std::string& name);

} // namespace nrtest
