// The application object: its identities and slot order, the services StartServices builds and
// ExitInstance takes down, the command line it keeps, and the bounded 260-character buffers of
// the host interface.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "core/gv_path.h"
#include "shell/app_framework.h"
#include "shell/machine_id.h"
#include "shell/process_cmdline.h"
#include "shell/single_instance.h"
#include "testing/env_guard.h"
#include "testing/temp_dir.h"
#include "testing/wide_path.h"
#include "win/text_convert.h"
#include "win/window.h"

namespace {

// Drives a real CAPPFramework through its life and checks what it answers at each stage. Before
// StartServices the service getters fail; after it the profile, file type, event and timer calls
// work; after ExitInstance the event service and the skin name are refused again. Input comes from
// outside state, such as the process command line, the XDG folders, files in temporary folders and
// a command line mapping, so a test sets these before the call that reads them. Results are judged
// by the return code and by what is left in the caller's buffer.
const wchar_t kAssistClass[] = L"32A2C6AE-F33C-4403-B040-53F1699C7C39";

// The process command line is shared by all tests of the program, so SetUp resets it to a bare
// program name; otherwise a test could pick up the third argument an earlier one left there.
class AppFrameworkTest : public ::testing::Test {
protected:
    void SetUp() override { NrSetProcessCommandLine(L"NocterraNR"); }
    void TearDown() override
    {
        // Runs also after tests that have ended the instance themselves or never started the
        // services, so ExitInstance has to bear both.
        if (m_app)
            m_app->ExitInstance();
        m_app = nullptr;
    }
    CGVAutoPtr<CAPPFramework> m_app{new CAPPFramework()};
};

TEST_F(AppFrameworkTest, QueryInterfaceGivesTheSamePointerForBothIdentifiers)
{
    IAPPFramework* iface = m_app.Get();
    for (const IID& iid : {IID_IQueryAppFrameworkStatus, IID_IAPPFramework, IID_IUnknown}) {
        void* out = nullptr;
        // The count is read anew for each identifier: a successful query adds exactly one
        // reference, which the Release below takes back.
        LONG before = m_app->RefCount();
        ASSERT_EQ(iface->QueryInterface(iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(iface));
        EXPECT_EQ(m_app->RefCount(), before + 1);
        iface->Release();
    }
    void* out = nullptr;
    // An identifier that belongs to another object is refused, and so is a null output pointer.
    EXPECT_EQ(iface->QueryInterface(IID_IAPPProfile, &out), E_FAIL);
    EXPECT_EQ(iface->QueryInterface(IID_IAPPFramework, nullptr), E_FAIL);
}

// Nothing is started here, so the getters have to fail rather than build a service on demand, and
// the output pointer has to stay null.
TEST_F(AppFrameworkTest, ServiceGettersNeverCreateAService)
{
    IAPPProfile* profile = nullptr;
    IAPPFileExtServ* ext = nullptr;
    Galvane3::IGVEventServ* serv = nullptr;
    EXPECT_EQ(m_app->GetProfile(&profile), E_FAIL);
    EXPECT_EQ(m_app->GetFileExtServ(&ext), E_FAIL);
    EXPECT_EQ(m_app->GetEventServ(&serv), E_FAIL);
    AppTimerInfo key = {};
    EXPECT_EQ(m_app->AddTimer(&key, 10), E_FAIL);
    EXPECT_EQ(m_app->RemoveTimer(&key), E_FAIL);
    EXPECT_EQ(profile, nullptr);
}

TEST_F(AppFrameworkTest, StartServicesBuildsTheServicesAndExitInstanceTakesThemDown)
{
    // Only a recognisable value: it is stored and compared, and no module stands behind it.
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x4000);
    ASSERT_EQ(m_app->StartServices(instance), S_OK);
    EXPECT_EQ(m_app->GetInstanceHandle(), instance);
    EXPECT_NE(m_app->GetExitEvent(), nullptr);

    CGVAutoPtr<IAPPProfile> profile;
    ASSERT_EQ(m_app->GetProfile(&profile), S_OK);
    ASSERT_NE(profile.Get(), nullptr);
    CGVAutoPtr<IAPPFileExtServ> ext;
    ASSERT_EQ(m_app->GetFileExtServ(&ext), S_OK);
    // Upper case with the dot: the lookup ignores case.
    EXPECT_EQ(ext->IsSupportedExtension(L".JPG"), 1);
    CGVAutoPtr<Galvane3::IGVEventServ> serv;
    ASSERT_EQ(m_app->GetEventServ(&serv), S_OK);
    // The event service is the assist window itself, not a separate object.
    EXPECT_EQ(static_cast<void*>(serv.Get()), static_cast<void*>(m_app->GetAssistWnd()));
    EXPECT_EQ(FindWindowW(kAssistClass, nullptr), m_app->GetAssistWnd()->GetWindowHandle());
    EXPECT_EQ(m_app->GetProfile(nullptr), E_FAIL);

    // The user profile lives in the user data folder and is written there.
    ASSERT_NE(profile->SetUserInt(L"App", L"ShowWindMax", 0), 0);
    // The folder is asked from the application object rather than built here, so the file is
    // looked for where the object says its data lives.
    wchar_t folder[APP_TEXT_BUFFER_CHARS] = {};
    ASSERT_EQ(m_app->GetUserDataFolder(folder), S_OK);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(NrWideToUtf8(folder)) / "UserConfig.xml"));

    EXPECT_EQ(m_app->ExitInstance(), S_OK);
    // ExitInstance takes the services down at once, even though this test still holds references
    // to them.
    EXPECT_EQ(m_app->GetEventServ(&serv), E_FAIL);
    EXPECT_EQ(FindWindowW(kAssistClass, nullptr), nullptr);
    // A holder that outlives the close reads defaults and writes nothing.
    EXPECT_EQ(profile->GetUserInt(L"App", L"ShowWindMax", 7), 7);
    // The profile object is still alive through the test's reference, but its user profile is
    // gone, so the write answers 0.
    EXPECT_EQ(profile->SetUserInt(L"App", L"ShowWindMax", 1), 0);
}

