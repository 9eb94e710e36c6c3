// The profile service on real files in a temporary folder: defaults without files, the user
// file created by a write, buffer sizes, a corrupt file kept aside and started afresh, a failed
// save told once, and the answers after Close.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/gv_object.h"
#include "shell/profile_help.h"
#include "testing/temp_dir.h"
#include "win/text_convert.h"
#include "xml/com.h"

namespace {

// Runs the profile service against files in a temporary folder and checks return values, buffers
// and the files left on disk. The fixture starts COM and opens the service; the tests then name
// the two files, since the paths are not set by the fixture. Reads fall back to the caller's
// default, while writes go to the user file alone and answer zero on failure. Later tests cover
// damage, failed saves, the closed state, the binary interface that plug-ins call and the file's
// permissions.
class ProfileHelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        m_profile = new CProfileHelp();
        ASSERT_EQ(m_profile->Open(), S_OK);
    }
    void TearDown() override
    {
        // The reference is dropped before COM shuts down, so the service is not torn down after
        // the library it may still need.
        m_profile = nullptr;
        CoUninitialize();
    }
    // Naming the files does not create them, which the missing-file test relies on. It is a
    // separate step because one test puts the user file in another folder.
    void UsePaths()
    {
        m_profile->SetFilePaths(NrUtf8ToWide((m_dir / "AppConfig.xml").string()).c_str(),
                                NrUtf8ToWide((m_dir / "UserConfig.xml").string()).c_str());
    }

    nrtest::CTempDir m_dir;
    CGVAutoPtr<CProfileHelp> m_profile;
};

TEST_F(ProfileHelpTest, MissingFilesAnswerTheDefaults)
{
    UsePaths();
    wchar_t buffer[64] = L"junk";
    // The result is the length without the terminator, 7 for the default 1;2;3;4, and the default
    // replaces the junk in the buffer.
    EXPECT_EQ(m_profile->GetAppString(L"PhotoSupport", L"OpenType", L"1;2;3;4", buffer, 64), 7);
    EXPECT_STREQ(buffer, L"1;2;3;4");
    EXPECT_EQ(m_profile->GetAppInt(L"App", L"Nothing", 42), 42);
    EXPECT_EQ(m_profile->GetUserInt(L"App", L"ShowWindMax", 1), 1);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "UserConfig.xml"));
}

TEST_F(ProfileHelpTest, ReadsTheApplicationProfile)
{
    m_dir.WriteFile("AppConfig.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Profile>"
                    "<Section Name=\"PhotoSupport\"><Item Name=\"OpenType\" Value=\"10\"/></Section>"
                    "<Section Name=\"MainFrame\"><Item Name=\"Width\" Value=\"1200\"/></Section>"
                    "</Profile>");
    UsePaths();
    wchar_t buffer[16] = {};
    EXPECT_EQ(m_profile->GetAppString(L"PhotoSupport", L"OpenType", L"1;2;3;4", buffer, 16), 2);
    EXPECT_STREQ(buffer, L"10");
    EXPECT_EQ(m_profile->GetAppInt(L"MainFrame", L"Width", 0), 1200);
    // Names are case-sensitive.
    EXPECT_EQ(m_profile->GetAppInt(L"mainframe", L"Width", 7), 7);
}

TEST_F(ProfileHelpTest, AWriteCreatesTheUserProfileWithThatOneValue)
{
    UsePaths();
    // Nonzero means saved. The value stored is 0 while the later read passes 1 as its default, so
    // a lost value cannot pass for a stored one.
    EXPECT_NE(m_profile->SetUserInt(L"App", L"ShowWindMax", 0), 0);
    // The closing Section tag right after the item shows that no other value was written into that
    // section.
    std::string file = nrtest::ReadFile(m_dir / "UserConfig.xml");
    EXPECT_NE(file.find("<Section Name=\"App\"><Item Name=\"ShowWindMax\" Value=\"0\"/></Section>"),
              std::string::npos)
        << file;
    // The application profile is never written.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "AppConfig.xml"));

    // A fresh service reads it back.
    CGVAutoPtr<CProfileHelp> again(new CProfileHelp());
    again->Open();
    // An empty application path is accepted, and the user file still works by itself.
    again->SetFilePaths(L"", NrUtf8ToWide((m_dir / "UserConfig.xml").string()).c_str());
    EXPECT_EQ(again->GetUserInt(L"App", L"ShowWindMax", 1), 0);
}

