// The single-instance test as pure functions: the mutex outcome table, the mutex names, the
// decision for each outcome; and the hand-over mapping's limits within one process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "shell/assist_wnd.h"
#include "shell/single_instance.h"
#include "win/text_convert.h"
#include "win/window.h"

namespace {

TEST(InstanceMutexes, TheOutcomeTable)
{
    struct Row {
        bool created;
        DWORD errorA;
        DWORD errorB;
        int result;
    };
    const DWORD kNone = ERROR_SUCCESS, kExists = ERROR_ALREADY_EXISTS, kDenied = ERROR_ACCESS_DENIED,
                kOther = ERROR_INVALID_NAME;
    const Row rows[] = {
        {true, kNone, kNone, INSTANCE_FIRST},
        {true, kNone, kExists, INSTANCE_FIRST},
        {true, kNone, kDenied, INSTANCE_FIRST},
        {true, kExists, kNone, INSTANCE_RUNNING},
        {true, kExists, kOther, INSTANCE_RUNNING},
        {false, kDenied, kExists, INSTANCE_RUNNING},
        {false, kDenied, kDenied, INSTANCE_RUNNING},
        {false, kDenied, kNone, INSTANCE_ACCESS_DENIED},
        {false, kDenied, kOther, INSTANCE_ACCESS_DENIED},
        {true, kDenied, kNone, INSTANCE_UNDECIDED},
        {true, kOther, kNone, INSTANCE_UNDECIDED},
        {false, kNone, kNone, INSTANCE_UNDECIDED},
        {false, kExists, kExists, INSTANCE_UNDECIDED},
        {false, kOther, kDenied, INSTANCE_UNDECIDED},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ClassifyInstanceMutexes(row.created, row.errorA, row.errorB), row.result)
            << row.created << " " << row.errorA << " " << row.errorB;
    }
}

TEST(InstanceMutexes, NamesFromTheBaseName)
{
    InstanceMutexInfo info;
    BuildInstanceMutexNames(info, INSTANCE_MUTEX_BASE_NAME, true);
    EXPECT_STREQ(info.szNameA, L"Global\\vantrelnocterranr_mutextname");
    EXPECT_STREQ(info.strNameB, L"vantrelnocterranr_mutextnamelocal");
    BuildInstanceMutexNames(info, L"A:B\\C", false);
    EXPECT_STREQ(info.szNameA, L"a_b_c");
    EXPECT_STREQ(info.strNameB, L"a_b_clocal");
}

TEST(InstanceMutexes, GlobalNamespaceFromVersionFive)
{
    OSVERSIONINFOW v = {};
    v.dwOSVersionInfoSize = sizeof(v);
    const std::tuple<DWORD, DWORD, int> rows[] = {
        {VER_PLATFORM_WIN32_NT, 4, 0},
        {VER_PLATFORM_WIN32_NT, 5, 1},
        {VER_PLATFORM_WIN32_NT, 10, 1},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0},
        {VER_PLATFORM_WIN32_WINDOWS, 5, 1},
        {0, 10, 0},
        {3, 6, 0},
    };
    for (const auto& [platform, major, supported] : rows) {
        v.dwPlatformId = platform;
        v.dwMajorVersion = major;
        EXPECT_EQ(IsGlobalNamespaceSupported(v), supported) << platform << " " << major;
    }
    // This system reports NT 10.0: the process's name A carries the prefix.
    EXPECT_EQ(IsGlobalNamespaceSupported(), 1);
    EXPECT_EQ(std::wstring(GetInstanceMutexInfo().szNameA).rfind(L"Global\\", 0), 0u);
}

// What a start does with each outcome: a failed start ends (-1, so code 1) with its reason on
// standard error, never on standard output and never with the 0 of a start that handed over.
TEST(InstanceMutexes, EachOutcomeEndsOrGoesOnAndAFailureIsSaidOnStandardError)
{
    struct Row {
        int outcome;
        int decision;
        const char* said; // on standard error; empty for nothing
    };
    const Row rows[] = {
        {INSTANCE_ACCESS_DENIED, -1, "NocterraNR is already running for another user; this start ends.\n"},
        {INSTANCE_UNDECIDED, 0, "whether NocterraNR runs already cannot be told"},
        {INSTANCE_FIRST, 0, ""},
        // Running, but no window to hand over to and the mutex has come free since (the first
        // has ended): this start is the instance.
        {INSTANCE_RUNNING, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.outcome);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(HandleInstanceMutexResult(row.outcome, L"-AssetFilePath \"/x.jpg\""), row.decision);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        if (*row.said)
            EXPECT_NE(err.find(row.said), std::string::npos) << err;
        else
            EXPECT_EQ(err, "");
    }
    EXPECT_NE(GetInstanceMutexInfo().hMutexA, nullptr);
    ReleaseInstanceMutexes();
}