TEST_F(AppFrameworkTest, TheSettingsLiveInADataFolderOfAnyLength)
{
    // $XDG_DATA_HOME at the old 260-character buffer's bound, one over and far over: the
    // settings are written there and read back; the host interface's 260-character copy of the
    // folder is refused whole, never cut.
    for (size_t length : {size_t(200), size_t(240), size_t(300), size_t(1500)}) {
        SCOPED_TRACE(length);
        nrtest::CTempDir base;
        std::string data = base.Path().string();
        // The temporary folder must be shorter than the wanted length, as this unsigned
        // subtraction would wrap. With 20 characters there and 300 wanted, 280 are left: the first
        // pass adds a slash and 200 letters, the second a slash and 78, which makes 300.
        size_t left = length - data.size();
        while (left > 0) {
            // At most 200 letters a level stays under the 255 bytes Linux file systems commonly
            // allow for one name.
            size_t level = std::min<size_t>(200, left - 1);
            // One character left over would have room for a slash but no name. With 202 left, 200
            // letters would leave 1, so the level takes 199 and the last pass adds a slash and one
            // letter.
            if (left - 1 - level == 1)
                --level;
            data += "/" + std::string(level, 'd');
            left -= level + 1;
        }
        ASSERT_EQ(data.size(), length);
        // Set before the application objects of this pass are made, since the data folder is taken
        // from this variable.
        nrtest::CEnvGuard home("XDG_DATA_HOME", data.c_str());
        const std::filesystem::path file =
            std::filesystem::path(data) / "Vantrel/NocterraNR/1.0.0/UserConfig.xml";
        // The first run writes and the second, with a new application object, reads: 0 can then
        // come only from the file, as the default asked for is 7.
        for (int run = 0; run < 2; ++run) {
            CGVAutoPtr<CAPPFramework> app(new CAPPFramework());
            ASSERT_EQ(app->StartServices(reinterpret_cast<HINSTANCE>(0x4000)), S_OK);
            CGVAutoPtr<IAPPProfile> profile;
            ASSERT_EQ(app->GetProfile(&profile), S_OK);
            if (run == 0) {
                EXPECT_NE(profile->SetUserInt(L"App", L"ShowWindMax", 0), 0);
                EXPECT_TRUE(std::filesystem::exists(file));
            } else {
                EXPECT_EQ(profile->GetUserInt(L"App", L"ShowWindMax", 7), 0) << "read back";
            }
            wchar_t folder[APP_TEXT_BUFFER_CHARS] = L"junk";
            // Less than, not equal, leaves room for the terminator. The part after the data folder
            // is 25 characters long, so 200 gives 225 and fits, while 240 gives 265 and is
            // refused.
            const bool fits = file.parent_path().string().size() < APP_TEXT_BUFFER_CHARS;
            EXPECT_EQ(app->GetUserDataFolder(folder), fits ? S_OK : E_FAIL);
            // GetUserDataFolder replaces what the buffer holds when the path fits, and leaves
            // "junk" whole when it does not.
            EXPECT_EQ(NrWideToUtf8(folder), fits ? file.parent_path().string() : std::string("junk"));
            profile = nullptr;
            app->ExitInstance();
        }
    }
}