TEST_F(ProfileHelpTest, ATextIsCopiedWholeOrNotAtAll)
{
    UsePaths();
    ASSERT_NE(m_profile->SetUserString(L"MainFrame", L"StyleName", L"Dark"), 0);
    // Too small: minus the size needed, an empty buffer, never a cut text.
    wchar_t small[4] = {L'x', L'x', L'x', L'x'};
    // Dark has 4 characters and needs 5 with the terminator, so a buffer of 4 answers -5. A caller
    // can negate that to size its next buffer; with exactly 5 the text fits and the answer is 4.
    EXPECT_EQ(m_profile->GetUserString(L"MainFrame", L"StyleName", L"", small, 4), -5);
    EXPECT_EQ(small[0], L'\0');
    wchar_t fits[5] = {};
    EXPECT_EQ(m_profile->GetUserString(L"MainFrame", L"StyleName", L"", fits, 5), 4);
    EXPECT_STREQ(fits, L"Dark");
    wchar_t untouched[4] = L"abc";
    // With size 0 there is no room even for a terminator, so the buffer is left as it was and the
    // answer is 0, not a negative size. A null buffer gets the same answer whatever size is
    // claimed.
    EXPECT_EQ(m_profile->GetUserString(L"MainFrame", L"StyleName", L"", untouched, 0), 0);
    EXPECT_STREQ(untouched, L"abc");
    EXPECT_EQ(m_profile->GetUserString(L"MainFrame", L"StyleName", L"", nullptr, 10), 0);
}

TEST_F(ProfileHelpTest, ReadProfileTextTakesAStoredTextWhole)
{
    // Texts at the buffers callers used (260, 1,024, 2,048 with the terminator), one over and
    // far over, in the user and the application profile; a stored empty text and a missing one
    // (the default) stay apart from a refusal.
    std::string app = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Profile><Section Name=\"Web\">";
    // The lengths come in pairs around each buffer size: 259 characters fill 260 with the
    // terminator, while 260 need 261.
    const size_t lengths[] = {259, 260, 1023, 1024, 2047, 2048, 30000};
    for (size_t length : lengths)
        app += "<Item Name=\"L" + std::to_string(length) + "\" Value=\"" + std::string(length, 'a') + "\"/>";
    app += "</Section></Profile>";
    m_dir.WriteFile("AppConfig.xml", app);
    UsePaths();
    ASSERT_NE(m_profile->SetUserString(L"Retaska", L"Empty", L""), 0);
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        const std::wstring key = L"L" + std::to_wstring(length);
        const std::wstring value(length, L'u');
        ASSERT_NE(m_profile->SetUserString(L"Retaska", key.c_str(), value.c_str()), 0);
        std::wstring text = L"junk";
        EXPECT_TRUE(ReadProfileText(m_profile, true, L"Retaska", key.c_str(), L"d", &text));
        EXPECT_EQ(text, value);
        EXPECT_TRUE(ReadProfileText(m_profile, false, L"Web", key.c_str(), L"d", &text));
        EXPECT_EQ(text, std::wstring(length, L'a'));
        // A default as long as the stored texts must come back whole too, so the growing buffer
        // has to serve both sources.
        const std::wstring longDefault(length, L'd');
        EXPECT_TRUE(ReadProfileText(m_profile, true, L"Retaska", L"Missing", longDefault.c_str(), &text));
        EXPECT_EQ(text, longDefault);
    }
    std::wstring text = L"junk";
    // A stored empty text is a real answer and wins over the default d. The call without a service
    // leaves the same empty text, so the return value is what tells the two apart.
    EXPECT_TRUE(ReadProfileText(m_profile, true, L"Retaska", L"Empty", L"d", &text));
    EXPECT_EQ(text, L"");
    EXPECT_FALSE(ReadProfileText(nullptr, true, L"Retaska", L"Empty", L"d", &text));
    EXPECT_EQ(text, L"");
}

TEST_F(ProfileHelpTest, EmptyOrNullNamesWriteNothing)
{
    UsePaths();
    // An empty section and a null key are both refused, and the refusal happens without creating
    // the user file.
    EXPECT_EQ(m_profile->SetUserInt(L"", L"Key", 1), 0);
    EXPECT_EQ(m_profile->SetUserString(L"App", nullptr, L"v"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "UserConfig.xml"));
}

