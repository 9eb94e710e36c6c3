// Command-line classification: every form, the order of the tests, and the 260-character
// argument rule, on real files and folders in a temporary folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_line.h"
#include "shell/process_cmdline.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"

namespace {

// Feeds command lines to ClassifyCommandLine and checks both answers it gives: the returned launch
// kind and the argument it copies into the caller's buffer. SetUp puts one real file in a
// temporary folder and keeps three paths: that file, the folder, and a name that is never created,
// because some kinds depend on whether a path exists. The table test writes those paths as
// placeholders that Expand fills in, while the argv test goes through NrBuildCommandLine first.
// The remaining tests cover null text and arguments around the buffer limit.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The blank in the name matters: a bare {file} is still found as a file, but after
        // -AssetFilePath the same path needs its quotes.
        m_file = Wide(m_dir.WriteFile("night 01.jpg", "x"));
        m_folder = Wide(m_dir.Path());
        m_missing = Wide(m_dir / "missing.jpg");
    }
    static std::wstring Wide(const std::filesystem::path& p) { return NrUtf8ToWide(p.string()); }

    // {file}, {folder} and {missing} stand for the fixture paths.
    std::wstring Expand(std::wstring text) const
    {
        for (const auto& [key, value] : {std::pair<std::wstring, std::wstring>{L"{file}", m_file},
                                         {L"{folder}", m_folder},
                                         {L"{missing}", m_missing}}) {
            // The search starts at the front again after each replacement, so it ends only if no
            // path contains its own placeholder. Other braces are not keys, so {1} and
            // {mediaimport} reach the classifier unchanged.
            for (size_t at = text.find(key); at != std::wstring::npos; at = text.find(key))
                text.replace(at, key.size(), value);
        }
        return text;
    }

    nrtest::CTempDir m_dir;
    std::wstring m_file, m_folder, m_missing;
};

// Both texts may hold placeholders; the test expands them at run time, since the fixture paths are
// not known when the table is written.
struct Case {
    const wchar_t* text;
    int kind;
    const wchar_t* argument; // null: nothing copied
};

