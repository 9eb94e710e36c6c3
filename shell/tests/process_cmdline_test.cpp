// The Windows-style command line rebuilt from argv: quoting, splitting, and the round trip
// through both for arguments that need every escape.
#include <gtest/gtest.h>

#include "shell/process_cmdline.h"
#include "win/text_convert.h"

namespace {

// Checks the command line text in both directions: arguments are quoted into one line, and a line
// is split back into arguments. Two quoting styles are pinned by tables, one that quotes where
// splitting would otherwise go wrong and one that also quotes file names. The splitter is then
// tested alone on hand-written lines, and a round trip joins it to the builder. The last test
// covers the line kept for the whole process, which a later set replaces.
TEST(ProcessCmdline, QuotesOnlyWhatNeedsIt)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"plain", L"plain"},
        {L"", L"\"\""},
        {L"two words", L"\"two words\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\dir\\", L"C:\\dir\\"},
        {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(NrQuoteCommandLineArgument(argument), quoted) << NrWideToUtf8(argument);
}

TEST(ProcessCmdline, ArgvQuotesFilesAndLeavesSwitchesBare)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"/photos/x.jpg", L"\"/photos/x.jpg\""},
        {L"x.jpg", L"\"x.jpg\""},
        {L"/photos/night 01.jpg", L"\"/photos/night 01.jpg\""},
        {L"", L"\"\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\dir\\", L"\"C:\\dir\\\\\""},
        {L"-AssetFilePath", L"-AssetFilePath"},
        {L"-Silence", L"-Silence"},
        {L"{1}", L"{1}"},
        {L"{MediaImport}", L"{MediaImport}"},
        {L"{ a b }", L"\"{ a b }\""},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(NrQuoteArgvArgument(argument), quoted) << NrWideToUtf8(argument);
    EXPECT_EQ(NrBuildCommandLine({L"/usr/bin/NocterraNR", L"-AssetFilePath", L"/photos/x.jpg"}),
              L"\"/usr/bin/NocterraNR\" -AssetFilePath \"/photos/x.jpg\"");
}

TEST(ProcessCmdline, SplitsAsTheWindowsSplitter)
{
    using Args = std::vector<std::wstring>;
    // Empty and null lines both give no arguments at all, not one empty program name.
    EXPECT_EQ(NrSplitCommandLine(L""), Args{});
    EXPECT_EQ(NrSplitCommandLine(nullptr), Args{});
    EXPECT_EQ(NrSplitCommandLine(L"prog"), Args{L"prog"});
    EXPECT_EQ(NrSplitCommandLine(L"\"C:\\Program Files\\x.exe\" a"),
              (Args{L"C:\\Program Files\\x.exe", L"a"}));
    // The program name takes no escapes.
    EXPECT_EQ(NrSplitCommandLine(L"C:\\a\\\"b c"), (Args{L"C:\\a\\\"b", L"c"}));
    EXPECT_EQ(NrSplitCommandLine(L"p  a\t b   "), (Args{L"p", L"a", L"b"}));
    // Two backslashes before a quotation mark give one, and the mark still opens a quoted part, so
    // the blank in b c does not split. With three, as in the next case, the mark itself is
    // literal.
    EXPECT_EQ(NrSplitCommandLine(L"p a\\\\\"b c\" d"), (Args{L"p", L"a\\b c", L"d"}));
    EXPECT_EQ(NrSplitCommandLine(L"p a\\\\\\\"b"), (Args{L"p", L"a\\\"b"}));
    EXPECT_EQ(NrSplitCommandLine(L"p a\\\\b"), (Args{L"p", L"a\\\\b"}));
    EXPECT_EQ(NrSplitCommandLine(L"p \"a\"\"b\""), (Args{L"p", L"a\"b"}));
    EXPECT_EQ(NrSplitCommandLine(L"p \"\" x"), (Args{L"p", L"", L"x"}));
    EXPECT_EQ(NrSplitCommandLine(L"p \"open"), (Args{L"p", L"open"}));
    EXPECT_EQ(NrSplitCommandLine(L"p -AssetFilePath \"/photos/night 01.jpg\""),
              (Args{L"p", L"-AssetFilePath", L"/photos/night 01.jpg"}));
}

TEST(ProcessCmdline, BuildThenSplitGivesTheArgumentsBack)
{
    // The program path comes first and holds no quotation mark, because the splitter reads no
    // escapes in that place.
    std::vector<std::wstring> arguments = {L"/usr/bin/NocterraNR",
                                           L"",
                                           L" ",
                                           L"a b",
                                           L"\"",
                                           L"\\",
                                           L"a\\",
                                           L"a\\\\ b\\",
                                           L"\\\"x\\\"",
                                           L"-AssetFilePath",
                                           L"/p/ä ü/😀.jpg",
                                           L"\"\"",
                                           L"tab\tend"};
    std::wstring line = NrBuildCommandLine(arguments);
    EXPECT_EQ(NrSplitCommandLine(line.c_str()), arguments);
}

TEST(ProcessCmdline, TheProcessCommandLineIsWhatTheEntrySet)
{
    NrSetProcessCommandLine(L"prog -AssetFilePath \"x y\"");
    EXPECT_STREQ(GetCommandLineW(), L"prog -AssetFilePath \"x y\"");
    NrSetProcessCommandLine(L"");
    EXPECT_STREQ(GetCommandLineW(), L"");
}

} // namespace