TEST_F(ProfileHelpTest, ACorruptUserProfileIsKeptAsideAndChangesAreSaved)
{
    // The text breaks off inside a tag, so no XML parser can accept it as a whole document.
    const std::string corrupt = "<?xml version=\"1.0\"?><Profile><Section Name=\"App\"><Item Name=";
    m_dir.WriteFile("UserConfig.xml", corrupt);
    UsePaths();
    // The capture spans the read and the write, so the message is found whichever of them reports
    // the damage.
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_profile->GetUserInt(L"App", L"ShowWindMax", 1), 1);
    EXPECT_NE(m_profile->SetUserInt(L"App", L"ShowWindMax", 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("kept as"), std::string::npos);
    size_t kept = 0;
    // The copy is found by its contents, so the test does not depend on the name it was given. One
    // match means that the original place no longer holds the damaged text, as the check below
    // confirms for the new value.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        kept += nrtest::ReadFile(entry.path()) == corrupt;
    EXPECT_EQ(kept, 1u) << "the damaged file is kept aside";
    EXPECT_NE(nrtest::ReadFile(m_dir / "UserConfig.xml").find("ShowWindMax"), std::string::npos);
}

// Saves that fail are told once, to whoever the program named, for every caller of the
// service: the program's own saves and a plug-in's alike go through it. A refused argument is
// not a failed save.
TEST_F(ProfileHelpTest, TheFirstFailedSaveIsToldOnceAndNamedToTheProgram)
{
    // The folder the user file belongs in is a FIFO.
    ASSERT_EQ(mkfifo((m_dir / "data").c_str(), 0600), 0);
    // A FIFO cannot hold entries, so creating a file below it fails even for root, whom mere
    // permission bits would not stop.
    m_profile->SetFilePaths(NrUtf8ToWide((m_dir / "AppConfig.xml").string()).c_str(),
                            NrUtf8ToWide((m_dir / "data" / "UserConfig.xml").string()).c_str());
    int told = 0;
    m_profile->SetWriteFailureNotice([&] { ++told; });
    // The refused argument comes before the real failures to show that it does not use up the
    // single notice.
    EXPECT_EQ(m_profile->SetUserInt(L"", L"Key", 1), 0);
    EXPECT_EQ(told, 0) << "a refused argument";
    testing::internal::CaptureStderr();
    // Two writes and a writability check all fail here, yet they lead to one call of the notice
    // and one line on standard error.
    EXPECT_EQ(m_profile->SetUserInt(L"App", L"ShowWindMax", 0), 0);
    EXPECT_EQ(m_profile->SetUserString(L"App", L"Last", L"/photos"), 0);
    EXPECT_FALSE(m_profile->CheckUserProfileWritable());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    CZelStringW path;
    // Taking the failure also clears it: the first call gives the reason and the path of the
    // folder, not of the file, and the second answers OK.
    EXPECT_EQ(m_profile->TakeUserWriteFailure(&path), Galvane3::GV_PROFILE_WRITE_NO_FOLDER);
    EXPECT_EQ(NrWideToUtf8(static_cast<const wchar_t*>(path)), (m_dir / "data").string());
    EXPECT_EQ(m_profile->TakeUserWriteFailure(&path), Galvane3::GV_PROFILE_WRITE_OK);
    // The failed write still changed the value in memory, so the read gives 0 and not the default
    // 1.
    EXPECT_EQ(m_profile->GetUserInt(L"App", L"ShowWindMax", 1), 0) << "kept for the run";
}

TEST_F(ProfileHelpTest, AfterCloseReadsAnswerDefaultsAndWritesFail)
{
    UsePaths();
    ASSERT_NE(m_profile->SetUserInt(L"App", L"WindowR", 1200), 0);
    EXPECT_EQ(m_profile->Close(), S_OK);
    // The stored 1200 is no longer seen after Close; the caller's default 1064 comes back.
    EXPECT_EQ(m_profile->GetUserInt(L"App", L"WindowR", 1064), 1064);
    EXPECT_EQ(m_profile->GetAppInt(L"App", L"WindowR", 5), 5);
    EXPECT_EQ(m_profile->SetUserInt(L"App", L"WindowR", 1), 0);
    wchar_t buffer[8] = L"keep";
    // Text reads differ from number reads once closed: the default c is not copied, the answer is
    // 0 and the buffer keeps its old contents. A caller that ignores the result would go on with
    // stale text.
    EXPECT_EQ(m_profile->GetAppString(L"a", L"b", L"c", buffer, 8), 0);
    EXPECT_STREQ(buffer, L"keep");
}

