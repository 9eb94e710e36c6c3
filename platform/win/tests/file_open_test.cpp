// The one opener's contract, entry by entry: a regular file is answered as a blocking,
// close-on-exec descriptor; a FIFO, socket, device, folder, dangling link or unreadable file is
// refused at once with its outcome and errno. Each open runs in a child held to a wall-clock
// bound, so an open that waits fails the test instead of hanging it.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testing/bounded_run.h"
#include "testing/odd_file.h"
#include "testing/temp_dir.h"
#include "testing/unprivileged.h"
#include "win/file_read.h"

namespace {

namespace fs = std::filesystem;

const char kBytes[] = "a regular file's bytes";

// What the child found, as its exit code: 0 when all was as expected.
enum : int { kAsExpected = 0, kWrongOutcome, kWrongErrno, kNonBlocking, kNoCloseOnExec, kWrongBytes, kNoFd };

// Opens `path` and checks the answer: `outcome` and `err` for a refusal; for a descriptor, the
// blocking mode, close-on-exec and (for a file) the bytes.
int Check(const std::function<int(NrFileRead*)>& open, NrFileRead outcome, int err, bool isFile)
{
    NrFileRead got = NrFileRead::Failed;
    errno = 0;
    int fd = open(&got);
    int openErrno = errno;
    if (got != outcome)
        return kWrongOutcome;
    if (outcome != NrFileRead::Read)
        return fd >= 0 ? kWrongOutcome : openErrno != err ? kWrongErrno : kAsExpected;
    if (fd < 0)
        return kNoFd;
    int code = kAsExpected;
    if (fcntl(fd, F_GETFL) & O_NONBLOCK)
        code = kNonBlocking;
    else if (!(fcntl(fd, F_GETFD) & FD_CLOEXEC))
        code = kNoCloseOnExec;
    else if (isFile) {
        char buffer[64] = {};
        if (read(fd, buffer, sizeof buffer) != static_cast<ssize_t>(strlen(kBytes)) ||
            strcmp(buffer, kBytes) != 0)
            code = kWrongBytes;
    }
    close(fd);
    return code;
}

const char* Explain(int answer)
{
    static const char* const kWhy[] = {"as expected",       "wrong outcome", "wrong errno",  "non-blocking",
                                       "not close-on-exec", "wrong bytes",   "no descriptor"};
    return answer >= 0 && answer <= kNoFd ? kWhy[answer] : "the child did not answer";
}

struct Row {
    const char* name;
    const char* relative; // where the entry lies in the test's folder
    std::function<bool(const fs::path&)> make;
    int flags;
    NrFileRead outcome;
    int err;
};

bool WriteFile(const fs::path& path)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fputs(kBytes, f) >= 0;
    return fclose(f) == 0 && ok;
}

bool LinkToFile(const fs::path& path)
{
    const fs::path target = path.string() + ".target";
    return WriteFile(target) && symlink(target.c_str(), path.c_str()) == 0;
}

std::function<bool(const fs::path&)> Odd(nrtest::COddFile kind)
{
    return [kind](const fs::path& path) { return nrtest::MakeOddFile(kind, path); };
}

