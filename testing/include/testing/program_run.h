// The real program driven by its UI test hook: run with a script and a report file, in this
// test process's private home, and the user profile it leaves there.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace nrtest {

// The user profile the program writes (below XDG_DATA_HOME, the private home's).
std::filesystem::path ProgramUserConfig();

// Runs `program` with LUMAUTOTEST_SCRIPT and LUMAUTOTEST_REPORT set; its exit code, or -1 when
// it ended by a signal or had to be killed after `limit` (a bound for a failing run only).
int RunProgramScript(const std::string& program, const std::filesystem::path& script,
                     const std::filesystem::path& report,
                     std::chrono::seconds limit = std::chrono::seconds(60));

// The value of the profile item `name`, "<missing>" without one.
std::string ProfileItemValue(const std::string& profile, const std::string& name);

} // namespace nrtest
