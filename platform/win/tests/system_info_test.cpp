// Machine facts: the reported system version, disk space, the drive model over
// mountinfo, and the program's registered version identity.
#include <sys/statvfs.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "win/system_info.h"
#include "win/text_convert.h"

namespace {

using ::testing::ElementsAre;

TEST(WinSystemInfo, VersionIsAnNtSystemWithoutServicePack)
{
    OSVERSIONINFOW info{};
    EXPECT_FALSE(GetVersionExW(&info)) << "the size field must be set";
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.szCSDVersion[0], L'\0');
}

TEST(WinSystemInfo, DiskSpaceOfTheFileSystemHoldingAPath)
{
    nrtest::CTempDir dir;
    struct statvfs st;
    ASSERT_EQ(statvfs(dir.Path().c_str(), &st), 0);
    ULARGE_INTEGER freeForCaller, total, totalFree;
    std::wstring missingChild = NrUtf8ToWide((dir / "not" / "yet" / "there").string());
    ASSERT_TRUE(GetDiskFreeSpaceExW(missingChild.c_str(), &freeForCaller, &total, &totalFree))
        << "measured at the nearest existing folder";
    EXPECT_EQ(total.QuadPart, static_cast<ULONGLONG>(st.f_frsize) * st.f_blocks);
    EXPECT_GT(freeForCaller.QuadPart, 0u);
    EXPECT_LE(freeForCaller.QuadPart, totalFree.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceExW(L"", &freeForCaller, nullptr, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExW(nullptr, &freeForCaller, nullptr, nullptr));

    struct statvfs root;
    ASSERT_EQ(statvfs("/", &root), 0);
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", nullptr, &total, nullptr));
    EXPECT_EQ(total.QuadPart, static_cast<ULONGLONG>(root.f_frsize) * root.f_blocks) << "drive C is /";
    DWORD spc = 0, bps = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(L"c:\\", &spc, &bps, &freeClusters, &clusters));
    EXPECT_EQ(spc, 1u);
    EXPECT_EQ(bps, root.f_frsize);
}

TEST(WinSystemInfo, DrivesFromMountInfo)
{
    // The folders must exist to become drives; the test home stands in for real mounts.
    nrtest::CTempDir dir;
    std::string data = (dir / "data").string(), media = (dir / "my media").string();
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(media);
    std::string mediaEscaped = (dir / "my\\040media").string();
    std::string text =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "40 28 8:1 / " + data + " rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "41 28 8:2 /sub " + data + "/x rw - ext4 /dev/sda2 rw\n"
        "42 28 0:30 / /run rw - tmpfs tmpfs rw\n"
        "43 28 8:3 / " + mediaEscaped + " rw - vfat /dev/sdb1 rw\n"
        "44 28 8:1 / " + data + " rw - ext4 /dev/sda1 rw\n"
        "45 28 8:4 / /no/such/folder rw - ext4 /dev/sdc1 rw\n"
        "garbage\n";
    EXPECT_THAT(NrDriveMountsFromMountInfo(text), ElementsAre(data, media));
}

TEST(WinSystemInfo, DriveLettersOfThisMachine)
{
    DWORD mask = GetLogicalDrives();
    EXPECT_EQ(mask & 0x3u, 0u) << "no A or B";
    EXPECT_NE(mask & 0x4u, 0u) << "C is always there";
    EXPECT_EQ(NrDriveFolder(L'C'), "/");
    EXPECT_EQ(NrDriveFolder(L'a'), "");
    for (const wchar_t* root : {L"c:\\", L"C:", L"C:/", L"/"})
        EXPECT_EQ(GetDriveTypeW(root), static_cast<UINT>(DRIVE_FIXED)) << NrWideToUtf8(root);
    for (const wchar_t* root : {L"", L"c:\\Windows", L"/home", L"1:\\"})
        EXPECT_EQ(GetDriveTypeW(root), static_cast<UINT>(DRIVE_NO_ROOT_DIR)) << NrWideToUtf8(root);
    for (wchar_t letter = L'c'; letter <= L'z'; ++letter) {
        bool present = (mask >> (letter - L'a')) & 1u;
        wchar_t root[] = {letter, L':', L'\\', 0};
        EXPECT_EQ(GetDriveTypeW(root), present ? static_cast<UINT>(DRIVE_FIXED) : static_cast<UINT>(DRIVE_NO_ROOT_DIR));
        EXPECT_EQ(NrDriveFolder(letter).empty(), !present);
    }
}

TEST(WinSystemInfo, ThreadIdIsTheKernelsAndDiffersPerThread)
{
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
    DWORD other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, GetCurrentThreadId());
}

TEST(WinSystemInfo, ProgramVersionIdentityIsRegistered)
{
    NrSetProgramVersionInfo(L"NocterraNR", L"1.2.3.4");
    EXPECT_EQ(NrProgramProductName(), L"NocterraNR");
    EXPECT_EQ(NrProgramProductVersion(), L"1.2.3.4");
    NrSetProgramVersionInfo(nullptr, nullptr);
    EXPECT_EQ(NrProgramProductName(), L"");
    EXPECT_EQ(NrProgramProductVersion(), L"");
}

} // namespace
