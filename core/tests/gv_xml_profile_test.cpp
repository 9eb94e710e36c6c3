// Settings profiles: the reading and writing rules of the file, lazy loading, integer values,
// the holder's buffer copies, and that a settings file is never lost: not to a file that failed
// to read, not to a killed writer, not to a disk that refuses writes (said once), and what is
// written reads back with another parser.
#include <signal.h>
#include <stdio.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/gv_xml.h"
#include "core/gv_xml_profile.h"
#include "testing/file_size_limit.h"
#include "testing/temp_dir.h"
#include "testing/unprivileged.h"
#include "testing/wide_path.h"
#include "win/files.h"
#include "win/text_convert.h"

namespace {

using namespace Galvane3;
namespace fs = std::filesystem;

const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::wstring Get(CGVXmlProfile& profile, const wchar_t* section, const wchar_t* name)
{
    return profile.GetString(section, name, L"<default>").GetString();
}

class GVXmlProfile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // A profile over a file with the given content.
    void UseFile(CGVXmlProfile& profile, const std::string& content, const char* name = "UserConfig.xml")
    {
        path = dir.WriteFile(name, content);
        profile.SetFilePath(nrtest::WidePath(path).c_str());
    }

    nrtest::CTempDir dir;
    fs::path path;
};

TEST_F(GVXmlProfile, ReadingRules)
{
    CGVXmlProfile profile;
    UseFile(profile,
            std::string(kDeclaration) +
                "<Profile>\n"
                "  <Section Name=\"A\"><Item Name=\"k\" Value=\"first\"/><Item Name=\"k\" "
                "Value=\"second\"/></Section>\n"
                "  <Section Name=\"A\"><Item Name=\"k\" Value=\"third\"/><Item Name=\"m\" "
                "Value=\"merged\"/></Section>\n"
                "  <Section><Item Name=\"lost\" Value=\"x\"/></Section>\n"
                "  <section Name=\"lower\"><Item Name=\"k\" Value=\"x\"/></section>\n"
                "  <Section name=\"B\" Extra=\"ignored\">\n"
                "    <Item NAME=\"case\" value=\"attribute names ignore case\"/>\n"
                "    <Item Name=\"noValue\"/><Item Value=\"noName\"/><item Name=\"e\" Value=\"x\"/>\n"
                "    <Item Name=\"\" Value=\"empty name is a key\"/><Item Name=\"sp\" Value=\"  kept  \"/>\n"
                "    <!-- comment -->text\n"
                "  </Section>\n"
                "  <Other Name=\"A\"><Item Name=\"z\" Value=\"x\"/></Other>\n"
                "  <Section Name=\"Empty\"/>\n"
                "</Profile>\n");
    struct Case {
        const wchar_t* section;
        const wchar_t* name;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"A", L"k", L"first"}, // the first item of a name wins, across merged sections too
        {L"A", L"m", L"merged"},
        {L"A", L"z", L"<default>"}, // only "Section" elements count
        {L"", L"lost", L"<default>"},
        {L"lower", L"k", L"<default>"}, // element names match exactly
        {L"B", L"case", L"attribute names ignore case"},
        {L"B", L"noValue", L"<default>"},
        {L"B", L"e", L"<default>"},
        {L"B", L"sp", L"  kept  "},
        {L"b", L"case", L"<default>"}, // keys are case-sensitive
        {L"B", L"CASE", L"<default>"},
        {L"Empty", L"k", L"<default>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(NrWideToUtf8(c.section) + "/" + NrWideToUtf8(c.name));
        EXPECT_EQ(Get(profile, c.section, c.name), c.expected);
    }

    // The next write: one "A" with its first values, "Section" elements without a name gone,
    // the empty section kept, an empty item name written as it was read.
    ASSERT_TRUE(profile.SetString(L"B", L"new", L"1"));
    EXPECT_EQ(
        nrtest::ReadFile(path),
        std::string(kDeclaration) +
            "<Profile><Section Name=\"A\"><Item Name=\"k\" Value=\"first\"/><Item Name=\"m\" "
            "Value=\"merged\"/></Section><Section Name=\"B\"><Item Name=\"\" Value=\"empty name is a key\"/>"
            "<Item Name=\"case\" Value=\"attribute names ignore case\"/><Item Name=\"new\" Value=\"1\"/>"
            "<Item Name=\"sp\" Value=\"  kept  \"/></Section><Section Name=\"Empty\"/></Profile>");
}

