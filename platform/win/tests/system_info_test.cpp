// Machine facts: the reported system version, disk space, the drive model over
// mountinfo, and the program's registered version identity.
#include <sys/statvfs.h>
#include <wchar.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/drive_fixture.h"
#include "testing/temp_dir.h"
#include "win/error.h"
#include "win/system_info.h"
#include "win/text_convert.h"

namespace {

using ::testing::ElementsAre;

TEST(WinSystemInfo, VersionIsAnNtSystemWithoutServicePack)
{
    OSVERSIONINFOW info{};
    // The structure is zeroed, so its size field is still 0 and the call must refuse it.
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
    // statvfs counts f_blocks in units of f_frsize, so their product is the size in bytes.
    EXPECT_EQ(total.QuadPart, static_cast<ULONGLONG>(st.f_frsize) * st.f_blocks);
    EXPECT_GT(freeForCaller.QuadPart, 0u);
    // A file system may hold back blocks for the superuser, so the caller's share can be smaller
    // than all that is free.
    EXPECT_LE(freeForCaller.QuadPart, totalFree.QuadPart);
    EXPECT_FALSE(GetDiskFreeSpaceExW(L"", &freeForCaller, nullptr, nullptr));
    EXPECT_FALSE(GetDiskFreeSpaceExW(nullptr, &freeForCaller, nullptr, nullptr));

    struct statvfs root;
    ASSERT_EQ(statvfs("/", &root), 0);
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", nullptr, &total, nullptr));
    EXPECT_EQ(total.QuadPart, static_cast<ULONGLONG>(root.f_frsize) * root.f_blocks) << "drive C is /";
    DWORD spc = 0, bps = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(L"c:\\", &spc, &bps, &freeClusters, &clusters));
    // A cluster is reported as one sector as large as the file system's fragment, so sectors times
    // bytes still gives the true unit.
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
    // mountinfo separates its fields by spaces and writes a space inside a path as a backslash and
    // octal 040. The result must carry the real space again.
    std::string mediaEscaped = (dir / "my\\040media").string();
    std::string text = "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                       "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                       "40 28 8:1 / " +
                       data +
                       " rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                       "41 28 8:2 /sub " +
                       data +
                       "/x rw - ext4 /dev/sda2 rw\n"
                       "42 28 0:30 / /run rw - tmpfs tmpfs rw\n"
                       "43 28 8:3 / " +
                       mediaEscaped +
                       " rw - vfat /dev/sdb1 rw\n"
                       "44 28 8:1 / " +
                       data +
                       " rw - ext4 /dev/sda1 rw\n"
                       "45 28 8:4 / /no/such/folder rw - ext4 /dev/sdc1 rw\n"
                       "46 28 7:0 / " +
                       data +
                       "/x rw - squashfs /dev/loop0 ro\n"
                       "garbage\n";
    EXPECT_THAT(NrDriveMountsFromMountInfo(text), ElementsAre(data, media));
}

