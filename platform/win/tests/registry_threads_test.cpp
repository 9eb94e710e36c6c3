// Registry writers and readers in several threads at once: no value is lost, and the file
// holds them all. Runs under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "registry_helpers.h"
#include "win/registry.h"

// Six writers run at once, and the remainders by 2 and by 3 give each its own pair of root and
// subkey: writer 3 gets HKEY_LOCAL_MACHINE with T0, writer 4 HKEY_CURRENT_USER with T1. They meet
// in the shared parent keys, not in one another's values. The values are checked only after all
// threads have ended.
TEST(RegistryThreads, ConcurrentWritersLoseNoValue)
{
    const int kThreads = 6, kEach = 20;
    std::atomic<bool> failed{false};
    // Tells the reader when to stop. A writer counts itself out after its loop, so one that breaks
    // off early still lets the reader finish.
    std::atomic<int> writersLeft{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            HKEY root = (t % 2) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
            for (int i = 0; i < kEach; ++i) {
                HKEY key = nullptr;
                std::wstring sub = L"Software\\Threads\\T" + std::to_wstring(t % 3);
                if (RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                    nullptr) != ERROR_SUCCESS) {
                    failed = true;
                    break;
                }
                std::wstring name = L"v" + std::to_wstring(t) + L"_" + std::to_wstring(i);
                // The number encodes its writer and step, so a mixed-up value shows: writer 3 at
                // step 7 stores 3007. With 20 steps each, the ranges can't overlap.
                if (nrtest::SetDword(key, name.c_str(), static_cast<DWORD>(t * 1000 + i)) != ERROR_SUCCESS)
                    failed = true;
                RegCloseKey(key);
            }
            --writersLeft;
        });
    }
    // A reader meanwhile: every read either finds nothing yet or a whole value.
    threads.emplace_back([&] {
        while (writersLeft > 0) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Threads\\T0", 0, KEY_READ, &key) ==
                ERROR_SUCCESS) {
                DWORD v = 0;
                // Writer 0 stores 0 * 1000 + 0 under v0_0, so any successful read that yields
                // something other than 0 is wrong. Not finding the key or value is fine here, as
                // the writer may not have got that far.
                LONG rc = nrtest::GetDword(key, L"v0_0", v);
                if (rc == ERROR_SUCCESS && v != 0)
                    failed = true;
                RegCloseKey(key);
            }
        }
    });
    // The lambdas hold references to this function's locals, so every thread must end before those
    // go away or the results are read.
    for (auto& th : threads)
        th.join();
    ASSERT_FALSE(failed);
    for (int t = 0; t < kThreads; ++t) {
        HKEY root = (t % 2) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        HKEY key = nullptr;
        // Spelled in another case than the writers used, so the lookup also depends on key names
        // matching without regard to case.
        std::wstring sub = L"SOFTWARE\\threads\\t" + std::to_wstring(t % 3);
        ASSERT_EQ(RegOpenKeyExW(root, sub.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        for (int i = 0; i < kEach; ++i) {
            DWORD v = 0;
            std::wstring name = L"v" + std::to_wstring(t) + L"_" + std::to_wstring(i);
            EXPECT_EQ(nrtest::GetDword(key, name.c_str(), v), ERROR_SUCCESS) << name;
            EXPECT_EQ(v, static_cast<DWORD>(t * 1000 + i));
        }
        RegCloseKey(key);
    }
}

TEST(RegistryThreads, HandlesOpenedAndClosedFromManyThreads)
{
    HKEY base = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Handles", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &base, nullptr),
              ERROR_SUCCESS);
    // Stored as "X" but read below as "x", which makes each read a check of case-insensitive value
    // names too.
    ASSERT_EQ(nrtest::SetDword(base, L"X", 7), ERROR_SUCCESS);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                HKEY key = nullptr;
                // A null subkey opens the base key again under a new handle, so each thread can
                // close its own while the others go on using base.
                if (RegOpenKeyExW(base, nullptr, 0, KEY_READ, &key) != ERROR_SUCCESS) {
                    ++bad;
                    // Nothing was opened, so there is no handle to read from or close.
                    continue;
                }
                DWORD v = 0;
                if (nrtest::GetDword(key, L"x", v) != ERROR_SUCCESS || v != 7)
                    ++bad;
                if (RegCloseKey(key) != ERROR_SUCCESS)
                    ++bad;
            }
        });
    for (auto& th : threads)
        th.join();
    // Covers 800 rounds, 4 threads of 200 each; a single failed open, read or close makes it
    // nonzero.
    EXPECT_EQ(bad, 0);
    RegCloseKey(base);
}