// A start that fails at the main window has to undo the services it has already built: the profile
// is refused afterwards and the assist window is gone.
TEST_F(AppFrameworkTest, InitInstanceEndsAfterTheServicesWhileThereIsNoMainWindow)
{
    EXPECT_EQ(m_app->InitInstance(nullptr, SW_SHOWDEFAULT), E_FAIL);
    IAPPProfile* profile = nullptr;
    EXPECT_EQ(m_app->GetProfile(&profile), E_FAIL);
    EXPECT_EQ(FindWindowW(kAssistClass, nullptr), nullptr);
}

TEST_F(AppFrameworkTest, SkinAndLanguageNamesComeFromTheParsers)
{
    wchar_t buffer[APP_TEXT_BUFFER_CHARS] = L"keep";
    // Without services both names are refused and the buffer keeps its text, whereas LoadAppName
    // still has its built-in answer.
    EXPECT_EQ(m_app->GetCurrentSkinName(buffer), E_FAIL);
    EXPECT_EQ(m_app->GetCurrentLanguageName(buffer), E_FAIL);
    EXPECT_STREQ(buffer, L"keep");
    EXPECT_STREQ(m_app->LoadAppName(), APP_BUILTIN_DISPLAY_NAME);
    ASSERT_EQ(m_app->StartServices(nullptr), S_OK);
    // The test program's folder has no UI folder: the built-in names stand in.
    ASSERT_EQ(m_app->GetCurrentSkinName(buffer), S_OK);
    EXPECT_STREQ(buffer, L"Normal");
    ASSERT_EQ(m_app->GetCurrentLanguageName(buffer), S_OK);
    EXPECT_STREQ(buffer, L"en");
    EXPECT_EQ(m_app->GetCurrentSkinName(nullptr), E_FAIL);
    m_app->ExitInstance();
    // The same call that succeeded above fails once the instance has ended.
    EXPECT_EQ(m_app->GetCurrentSkinName(buffer), E_FAIL);
}

TEST_F(AppFrameworkTest, TimersGoToTheAssistWindow)
{
    ASSERT_EQ(m_app->StartServices(nullptr), S_OK);
    // Never opened; it only serves as the object part of the timer key.
    CGVAutoPtr<CProfileHelp> object(new CProfileHelp());
    AppTimerInfo key = {object.Get(), nullptr, 1};
    EXPECT_EQ(m_app->AddTimer(&key, 100), S_OK);
    // The same key again answers 1, which is still a success as an HRESULT, and adds no second
    // timer: the count stays at 1.
    EXPECT_EQ(m_app->AddTimer(&key, 100), 1);
    EXPECT_EQ(m_app->GetAssistWnd()->GetTimerCount(), 1u);
    EXPECT_EQ(m_app->RemoveTimer(&key), S_OK);
    EXPECT_EQ(m_app->GetAssistWnd()->GetTimerCount(), 0u);
}