TEST_F(ProfileHelpTest, QueryInterfaceAnswersItsIdentifierAndIUnknown)
{
    IAPPProfile* iface = m_profile.Get();
    // Both identifiers must give the very same pointer and add one reference, which the Release
    // below balances so that the count starts level in the next round.
    for (const IID& iid : {IID_IAPPProfile, IID_IUnknown}) {
        void* out = nullptr;
        LONG before = m_profile->RefCount();
        ASSERT_EQ(iface->QueryInterface(iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(iface));
        EXPECT_EQ(m_profile->RefCount(), before + 1);
        iface->Release();
    }
    void* out = nullptr;
    // A failed query also sets the out pointer to null, so a caller cannot go on with an old
    // value. A null out pointer is refused with the same code.
    EXPECT_EQ(iface->QueryInterface(IID_IAPPFileExtServ, &out), E_FAIL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(iface->QueryInterface(IID_IAPPProfile, nullptr), E_FAIL);
}

// Plug-ins call by slot: 3 GetAppInt ... 8 SetUserString.
TEST_F(ProfileHelpTest, SlotsAreInTheFixedOrder)
{
    UsePaths();
    IAPPProfile* iface = m_profile.Get();
    // The object's first word points to its function table, where slots 0 to 2 belong to IUnknown.
    // Adding, removing or reordering virtual methods in the interface would make plug-ins call the
    // wrong one, so the slots are called here by number, with the object passed as the first
    // argument.
    void** vtbl = *reinterpret_cast<void***>(iface);
    using GetInt = int (*)(IAPPProfile*, const wchar_t*, const wchar_t*, int);
    using GetString = int (*)(IAPPProfile*, const wchar_t*, const wchar_t*, const wchar_t*, wchar_t*, int);
    using SetInt = int (*)(IAPPProfile*, const wchar_t*, const wchar_t*, int);
    using SetString = int (*)(IAPPProfile*, const wchar_t*, const wchar_t*, const wchar_t*);
    wchar_t buffer[16] = {};
    EXPECT_EQ(reinterpret_cast<GetInt>(vtbl[3])(iface, L"S", L"K", 3), 3);
    EXPECT_EQ(reinterpret_cast<GetString>(vtbl[4])(iface, L"S", L"K", L"four", buffer, 16), 4);
    // The setters run before the user getters so that 77 and text can come from the user profile.
    // Swapped slots for the two profiles would give the defaults 0 and an empty text instead.
    EXPECT_NE(reinterpret_cast<SetInt>(vtbl[7])(iface, L"S", L"I", 77), 0);
    EXPECT_NE(reinterpret_cast<SetString>(vtbl[8])(iface, L"S", L"T", L"text"), 0);
    EXPECT_EQ(reinterpret_cast<GetInt>(vtbl[5])(iface, L"S", L"I", 0), 77);
    EXPECT_EQ(reinterpret_cast<GetString>(vtbl[6])(iface, L"S", L"T", L"", buffer, 16), 4);
    EXPECT_STREQ(buffer, L"text");
}

} // namespace

TEST_F(ProfileHelpTest, TheUserProfileIsWrittenForItsOwnerOnly)
{
    UsePaths();
    // Under this mask a file created with the usual 0666 would end up as 0644, so finding 0600
    // shows that the service narrows the mode itself.
    mode_t savedMask = umask(022);
    int created = m_profile->SetUserInt(L"App", L"ShowWindMax", 0);
    // The mask belongs to the whole process, so it is restored before the assertion, which would
    // leave the function on failure.
    umask(savedMask);
    ASSERT_NE(created, 0);
    auto mode = [](const std::filesystem::path& p) {
        return static_cast<unsigned>(std::filesystem::status(p).permissions());
    };
    EXPECT_EQ(mode(m_dir / "UserConfig.xml"), 0600u);

    // A file made readable by others before loses those bits at the next save.
    ASSERT_EQ(chmod((m_dir / "UserConfig.xml").c_str(), 0644), 0);
    // Saving a different value forces another write, and the mode has to be 0600 after it whatever
    // the file had before.
    ASSERT_NE(m_profile->SetUserString(L"App", L"Name", L"x"), 0);
    EXPECT_EQ(mode(m_dir / "UserConfig.xml"), 0600u);
}