TEST_F(GVXmlProfile, WritesKeysInLstrcmpOrder)
{
    CGVXmlProfile profile;
    profile.SetFilePath(nrtest::WidePath(dir / "order.xml").c_str());
    // lstrcmpW: punctuation and digits before letters, case-insensitive first, lower case
    // before upper case; digits compare as characters, not numbers.
    for (const wchar_t* key : {L"B", L"b", L"A", L"a", L"9", L"10", L"_x"})
        ASSERT_TRUE(profile.SetString(L"S", key, key));
    for (const wchar_t* section : {L"zeta", L"Alpha", L"alpha"})
        ASSERT_TRUE(profile.SetString(section, L"k", L"v"));
    std::string items;
    for (const char* key : {"10", "9", "_x", "a", "A", "b", "B"})
        items += std::string("<Item Name=\"") + key + "\" Value=\"" + key + "\"/>";
    const std::string section = "<Item Name=\"k\" Value=\"v\"/></Section>";
    EXPECT_EQ(nrtest::ReadFile(dir / "order.xml"),
              std::string(kDeclaration) + "<Profile><Section Name=\"alpha\">" + section +
                  "<Section Name=\"Alpha\">" + section + "<Section Name=\"S\">" + items +
                  "</Section><Section Name=\"zeta\">" + section + "</Profile>");
}

TEST_F(GVXmlProfile, LoadsLazilyOncePerPath)
{
    CGVXmlProfile profile;
    EXPECT_EQ(Get(profile, L"S", L"k"), L"<default>") << "no path yet";
    EXPECT_FALSE(profile.SetString(L"S", L"k", L"unsaved")) << "no file to write";
    EXPECT_EQ(Get(profile, L"S", L"k"), L"unsaved");

    auto first = dir.WriteFile(
        "one.xml", "<Profile><Section Name=\"S\"><Item Name=\"k\" Value=\"one\"/></Section></Profile>");
    auto second = dir.WriteFile(
        "two.xml", "<Profile><Section Name=\"S\"><Item Name=\"k\" Value=\"two\"/></Section></Profile>");
    profile.SetFilePath(nrtest::WidePath(first).c_str());
    EXPECT_EQ(Get(profile, L"S", L"k"), L"one") << "a new path forgets unwritten values";

    dir.WriteFile("one.xml",
                  "<Profile><Section Name=\"S\"><Item Name=\"k\" Value=\"changed\"/></Section></Profile>");
    EXPECT_EQ(Get(profile, L"S", L"k"), L"one") << "read once: later changes of the file are not seen";
    std::wstring upper = nrtest::WidePath(first);
    for (wchar_t& c : upper)
        c = towupper(c);
    profile.SetFilePath(upper.c_str());
    EXPECT_EQ(Get(profile, L"S", L"k"), L"one") << "the same path in other case keeps the values";
    profile.SetFilePath(nullptr);
    profile.SetFilePath(L"");
    EXPECT_EQ(Get(profile, L"S", L"k"), L"one") << "a missing path changes nothing";

    profile.SetFilePath(nrtest::WidePath(second).c_str());
    EXPECT_EQ(Get(profile, L"S", L"k"), L"two");
    profile.SetFilePath(nrtest::WidePath(first).c_str());
    EXPECT_EQ(Get(profile, L"S", L"k"), L"changed");

    EXPECT_EQ(profile.GetString(nullptr, L"k", L"d").GetString(), std::wstring(L"d"));
    EXPECT_EQ(profile.GetString(L"S", L"", nullptr).GetString(), std::wstring());
    EXPECT_FALSE(profile.SetString(L"", L"k", L"v"));
    EXPECT_FALSE(profile.SetString(L"S", nullptr, L"v"));
}

