// The debugger output channel follows NOCTERRA_DEBUG_OUTPUT.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "testing/temp_dir.h"
#include "win/debug.h"

namespace {
// Sets the variable for one test and takes it away afterwards.
class DebugTarget {
public:
    // An earlier value is overwritten, and the destructor removes the variable without putting
    // that value back. Targets must therefore not overlap, which is why the tests give each one
    // its own block.
    explicit DebugTarget(const std::string& value) { setenv("NOCTERRA_DEBUG_OUTPUT", value.c_str(), 1); }
    ~DebugTarget() { unsetenv("NOCTERRA_DEBUG_OUTPUT"); }
};
} // namespace

TEST(Debug, LinesGoToTheNamedFileAsUtf8)
{
    nrtest::CTempDir dir;
    auto file = dir / "debug.log";
    {
        DebugTarget target(file.string());
        OutputDebugStringW(L"---->CAPPFramework::InitInstance begin :1\n");
        OutputDebugStringW(L"\u00e9t\u00e9 \U0001F600\n");
        OutputDebugStringA("narrow \xC3\xA4 \xFF\n"); // invalid bytes arrive replaced
        // Null text must be accepted and add nothing: the comparison below finds the three lines
        // above and no more.
        OutputDebugStringW(nullptr);
        OutputDebugStringA(nullptr);
    }
    EXPECT_EQ(
        nrtest::ReadFile(file),
        "---->CAPPFramework::InitInstance begin :1\n\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\nnarrow \xC3\xA4 "
        "\xEF\xBF\xBD\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The file is created by the first output, and its lines may hold private paths, so only the
    // owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Without the variable lines are dropped.
    OutputDebugStringW(L"dropped\n");
    EXPECT_EQ(nrtest::ReadFile(file).find("dropped"), std::string::npos);
}

TEST(Debug, ChangingTheVariableSwitchesTheTarget)
{
    nrtest::CTempDir dir;
    {
        DebugTarget first((dir / "a.log").string());
        // No newline here: the file must hold exactly this text, so none may be added.
        OutputDebugStringW(L"one");
    }
    {
        // The same process now names another file, so a target remembered from the first call
        // would send this text to a.log.
        DebugTarget second((dir / "b.log").string());
        OutputDebugStringW(L"two");
    }
    EXPECT_EQ(nrtest::ReadFile(dir / "a.log"), "one");
    EXPECT_EQ(nrtest::ReadFile(dir / "b.log"), "two");
    // An unusable target is no failure of the caller.
    DebugTarget bad((dir / "missing" / "x.log").string());
    OutputDebugStringW(L"nowhere");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(Debug, StandardErrorTarget)
{
    DebugTarget target("stderr");
    testing::internal::CaptureStderr();
    OutputDebugStringW(L"to stderr \u00e9\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr \xC3\xA9\n");
}