TEST(WinSystemInfo, DriveLettersOfThisMachine)
{
    DWORD mask = GetLogicalDrives();
    // Bit 0 stands for A, bit 1 for B and bit 2 for C, so 0x3 covers the first two and 0x4 is C.
    EXPECT_EQ(mask & 0x3u, 0u) << "no A or B";
    EXPECT_NE(mask & 0x4u, 0u) << "C is always there";
    EXPECT_EQ(NrDriveFolder(L'C'), "/");
    EXPECT_EQ(NrDriveFolder(L'a'), "");
    // The machine's own drives are fixed or removable (a system started from a USB stick).
    UINT rootType = GetDriveTypeW(L"/");
    EXPECT_TRUE(rootType == DRIVE_FIXED || rootType == DRIVE_REMOVABLE) << rootType;
    for (const wchar_t* root : {L"c:\\", L"C:", L"C:/"})
        EXPECT_EQ(GetDriveTypeW(root), rootType) << NrWideToUtf8(root);
    nrtest::CTempDir dir;
    std::wstring plainFolder = NrUtf8ToWide(dir.Path().string());
    // None of these is a drive root: an empty name, a folder below a drive, an ordinary folder
    // that is no mount point, and a digit in place of the letter.
    for (const wchar_t* root : {L"", L"c:\\Windows", plainFolder.c_str(), L"1:\\"})
        EXPECT_EQ(GetDriveTypeW(root), static_cast<UINT>(DRIVE_NO_ROOT_DIR)) << NrWideToUtf8(root);
    // Three answers must agree for each letter: its bit in the mask, the type of its root and
    // whether it has a folder. For D the bit is 'd' - 'a' = 3.
    for (wchar_t letter = L'c'; letter <= L'z'; ++letter) {
        bool present = (mask >> (letter - L'a')) & 1u;
        wchar_t root[] = {letter, L':', L'\\', 0};
        UINT type = GetDriveTypeW(root);
        if (present)
            EXPECT_TRUE(type == DRIVE_FIXED || type == DRIVE_REMOVABLE)
                << static_cast<char>(letter) << " " << type;
        else
            EXPECT_EQ(type, static_cast<UINT>(DRIVE_NO_ROOT_DIR));
        EXPECT_EQ(NrDriveFolder(letter).empty(), !present);
    }
}

// Points the drive model at a fixture machine for one test.
class CDriveSourcesGuard {
public:
    // The old sources are saved in the initializer list, before the body replaces them. They are
    // shared by the whole process, so without the restoring destructor later tests would see the
    // fixture's drives.
    explicit CDriveSourcesGuard(const nrtest::CDriveFixture& machine) : m_old(NrGetDriveSources())
    {
        NrSetDriveSources({machine.MountInfo(), machine.SysRoot(), machine.DiskByLabel()});
    }
    ~CDriveSourcesGuard() { NrSetDriveSources(m_old); }

private:
    NRDRIVE_SOURCES m_old;
};

// Reads the list of roots and checks the size rules on the way. For the roots "/" and "/a/" the
// size needed is 2 + 4 + 1 = 7, with each name's null and the closing one; a successful call
// answers 6, leaving the closing null out.
std::vector<std::string> DriveStrings()
{
    DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    std::vector<wchar_t> buffer(needed, L'#');
    // Made before the full call, while the buffer still holds only filler, so that any write by
    // the short call would show.
    EXPECT_EQ(GetLogicalDriveStringsW(needed - 1, buffer.data()), needed) << "one short asks again";
    EXPECT_EQ(buffer[0], L'#') << "a short buffer is left alone";
    EXPECT_EQ(GetLogicalDriveStringsW(needed, buffer.data()), needed - 1);
    std::vector<std::string> roots;
    // Steps over each name and its null, and stops at the empty name that ends the list.
    for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1)
        roots.push_back(NrWideToUtf8(p));
    return roots;
}

