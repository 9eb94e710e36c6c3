// The account store over the real profile service and a real UserConfig.xml: where each
// service's account goes, what loads back, damaged and over-long values, a save cut short by
// a failed write, and the file's privacy.
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "sharing/cipher_key.h"
#include "sharing/crypt_string.h"
#include "sharing/upload_account_store.h"
#include "core/gv_sysfolder.h"
#include "fake_profile.h"
#include "shell/profile_help.h"
#include "testing/env_guard.h"
#include "testing/file_size_limit.h"
#include "testing/found.h"
#include "testing/temp_dir.h"
#include "win/system_info.h"
#include "win/text_convert.h"
#include "xml/com.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a profile over a file in its own temporary folder. A test saves through a store
// on m_profile, then checks either the raw file with Stored or a second profile from OpenProfile,
// which shows what really reached the disk and not what the first profile holds in memory.
class AccountStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        m_path = m_dir / "data" / "UserConfig.xml";
        // Only the folder is made. The file stays absent, so a test can tell from its existence
        // whether anything was written.
        fs::create_directories(m_path.parent_path());
        m_profile = OpenProfile();
    }
    void TearDown() override
    {
        // The profile has to go before COM is shut down, since a COM object must not be released
        // after CoUninitialize.
        m_profile = nullptr;
        CoUninitialize();
    }
    // Opens a new profile service on whatever m_path names at the time of the call, so a test that
    // moves the file must set m_path first.
    CGVAutoPtr<CProfileHelp> OpenProfile()
    {
        CGVAutoPtr<CProfileHelp> profile(new CProfileHelp());
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(profile->Open(), S_OK);
        profile->SetFilePaths(L"", NrUtf8ToWide(m_path.string()).c_str());
        return profile;
    }
    std::string File() const { return nrtest::ReadFile(m_path); }
    // The value of a key in a section of the file, "<none>" when absent.
    std::string Stored(const wchar_t* section, const char* key) const
    {
        // Works on the text of the file, without an XML parser: finds the section's opening tag,
        // cuts the text up to the next closing tag, and searches that piece alone, so the same key
        // in another section cannot match. It relies on Name standing before Value, and it returns
        // the value as written, with entities left undecoded.
        std::string file = File();
        std::string open = "<Section Name=\"" + NrWideToUtf8(section) + "\">";
        size_t at = file.find(open);
        if (at == std::string::npos)
            return "<none>";
        size_t end = file.find("</Section>", at);
        std::string body = file.substr(at, end - at);
        std::smatch m;
        if (!std::regex_search(body, m,
                               std::regex(std::string("<Item Name=\"") + key + "\" Value=\"([^\"]*)\"")))
            return "<none>";
        return m[1];
    }
    static unsigned Mode(const fs::path& path)
    {
        struct stat st;
        // The mask drops the file type and keeps the twelve permission bits. A failed stat gives
        // 0xFFFF, which no masked mode can equal since they end at 0xFFF.
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
    }

    nrtest::CTempDir m_dir;
    fs::path m_path;
    CGVAutoPtr<CProfileHelp> m_profile;
};

} // namespace