TEST_F(AppFrameworkTest, OnlyAProcessCommandLineOfThreeArgumentsGivesItsThird)
{
    // The count alone decides. The quoted path in the first row is one argument, so that line has
    // three; the second row shows that the middle one need not be a switch, and two or four
    // arguments give an empty text.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"NocterraNR -AssetFilePath \"/p/a b.jpg\"", L"/p/a b.jpg"},
        {L"NocterraNR one two", L"two"},
        {L"NocterraNR one", L""},
        {L"NocterraNR one two three", L""},
        {L"", L""},
    };
    for (const auto& [line, kept] : cases) {
        NrSetProcessCommandLine(line);
        // A new object for each row, so a text kept from the row before cannot be mistaken for
        // this row's answer.
        CGVAutoPtr<CAPPFramework> app(new CAPPFramework());
        ASSERT_EQ(app->StartServices(nullptr), S_OK);
        EXPECT_STREQ(app->GetCmdLine(), kept) << NrWideToUtf8(line);
        app->ExitInstance();
    }
}

TEST_F(AppFrameworkTest, AHandedOverAssetPathReplacesTheCommandLine)
{
    ASSERT_EQ(m_app->StartServices(nullptr), S_OK);
    // The test hands the line to its own window, so sender and receiver are the same process.
    HWND self = m_app->GetAssistWnd()->GetWindowHandle();
    nrtest::CTempDir dir;
    std::wstring file = nrtest::WidePath(dir.WriteFile("night 01.jpg", "x"));
    CCmdlineMapping mapping;

    testing::internal::CaptureStdout();
    // The file name holds a blank, so without the quotes the path would fall into two arguments.
    std::wstring text = L"-AssetFilePath \"" + file + L"\"";
    ASSERT_EQ(mapping.WriteCmdline(self, text.c_str()), 1);
    // The failure code does not mean that nothing was taken: the next check finds the path in
    // place. A caller cannot tell from this result alone whether the command line has changed.
    EXPECT_EQ(m_app->TakeHandedOverCmdline(mapping.GetSender(), mapping.GetSerial()), E_FAIL);
    EXPECT_EQ(std::wstring(m_app->GetCmdLine()), file);

    // A missing file leaves the whole text.
    std::wstring missing = L"-AssetFilePath \"" + nrtest::WidePath(dir / "gone.jpg") + L"\"";
    // The same mapping object is written again, and its sender and serial are asked for after the
    // write, in the order HandOver uses.
    ASSERT_EQ(mapping.WriteCmdline(self, missing.c_str()), 1);
    m_app->TakeHandedOverCmdline(mapping.GetSender(), mapping.GetSerial());
    // Unlike the existing file above, the path is not cut out: switch and quotes stay in the text.
    EXPECT_EQ(std::wstring(m_app->GetCmdLine()), missing);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mapping cmdline created\n"), std::string::npos);
    EXPECT_NE(out.find("mapping cmdline=" + NrWideToUtf8(missing) + "\n"), std::string::npos);
}

TEST_F(AppFrameworkTest, WithoutAMappingTheCommandLineStaysAsItWas)
{
    NrSetProcessCommandLine(L"NocterraNR -AssetFilePath /kept.jpg");
    ASSERT_EQ(m_app->StartServices(nullptr), S_OK);
    // A runtime folder where no second start ever left a mapping.
    nrtest::CTempDir runtime;
    // A runtime folder has to be open to its owner only, whatever mode the temporary folder was
    // made with.
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    nrtest::CEnvGuard guard("XDG_RUNTIME_DIR", runtime.Path().string());
    testing::internal::CaptureStdout();
    // The sender is this live process, so the refusal comes from the absent mapping and not from
    // an unknown sender.
    EXPECT_EQ(m_app->TakeHandedOverCmdline(static_cast<WPARAM>(getpid()), 1), E_FAIL);
    // Compared whole rather than searched, so a further line of output would fail the test too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "mapping error=0x2\n");
    // The third argument from the start survives a failed hand-over.
    EXPECT_STREQ(m_app->GetCmdLine(), L"/kept.jpg");
}

