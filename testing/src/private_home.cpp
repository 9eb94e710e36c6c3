// The private home folder a test or benchmark process runs in.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace nrtest {

namespace fs = std::filesystem;

namespace {
fs::path g_home;
} // namespace

void MakePrivateHome(const char* prefix)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        abort();
    g_home = buf.data();
    const std::pair<const char*, const char*> vars[] = {
        {"HOME", "home"},
        {"XDG_CONFIG_HOME", "home/.config"},
        {"XDG_DATA_HOME", "home/.local/share"},
        {"XDG_CACHE_HOME", "home/.cache"},
        {"XDG_STATE_HOME", "home/.local/state"},
        {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"},
        {"NOCTERRA_HKLM_ROOT", "hklm"},
    };
    for (const auto& [name, rel] : vars) {
        fs::path p = g_home / rel;
        fs::create_directories(p);
        fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
        setenv(name, p.c_str(), 1);
    }
    // Messages go to the process's own output unless a test asks otherwise.
    unsetenv("NOCTERRA_DEBUG_OUTPUT");
    // No window of a test, nor of a program a test starts, shows on the developer's display.
    setenv("NOCTERRA_PRESENTER", "headless", 1);
}

void RemovePrivateHome()
{
    if (!g_home.empty() && !getenv("NOCTERRA_KEEP_TEST_HOME"))
        RemoveTree(g_home);
}

const fs::path& TestHome()
{
    return g_home;
}

} // namespace nrtest