TEST(FileOpen, TheReadersOpenerAnswersARegularFileOnlyAndNeverWaits)
{
    const Row rows[] = {
        {"regular file", "entry", WriteFile, 0, NrFileRead::Read, 0},
        {"link to a regular file", "entry", LinkToFile, 0, NrFileRead::Read, 0},
        {"link to a regular file, O_NOFOLLOW", "entry", LinkToFile, O_NOFOLLOW, NrFileRead::NotAFile, ELOOP},
        {"FIFO", "entry", Odd(nrtest::COddFile::Fifo), 0, NrFileRead::NotAFile, ENODEV},
        {"socket", "entry", Odd(nrtest::COddFile::Socket), 0, NrFileRead::NotAFile, ENODEV},
        {"link to a device", "entry", Odd(nrtest::COddFile::LinkToDevice), 0, NrFileRead::NotAFile, ENODEV},
        {"dangling link", "entry", [](const fs::path& p) { return symlink("nowhere", p.c_str()) == 0; }, 0,
         NrFileRead::Missing, ENOENT},
        {"folder", "entry", Odd(nrtest::COddFile::Folder), 0, NrFileRead::NotAFile, EISDIR},
        {"missing", "entry", [](const fs::path&) { return true; }, 0, NrFileRead::Missing, ENOENT},
        {"below a file", "plain/entry", [](const fs::path& p) { return WriteFile(p.parent_path()); }, 0,
         NrFileRead::Missing, ENOTDIR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        nrtest::CTempDir dir;
        const fs::path path = dir / row.relative;
        ASSERT_TRUE(row.make(path)) << strerror(errno);
        nrtest::CBoundedRun run = nrtest::RunBounded(
            [&] {
                return Check(
                    [&](NrFileRead* out) { return NrOpenRegularFile(path.string(), row.flags, out); },
                    row.outcome, row.err, true);
            },
            256, 5, 5);
        ASSERT_FALSE(run.timedOut) << "the open waited";
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.answer, kAsExpected) << Explain(run.answer);
    }
}

// A file its reader may not read: refused as a failure with EACCES (the name was fine).
TEST(FileOpen, AnUnreadableFileIsAFailureWithItsErrno)
{
    nrtest::CTempDir dir;
    const fs::path file = dir.WriteFile("secret.txt", kBytes);
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    int answer = nrtest::RunUnprivileged(
        [] {
            return Check([](NrFileRead* out) { return NrOpenRegularFile("secret.txt", 0, out); },
                         NrFileRead::Failed, EACCES, true);
        },
        dir.Path(), {dir.Path()});
    EXPECT_EQ(answer, kAsExpected) << Explain(answer);
}

// The same opener with the kinds a caller takes (the SQLite layer's own open()): a folder or a
// character device when asked for, a file it creates, each answered blocking; still never a FIFO.
TEST(FileOpen, TheKindsACallerTakesAreAnsweredBlockingAndAFifoNever)
{
    nrtest::CTempDir dir;
    ASSERT_TRUE(nrtest::MakeOddFile(nrtest::COddFile::Folder, dir / "folder"));
    ASSERT_TRUE(nrtest::MakeOddFile(nrtest::COddFile::LinkToDevice, dir / "device"));
    ASSERT_TRUE(nrtest::MakeOddFile(nrtest::COddFile::Fifo, dir / "fifo"));
    struct Case {
        const char* name;
        int flags;
        unsigned kinds;
        NrFileRead outcome;
        int err;
    } cases[] = {
        {"folder", O_RDONLY, NrKindFile | NrKindFolder, NrFileRead::Read, 0},
        {"folder", O_RDONLY, NrKindFile, NrFileRead::NotAFile, EISDIR},
        {"device", O_RDONLY, NrKindFile | NrKindCharDevice, NrFileRead::Read, 0},
        {"device", O_RDWR, NrKindFile | NrKindFolder, NrFileRead::NotAFile, ENODEV},
        {"fifo", O_RDWR, NrKindFile | NrKindFolder | NrKindCharDevice, NrFileRead::NotAFile, ENODEV},
        {"fifo", O_WRONLY | O_CREAT, NrKindFile, NrFileRead::NotAFile, ENODEV},
        {"new", O_RDWR | O_CREAT, NrKindFile, NrFileRead::Read, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
        const fs::path path = dir / c.name;
        nrtest::CBoundedRun run = nrtest::RunBounded(
            [&] {
                return Check(
                    [&](NrFileRead* out) {
                        return NrOpenWithoutWaiting(path.c_str(), c.flags, 0600, c.kinds, out);
                    },
                    c.outcome, c.err, false);
            },
            256, 5, 5);
        ASSERT_FALSE(run.timedOut) << "the open waited";
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.answer, kAsExpected) << Explain(run.answer);
    }
    struct stat st;
    ASSERT_EQ(lstat((dir / "new").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(nrtest::IsOddFile(nrtest::COddFile::Fifo, dir / "fifo")) << "the FIFO is left as it was";
}

} // namespace
