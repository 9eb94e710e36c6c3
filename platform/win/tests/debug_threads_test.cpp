// Debug output from several threads: every line arrives whole.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"
#include "win/debug.h"

// Starts several threads that each write their own recognisable line many times, then reads the
// file back and checks the form and number of lines.
TEST(DebugThreads, LinesFromManyThreadsArriveWhole)
{
    nrtest::CTempDir dir;
    auto file = dir / "debug.log";
    // Set before the threads start and removed after they are joined, because changing the
    // environment while another thread reads it is a data race.
    setenv("NOCTERRA_DEBUG_OUTPUT", file.c_str(), 1);
    const int kThreads = 4, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            std::wstring line = L"thread " + std::to_wstring(t) + L" " + std::wstring(60, L'a' + t) + L"\n";
            for (int i = 0; i < kLines; ++i)
                OutputDebugStringW(line.c_str());
        });
    for (auto& th : threads)
        th.join();
    unsetenv("NOCTERRA_DEBUG_OUTPUT");
    std::istringstream in(nrtest::ReadFile(file));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // 7 characters of "thread ", one digit, a space and 60 letters make 69; getline drops the
        // newline. The digit is thus at index 7 and the letters start at 9.
        ASSERT_EQ(line.size(), 69u) << line;
        int t = line[7] - '0';
        EXPECT_EQ(line.substr(9), std::string(60, static_cast<char>('a' + t)));
    }
    EXPECT_EQ(count, kThreads * kLines);
}