TEST_F(CommandLineTest, ClassifiesEveryForm)
{
    // The rows with two switches fix the precedence: preview wins over an asset file, an asset
    // file over setup, setup over a plain file, and a plain file over -Silence. An asset path that
    // does not exist lets the later tests run, so -AssetFilePath with {missing} gives SILENT when
    // -Silence follows and NONE when it stands alone. Letter case counts for -AssetFilePath and
    // -Silence, but not for the MediaImport command name.
    const Case cases[] = {
        {L"", LAUNCH_KIND_NONE, nullptr},
        {L"hello world", LAUNCH_KIND_NONE, nullptr},
        // still-image device event
        {L"/StiDevice:{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000 /StiEvent:{A8C9F671-AB38-4c61-AB3A-"
         L"96E3CC21D519}",
         LAUNCH_KIND_DEVICE_EVENT, L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000"},
        {L"A8C9F671-AB38-4c61-AB3A-96E3CC21D519 StiDevice:cam", LAUNCH_KIND_DEVICE_EVENT, nullptr},
        {L"A8C9F671-AB38-4c61-AB3A-96E3CC21D519", LAUNCH_KIND_DEVICE_EVENT, nullptr},
        {L"StiDevice:StiEvent: A8C9F671-AB38-4c61-AB3A-96E3CC21D519", LAUNCH_KIND_DEVICE_EVENT, nullptr},
        {L"a8c9f671-ab38-4c61-ab3a-96e3cc21d519", LAUNCH_KIND_NONE, nullptr},
        // media import
        {L"-runtype {1} -cmd {mediaimport} -param {abc}", LAUNCH_KIND_DEVICE_EVENT, L"abc"},
        {L"-runtype { 1 } -cmd { MediaImport }", LAUNCH_KIND_DEVICE_EVENT, nullptr},
        {L"-runtype {1} -cmd {MediaImport} -param { a b }", LAUNCH_KIND_DEVICE_EVENT, L" a b "},
        {L"-runtype {1} -cmd {MediaImport} -param {}", LAUNCH_KIND_DEVICE_EVENT, nullptr},
        {L"-runtype {2} -cmd {MediaImport}", LAUNCH_KIND_NONE, nullptr},
        {L"-runtype {1} -cmd {Import}", LAUNCH_KIND_NONE, nullptr},
        // the run type is read as a number from its leading digits
        {L"-runtype {1 -cmd {MediaImport}", LAUNCH_KIND_DEVICE_EVENT, nullptr},
        {L"-runtype {x1} -cmd {MediaImport}", LAUNCH_KIND_NONE, nullptr},
        {L"-cmd {MediaImport} -runtype {1}", LAUNCH_KIND_NONE, nullptr},
        {L"-runtype {1} -cmd {MediaImport", LAUNCH_KIND_NONE, nullptr},
        {L"-runtype {1} -cmd {MediaImport} -Silence", LAUNCH_KIND_DEVICE_EVENT, nullptr},
        // preview
        {L"-preview_ptp   cam1  ", LAUNCH_KIND_PREVIEW_PTP, L"cam1"},
        {L"-preview_ptp", LAUNCH_KIND_PREVIEW_PTP, nullptr},
        {L"-preview_ptp -AssetFilePath \"{file}\"", LAUNCH_KIND_PREVIEW_PTP, L"-AssetFilePath \"{file}\""},
        // asset file
        {L"-AssetFilePath \"{file}\"", LAUNCH_KIND_ASSET_FILE, L"{file}"},
        {L"-AssetFilePath \"{folder}\" -SetupLaunch", LAUNCH_KIND_ASSET_FILE, L"{folder}"},
        {L"\"{missing}\" -AssetFilePath \"{file}\"", LAUNCH_KIND_ASSET_FILE, L"{file}"},
        {L"-AssetFilePath \"{missing}\"", LAUNCH_KIND_NONE, nullptr},
        {L"-AssetFilePath \"{missing}\" -Silence", LAUNCH_KIND_SILENT, nullptr},
        {L"-AssetFilePath {file}", LAUNCH_KIND_NONE, nullptr},
        {L"-AssetFilePath \"\"", LAUNCH_KIND_NONE, nullptr},
        {L"-assetfilepath \"{file}\"", LAUNCH_KIND_FILE, L"{file}"},
        // setup before file
        {L"-SetupLaunch", LAUNCH_KIND_SETUP, nullptr},
        {L"\"{file}\" -SetupLaunch", LAUNCH_KIND_SETUP, nullptr},
        // file
        {L"{file}", LAUNCH_KIND_FILE, L"{file}"},
        {L"{folder}", LAUNCH_KIND_FILE, L"{folder}"},
        {L"\"{file}\" -Silence", LAUNCH_KIND_FILE, L"{file}"},
        {L"\"{file}", LAUNCH_KIND_NONE, nullptr},
        {L"{missing}", LAUNCH_KIND_NONE, nullptr},
        {L"\"\"", LAUNCH_KIND_NONE, nullptr},
        // silent switches, "-SilenceTrans" first
        {L"-Silence", LAUNCH_KIND_SILENT, nullptr},
        {L"-SilenceTrans", LAUNCH_KIND_SILENT_TRANS, nullptr},
        {L"-Silence -SilenceTrans", LAUNCH_KIND_SILENT_TRANS, nullptr},
        {L"-silence", LAUNCH_KIND_NONE, nullptr},
    };
    for (const Case& c : cases) {
        std::wstring text = Expand(c.text);
        SCOPED_TRACE(NrWideToUtf8(text));
        wchar_t buffer[LAUNCH_ARGUMENT_CHARS];
        // Filling with '#' up to the terminator makes "nothing copied" testable: even a lone
        // terminator written to the front would shorten the string and differ from the saved copy.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        buffer[LAUNCH_ARGUMENT_CHARS - 1] = L'\0';
        const std::wstring untouched = buffer;
        EXPECT_EQ(ClassifyCommandLine(text.c_str(), buffer), c.kind);
        // A null argument means more than an empty one: the buffer must keep its old content, not
        // be cleared.
        if (c.argument)
            EXPECT_EQ(std::wstring(buffer), Expand(c.argument));
        else
            EXPECT_EQ(std::wstring(buffer), untouched);
        // Without a buffer the kind is the same.
        EXPECT_EQ(ClassifyCommandLine(text.c_str(), nullptr), c.kind);
    }
}

// What a desktop entry's "%f" and a terminal hand over: argv without quotes, rebuilt into the
// command line by the program's entry. A path without a blank must be found as well.
TEST_F(CommandLineTest, ArgvRebuiltByTheEntryIsClassified)
{
    std::wstring plain = Wide(m_dir.WriteFile("x.jpg", "x"));
    struct ArgvCase {
        std::vector<std::wstring> argv;
        int kind;
        std::wstring argument;
    } cases[] = {
        {{L"-AssetFilePath", plain}, LAUNCH_KIND_ASSET_FILE, plain},
        {{L"-AssetFilePath", m_file}, LAUNCH_KIND_ASSET_FILE, m_file},
        {{L"-AssetFilePath", m_missing, L"-Silence"}, LAUNCH_KIND_SILENT, L""},
        {{plain}, LAUNCH_KIND_FILE, plain},
        {{m_file}, LAUNCH_KIND_FILE, m_file},
        {{L"-runtype", L"{1}", L"-cmd", L"{MediaImport}", L"-param", L"{abc}"},
         LAUNCH_KIND_DEVICE_EVENT,
         L"abc"},
        {{L"-SetupLaunch"}, LAUNCH_KIND_SETUP, L""},
        {{L"-SilenceTrans"}, LAUNCH_KIND_SILENT_TRANS, L""},
    };
    for (const ArgvCase& c : cases) {
        // In the table test a bare {file} after -AssetFilePath gives NONE, so the rows with a path
        // there pass only if the rebuilt line presents it in a form the classifier accepts.
        std::wstring line = NrBuildCommandLine(c.argv);
        SCOPED_TRACE(NrWideToUtf8(line));
        wchar_t buffer[LAUNCH_ARGUMENT_CHARS] = L"";
        EXPECT_EQ(ClassifyCommandLine(line.c_str(), buffer), c.kind);
        EXPECT_EQ(std::wstring(buffer), c.argument);
    }
}

TEST_F(CommandLineTest, NullTextIsNone)
{
    wchar_t buffer[LAUNCH_ARGUMENT_CHARS] = L"keep";
    EXPECT_EQ(ClassifyCommandLine(nullptr, buffer), LAUNCH_KIND_NONE);
    EXPECT_STREQ(buffer, L"keep");
}

// 259 characters and the terminator fit; 260 do not, and the kind is answered all the same.
TEST_F(CommandLineTest, ArgumentsOfTwoHundredAndSixtyCharactersAreNotCopied)
{
    for (int length : {258, 259, 260, 300}) {
        SCOPED_TRACE(length);
        // The text after the switch is the argument, so its length is the number of p characters:
        // 259 plus the terminator fills 260 places, while 260 would need 261.
        std::wstring text = L"-preview_ptp " + std::wstring(static_cast<size_t>(length), L'p');
        wchar_t buffer[LAUNCH_ARGUMENT_CHARS] = L"keep";
        EXPECT_EQ(ClassifyCommandLine(text.c_str(), buffer), LAUNCH_KIND_PREVIEW_PTP);
        if (length < LAUNCH_ARGUMENT_CHARS)
            EXPECT_EQ(wcslen(buffer), static_cast<size_t>(length));
        else
            EXPECT_STREQ(buffer, L"keep");
    }

    // A real file whose path is too long for the buffer: kind 2, nothing copied.
    std::string name(200, 'n');
    // Two components of about 200 characters are used because common file systems limit one name
    // to 255 bytes. With the slash and .jpg they make 405 characters before the folder is added,
    // far beyond the buffer. The file must exist, or the kind would not be ASSET_FILE.
    std::filesystem::path deep = m_dir.WriteFile(name + "/" + name + ".jpg", "x");
    std::wstring text = L"-AssetFilePath \"" + Wide(deep) + L"\"";
    wchar_t buffer[LAUNCH_ARGUMENT_CHARS] = L"keep";
    EXPECT_EQ(ClassifyCommandLine(text.c_str(), buffer), LAUNCH_KIND_ASSET_FILE);
    EXPECT_STREQ(buffer, L"keep");
}

} // namespace
