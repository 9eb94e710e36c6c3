// main() of every test executable: runs the suite inside a private, temporary home folder.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace nrtest {

namespace fs = std::filesystem;

namespace {
fs::path g_home;

void MakeHome()
{
    std::string pattern = (fs::temp_directory_path() / "nocterra-test-XXXXXX").string();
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
    // Messages go to the test's own output unless a test asks otherwise.
    unsetenv("NOCTERRA_DEBUG_OUTPUT");
    // No window of a test, nor of a program a test starts, shows on the developer's display.
    setenv("NOCTERRA_PRESENTER", "headless", 1);
}
}  // namespace

const fs::path& TestHome()
{
    return g_home;
}

}  // namespace nrtest

int main(int argc, char** argv)
{
    nrtest::MakeHome();
    ::testing::InitGoogleMock(&argc, argv);
    int rc = RUN_ALL_TESTS();
    std::error_code ec;
    if (!getenv("NOCTERRA_KEEP_TEST_HOME"))
        std::filesystem::remove_all(nrtest::g_home, ec);
    return rc;
}