TEST_F(GVXmlProfile, FirstWriteCreatesFoldersAndEveryWriteWritesTheWholeFile)
{
    CGVXmlProfile profile;
    auto file = dir / "Vantrel" / "NocterraNR" / "UserConfig.xml";
    profile.SetFilePath(nrtest::WidePath(file).c_str());
    EXPECT_EQ(Get(profile, L"MainFrame", L"StyleName"), L"<default>");
    EXPECT_FALSE(fs::exists(file)) << "reads never write";
    ASSERT_TRUE(profile.SetString(L"MainFrame", L"StyleName", L"Dark"));
    const std::string expected =
        std::string(kDeclaration) +
        "<Profile><Section Name=\"MainFrame\"><Item Name=\"StyleName\" Value=\"Dark\"/>"
        "</Section></Profile>";
    EXPECT_EQ(nrtest::ReadFile(file), expected);
    EXPECT_EQ(Get(profile, L"mainframe", L"StyleName"), L"<default>");

    fs::remove(file);
    ASSERT_TRUE(profile.SetString(L"MainFrame", L"StyleName", L"Dark")) << "the same value is written again";
    EXPECT_EQ(nrtest::ReadFile(file), expected);
    ASSERT_TRUE(profile.SetString(L"MainFrame", L"Null", nullptr));
    EXPECT_EQ(Get(profile, L"MainFrame", L"Null"), L"");
}

TEST_F(GVXmlProfile, IntegerValues)
{
    CGVXmlProfile profile;
    UseFile(profile,
            "<Profile><Section Name=\"S\"><Item Name=\"digits\" Value=\"12abc\"/>"
            "<Item Name=\"letters\" Value=\"abc\"/><Item Name=\"spaced\" Value=\"  +42\"/>"
            "<Item Name=\"negative\" Value=\"-7\"/><Item Name=\"empty\" Value=\"\"/></Section></Profile>");
    struct Case {
        const wchar_t* name;
        int expected;
    };
    for (const Case& c : {Case{L"digits", 12}, Case{L"letters", 0}, Case{L"spaced", 42},
                          Case{L"negative", -7}, Case{L"empty", 0}, Case{L"absent", -99}}) {
        SCOPED_TRACE(NrWideToUtf8(c.name));
        EXPECT_EQ(profile.GetInt(L"S", c.name, -99), c.expected);
    }
    EXPECT_EQ(profile.GetInt(nullptr, L"digits", 5), 5);
    ASSERT_TRUE(profile.SetInt(L"S", L"set", -2147483647 - 1));
    EXPECT_EQ(Get(profile, L"S", L"set"), L"-2147483648");
    EXPECT_EQ(profile.GetInt(L"S", L"set", 0), -2147483647 - 1);
}