// The host interface's 260-character buffers: a text that does not fit is refused, the
// buffer left as it was, and nothing is written past its end.
TEST_F(AppFrameworkTest, BuffersAreBoundedAndNeverOverrun)
{
    // The guard lies directly behind the buffer, so a write past the end changes a letter that the
    // last loop checks.
    struct Guarded {
        wchar_t buffer[APP_TEXT_BUFFER_CHARS];
        wchar_t guard[8];
    } g;
    std::fill(std::begin(g.guard), std::end(g.guard), L'G');

    // Appends onto a text already in the buffer.
    std::wstring prefix(APP_TEXT_BUFFER_CHARS - 5, L'p');
    // 255 characters leave room for four more and the terminator. The name x.db alone would just
    // fit, with 255 + 4 = 259, but the root folder goes in front of it, so the whole text is
    // refused.
    wcscpy(g.buffer, prefix.c_str());
    EXPECT_EQ(m_app->GetUserDataRootFolder(g.buffer), E_FAIL);
    EXPECT_EQ(std::wstring(g.buffer), prefix);
    EXPECT_EQ(m_app->MakeDataFilePath(g.buffer, L"x.db"), E_FAIL);
    EXPECT_EQ(std::wstring(g.buffer), prefix);

    // A buffer without a terminator is not appended to.
    std::fill(std::begin(g.buffer), std::end(g.buffer), L'q');
    // The end of the old text has to be sought within the 260 characters only; with none found
    // there is no place to append at.
    EXPECT_EQ(m_app->GetUserDataRootFolder(g.buffer), E_FAIL);
    EXPECT_EQ(g.buffer[APP_TEXT_BUFFER_CHARS - 1], L'q');

    // GetUserDataRootFolder and MakeDataFilePath append to what is there, so the buffer is emptied
    // before each call that should succeed.
    g.buffer[0] = L'\0';
    ASSERT_EQ(m_app->GetUserDataRootFolder(g.buffer), S_OK);
    std::wstring root = g.buffer;
    EXPECT_EQ(root.back(), L'/');
    wchar_t folder[APP_TEXT_BUFFER_CHARS] = {};
    ASSERT_EQ(m_app->GetUserDataFolder(folder), S_OK);
    // A search allowed to match at position 0 only: the data folder has to begin with the root,
    // and the rest is the version.
    EXPECT_EQ(std::wstring(folder).rfind(root, 0), 0u);
    EXPECT_EQ(std::wstring(folder).substr(root.size()), L"1.0.0");

    g.buffer[0] = L'\0';
    ASSERT_EQ(m_app->MakeDataFilePath(g.buffer, L"NocterraNR_1_2.db"), S_OK);
    EXPECT_EQ(std::wstring(g.buffer), root + L"NocterraNR_1_2.db");
    g.buffer[0] = L'\0';
    std::wstring longName(APP_TEXT_BUFFER_CHARS, L'n');
    // The name alone is 260 characters and leaves no place for a terminator. The buffer has to
    // stay empty, without a root folder already put in.
    EXPECT_EQ(m_app->MakeDataFilePath(g.buffer, longName.c_str()), E_FAIL);
    EXPECT_EQ(g.buffer[0], L'\0');
    EXPECT_EQ(m_app->MakeDataFilePath(nullptr, L"x"), E_FAIL);
    EXPECT_EQ(m_app->GetUserDataFolder(nullptr), E_FAIL);
    EXPECT_EQ(m_app->GetUserDataRootFolder(nullptr), E_FAIL);

    ASSERT_EQ(m_app->GetDocumentsFolder(g.buffer), S_OK);
    EXPECT_EQ(std::wstring(g.buffer).back(), L'/');
    // Checked last, so it covers every call made on the buffer above.
    for (wchar_t c : g.guard)
        EXPECT_EQ(c, L'G');
}

