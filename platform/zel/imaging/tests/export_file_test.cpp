// The file an export writes beside its target: names of the longest legal length, and what a
// writer killed on the way leaves (nothing, or a named temporary the next write clears), for
// the unnamed file and for the named one of file systems without unnamed files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "file_stream.h"
#include "test_support.h"
#include "testing/temp_dir.h"

using namespace zeltest;

namespace {

std::set<std::string> Names(const std::filesystem::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

ZELPICTURE* SmallPicture()
{
    return Import(Fixture("jpg_rgb.jpg"), Request(ZEL_IMPORT_FIT, 32, 32));
}

// Writes `bytes` through a sibling file of `path` and commits it.
bool WriteSibling(const std::string& path, const std::string& bytes, bool unnamed)
{
    zel::CSiblingFile file;
    ZELSTREAM* stream = zel::CreateSiblingWriteStream(path, file, unnamed);
    if (!stream)
        return false;
    bool ok = stream->write(stream, bytes.data(), LONG(bytes.size())) == LONG(bytes.size());
    ok = zel::CloseFileStream(stream) && ok;
    ok = ok && zel::CommitSiblingFile(file);
    zel::DiscardSiblingFile(file);
    return ok;
}

TEST(ExportFile, NamesOfUpTo255BytesAreSavedAndReplaced)
{
    nrtest::CTempDir dir;
    ZELPICTURE* picture = SmallPicture();
    ASSERT_NE(picture, nullptr);
    ZELEXPORTOPTIONS options{};
    options.size = 40;
    for (size_t length : {size_t(200), size_t(248), size_t(251), size_t(255)}) {
        const std::string name = std::string(length - 4, 'n') + ".png";
        const std::filesystem::path path = dir / name;
        for (int time = 0; time < 2; ++time) { // a new file, then one replaced
            ASSERT_EQ(zelExportImage(nullptr, WidePath(path).c_str(), picture, &options), ZEL_OK)
                << length << " bytes, time " << time;
            ZELPICTURE* back = Import(path, Request(ZEL_IMPORT_HEADER));
            EXPECT_NE(back, nullptr);
            zelDestroyPicture(back);
        }
        EXPECT_EQ(Names(dir.Path()), std::set<std::string>{name});
        std::filesystem::remove(path);

        // The short named temporary of file systems without unnamed files.
        for (const char* bytes : {"first", "second"}) {
            ASSERT_TRUE(WriteSibling(path.string(), bytes, false)) << length;
            std::vector<BYTE> now = ReadBytes(path);
            EXPECT_EQ(std::string(now.begin(), now.end()), bytes);
        }
        EXPECT_EQ(Names(dir.Path()), std::set<std::string>{name});
        std::filesystem::remove(path);
    }
    zelDestroyPicture(picture);
}

TEST(ExportFile, NamesThatAreNotUtf8AreReadAndWritten)
{
    nrtest::CTempDir dir;
    dir.WriteFile("caf\xE9.txt", "one");
    dir.WriteFile("caf\xE8.txt", "two");
    // A name's '\\' comes listed escaped and opens that name, not sub/x.txt.
    dir.WriteFile("sub\\x.txt", "bsl");
    dir.WriteFile("sub/x.txt", "sub");
    for (const auto& [wide, text] : {std::pair{L"caf\xDCE9.txt", "one"}, std::pair{L"caf\xDCE8.txt", "two"},
                                     std::pair{L"sub\xDC5Cx.txt", "bsl"}, std::pair{L"sub\\x.txt", "sub"}}) {
        ZELSTREAM* stream = Zel0FSRCreateWithPath((WidePath(dir.Path()) + L"/" + wide).c_str());
        ASSERT_NE(stream, nullptr);
        char buffer[8] = {};
        EXPECT_EQ(stream->read(stream, buffer, sizeof buffer), 3);
        EXPECT_STREQ(buffer, text);
        Zel0FSRRelease(stream);
    }
    ZELPICTURE* picture = SmallPicture();
    ASSERT_NE(picture, nullptr);
    ZELEXPORTOPTIONS options{};
    options.size = 40;
    ASSERT_EQ(zelExportImage(nullptr, (WidePath(dir.Path()) + L"/n\xDCE9.png").c_str(), picture, &options),
              ZEL_OK);
    ASSERT_EQ(zelExportImage(nullptr, (WidePath(dir.Path()) + L"/n\xDC5Cp.png").c_str(), picture, &options),
              ZEL_OK);
    zelDestroyPicture(picture);
    EXPECT_TRUE(Names(dir.Path()).count("n\xE9.png"));
    EXPECT_TRUE(Names(dir.Path()).count("n\\p.png"));
}

// A child that opens the sibling file of `path`, writes into it, says so on a pipe and waits
// to be killed.
pid_t WriterToKill(const std::string& path, bool unnamed)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        zel::CSiblingFile file;
        ZELSTREAM* stream = zel::CreateSiblingWriteStream(path, file, unnamed);
        if (stream && stream->write(stream, "partial", 7) == 7) {
            fflush(nullptr);
            if (write(ready[1], "r", 1) == 1)
                for (;;)
                    pause();
        }
        _exit(1);
    }
    close(ready[1]);
    char c = 0;
    bool wrote = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!wrote) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

TEST(ExportFile, AWriterKilledOnTheWayLeavesNothingOrWhatTheNextWriteClears)
{
    nrtest::CTempDir dir;
    const std::string target = (dir / "night.jpg").string();
    dir.WriteFile("other.jpg", "kept");
    const std::set<std::string> before = Names(dir.Path());
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "named");
        pid_t pid = WriterToKill(target, unnamed);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
        std::set<std::string> left = Names(dir.Path());
        if (unnamed) {
            EXPECT_EQ(left, before) << "an unnamed file goes with its writer";
            continue;
        }
        ASSERT_EQ(left.size(), before.size() + 1) << "a named temporary stays";

        // The dead writer's file goes with the next write into the folder; a living writer's
        // file is never taken.
        std::set<std::string> expected = before;
        expected.insert("next.jpg");
        ASSERT_TRUE(WriteSibling((dir / "next.jpg").string(), "next", true));
        EXPECT_EQ(Names(dir.Path()), expected);
        zel::CSiblingFile living;
        ZELSTREAM* stream = zel::CreateSiblingWriteStream(target, living, false);
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(WriteSibling((dir / "next.jpg").string(), "again", true));
        EXPECT_EQ(Names(dir.Path()).size(), expected.size() + 1) << "the living writer's file stays";
        zel::CloseFileStream(stream);
        zel::DiscardSiblingFile(living);
        EXPECT_EQ(Names(dir.Path()), expected) << "an abandoned write leaves nothing";
        std::filesystem::remove(dir / "next.jpg");
    }
}

} // namespace