TEST(InstanceMutexes, TheFirstStartIsFirstAndTheNextIsRunning)
{
    ASSERT_EQ(CreateInstanceMutexes(), INSTANCE_FIRST);
    InstanceMutexInfo& info = GetInstanceMutexInfo();
    EXPECT_NE(info.hMutexA, nullptr);
    EXPECT_NE(info.hMutexB, nullptr);
    // What a second start of the same user sees while this process holds them.
    HANDLE a = CreateMutexW(nullptr, FALSE, info.szNameA);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(a);
    ReleaseInstanceMutexes();
    EXPECT_EQ(info.hMutexA, nullptr);
    EXPECT_EQ(info.hMutexB, nullptr);
    a = CreateMutexW(nullptr, FALSE, info.szNameA);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(a);
}

class CmdlineMappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_wnd = new CAppAssistWnd(0, nullptr);
        m_wnd->CreateAssistWindow(nullptr);
        ASSERT_NE(m_wnd->GetWindowHandle(), nullptr);
    }
    void TearDown() override { m_wnd->DestroyAssistWindow(); }
    int Write(const std::wstring& text)
    {
        testing::internal::CaptureStdout();
        int written = m_mapping.WriteCmdline(m_wnd->GetWindowHandle(), text.c_str());
        m_out = testing::internal::GetCapturedStdout();
        return written;
    }
    CZelStringW Read()
    {
        testing::internal::CaptureStdout();
        CZelStringW text = m_mapping.ReadCmdline(m_mapping.GetSender(), m_mapping.GetSerial());
        m_out = testing::internal::GetCapturedStdout();
        return text;
    }
    CGVAutoPtr<CAppAssistWnd> m_wnd;
    CCmdlineMapping m_mapping;
    std::string m_out;
};

TEST_F(CmdlineMappingTest, TextsUpToTwoThousandFortySevenUnitsAreHandedOver)
{
    std::wstring fits(CMDLINE_MAPPING_MAX_UNITS, L'a');
    ASSERT_EQ(Write(fits), 1);
    EXPECT_EQ(m_out, "mapping cmdline created\n");
    EXPECT_EQ(std::wstring(Read()), fits);

    EXPECT_TRUE(Read().IsEmpty()); // read once: the mapping is gone after it
    EXPECT_EQ(m_out, "mapping error=0x2\n");

    EXPECT_EQ(Write(std::wstring(CMDLINE_MAPPING_MAX_UNITS + 1, L'b')), 0);
    EXPECT_EQ(m_out, "");

    // Counted in UTF-16 units: a character outside the basic plane takes two.
    std::wstring pairs(CMDLINE_MAPPING_MAX_UNITS / 2, L'\U0001F600');
    ASSERT_EQ(Write(pairs + L"z"), 1);
    EXPECT_EQ(std::wstring(Read()), pairs + L"z");
    EXPECT_EQ(Write(pairs + L"zz"), 0);
}

TEST_F(CmdlineMappingTest, EachHandOverHasAMappingOfItsOwn)
{
    // Written one after the other before any is read, as quick starts do: each reads back whole.
    std::vector<std::pair<WPARAM, LPARAM>> tickets;
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(Write(L"p" + std::to_wstring(i) + L".jpg"), 1);
        tickets.emplace_back(m_mapping.GetSender(), m_mapping.GetSerial());
    }
    for (int i = 5; i >= 1; --i) {
        const auto& [sender, serial] = tickets[static_cast<size_t>(i - 1)];
        EXPECT_EQ(std::wstring(m_mapping.ReadCmdline(sender, serial)), L"p" + std::to_wstring(i) + L".jpg");
    }
}

TEST_F(CmdlineMappingTest, RefusesNothingToHandOver)
{
    EXPECT_EQ(m_mapping.WriteCmdline(m_wnd->GetWindowHandle(), nullptr), 0);
    EXPECT_EQ(m_mapping.WriteCmdline(m_wnd->GetWindowHandle(), L""), 0);
    EXPECT_EQ(m_mapping.WriteCmdline(nullptr, L"x"), 0);
}

TEST_F(CmdlineMappingTest, TheMappingIsPrivateToTheUser)
{
    ASSERT_EQ(Write(L"-Silence"), 1);
    char folder[4096] = {};
    ASSERT_TRUE(NrGetObjectFolder(folder, sizeof(folder)));
    struct stat info;
    ASSERT_EQ(stat(folder, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, getuid());
}

} // namespace