TEST_F(GVXmlProfile, AFileThatFailedToReadIsNeverWrittenOver)
{
    const std::vector<std::pair<const char*, std::string>> unreadable = {
        {"cut off", std::string(kDeclaration) + "<Profile><Section Name=\"S\"><Item Name=\"k\" Val"},
        {"root in other case",
         "<profile><Section Name=\"S\"><Item Name=\"k\" Value=\"v\"/></Section></profile>"},
        {"other root", "<Settings/>"},
        {"not XML", "LogLevel=2\n"},
    };
    for (const auto& [what, content] : unreadable) {
        SCOPED_TRACE(what);
        CGVXmlProfile profile;
        UseFile(profile, content);
        EXPECT_EQ(Get(profile, L"S", L"k"), L"<default>");
        EXPECT_FALSE(profile.SetString(L"S", L"k", L"new"));
        EXPECT_EQ(Get(profile, L"S", L"k"), L"new") << "the change stays in memory";
        EXPECT_EQ(nrtest::ReadFile(path), content) << "the user's file is untouched";
    }

    // A folder where the file should be: never replaced either.
    CGVXmlProfile profile;
    fs::create_directories(dir / "folder.xml");
    profile.SetFilePath(nrtest::WidePath(dir / "folder.xml").c_str());
    EXPECT_FALSE(profile.SetString(L"S", L"k", L"v"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.xml"));
}

TEST_F(GVXmlProfile, ADamagedUserProfileIsKeptAsideAndTheNextIsSavedNormally)
{
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"cut off", std::string(kDeclaration) + "<Profile><Section Name=\"S\"><Item Name=\"k\" Val"},
        {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 12)},
        {"other root", "<Settings><Section Name=\"S\"><Item Name=\"k\" Value=\"v\"/></Section></Settings>"},
        {"empty", ""},
    };
    for (const auto& [what, content] : damaged) {
        SCOPED_TRACE(what);
        nrtest::CTempDir folder;
        const fs::path file = folder.WriteFile("UserConfig.xml", content);
        CGVXmlProfile profile;
        profile.SetKeepDamagedAside(true);
        profile.SetFilePath(nrtest::WidePath(file).c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(Get(profile, L"S", L"k"), L"<default>");
        EXPECT_TRUE(profile.SetString(L"S", L"k", L"new"));
        EXPECT_TRUE(profile.SetString(L"S", L"m", L"more"));
        const std::string said = testing::internal::GetCapturedStderr();

        // The damaged bytes under a name of their own beside the new file.
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            if (entry.path() != file)
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(aside[0].filename().string().rfind("UserConfig.xml.damaged-", 0), 0u) << aside[0];
        EXPECT_EQ(nrtest::ReadFile(aside[0]), content);
        EXPECT_NE(said.find(aside[0].string()), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once: " << said;
        // The program names the kept file to the user once.
        EXPECT_EQ(std::wstring(profile.TakeKeptAsidePath()), nrtest::WidePath(aside[0]));
        EXPECT_TRUE(profile.TakeKeptAsidePath().IsEmpty());

        CGVXmlProfile again;
        again.SetKeepDamagedAside(true);
        again.SetFilePath(nrtest::WidePath(file).c_str());
        EXPECT_TRUE(again.TakeKeptAsidePath().IsEmpty()) << "a sound file is nothing to say";
        EXPECT_EQ(Get(again, L"S", L"k"), L"new");
        EXPECT_EQ(Get(again, L"S", L"m"), L"more");
    }
    // Asked before anything was read, the file is read first.
    {
        nrtest::CTempDir folder;
        const fs::path file = folder.WriteFile("UserConfig.xml", "damaged");
        CGVXmlProfile profile;
        profile.SetKeepDamagedAside(true);
        profile.SetFilePath(nrtest::WidePath(file).c_str());
        testing::internal::CaptureStderr();
        const CZelStringW kept = profile.TakeKeptAsidePath();
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(kept.IsEmpty());
        EXPECT_EQ(nrtest::ReadFile(NrNativePath(kept)), "damaged");
    }

    // Kept aside again, the first name taken: another name, the first kept file untouched.
    nrtest::CTempDir folder;
    CGVXmlProfile first, second;
    for (CGVXmlProfile* profile : {&first, &second}) {
        const fs::path file = folder.WriteFile("UserConfig.xml", "damaged");
        profile->SetKeepDamagedAside(true);
        profile->SetFilePath(nrtest::WidePath(file).c_str());
        testing::internal::CaptureStderr();
        EXPECT_TRUE(profile->SetString(L"S", L"k", L"v"));
        testing::internal::GetCapturedStderr();
        fs::remove(file);
    }
    size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        kept += nrtest::ReadFile(entry.path()) == "damaged";
    EXPECT_EQ(kept, 2u);

    // What cannot be opened as a file is no damaged file: left as it is, and said.
    CGVXmlProfile profile;
    profile.SetKeepDamagedAside(true);
    fs::create_directories(dir / "folder.xml");
    profile.SetFilePath(nrtest::WidePath(dir / "folder.xml").c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(profile.SetString(L"S", L"k", L"v"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be read"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "folder.xml"));
}

// A settings folder that refuses writes: every save answers false and keeps the value in
// memory, the file on disk stays as it was, and the failure is said once, on standard error
// and to the program (TakeWriteFailure), with its reason and the path in the way. The probe at
// start (CheckWritable) finds the same without writing the file.
TEST_F(GVXmlProfile, SettingsThatCannotBeWrittenAreSaidOnceAndTheFileIsKept)
{
    const std::string old = std::string(kDeclaration) + "<Profile><Section Name=\"S\"><Item Name=\"k\" "
                                                        "Value=\"old\"/></Section></Profile>";
    // The checks, made where the refusal holds; failures come back as text.
    auto check = [&](const fs::path& file, const fs::path& named, int failure, bool probeFirst) {
        std::string why;
        CGVXmlProfile profile;
        profile.SetKeepDamagedAside(true);
        profile.SetOwnerOnly(true);
        profile.SetFilePath(nrtest::WidePath(file).c_str());
        testing::internal::CaptureStderr();
        if (probeFirst && profile.CheckWritable())
            why += "the probe found it writable; ";
        for (int i = 0; i < 3; ++i)
            if (profile.SetString(L"S", L"k", std::wstring(2000, L'n').c_str()))
                why += "a save answered true; ";
        if (!probeFirst && profile.CheckWritable())
            why += "the probe after the saves found it writable; ";
        const std::string said = testing::internal::GetCapturedStderr();
        if (std::count(said.begin(), said.end(), '\n') != 1 || said.find(named.string()) == std::string::npos)
            why += "not said once, naming " + named.string() + ": " + said + "; ";
        if (profile.GetString(L"S", L"k", L"").GetLength() != 2000)
            why += "the value is not kept in memory; ";
        CZelStringW path;
        if (profile.TakeWriteFailure(&path) != failure)
            why += "another reason; ";
        if (std::wstring(path) != nrtest::WidePath(named))
            why += "named " + NrWideToUtf8(static_cast<const wchar_t*>(path)) + "; ";
        if (profile.TakeWriteFailure(&path) != GV_PROFILE_WRITE_OK || !profile.HasWriteFailure())
            why += "handed out twice; ";
        return why;
    };
    auto leftovers = [](const fs::path& folder) {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            n += entry.path().filename() != "UserConfig.xml";
        return n;
    };

    // A full disk: the file-size limit fails the write as one would (the captured standard
    // error fits below it).
    for (bool probeFirst : {false, true}) {
        SCOPED_TRACE(probeFirst ? "full, probed first" : "full");
        nrtest::CTempDir folder;
        // Larger than the limit, as the probe writes what the file holds.
        const std::string large = std::string(kDeclaration) +
                                  "<Profile><Section Name=\"S\"><Item Name=\"k\" Value=\"" +
                                  std::string(1500, 'o') + "\"/></Section></Profile>";
        const fs::path file = folder.WriteFile("UserConfig.xml", large);
        std::string why = "not run";
        ASSERT_TRUE(nrtest::WithFileSizeLimit(
            1024, [&] { why = check(file, file, GV_PROFILE_WRITE_DISK_FULL, probeFirst); }));
        EXPECT_EQ(why, "");
        EXPECT_EQ(nrtest::ReadFile(file), large);
        EXPECT_EQ(leftovers(folder.Path()), 0u) << "no temporary file is left";
    }

    // A read-only folder: root writes anywhere, so the checks run as an unprivileged user.
    {
        nrtest::CTempDir folder;
        const fs::path settings = folder / "settings";
        fs::create_directories(settings);
        const fs::path file = settings / "UserConfig.xml";
        std::ofstream(file) << old;
        fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(folder.Path(), fs::perms::others_exec, fs::perm_options::add);
        int code = nrtest::RunUnprivileged(
            [&] {
                std::string why = check(file, file, GV_PROFILE_WRITE_REFUSED, true);
                fprintf(stderr, "%s", why.c_str());
                return why.empty() ? 0 : 1;
            },
            folder.Path(), {settings, file});
        EXPECT_EQ(code, 0);
        fs::permissions(settings, fs::perms::owner_all);
        EXPECT_EQ(nrtest::ReadFile(file), old);
        EXPECT_EQ(leftovers(settings), 0u);
    }

    // The data folder above the settings folder is a FIFO, or a link to a device: the settings
    // folder cannot be made, and what is in its way is named. The device is one of the test's
    // own (root makes one): a link to the machine's would let a stray write, or the clean-up's
    // permission change, reach outside the test's folder.
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "link to a device" : "FIFO");
        nrtest::CTempDir folder;
        const fs::path data = folder / "NocterraNR";
        if (link) {
            if (mknod((folder / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) != 0) {
                printf("skipped the link to a device: only root makes one (%s)\n", strerror(errno));
                continue;
            }
            ASSERT_EQ(symlink((folder / "zero").c_str(), data.c_str()), 0);
        } else {
            ASSERT_EQ(mkfifo(data.c_str(), 0600), 0);
        }
        EXPECT_EQ(check(data / "1.0.0" / "UserConfig.xml", data, GV_PROFILE_WRITE_NO_FOLDER, true), "");
        struct stat st;
        EXPECT_EQ(lstat(data.c_str(), &st), 0);
        EXPECT_TRUE(link ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode)) << "left as it is";
    }
}

TEST_F(GVXmlProfile, HolderCopiesWholeValuesOnly)
{
    CGVAutoPtr<CGVProfileHelper> helper(new CGVProfileHelper());
    ASSERT_EQ(helper->Create(), S_OK);
    UseFile(*helper->GetPrimary(),
            "<Profile><Section Name=\"S\"><Item Name=\"k\" Value=\"value\"/></Section></Profile>");
    void* out = nullptr;
    EXPECT_EQ(helper->QueryInterface(IID_IUnknown, &out), E_FAIL) << "it hands out no interface";

    struct Case {
        int size;
        int expected;
        const wchar_t* text;
    };
    // A value that does not fit answers minus the size it needs, never a cut text nor an answer
    // that reads as an empty value.
    for (const Case& c : {Case{5, -6, L""}, Case{6, 5, L"value"}, Case{100, 5, L"value"}, Case{1, -6, L""}}) {
        SCOPED_TRACE(c.size);
        wchar_t buffer[100];
        wmemset(buffer, L'#', 100);
        EXPECT_EQ(helper->GetPrimaryString(L"S", L"k", L"d", buffer, c.size), c.expected);
        EXPECT_STREQ(buffer, c.text);
    }
    wchar_t buffer[8] = L"keep";
    EXPECT_EQ(helper->GetPrimaryString(L"S", L"k", L"d", buffer, 0), 0);
    EXPECT_EQ(helper->GetPrimaryString(L"S", L"k", L"d", nullptr, 8), 0);
    EXPECT_STREQ(buffer, L"keep");
    // The profiles are independent: the secondary has no path and answers the default.
    EXPECT_EQ(helper->GetSecondaryString(L"S", L"k", L"d", buffer, 8), 1);
    EXPECT_STREQ(buffer, L"d");

    ASSERT_EQ(helper->Create(), S_OK);
    EXPECT_EQ(helper->GetPrimaryString(L"S", L"k", L"", buffer, 8), 0) << "a new, empty profile";
}

TEST_F(GVXmlProfile, StoredTextsOfAnyLengthAreToldFromEmptyOnesAndReadWhole)
{
    // A folder or credential at the callers' buffers (260, 1,024, 2,048), one over and far
    // over: a refusal names the size to ask again with, and that size takes the value whole.
    CGVAutoPtr<CGVProfileHelper> helper(new CGVProfileHelper());
    ASSERT_EQ(helper->Create(), S_OK);
    for (int length : {259, 260, 1023, 1024, 2047, 2048, 40000}) {
        SCOPED_TRACE(length);
        std::wstring value(static_cast<size_t>(length), L'f');
        std::string utf8(static_cast<size_t>(length), 'f');
        UseFile(*helper->GetPrimary(),
                "<Profile><Section Name=\"S\"><Item Name=\"k\" Value=\"" + utf8 +
                    "\"/><Item Name=\"e\" Value=\"\"/></Section></Profile>",
                ("p" + std::to_string(length) + ".xml").c_str());
        for (int size : {260, 1024, 2048}) {
            std::vector<wchar_t> buffer(static_cast<size_t>(size), L'#');
            int answer = helper->GetPrimaryString(L"S", L"k", L"d", buffer.data(), size);
            if (length < size) {
                EXPECT_EQ(answer, length);
                EXPECT_EQ(std::wstring(buffer.data()), value);
            } else {
                EXPECT_EQ(answer, -(length + 1)) << size;
                EXPECT_EQ(buffer[0], L'\0') << "never a cut value";
            }
        }
        std::vector<wchar_t> whole(static_cast<size_t>(length + 1), L'#');
        EXPECT_EQ(helper->GetPrimaryString(L"S", L"k", L"d", whole.data(), length + 1), length);
        EXPECT_EQ(std::wstring(whole.data()), value);
        wchar_t small[4] = L"xyz";
        EXPECT_EQ(helper->GetPrimaryString(L"S", L"e", L"d", small, 4), 0) << "a stored empty text";
        EXPECT_STREQ(small, L"");
    }
}

// The file read by python3's own XML parser, printed as section/item=value lines.
std::string ReadWithPython(const fs::path& file)
{
    std::string script = "import sys, xml.etree.ElementTree as E\n"
                         "r = E.parse(sys.argv[1]).getroot()\n"
                         "assert r.tag == 'Profile' and not r.attrib\n"
                         "for s in r:\n"
                         "  assert s.tag == 'Section' and list(s.attrib) == ['Name']\n"
                         "  for i in s:\n"
                         "    assert i.tag == 'Item' and list(i.attrib) == ['Name', 'Value']\n"
                         "    sys.stdout.buffer.write(('%s/%s=%s|' % (s.get('Name'), i.get('Name'), "
                         "i.get('Value'))).encode('utf-8'))\n";
    auto scriptPath = file.parent_path() / "read_profile.py";
    FILE* f = fopen(scriptPath.c_str(), "w");
    fputs(script.c_str(), f);
    fclose(f);
    std::string command = "python3 '" + scriptPath.string() + "' '" + file.string() + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

TEST_F(GVXmlProfile, AnotherParserReadsWhatIsWritten)
{
    CGVXmlProfile profile;
    auto file = dir / "AppConfig.xml";
    profile.SetFilePath(nrtest::WidePath(file).c_str());
    ASSERT_TRUE(profile.SetString(L"App", L"Path", L"/home/u/Bilder & \"Fotos\" <2024>"));
    ASSERT_TRUE(profile.SetString(L"App", L"Name", L"caf\u00e9 \u65e5\u672c \U0001F600"));
    ASSERT_TRUE(profile.SetString(L"Window", L"Lines", L"a\tb\nc"));
    EXPECT_EQ(ReadWithPython(file), "App/Name=caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80|"
                                    "App/Path=/home/u/Bilder & \"Fotos\" <2024>|Window/Lines=a\tb\nc|");

    CGVXmlProfile again;
    again.SetFilePath(nrtest::WidePath(file).c_str());
    EXPECT_EQ(Get(again, L"Window", L"Lines"), L"a\tb\nc");
    EXPECT_EQ(Get(again, L"App", L"Name"), L"caf\u00e9 \u65e5\u672c \U0001F600");
}

TEST_F(GVXmlProfile, AKilledWriterLeavesTheOldOrTheNewFile)
{
    auto file = dir / "UserConfig.xml";
    // Large enough that a write takes a while: the kill lands inside writes.
    const std::wstring a(40000, L'a'), b(30000, L'b');
    {
        CGVXmlProfile profile;
        profile.SetFilePath(nrtest::WidePath(file).c_str());
        ASSERT_TRUE(profile.SetString(L"S", L"k", a.c_str()));
    }
    for (int round = 0; round < 10; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CGVXmlProfile profile;
            profile.SetFilePath(nrtest::WidePath(file).c_str());
            for (int i = 0;; ++i)
                profile.SetString(L"S", L"k", i % 2 ? a.c_str() : b.c_str());
        }
        usleep(static_cast<useconds_t>(3000 + round * 2000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        CGVXmlProfile reader;
        reader.SetFilePath(nrtest::WidePath(file).c_str());
        std::wstring value = Get(reader, L"S", L"k");
        ASSERT_TRUE(value == a || value == b) << "round " << round << ": " << value.size() << " characters";
    }
}

} // namespace