TEST(AccountIndexes, ServicesMapToIndexesAndSections)
{
    // The index is not simply the service less one: services 2 and 3 change places, so 2 goes to
    // index 2 and 3 to index 1. Code that has a service number must convert it before it asks the
    // store.
    EXPECT_EQ(AccountIndexOfService(1), 0);
    EXPECT_EQ(AccountIndexOfService(2), 2);
    EXPECT_EQ(AccountIndexOfService(3), 1);
    EXPECT_EQ(AccountIndexOfService(4), 3);
    EXPECT_EQ(AccountIndexOfService(0), -1);
    EXPECT_EQ(AccountIndexOfService(5), -1);
    EXPECT_STREQ(AccountSectionName(0), L"6AF084E0-6150-44ed-B87C-C16F3BB8F3E5");
    EXPECT_STREQ(AccountSectionName(1), L"302C334E-3455-47ac-B96D-AF97A5F91B63");
    EXPECT_STREQ(AccountSectionName(2), L"F39D0304-8AE8-442d-9981-8FB8C8EBD220");
    // The fourth name is checked by its form and by being different from the other three. The null
    // check comes first and ends the test, because the conversion below needs a text.
    ASSERT_NE(AccountSectionName(3), nullptr);
    EXPECT_TRUE(std::regex_match(NrWideToUtf8(AccountSectionName(3)),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    for (int i = 0; i < 3; ++i)
        EXPECT_STRNE(AccountSectionName(3), AccountSectionName(i));
    // The indexes just outside 0 to 3 have no section.
    EXPECT_EQ(AccountSectionName(-1), nullptr);
    EXPECT_EQ(AccountSectionName(4), nullptr);
}

TEST_F(AccountStoreTest, AnEmptyProfileLoadsFourResetAccounts)
{
    UploadAccountStore store(m_profile);
    for (int index = 0; index < 4; ++index) {
        UploadAccountInfo* account = store.FindAccount(index);
        ASSERT_NE(account, nullptr) << index;
        EXPECT_EQ(account->index, index);
        EXPECT_EQ(account->valid, 0);
        EXPECT_TRUE(account->AT.IsEmpty() && account->TS.IsEmpty() && account->N.IsEmpty() &&
                    account->UI.IsEmpty() && account->RAT.IsEmpty());
        // Both flags are on when the profile says nothing about them, unlike valid, which starts
        // at 0.
        EXPECT_EQ(account->AutoLogin, 1);
        EXPECT_EQ(account->RememberUser, 1);
    }
    EXPECT_EQ(store.FindAccount(4), nullptr);
    EXPECT_FALSE(fs::exists(m_path)) << "loading writes nothing";

    // A store without a profile can be built and called: it has no accounts to find, and loading,
    // saving and setting flags each report 0.
    UploadAccountStore none(nullptr);
    EXPECT_EQ(none.LoadAll(), 0);
    EXPECT_EQ(none.FindAccount(0), nullptr);
    EXPECT_EQ(none.SaveAccount(0, L"a", L"b", L"c", L"d", L""), 0);
    EXPECT_EQ(none.SetFlags(0), 0);
}

TEST_F(AccountStoreTest, AServiceTwoAccountIsStoredEncipheredInItsSectionAndLoadsBack)
{
    {
        UploadAccountStore store(m_profile);
        ASSERT_EQ(store.SaveAccount(AccountIndexOfService(2), L"access-token-4711", L"secret-0815",
                                    L"Jan Novák", L"user-id-42", L""),
                  1);
        UploadAccountInfo* account = store.FindAccount(2);
        ASSERT_NE(account, nullptr);
        EXPECT_EQ(account->valid, 1);
        EXPECT_STREQ(account->AT, L"access-token-4711");
        EXPECT_STREQ(account->N, L"Jan Novák");
        // Index 1 belongs to service 3. A save that used the service less one as its index would
        // land there.
        EXPECT_EQ(nrtest::Found(store.FindAccount(1))->valid, 0) << "not the section of index 1";
    }
    const wchar_t* section = L"F39D0304-8AE8-442d-9981-8FB8C8EBD220";
    EXPECT_EQ(Stored(section, "Valid"), "1");
    // The form of a stored text: one or more groups of sixteen upper-case hex digits, then two
    // more digits for the check byte.
    std::regex cipherText("([0-9A-F]{16})+[0-9A-F]{2}");
    for (const char* key : {"AT", "TS", "N", "UI"})
        EXPECT_TRUE(std::regex_match(Stored(section, key), cipherText))
            << key << ": " << Stored(section, key);
    EXPECT_EQ(Stored(section, "RAT"), "") << "an empty text is stored as the empty value";
    EXPECT_EQ(Stored(L"302C334E-3455-47ac-B96D-AF97A5F91B63", "Valid"), "<none>");
    std::string file = File();
    // Searches for pieces and not whole texts, so a value left partly readable is found too. The
    // name is cut to "Nov" before its accented letter, which keeps the check clear of how the file
    // encodes it.
    for (const char* plain : {"access-token", "4711", "secret", "0815", "Jan", "Nov", "user-id"})
        EXPECT_EQ(file.find(plain), std::string::npos) << plain << " stands in the file";

    // A fresh service and store read it back.
    CGVAutoPtr<CProfileHelp> again = OpenProfile();
    UploadAccountStore store(again);
    UploadAccountInfo* account = store.FindAccount(2);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->valid, 1);
    EXPECT_STREQ(account->AT, L"access-token-4711");
    EXPECT_STREQ(account->TS, L"secret-0815");
    EXPECT_STREQ(account->N, L"Jan Novák");
    EXPECT_STREQ(account->UI, L"user-id-42");
    EXPECT_STREQ(account->RAT, L"");
}

TEST_F(AccountStoreTest, EveryServiceKeepsItsOwnAccountServiceFourIncluded)
{
    {
        UploadAccountStore store(m_profile);
        for (int service = 1; service <= 4; ++service) {
            std::wstring tag = std::to_wstring(service);
            // The tag makes each account's texts its own, so a mixed-up section shows: service 3
            // writes "at3" under index 1 and must read it back from there. Services 1 to 3 pass a
            // null last text, which is accepted, while service 4 passes one with a character
            // outside the 16-bit range.
            EXPECT_EQ(store.SaveAccount(AccountIndexOfService(service), (L"at" + tag).c_str(),
                                        (L"ts" + tag).c_str(), (L"n" + tag).c_str(), (L"ui" + tag).c_str(),
                                        service == 4 ? L"renew-\U0001F600" : nullptr),
                      1)
                << service;
        }
    }
    CGVAutoPtr<CProfileHelp> again = OpenProfile();
    UploadAccountStore store(again);
    for (int service = 1; service <= 4; ++service) {
        std::wstring tag = std::to_wstring(service);
        UploadAccountInfo* account = store.FindAccount(AccountIndexOfService(service));
        ASSERT_NE(account, nullptr) << service;
        EXPECT_EQ(account->valid, 1) << service;
        EXPECT_EQ(std::wstring(account->AT), L"at" + tag);
        EXPECT_EQ(std::wstring(account->UI), L"ui" + tag);
        // The null given for services 1 to 3 comes back as an empty text.
        EXPECT_EQ(std::wstring(account->RAT), service == 4 ? L"renew-\U0001F600" : L"") << service;
    }
}

TEST_F(AccountStoreTest, ADamagedValueLoadsEmpty)
{
    uint8_t key[16];
    // The cipher texts are made with the default key, the one the store has to be using for TS to
    // load as "secret" below.
    ASSERT_TRUE(ParseCipherKey(WEBSHARE_DEFAULT_CIPHER_KEY, key));
    CCryptString cipher(key);
    std::string at = NrWideToUtf8(cipher.Encrypt(L"token"));
    std::string ts = NrWideToUtf8(cipher.Encrypt(L"secret"));
    std::string lowerAt = at;
    for (char& c : lowerAt)
        c = static_cast<char>(tolower(c));
    // Makes sure the cipher text held at least one letter. With digits alone, lowering the case
    // would change nothing and AT would still be a good value.
    ASSERT_NE(lowerAt, at);
    // Written after SetUp opened the profile but before the store is built, so the test counts on
    // the profile not having read its file yet. AT is in lower case, N is cut to its first sixteen
    // digits, UI was never enciphered, and TS is left whole. RAT and RememberUser are absent.
    m_dir.WriteFile("data/UserConfig.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Profile>"
                                           "<Section Name=\"6AF084E0-6150-44ed-B87C-C16F3BB8F3E5\">"
                                           "<Item Name=\"AT\" Value=\"" +
                                               lowerAt +
                                               "\"/>"
                                               "<Item Name=\"AutoLogin\" Value=\"0\"/>"
                                               "<Item Name=\"N\" Value=\"" +
                                               ts.substr(0, 16) +
                                               "\"/>"
                                               "<Item Name=\"TS\" Value=\"" +
                                               ts +
                                               "\"/>"
                                               "<Item Name=\"UI\" Value=\"plain text\"/>"
                                               "<Item Name=\"Valid\" Value=\"1\"/>"
                                               "</Section></Profile>");
    UploadAccountStore store(m_profile);
    UploadAccountInfo* account = store.FindAccount(0);
    ASSERT_NE(account, nullptr);
    // Damage is judged value by value: the account stays valid and TS still loads, although three
    // other texts come back empty.
    EXPECT_EQ(account->valid, 1);
    EXPECT_STREQ(account->AT, L"") << "lower-case digits";
    EXPECT_STREQ(account->TS, L"secret");
    EXPECT_STREQ(account->N, L"") << "no check byte";
    EXPECT_STREQ(account->UI, L"") << "not a cipher text";
    // AutoLogin takes the 0 from the file, while the missing RememberUser falls back to 1.
    EXPECT_EQ(account->AutoLogin, 0);
    EXPECT_EQ(account->RememberUser, 1);
}

TEST_F(AccountStoreTest, RefusedSavesWriteNothing)
{
    // Each row spoils one argument and keeps the rest good, so a refusal can have only that cause.
    // The last text is not among them, since null is allowed there.
    UploadAccountStore store(m_profile);
    const struct {
        const char* why;
        int index;
        const wchar_t *at, *ts, *n, *ui;
    } refused[] = {
        {"index -1", -1, L"a", L"b", L"c", L"d"},  {"index 4", 4, L"a", L"b", L"c", L"d"},
        {"null AT", 0, nullptr, L"b", L"c", L"d"}, {"null TS", 0, L"a", nullptr, L"c", L"d"},
        {"null N", 0, L"a", L"b", nullptr, L"d"},  {"null UI", 0, L"a", L"b", L"c", nullptr},
    };
    for (const auto& c : refused)
        EXPECT_EQ(store.SaveAccount(c.index, c.at, c.ts, c.n, c.ui, L""), 0) << c.why;
    EXPECT_FALSE(fs::exists(m_path)) << "nothing was written";
    // The rows with index 0 must not have touched the record in memory either.
    EXPECT_EQ(nrtest::Found(store.FindAccount(0))->valid, 0);
}

TEST_F(AccountStoreTest, TextsOfAnyLengthAreStoredAndLoadBackWhole)
{
    // The old 1,024-character read buffer held the cipher text of 252 UTF-16 units: texts at
    // that bound, one over (253 units, 127 pairs) and far over each come back whole.
    struct Case {
        const char* what;
        std::wstring text;
    };
    // On a platform with a 32-bit wchar_t the emoji is one element of the string but two UTF-16
    // units, so 126 of them make 252 units and 127 make 254.
    const Case cases[] = {
        {"252 units", std::wstring(252, L'x')},   {"126 pairs", std::wstring(126, L'\U0001F600')},
        {"253 units", std::wstring(253, L'y')},   {"127 pairs", std::wstring(127, L'\U0001F600')},
        {"5000 units", std::wstring(5000, L'z')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            UploadAccountStore store(m_profile);
            // The cases share index 0 and one file, each overwriting the one before. The name
            // stays short, to show that long neighbours do not disturb it.
            ASSERT_EQ(
                store.SaveAccount(0, c.text.c_str(), c.text.c_str(), L"n", c.text.c_str(), c.text.c_str()),
                1);
        }
        CGVAutoPtr<CProfileHelp> again = OpenProfile();
        UploadAccountStore reloaded(again);
        UploadAccountInfo* account = nrtest::Found(reloaded.FindAccount(0));
        EXPECT_EQ(account->valid, 1);
        // Compared as whole strings, so a text cut at the end fails as surely as a wrong one.
        EXPECT_EQ(std::wstring(account->AT), c.text);
        EXPECT_EQ(std::wstring(account->TS), c.text);
        EXPECT_EQ(std::wstring(account->N), L"n");
        EXPECT_EQ(std::wstring(account->UI), c.text);
        EXPECT_EQ(std::wstring(account->RAT), c.text);
    }
}

// A save the disk refuses part-way: the file never holds a valid account mixing new and old
// texts, the account is kept for the run (the record and the profile), the profile service says
// the failure once, and the next save the disk takes stores the whole account. The old store
// stopped at the first refused write: the sign-in was gone for the run, said nowhere, and the
// profile kept "Valid" 0 for the next save to store.
TEST_F(AccountStoreTest, ASaveTheDiskRefusesKeepsTheAccountForTheRunAndStoresItWithTheNextSave)
{
    const wchar_t* section = L"6AF084E0-6150-44ed-B87C-C16F3BB8F3E5";
    int notices = 0;
    m_profile->SetWriteFailureNotice([&] { ++notices; });
    UploadAccountStore store(m_profile);
    // A complete account goes to disk first, so that there are old texts the failed save could
    // wrongly mix with the new ones.
    ASSERT_EQ(store.SaveAccount(0, L"old-token", L"old-secret", L"Old Name", L"old-id", L""),
              UPLOAD_ACCOUNT_STORED);
    ASSERT_EQ(Stored(section, "Valid"), "1");
    std::string oldAt = Stored(section, "AT");

    // "Valid" = 0 keeps the file's size and fits; the long new AT does not.
    std::wstring newToken(200, L'n');
    // Both start as stored, the opposite of what is expected, so a call that never ran cannot pass
    // for a refused one.
    int account = UPLOAD_ACCOUNT_STORED, flags = UPLOAD_ACCOUNT_STORED;
    // The file may grow by 64 bytes. A stored text takes about four hex digits per UTF-16 unit, so
    // the 200-character token needs some 800 digits and cannot fit.
    ASSERT_TRUE(nrtest::WithFileSizeLimit(fs::file_size(m_path) + 64, [&] {
        account = store.SaveAccount(0, newToken.c_str(), L"new-secret", L"New Name", L"new-id", L"");
        flags = store.SetFlags(0);
    }));

    EXPECT_EQ(account, UPLOAD_ACCOUNT_NOT_STORED);
    EXPECT_EQ(flags, UPLOAD_ACCOUNT_NOT_STORED);
    // Two calls failed under the limit, the save and SetFlags, yet the notice came once.
    EXPECT_EQ(notices, 1) << "said once, by the profile service";
    // The 0 reached the disk before the refused text did. Clearing "Valid" ahead of the texts is
    // what keeps a half-written account from loading as a good one.
    EXPECT_EQ(Stored(section, "Valid"), "0");
    EXPECT_EQ(Stored(section, "AT"), oldAt) << "no valid account mixing new and old texts";
    UploadAccountInfo* kept = nrtest::Found(store.FindAccount(0));
    // Memory and disk differ on purpose here: the record is valid for this run while the file
    // still says 0.
    EXPECT_EQ(kept->valid, 1);
    EXPECT_EQ(std::wstring(kept->AT), newToken) << "kept for the run";

    // The disk takes writes again: the next save stores the whole account.
    EXPECT_EQ(store.SetFlags(0), UPLOAD_ACCOUNT_STORED);
    CGVAutoPtr<CProfileHelp> again = OpenProfile();
    UploadAccountStore reloaded(again);
    UploadAccountInfo* stored = nrtest::Found(reloaded.FindAccount(0));
    EXPECT_EQ(stored->valid, 1);
    EXPECT_EQ(std::wstring(stored->AT), newToken);
    EXPECT_STREQ(stored->N, L"New Name");
    // The later save that succeeds gives no further notice.
    EXPECT_EQ(notices, 1);
}

// A profile that holds nothing it is given: nothing is kept, the record stays as it was.
TEST_F(AccountStoreTest, AProfileThatHoldsNothingKeepsNoAccount)
{
    // Stands in for m_profile here. Unlike the full disk above, this profile does not even hold
    // the values in memory, which is why the result is NOT_KEPT and not NOT_STORED.
    CGVAutoPtr<shelltest::CFakeProfile> refusing(new shelltest::CFakeProfile());
    refusing->failWrites = true;
    UploadAccountStore store(refusing);
    EXPECT_EQ(store.SaveAccount(0, L"t", L"s", L"n", L"u", L""), UPLOAD_ACCOUNT_NOT_KEPT);
    EXPECT_EQ(store.SetFlags(0), UPLOAD_ACCOUNT_NOT_KEPT);
    // With nothing kept, the record must not claim an account that the profile does not have.
    EXPECT_EQ(nrtest::Found(store.FindAccount(0))->valid, 0);
    EXPECT_TRUE(nrtest::Found(store.FindAccount(0))->AT.IsEmpty());
}

TEST_F(AccountStoreTest, SetFlagsWritesBothFlags)
{
    // Both flags start at 0 in the file, because an absent flag loads as 1 and a change to 1 could
    // not be seen. The section is the one of index 1.
    m_dir.WriteFile("data/UserConfig.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Profile>"
                    "<Section Name=\"302C334E-3455-47ac-B96D-AF97A5F91B63\">"
                    "<Item Name=\"AutoLogin\" Value=\"0\"/><Item Name=\"RememberUser\" Value=\"0\"/>"
                    "</Section></Profile>");
    UploadAccountStore store(m_profile);
    ASSERT_EQ(nrtest::Found(store.FindAccount(1))->AutoLogin, 0);
    ASSERT_EQ(nrtest::Found(store.FindAccount(1))->RememberUser, 0);
    // Takes only the index and turns both flags on, in the record and in the file.
    EXPECT_EQ(store.SetFlags(1), 1);
    EXPECT_EQ(nrtest::Found(store.FindAccount(1))->AutoLogin, 1);
    EXPECT_EQ(nrtest::Found(store.FindAccount(1))->RememberUser, 1);
    EXPECT_EQ(Stored(L"302C334E-3455-47ac-B96D-AF97A5F91B63", "AutoLogin"), "1");
    EXPECT_EQ(Stored(L"302C334E-3455-47ac-B96D-AF97A5F91B63", "RememberUser"), "1");
    EXPECT_EQ(store.SetFlags(-1), 0);
    EXPECT_EQ(store.SetFlags(4), 0);
}

TEST_F(AccountStoreTest, TheProfileIsPrivateToTheUser)
{
    // This mask would leave ordinary new folders at 0755 and files at 0644, so the 0700 and 0600
    // expected below have to come from the code under test. The mask belongs to the whole process,
    // so the old one is kept to be put back.
    mode_t savedMask = umask(022);
    // The profile where the program keeps it: in the user data folder, made here.
    nrtest::CEnvGuard data("XDG_DATA_HOME", (m_dir / "share").string());
    // The product name and version become the last two folders of the path asked for next.
    NrSetProgramVersionInfo(L"NocterraNR", L"1.0.0.0");
    wchar_t folder[GV_SYSFOLDER_MAX_PATH] = {};
    ASSERT_TRUE(GetUserProductDataFolder(folder));
    NrSetProgramVersionInfo(nullptr, nullptr);
    fs::path dataFolder = NrWideToUtf8(folder);
    // Checks that the data folder lies exactly three levels below "share". The loop that follows
    // walks up until it meets "share", and from a folder elsewhere it would never end, as the
    // parent of the root is the root itself.
    ASSERT_EQ(dataFolder.parent_path().parent_path(), m_dir / "share" / "Vantrel");
    // Vantrel, NocterraNR and the version; the XDG folder itself is the platform's.
    for (fs::path level = dataFolder; level != m_dir / "share"; level = level.parent_path())
        EXPECT_EQ(Mode(level), 0700u) << level;
    m_path = dataFolder / "UserConfig.xml";
    // Replaces the profile from SetUp, after m_path has moved, so the store writes into the new
    // folder.
    m_profile = OpenProfile();
    {
        UploadAccountStore store(m_profile);
        EXPECT_EQ(store.SaveAccount(0, L"a", L"b", L"c", L"d", L""), 1);
    }
    EXPECT_EQ(Mode(m_path), 0600u) << "a new file";

    // Opens the file up again for the second save. A mode given when a file is created has no
    // effect on one that already exists, so this case needs its own check.
    ASSERT_EQ(chmod(m_path.c_str(), 0644), 0);
    {
        UploadAccountStore store(m_profile);
        EXPECT_EQ(store.SaveAccount(2, L"a", L"b", L"c", L"d", L""), 1);
    }
    umask(savedMask);
    EXPECT_EQ(Mode(m_path), 0600u) << "saved over a 0644 file";
}
