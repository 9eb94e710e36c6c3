// Help files: only a plain name of an existing regular file inside the help folder is opened,
// and the viewer gets the path as one argument, never through a shell.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "shell/help_file.h"
#include "testing/temp_dir.h"
#include "testing/wide_path.h"
#include "win/text_convert.h"

namespace {

TEST(HelpFile, OnlyPlainNamesOfRegularFilesInsideTheFolder)
{
    nrtest::CTempDir dir;
    std::filesystem::path help = dir.Path() / "help" / "en";
    dir.WriteFile("help/en/index.html", "<html/>");
    dir.WriteFile("help/en/sub/page.html", "<html/>");
    dir.WriteFile("secret.txt", "s");
    std::filesystem::create_symlink(dir.Path() / "secret.txt", help / "link.html");
    std::wstring folder = nrtest::WidePath(help);

    EXPECT_EQ(std::wstring(ResolveHelpFile(folder.c_str(), L"index.html")),
              nrtest::WidePath(help / "index.html"));
    for (const wchar_t* refused : {L"", L".", L"..", L"../../secret.txt", L"sub/page.html", L"sub\\page.html",
                                   L"/etc/passwd", L"sub", L"missing.html", L"link.html"}) {
        EXPECT_TRUE(ResolveHelpFile(folder.c_str(), refused).IsEmpty()) << NrWideToUtf8(refused);
    }
    EXPECT_TRUE(ResolveHelpFile(folder.c_str(), nullptr).IsEmpty());
    EXPECT_TRUE(ResolveHelpFile(nullptr, L"index.html").IsEmpty());
    std::wstring longName(300, L'n');
    EXPECT_TRUE(ResolveHelpFile(folder.c_str(), longName.c_str()).IsEmpty());
}

TEST(HelpFile, TheViewerGetsThePathAsOneArgumentWithoutAShell)
{
    nrtest::CTempDir dir;
    // A file name full of what a shell would act on.
    std::filesystem::path file = dir.WriteFile("a b;touch pwned;$(touch pwned2)`touch pwned3`.html", "x");
    std::filesystem::path viewer =
        dir.WriteFile("viewer.sh", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname "
                                   "\"$0\")/opened.tmp\"\nmv \"$(dirname \"$0\")/opened.tmp\" "
                                   "\"$(dirname \"$0\")/opened\"\n");
    chmod(viewer.c_str(), 0700);
    ASSERT_TRUE(StartHelpViewer(viewer.c_str(), nrtest::WidePath(file).c_str()));
    // Bounded wait for the detached viewer; a passing run takes milliseconds.
    for (int i = 0; i < 1000 && !std::filesystem::exists(dir / "opened"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(nrtest::ReadFile(dir / "opened"), "1|" + file.string());
    for (const char* name : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
    EXPECT_FALSE(StartHelpViewer(nullptr, L"/x"));
    EXPECT_FALSE(StartHelpViewer("true", L""));
}

} // namespace