// The program folder at the host interface's bound: a Sample folder of 259 characters is
// handed out and nothing is said; one over, and far over, is said once with the folder named
// (and kept for the main window's box); without a Sample folder there is nothing to say.
TEST(AppFrameworkProgramFolder, ASampleFolderPastTheBufferIsSaid)
{
    nrtest::CTempDir dir;
    struct Case {
        size_t sampleChars; // of "<folder>/Sample"
        bool said;
    };
    const std::string base = dir.Path().string() + "/";
    // 259 characters and the terminator fill the buffer exactly, and 260 is the first length
    // refused. 4000 stays under the 4096 bytes Linux allows for a path.
    for (const Case& c : {Case{259, false}, Case{260, true}, Case{4000, true}}) {
        SCOPED_TRACE(c.sampleChars);
        std::string folder = base;
        // The 7 is the length of "/Sample". For 260 and a base of 21 characters, the first pass
        // adds 200 letters and a slash, which makes 222, and the second adds 31, which makes 253;
        // with the 7 that is 260.
        while (folder.size() + 7 < c.sampleChars) {
            folder += std::string(std::min<size_t>(200, c.sampleChars - 7 - folder.size()), 'f');
            if (folder.size() + 7 < c.sampleChars)
                folder += '/';
        }
        ASSERT_EQ(folder.size() + 7, c.sampleChars);
        std::filesystem::create_directories(std::filesystem::path(folder) / "Sample");
        testing::internal::CaptureStderr();
        const CZelStringW kept = CAPPFramework::CheckProgramFolderLength(NrUtf8ToWide(folder).c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        // The text handed back is the program folder itself, without the Sample part that made it
        // too long.
        EXPECT_EQ(std::wstring(kept.GetString()), c.said ? NrUtf8ToWide(folder) : L"");
        EXPECT_EQ(err.find("NocterraNR: the program folder " + folder + " is too long") == 0, c.said) << err;
        // Only Sample goes and the long folder stays, so the second check differs from the first
        // in that one point.
        std::filesystem::remove(std::filesystem::path(folder) / "Sample");
        testing::internal::CaptureStderr();
        EXPECT_TRUE(CAPPFramework::CheckProgramFolderLength(NrUtf8ToWide(folder).c_str()).IsEmpty());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no Sample folder, nothing lacks";
    }
}

TEST_F(AppFrameworkTest, TheSampleFolderOnlyWhenItExists)
{
    wchar_t buffer[APP_TEXT_BUFFER_CHARS] = L"keep";
    std::filesystem::path sample =
        std::filesystem::path(NrWideToUtf8(GVGetModuleFolder().GetString())) / "Sample";
    // The test makes and removes this folder itself, so it must not touch one that was there
    // before.
    ASSERT_FALSE(std::filesystem::exists(sample));
    EXPECT_EQ(m_app->GetSampleFolder(buffer), E_FAIL);
    EXPECT_STREQ(buffer, L"keep");
    std::filesystem::create_directory(sample);
    // The result is kept and the folder removed before the checks; a folder left behind would stop
    // the next run at the assertion above.
    HRESULT hr = m_app->GetSampleFolder(buffer);
    std::filesystem::remove(sample);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(std::wstring(buffer), nrtest::WidePath(sample));
}

TEST_F(AppFrameworkTest, TheMachineIdIsAnAddressOrFourDigitsAndStaysTheSame)
{
    std::string id = m_app->GetMachineId();
    // Both forms are accepted because the machine running the test may have no usable interface.
    EXPECT_TRUE(std::regex_match(id, std::regex("([0-9A-F]{2}-){5}[0-9A-F]{2}|[0-9]{4}"))) << id;
    // The identifier has to be kept after the first call, since a new random one could differ.
    EXPECT_EQ(std::string(m_app->GetMachineId()), id);
    // Seven bytes: the last is ignored, 0x09 shows the leading zero and 0x1a the upper case. Five
    // bytes are too few and give an empty text.
    const BYTE address[] = {0x00, 0x1a, 0x2B, 0xff, 0x10, 0x09, 0x77};
    EXPECT_STREQ(FormatMachineAddress(address, 7), "00-1A-2B-FF-10-09");
    EXPECT_TRUE(FormatMachineAddress(address, 5).IsEmpty());
    EXPECT_TRUE(std::regex_match(std::string(MakeRandomMachineId()), std::regex("[0-9]{4}")));
}

TEST_F(AppFrameworkTest, TheAppNameComesFromAppSet)
{
    nrtest::CTempDir dir;
    // A missing file and a null path both fall back to the built-in name.
    EXPECT_STREQ(CAPPFramework::ReadAppName(nrtest::WidePath(dir / "App.set").c_str()),
                 APP_BUILTIN_DISPLAY_NAME);
    EXPECT_STREQ(CAPPFramework::ReadAppName(nullptr), APP_BUILTIN_DISPLAY_NAME);
    // Without a LangCode the en entry is taken.
    auto noCode = dir.WriteFile("a/App.set", "[USER]\n\n[APPNAME]\nen=Nocterra (en)\nde=Nocterra (de)\n");
    EXPECT_STREQ(CAPPFramework::ReadAppName(nrtest::WidePath(noCode).c_str()), L"Nocterra (en)");
    auto de =
        dir.WriteFile("b/App.set", "[USER]\nLangCode=de\n[APPNAME]\nen=Nocterra (en)\nde=Nocterra (de)\n");
    EXPECT_STREQ(CAPPFramework::ReadAppName(nrtest::WidePath(de).c_str()), L"Nocterra (de)");
    // A code without an entry of its own gives the built-in name, not the en entry.
    auto fr = dir.WriteFile("c/App.set", "[USER]\nLangCode=fr\n[APPNAME]\nen=Nocterra (en)\n");
    EXPECT_STREQ(CAPPFramework::ReadAppName(nrtest::WidePath(fr).c_str()), APP_BUILTIN_DISPLAY_NAME);
}

// Runs on an object whose services were never started. The calls have to answer failure instead of
// reaching for a window or host that is not there, and the title buffer keeps its text.
TEST_F(AppFrameworkTest, WhatNeedsTheMainWindowOrThePluginHostAnswersFailure)
{
    wchar_t buffer[APP_TEXT_BUFFER_CHARS] = L"keep";
    EXPECT_EQ(m_app->GetAppTitle(buffer), E_FAIL);
    EXPECT_EQ(m_app->RunPlugin(0, nullptr), E_FAIL);
    EXPECT_EQ(m_app->RunPlugin(3, nullptr), E_FAIL);
    EXPECT_EQ(m_app->GetPlugin(2, nullptr), E_FAIL);
    EXPECT_EQ(m_app->ReportUsage(2101, 1, "\x01"), E_FAIL);
    EXPECT_EQ(m_app->OpenHelpFile(L"index.html"), E_FAIL);
    EXPECT_EQ(m_app->MessageBox(nullptr, L"t", L"c", 1, 0, 1), -1);
    // The exception in this list: it reports success even with no main window.
    EXPECT_EQ(m_app->SetFullScreen(1), S_OK);
    EXPECT_STREQ(buffer, L"keep");
}

TEST_F(AppFrameworkTest, TheExitFlagAndEvent)
{
    ASSERT_EQ(m_app->StartServices(nullptr), S_OK);
    EXPECT_EQ(m_app->IsAppExiting(), 0);
    // A wait of 0 only looks at the event, so the test does not block. SetAppExiting has to change
    // both the flag and the event, because a thread may watch either.
    EXPECT_EQ(ZelWaitEvent(m_app->GetExitEvent(), 0), ZEL_WAIT_TIMEOUT);
    m_app->SetAppExiting();
    EXPECT_EQ(m_app->IsAppExiting(), 1);
    EXPECT_EQ(ZelWaitEvent(m_app->GetExitEvent(), 0), ZEL_WAIT_OBJECT_0);
}

TEST(ExeFileVersion, FromTheRegisteredVersion)
{
    // ls starts at 7, so the 0 found below must have been written by the call.
    UINT ms = 0, ls = 7;
    ASSERT_EQ(GetExeFileVersion(&ms, &ls), S_OK);
    // The major number sits in the upper 16 bits and the minor in the lower: 1.0 gives 0x00010000.
    EXPECT_EQ(ms, 0x00010000u);
    EXPECT_EQ(ls, 0u);
    // The second output may be left out, but a call with neither fails.
    EXPECT_EQ(GetExeFileVersion(&ms, nullptr), S_OK);
    EXPECT_EQ(GetExeFileVersion(nullptr, nullptr), E_FAIL);
}

// Plug-ins call the host interface by slot position.
TEST_F(AppFrameworkTest, HostInterfaceSlotsAreInTheFixedOrder)
{
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x5000);
    ASSERT_EQ(m_app->StartServices(instance), S_OK);
    IAPPFramework* f = m_app.Get();
    // On this platform an object with virtual methods starts with the pointer to its table, and a
    // method takes the object as a plain first argument, so a slot can be called through an
    // ordinary function pointer. Slots count from 0, and the first three are those of IUnknown.
    void** vtbl = *reinterpret_cast<void***>(f);
    using NoArg = LONG (*)(IAPPFramework*);
    using PtrNoArg = void* (*)(IAPPFramework*);
    using OutArg = HRESULT (*)(IAPPFramework*, void**);
    using IntArg = HRESULT (*)(IAPPFramework*, int);
    using Box = int (*)(IAPPFramework*, void*, const wchar_t*, const wchar_t*, int, int, int);
    using Timer = HRESULT (*)(IAPPFramework*, const AppTimerInfo*, UINT);
    using TimerKey = HRESULT (*)(IAPPFramework*, const AppTimerInfo*);
    using Buffer = HRESULT (*)(IAPPFramework*, wchar_t*);
    using Id = const char* (*)(IAPPFramework*);
    using Usage = HRESULT (*)(IAPPFramework*, int, int, const void*);
    using Run = HRESULT (*)(IAPPFramework*, int, IUnknown*);

    EXPECT_EQ(reinterpret_cast<NoArg>(vtbl[3])(f), 0);
    EXPECT_EQ(reinterpret_cast<PtrNoArg>(vtbl[4])(f), instance);
    void* out = nullptr;
    EXPECT_EQ(reinterpret_cast<OutArg>(vtbl[12])(f, &out), S_OK);
    CGVAutoPtr<IAPPProfile> profile;
    ASSERT_EQ(m_app->GetProfile(&profile), S_OK);
    EXPECT_EQ(out, static_cast<void*>(profile.Get()));
    // The slot call added a reference of its own, besides the one profile holds.
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(reinterpret_cast<OutArg>(vtbl[13])(f, &out), S_OK);
    EXPECT_EQ(static_cast<IAPPFileExtServ*>(out)->IsSupportedExtension(L".png"), 1);
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(reinterpret_cast<IntArg>(vtbl[14])(f, 1), S_OK);
    EXPECT_EQ(reinterpret_cast<Box>(vtbl[15])(f, nullptr, L"t", L"c", 1, 0, 1), -1);
    CGVAutoPtr<CProfileHelp> object(new CProfileHelp());
    AppTimerInfo key = {object.Get(), nullptr, 5};
    // S_OK, then 1 for the repeated key, then S_OK with no timer left: slot 16 adds and slot 17
    // removes.
    EXPECT_EQ(reinterpret_cast<Timer>(vtbl[16])(f, &key, 10), S_OK);
    EXPECT_EQ(reinterpret_cast<Timer>(vtbl[16])(f, &key, 10), 1);
    EXPECT_EQ(reinterpret_cast<TimerKey>(vtbl[17])(f, &key), S_OK);
    EXPECT_EQ(m_app->GetAssistWnd()->GetTimerCount(), 0u);
    wchar_t buffer[APP_TEXT_BUFFER_CHARS] = {};
    EXPECT_EQ(reinterpret_cast<Buffer>(vtbl[20])(f, buffer), S_OK);
    EXPECT_EQ(std::wstring(buffer).substr(std::wstring(buffer).size() - 5), L"1.0.0");
    // Compares the pointers, not the text: both calls have to return the same stored string.
    EXPECT_EQ(reinterpret_cast<Id>(vtbl[23])(f), m_app->GetMachineId());
    EXPECT_EQ(reinterpret_cast<Usage>(vtbl[24])(f, 2101, 0, nullptr), E_FAIL);
    EXPECT_EQ(reinterpret_cast<Run>(vtbl[26])(f, 3, nullptr), E_FAIL);
    EXPECT_EQ(reinterpret_cast<OutArg>(vtbl[28])(f, &out), S_OK);
    // Cast to the interface before void, because out holds the address of that base, which may
    // differ from the address of the whole object.
    EXPECT_EQ(out, static_cast<void*>(static_cast<Galvane3::IGVEventServ*>(m_app->GetAssistWnd())));
    static_cast<IUnknown*>(out)->Release();
    // The refusal of a null buffer is enough to check this slot without relying on folders of the
    // machine.
    EXPECT_EQ(reinterpret_cast<Buffer>(vtbl[30])(f, nullptr), E_FAIL);
}

} // namespace
