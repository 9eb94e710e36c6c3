// Settings profiles used from several threads: concurrent writers leave a well-formed file
// holding every value, and a thread without COM can neither read nor destroy the file.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/gv_xml_profile.h"
#include "testing/temp_dir.h"
#include "testing/wide_path.h"
#include "win/text_convert.h"
#include "xml/com.h"

namespace {

using namespace Galvane3;

std::wstring Key(int thread, int n)
{
    return L"key" + std::to_wstring(thread) + L"_" + std::to_wstring(n);
}

TEST(GVXmlProfileThreads, ConcurrentWritersLeaveEveryValue)
{
    nrtest::CTempDir dir;
    auto file = dir / "UserConfig.xml";
    CGVXmlProfile profile;
    profile.SetFilePath(nrtest::WidePath(file).c_str());

    constexpr int kThreads = 6, kWrites = 25;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            CoInitialize(nullptr);
            for (int n = 0; n < kWrites; ++n) {
                std::wstring section = L"Thread" + std::to_wstring(t % 3);
                if (!profile.SetString(section.c_str(), Key(t, n).c_str(), std::to_wstring(n).c_str()))
                    ++failures;
                // A reader in between sees a complete value of this thread's last write.
                if (profile.GetInt(section.c_str(), Key(t, n).c_str(), -1) != n)
                    ++failures;
            }
            CoUninitialize();
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);

    CoInitialize(nullptr);
    CGVXmlProfile reader;
    reader.SetFilePath(nrtest::WidePath(file).c_str());
    for (int t = 0; t < kThreads; ++t) {
        std::wstring section = L"Thread" + std::to_wstring(t % 3);
        for (int n = 0; n < kWrites; ++n)
            ASSERT_EQ(reader.GetInt(section.c_str(), Key(t, n).c_str(), -1), n) << NrWideToUtf8(Key(t, n));
    }
    CoUninitialize();
}

TEST(GVXmlProfileThreads, AFirstReadWithoutComProtectsTheFile)
{
    nrtest::CTempDir dir;
    const std::string content =
        "<Profile><Section Name=\"S\"><Item Name=\"k\" Value=\"saved\"/></Section></Profile>";
    auto file = dir.WriteFile("UserConfig.xml", content);
    CGVXmlProfile profile;
    profile.SetFilePath(nrtest::WidePath(file).c_str());

    std::wstring seen;
    std::thread([&] { seen = profile.GetString(L"S", L"k", L"<default>").GetString(); }).join();
    EXPECT_EQ(seen, L"<default>") << "the read failed on a thread without COM";

    CoInitialize(nullptr);
    EXPECT_EQ(std::wstring(profile.GetString(L"S", L"k", L"<default>").GetString()), L"<default>")
        << "read once per path: the profile stays empty for every thread";
    EXPECT_FALSE(profile.SetString(L"S", L"other", L"v")) << "and never writes over the unread file";
    EXPECT_EQ(nrtest::ReadFile(file), content);

    // A new path (here the same file again under a fresh profile) reads it on a COM thread.
    CGVXmlProfile fresh;
    fresh.SetFilePath(nrtest::WidePath(file).c_str());
    EXPECT_EQ(std::wstring(fresh.GetString(L"S", L"k", L"").GetString()), L"saved");
    CoUninitialize();
}

} // namespace
