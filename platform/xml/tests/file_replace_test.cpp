// Whole-file replacement: the old file stays whole on every failure, a killed writer leaves the
// old or the new content, and what a user set up around the file (mode, link) is kept.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"
#include "xml/file_replace.h"

namespace fs = std::filesystem;

namespace {

// The explicit length lets the content be empty or hold zero bytes. An empty string still has a
// non-null `data()`, so it asks for an empty file and does not look like the null-buffer case. The
// access argument stays at its default.
HRESULT Replace(const fs::path& path, const std::string& bytes)
{
    return NrReplaceFileContents(path.c_str(), bytes.data(), bytes.size());
}

// Entries of a folder besides the named ones: leftovers of a writer.
int Leftovers(const fs::path& folder, size_t expected)
{
    // Counts files and folders directly inside `folder`, without descending into subfolders.
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    // Subtracting as `int` makes a lost file show up as a negative number instead of wrapping to a
    // huge one.
    return static_cast<int>(n) - static_cast<int>(expected);
}

} // namespace

TEST(FileReplace, ReplacesTheWholeContentAndKeepsTheMode)
{
    nrtest::CTempDir dir;
    // The old content is far longer than the three new bytes, so an overwrite that forgot to cut
    // the file would leave a visible tail.
    auto path = dir.WriteFile("settings.xml", std::string(10000, 'o'));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(Replace(path, "new"), S_OK);
    EXPECT_EQ(nrtest::ReadFile(path), "new");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Leftovers(dir.Path(), 1), 0);

    auto fresh = dir / "fresh.xml";
    // The target need not exist, and zero bytes are valid content that yields an empty file.
    ASSERT_EQ(Replace(fresh, ""), S_OK);
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
}

TEST(FileReplace, ALinkKeepsPointingAtTheFile)
{
    nrtest::CTempDir dir;
    auto real = dir.WriteFile("store/real.xml", "old");
    auto link = dir / "link.xml";
    // Link and file sit in different folders. Renaming a temporary file over the link's own path
    // would turn the link into a plain file and leave `real` old.
    fs::create_symlink(real, link);
    ASSERT_EQ(Replace(link, "new"), S_OK);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(nrtest::ReadFile(real), "new");
}

TEST(FileReplace, FailuresLeaveTheOldFile)
{
    nrtest::CTempDir dir;
    auto path = dir.WriteFile("settings.xml", "old content");
    EXPECT_EQ(NrReplaceFileContents(nullptr, "x", 1), E_INVALIDARG);
    EXPECT_EQ(NrReplaceFileContents("", "x", 1), E_INVALIDARG);
    EXPECT_EQ(NrReplaceFileContents(path.c_str(), nullptr, 1), E_INVALIDARG);
    // A missing parent folder is reported, not created.
    EXPECT_EQ(Replace(dir / "missing" / "x.xml", "x"), STG_E_PATHNOTFOUND);
    fs::create_directory(dir / "folder.xml");
    EXPECT_EQ(Replace(dir / "folder.xml", "x"), E_ACCESSDENIED);
    EXPECT_EQ(nrtest::ReadFile(path), "old content");
}

TEST(FileReplace, AFullDiskLeavesTheOldFile)
{
    nrtest::CTempDir dir;
    auto path = dir.WriteFile("settings.xml", "old content");
    // Starts as a failure code, so the check below cannot pass on a value the callback never set.
    HRESULT hr = E_FAIL;
    // The limit plays the full disk: 100000 bytes cannot fit under 4096.
    ASSERT_TRUE(nrtest::WithFileSizeLimit(4096, [&] { hr = Replace(path, std::string(100000, 'n')); }));

    EXPECT_EQ(hr, STG_E_MEDIUMFULL);
    EXPECT_EQ(nrtest::ReadFile(path), "old content");
    EXPECT_EQ(Leftovers(dir.Path(), 1), 0) << "the temporary file is removed";
}

TEST(FileReplace, AccessDeniedLeavesTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    nrtest::CTempDir dir;
    auto path = dir.WriteFile("ro/settings.xml", "old content");
    // Without write permission on the folder no entry can be created or renamed in it, although
    // the file's own mode is untouched.
    ASSERT_EQ(chmod(path.parent_path().c_str(), 0500), 0);
    EXPECT_EQ(Replace(path, "new"), E_ACCESSDENIED);
    EXPECT_EQ(nrtest::ReadFile(path), "old content");
}

