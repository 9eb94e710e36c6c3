// The tests' own clean-up reaches nothing outside the folder it removes: links in it to a file
// or folder elsewhere, and to the endless device of the odd-file tables, are removed as links,
// and what they lead to keeps its mode and bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "testing/odd_file.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(TempDir, CleanUpNeverFollowsALink)
{
    nrtest::CTempDir outside;
    const fs::path file = outside.WriteFile("kept.txt", "outside bytes");
    const fs::path folder = outside / "folder";
    fs::create_directory(folder);
    const fs::path inner = outside.WriteFile("folder/inner.txt", "inner bytes");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(chmod(inner.c_str(), 0400), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);

    fs::path removed;
    {
        nrtest::CTempDir dir;
        removed = dir.Path();
        fs::create_symlink(file, dir / "file link");
        fs::create_directory_symlink(folder, dir / "folder link");
        ASSERT_TRUE(nrtest::MakeOddFile(nrtest::COddFile::LinkToDevice, dir / "device link"));
        // A folder a test left read-only, with links inside it.
        fs::create_directory(dir / "locked");
        fs::create_symlink(file, dir / "locked" / "file link");
        fs::create_symlink(inner, dir / "locked" / "inner link");
        ASSERT_EQ(chmod((dir / "locked").c_str(), 0500), 0);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(removed))) << "the folder was removed";
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(ModeOf(inner), 0400u);
    EXPECT_EQ(ModeOf(folder), 0500u);
    EXPECT_EQ(nrtest::ReadFile(file), "outside bytes");
    EXPECT_EQ(nrtest::ReadFile(inner), "inner bytes");
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
}

// As root, whom no mode stops, the odd-file tables' device is a node of the test's own: the
// machine's /dev/zero is never the target a fault could reach through the link.
TEST(TempDir, TheOddFilesDeviceLinkLeadsToADeviceTheTestOwns)
{
    struct stat zero;
    ASSERT_EQ(stat("/dev/zero", &zero), 0);
    const fs::path device = nrtest::ZeroDevice();
    ASSERT_FALSE(device.empty()) << "no device to link to";
    struct stat st;
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, zero.st_rdev);
    if (geteuid() == 0) {
        EXPECT_NE(device, fs::path("/dev/zero"));
        EXPECT_EQ(device.string().rfind(nrtest::TestHome().string() + "/", 0), 0u) << device;
    }
    nrtest::CTempDir dir;
    ASSERT_TRUE(nrtest::MakeOddFile(nrtest::COddFile::LinkToDevice, dir / "link"));
    EXPECT_TRUE(nrtest::IsOddFile(nrtest::COddFile::LinkToDevice, dir / "link"));
    EXPECT_EQ(fs::read_symlink(dir / "link"), device);
}

} // namespace
