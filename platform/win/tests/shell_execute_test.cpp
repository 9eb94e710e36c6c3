// ShellExecuteW: which addresses and verbs it takes, that the address reaches the opener as one
// argument untouched by any shell, and that a missing opener is reported.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/env_guard.h"
#include "testing/temp_dir.h"
#include "win/shell_execute.h"

namespace fs = std::filesystem;

namespace {

// The result is a status number in the guise of a handle, so the tests compare it as an integer
// and never use it as a module.
uintptr_t Answer(HINSTANCE h)
{
    return reinterpret_cast<uintptr_t>(h);
}

// A folder holding an "xdg-open" that writes its arguments, a line each, into a file of its
// own per run.
class CRecordingOpener {
public:
    // The folder's bin comes first in PATH, so the recording script is found before any installed
    // opener. The system folders stay in because the script itself calls mv.
    CRecordingOpener() : m_path("PATH", (m_dir.Path() / "bin").string() + ":/usr/bin:/bin")
    {
        std::string runs = (m_dir.Path() / "runs").string();
        fs::create_directories(runs);
        // Each run writes to a .part file named after its shell's process id and renames it when
        // done, so a finished name never holds half the output. Since printf puts each argument on
        // its own line, an address split in two would show as two lines.
        fs::path script = m_dir.WriteFile("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + runs +
                                                              "/$$.part\"\nmv \"" + runs + "/$$.part\" \"" +
                                                              runs + "/$$\"\n");
        // Without the execute bit the script could not be started as a program.
        chmod(script.c_str(), 0755);
    }
    // What the opener was given in each run, once one has finished (and a moment for any other
    // to show); empty after two seconds.
    std::vector<std::string> Runs() const
    {
        std::vector<std::string> runs;
        // Up to 200 waits of 10 ms make the two seconds. Polling is needed because the opener runs
        // as a process of its own and may finish after ShellExecuteW has returned.
        for (int i = 0; i < 200 && runs.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (Collect().empty())
                continue;
            // Collecting again after this pause catches a second, unwanted run that finishes
            // slightly later than the first.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            runs = Collect();
        }
        return runs;
    }

private:
    // Reads the finished runs and skips .part files still being written. Directory order is
    // unspecified, so a test expecting several runs could not rely on their sequence.
    std::vector<std::string> Collect() const
    {
        std::vector<std::string> runs;
        for (const auto& entry : fs::directory_iterator(m_dir.Path() / "runs"))
            if (entry.path().extension() != ".part")
                runs.push_back(nrtest::ReadFile(entry.path()));
        return runs;
    }

    // Must stay declared before m_path, whose initializer already uses this folder's path.
    // Destruction goes the other way, so the PATH guard ends while the folder still exists.
    nrtest::CTempDir m_dir;
    nrtest::CEnvGuard m_path;
};

} // namespace

TEST(ShellExecute, WhatCountsAsAWebAddress)
{
    // The accepted rows show that the scheme may be in upper case and that a bare host is enough.
    // Among the refused, a raw space fails where %20 passes, and so do control characters, both
    // the ASCII ones and \x85 above them.
    struct Case {
        const wchar_t* address;
        bool openable;
    } cases[] = {
        {L"https://photos.example/u/a%20b", true},
        {L"HTTP://127.0.0.1:8080/x?y=1#z", true},
        {L"http://h", true},
        {L"https://", false},
        {L"https:///path", false},
        {L"file:///etc/passwd", false},
        {L"javascript:alert(1)", false},
        {L"-https://x.example/", false},
        {L"--help", false},
        {L"ftp://x.example/", false},
        {L"https://x.example/a b", false},
        {L"https://x.example/\nb", false},
        {L"https://x.example/\x7f", false},
        {L"https://x.example/\x85", false},
        {L"https:x.example", false},
        {L"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        // Narrows character by character, just to label a failure; the null row needs its own text
        // because wcslen can't take null.
        SCOPED_TRACE(c.address ? std::string(c.address, c.address + wcslen(c.address)) : "null");
        EXPECT_EQ(NrIsOpenableWebAddress(c.address), c.openable);
    }
}

TEST(ShellExecute, OpensTheAddressAsOneArgumentWithoutAShell)
{
    CRecordingOpener opener;
    // Full of characters a shell would act on: & and ; would split the command, while $( ) and the
    // backquotes would run one.
    const wchar_t* address = L"https://x.example/p?a=1&b=$(touch%20x);c=`id`|d";
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, L"open", address, nullptr, nullptr, 1)), 42u);
    // One entry means one run, and its single line means one argument, with %20 still encoded.
    EXPECT_EQ(opener.Runs(), std::vector<std::string>{"https://x.example/p?a=1&b=$(touch%20x);c=`id`|d\n"});
}

TEST(ShellExecute, RefusesOtherVerbsParametersAndAddresses)
{
    CRecordingOpener opener;
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, L"edit", L"https://x.example/", nullptr, nullptr, 1)), 31u);
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, L"open", L"https://x.example/", L"--new", nullptr, 1)), 31u);
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, L"open", L"file:///etc/passwd", nullptr, nullptr, 1)), 31u);
    // The leading dash matters because an opener could take such an argument for an option.
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, L"open", L"-https://x.example/", nullptr, nullptr, 1)), 31u);
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, L"open", nullptr, nullptr, nullptr, 1)), 31u);
    // A null verb is "open".
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, nullptr, L"http://h/", nullptr, nullptr, 1)), 42u);
    EXPECT_EQ(opener.Runs(), std::vector<std::string>{"http://h/\n"});
}

TEST(ShellExecute, AMissingOpenerIsAFailure)
{
    // PATH names only this empty folder, so the address and verb are acceptable but no opener can
    // be found. That gives 2, distinct from the 31 of a refused request.
    nrtest::CTempDir empty;
    nrtest::CEnvGuard path("PATH", empty.Path().string());
    EXPECT_EQ(Answer(ShellExecuteW(nullptr, L"open", L"https://x.example/", nullptr, nullptr, 1)), 2u);
}