TEST(FileReplace, AKilledWriterLeavesTheOldOrTheNewFile)
{
    nrtest::CTempDir dir;
    // Different letters and different lengths make any mixture or truncated copy unequal to both
    // strings.
    const std::string a(300000, 'a'), b(200000, 'b');
    auto path = dir.WriteFile("settings.xml", a);
    // Each round kills the writer at another moment, from 2000 up to 18500 microseconds after the
    // fork, and starts from whatever the previous round left.
    for (int round = 0; round < 12; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop, so it cannot run on into the rest of the test. Its
        // first write is `b`, as 0 is even.
        if (child == 0) {
            for (int i = 0;; ++i)
                Replace(path, i % 2 ? a : b);
        }
        usleep(static_cast<useconds_t>(2000 + round * 1500));
        // SIGKILL cannot be caught, so the writer gets no chance to tidy up; that is why leftovers
        // are not counted in this test.
        kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the file is read, or it could still be replacing it.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        std::string now = nrtest::ReadFile(path);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
}

TEST(FileReplace, OwnerOnlyWritesAPrivateFileWhateverTheUmask)
{
    nrtest::CTempDir dir;
    auto fresh = dir / "fresh.xml";
    auto open = dir.WriteFile("open.xml", "old");
    ASSERT_EQ(chmod(open.c_str(), 0664), 0);
    auto kept = dir.WriteFile("kept.xml", "old");
    ASSERT_EQ(chmod(kept.c_str(), 0664), 0);
    // With an empty umask nothing masks the creation mode, so 0600 can only come from the call
    // itself. The umask belongs to the whole process and a failed ASSERT returns at once, hence
    // the results are kept and checked after it is restored.
    mode_t savedMask = umask(0);
    HRESULT freshHr = NrReplaceFileContents(fresh.c_str(), "new", 3, NR_FILE_ACCESS_OWNER_ONLY);
    HRESULT openHr = NrReplaceFileContents(open.c_str(), "new", 3, NR_FILE_ACCESS_OWNER_ONLY);
    HRESULT keptHr = Replace(kept, "new");
    umask(savedMask);
    ASSERT_EQ(freshHr, S_OK);
    ASSERT_EQ(openHr, S_OK);
    ASSERT_EQ(keptHr, S_OK);
    struct stat st;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat(open.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "group and other bits of an existing file are dropped";
    EXPECT_EQ(nrtest::ReadFile(open), "new");
    ASSERT_EQ(stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u) << "the ordinary write keeps the mode";
}

// The probe answers what a replacement of that size would, and leaves the folder as it was.
TEST(FileReplace, AProbeAnswersAsTheReplacementWouldAndTouchesNothing)
{
    nrtest::CTempDir dir;
    auto path = dir.WriteFile("settings.xml", "old content");
    EXPECT_EQ(NrProbeFileReplace(path.c_str(), 8192), S_OK);
    EXPECT_EQ(NrProbeFileReplace((dir / "new.xml").c_str(), 8192, NR_FILE_ACCESS_OWNER_ONLY), S_OK);
    EXPECT_EQ(NrProbeFileReplace((dir / "missing" / "x.xml").c_str(), 10), STG_E_PATHNOTFOUND);
    fs::create_directory(dir / "folder.xml");
    EXPECT_EQ(NrProbeFileReplace((dir / "folder.xml").c_str(), 10), E_ACCESSDENIED);

    HRESULT fits = E_FAIL, full = E_FAIL;
    ASSERT_TRUE(nrtest::WithFileSizeLimit(4096, [&] {
        // 4000 bytes lie under the 4096 limit and 8192 above it, so the same path gives both
        // answers.
        fits = NrProbeFileReplace(path.c_str(), 4000);
        full = NrProbeFileReplace(path.c_str(), 8192);
    }));
    EXPECT_EQ(fits, S_OK);
    EXPECT_EQ(full, STG_E_MEDIUMFULL);

    EXPECT_EQ(nrtest::ReadFile(path), "old content");
    EXPECT_FALSE(fs::exists(dir / "new.xml"));
    // The two expected entries are settings.xml and folder.xml.
    EXPECT_EQ(Leftovers(dir.Path(), 2), 0) << "no temporary file is left";
}