TEST(WinSystemInfo, DrivesOfAMachineByMountPointTypeAndLabel)
{
    nrtest::CTempDir dir;
    nrtest::CDriveFixture machine(dir.Path());
    // Declared after the fixture and so destroyed before it: the old sources are back before the
    // fixture goes.
    CDriveSourcesGuard guard(machine);

    EXPECT_THAT(DriveStrings(), ElementsAre("/", machine.data + "/", machine.stick + "/", machine.card + "/"))
        << "block devices only: no network share, no loop device";
    EXPECT_EQ(NrDriveFolder(L'd'), machine.data);
    EXPECT_EQ(NrDriveFolder(L'e'), machine.stick);
    EXPECT_EQ(NrDriveFolder(L'f'), machine.card);
    EXPECT_EQ(NrDriveFolder(L'g'), "");

    struct Case {
        std::string root;
        UINT type;
    };
    // The type can be asked by mount point, with or without the trailing separator, or by letter.
    // Network mounts have a type although they got no letter above; the loop device, a plain
    // folder, /proc and a relative path count as no root.
    const Case cases[] = {
        {"/", DRIVE_FIXED},
        {machine.data + "/", DRIVE_FIXED},
        {machine.data, DRIVE_FIXED},
        {"D:\\", DRIVE_FIXED},
        {machine.stick + "/", DRIVE_REMOVABLE},
        {"e:", DRIVE_REMOVABLE},
        {machine.card + "/", DRIVE_REMOVABLE},
        {machine.share + "/", DRIVE_REMOTE},
        {machine.sshfs, DRIVE_REMOTE},
        {machine.loop + "/", DRIVE_NO_ROOT_DIR},
        {(dir / "mnt").string() + "/", DRIVE_NO_ROOT_DIR},
        {"/proc/", DRIVE_NO_ROOT_DIR},
        {"relative/", DRIVE_NO_ROOT_DIR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDriveTypeW(NrUtf8ToWide(c.root).c_str()), c.type) << c.root;

    struct Label {
        std::string root;
        std::string label;
        std::string fileSystem;
    };
    const Label labels[] = {
        {"/", "", "ext4"},
        {machine.data + "/", "My Data", "ext4"},
        {"d:\\", "My Data", "ext4"},
        {machine.stick + "/", "STICK", "vfat"},
        {machine.share + "/", "", "nfs4"},
        {machine.card + "/", "", "btrfs"},
    };
    for (const Label& l : labels) {
        // Filled beforehand so that a volume without a label has to write an empty name; a buffer
        // left alone would fail the comparison.
        wchar_t name[MAX_PATH] = L"junk", fileSystem[32] = L"junk";
        DWORD serial = 0, longest = 0, flags = 0;
        ASSERT_TRUE(GetVolumeInformationW(NrUtf8ToWide(l.root).c_str(), name, MAX_PATH, &serial, &longest,
                                          &flags, fileSystem, 32))
            << l.root;
        EXPECT_EQ(NrWideToUtf8(name), l.label) << l.root;
        EXPECT_EQ(NrWideToUtf8(fileSystem), l.fileSystem) << l.root;
        EXPECT_GT(longest, 0u);
        EXPECT_NE(flags & FILE_CASE_SENSITIVE_SEARCH, 0u);
    }

    wchar_t name[MAX_PATH];
    // The first entry is a real mount point that GetDriveTypeW accepts above, but this call
    // insists on the trailing separator. The other two have it and are still no drive roots.
    for (const std::string& notARoot : {machine.data, machine.loop + "/", (dir / "mnt").string() + "/"}) {
        // Cleared in each round, so the code checked below comes from this call and not from the
        // round before.
        SetLastError(0);
        EXPECT_FALSE(GetVolumeInformationW(NrUtf8ToWide(notARoot).c_str(), name, MAX_PATH, nullptr, nullptr,
                                           nullptr, nullptr, 0))
            << notARoot << ": a root is named with its trailing separator";
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    }
    // "My Data" has 7 characters and needs 8 with its terminator, so this buffer is short by
    // exactly one.
    wchar_t shortName[7];
    EXPECT_FALSE(GetVolumeInformationW(NrUtf8ToWide(machine.data + "/").c_str(), shortName, 7, nullptr,
                                       nullptr, nullptr, nullptr, 0))
        << "\"My Data\" does not fit 7 characters and is not cut";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(WinSystemInfo, ThreadIdIsTheKernelsAndDiffersPerThread)
{
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
    DWORD other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    // The join must come before other is read: it guarantees that the thread has finished writing
    // it.
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, GetCurrentThreadId());
}

TEST(WinSystemInfo, ProgramVersionIdentityIsRegistered)
{
    NrSetProgramVersionInfo(L"NocterraNR", L"1.2.3.4");
    EXPECT_EQ(NrProgramProductName(), L"NocterraNR");
    EXPECT_EQ(NrProgramProductVersion(), L"1.2.3.4");
    // Null clears both texts, which then read as empty, and leaves no identity behind for later
    // tests.
    NrSetProgramVersionInfo(nullptr, nullptr);
    EXPECT_EQ(NrProgramProductName(), L"");
    EXPECT_EQ(NrProgramProductVersion(), L"");
}

} // namespace
