// The update check's files: package names from addresses, the private update folder, and the
// digest check that decides whether a package is offered.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.h"
#include "update/update_package.h"
#include "win/registry.h"
#include "win/shell_folders.h"
#include "win/system_info.h"
#include "win/text_convert.h"

namespace fs = std::filesystem;

namespace {

// Brings wide results to UTF-8 so that they compare with plain string literals and print readably
// when a test fails.
std::string Narrow(const CZelStringW& s)
{
    return NrWideToUtf8(static_cast<const wchar_t*>(s));
}

// Widens one byte to one character without decoding UTF-8, so a path has to be ASCII to come
// through unchanged.
std::wstring Wide(const fs::path& p)
{
    std::string text = p.string();
    return std::wstring(text.begin(), text.end());
}

fs::path TempFolder()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return fs::path(NrWideToUtf8(temp));
}

class UpdatePackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        NrSetProgramVersionInfo(L"NocterraNR", L"1.2.3.4");
        folder = TempFolder() / "NocterraNRUpdate1.2.3.4";
        fs::remove_all(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
    // A package with its digest record, as the check leaves it.
    fs::path Place(const std::string& name, const std::string& bytes)
    {
        // Has to come first: opening a stream for writing creates the file but not its folder.
        EXPECT_TRUE(EnsurePrivateFolder(Wide(folder).c_str()));
        fs::path path = folder / name;
        // The unnamed stream closes at the end of this statement, so the bytes are on disk before
        // the next line hashes them.
        std::ofstream(path) << bytes;
        CZelStringW digest = ComputeFileSha256(Wide(path).c_str());
        EXPECT_TRUE(WritePackageDigest(Wide(path).c_str(), digest));
        return path;
    }
    fs::path folder;
};

} // namespace

TEST(UpdatePackageName, CasesFromDownloadAddresses)
{
    struct Case {
        const wchar_t* address;
        const char* name;
    } cases[] = {
        {L"http://127.0.0.1/dl/setup", "setup.exe"},
        {L"http://127.0.0.1/dl/Setup.EXE", "Setup.EXE"},
        {L"http://127.0.0.1/dl/**??", "UpdatePackage.exe"},
        {L"http://127.0.0.1/dl/pkg.exe?a:b", "pkg.exeab.exe"},
        {L"http://127.0.0.1/dl/<x>|.exe", "x.exe"},
        {L"", "UpdatePackage.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Narrow(MakePackageName(c.address)), c.name) << NrWideToUtf8(c.address);
}

TEST(UpdatePackageName, InvalidCharacters)
{
    const wchar_t text[] = L"ab|c:d";
    // The result points into the caller's text at the first bad character, the bar at index 2; the
    // colon at index 4 plays no part.
    EXPECT_EQ(FindInvalidFileNameChar(text), text + 2);
    EXPECT_EQ(FindInvalidFileNameChar(L"plain.exe"), nullptr);
    EXPECT_EQ(FindInvalidFileNameChar(nullptr), nullptr);
    EXPECT_EQ(Narrow(RemoveInvalidFileNameChars(L"/\\:*?\"<>|a")), "a");
    EXPECT_EQ(Narrow(RemoveInvalidFileNameChars(L"kept name.exe")), "kept name.exe");
}

TEST(UpdatePackageDigest, KnownVectorAndNoLinks)
{
    nrtest::CTempDir dir;
    auto file = dir.WriteFile("abc", "abc");
    EXPECT_EQ(Narrow(ComputeFileSha256(Wide(file).c_str())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    fs::create_symlink(file, dir / "link");
    // The link's target was hashed just above, so the empty result comes from the link itself. A
    // failure is reported as empty text, for an absent file too.
    EXPECT_TRUE(ComputeFileSha256(Wide(dir / "link").c_str()).IsEmpty());
    EXPECT_TRUE(ComputeFileSha256(Wide(dir / "absent").c_str()).IsEmpty());
    EXPECT_TRUE(IsSha256Text(std::wstring(64, L'F').c_str()));
    EXPECT_FALSE(IsSha256Text(std::wstring(63, L'0').c_str()));
    // The length is right at 64, so only the final g, which is no hex digit, can refuse it.
    EXPECT_FALSE(IsSha256Text((std::wstring(63, L'0') + L"g").c_str()));
}

TEST_F(UpdatePackage, FoldersCarryTheVersionAndArePrivate)
{
    EXPECT_EQ(Narrow(GetUpdateFolder()), folder.string());
    EXPECT_EQ(Narrow(GetUpdateDownloadFolder()), (folder / "temp").string());
    ASSERT_TRUE(EnsurePrivateFolder(Wide(folder).c_str()));
    struct stat info;
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    nrtest::CTempDir dir;
    fs::create_directory(dir / "open");
    // Sets the mode outright, since the one given by create_directory depends on the umask.
    chmod((dir / "open").c_str(), 0755);
    EXPECT_FALSE(EnsurePrivateFolder(Wide(dir / "open").c_str()));
    // The target is the private folder accepted above, which leaves the link as the only ground
    // for refusal.
    fs::create_directory_symlink(folder, dir / "link");
    EXPECT_FALSE(EnsurePrivateFolder(Wide(dir / "link").c_str()));
    EXPECT_FALSE(EnsurePrivateFolder(L"relative"));

    // The version is part of the folder's name; without one both paths are empty instead of naming
    // a folder shared between versions.
    NrSetProgramVersionInfo(L"NocterraNR", L"");
    EXPECT_TRUE(GetUpdateFolder().IsEmpty());
    EXPECT_TRUE(GetUpdateDownloadFolder().IsEmpty());
    NrSetProgramVersionInfo(L"NocterraNR", L"1.2.3.4");
}

TEST_F(UpdatePackage, VerifiedPackageIsOffered)
{
    fs::path package = Place("setup.exe", "#!/bin/sh\nexit 0\n");
    CZelStringW found;
    ASSERT_EQ(HasDownloadedPackage(&found), 1);
    EXPECT_EQ(Narrow(found), package.string());
    EXPECT_TRUE(VerifyPackage(Wide(package).c_str()));
}

TEST_F(UpdatePackage, VerifiedPackageKeepsTheCaseOfItsName)
{
    // A name the download address gave in capitals; only the digest is case-folded.
    fs::path package =
        Place(Narrow(MakePackageName(L"http://127.0.0.1/dl/Setup.EXE")), "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(package.filename(), "Setup.EXE");
    std::string record = nrtest::ReadFile(folder / UPDATE_DIGEST_RECORD);
    // A record is 64 hex digits, a space, the package's file name and a newline, so the name part
    // starts at offset 64.
    EXPECT_EQ(record.substr(64), " Setup.EXE\n");
    EXPECT_EQ(record.substr(0, 64), Narrow(ComputeFileSha256(Wide(package).c_str())));
    EXPECT_TRUE(VerifyPackage(Wide(package).c_str()));
    CZelStringW found;
    ASSERT_EQ(HasDownloadedPackage(&found), 1);
    EXPECT_EQ(Narrow(found), package.string());
}

TEST_F(UpdatePackage, TamperedPackageIsNeverOffered)
{
    // Alone in the folder, so that only the digest can refuse it.
    fs::path package = Place("setup.exe", "good bytes");
    // The record still holds the digest of "good bytes", while the file now reads "good
    // bytestampered".
    std::ofstream(package, std::ios::app) << "tampered";
    EXPECT_FALSE(VerifyPackage(Wide(package).c_str()));
    CZelStringW found;
    EXPECT_EQ(HasDownloadedPackage(&found), 0);
    EXPECT_TRUE(found.IsEmpty());
    EXPECT_FALSE(fs::exists(package));
    // The record goes with its refused package, so no digest stays behind for a file that is gone.
    EXPECT_FALSE(fs::exists(folder / UPDATE_DIGEST_RECORD));
}

TEST_F(UpdatePackage, StrayFilesGoAloneAndTheValidPackageStays)
{
    fs::path package = Place("b-setup.exe", "good bytes");
    // Planted beside it, first in name order, with no record of their own.
    std::ofstream(folder / "a-planted.exe") << "planted";
    nrtest::CTempDir outside;
    auto target = outside.WriteFile("target.exe", "outside");
    // Both strays sort ahead of b-setup.exe, so a search that gave up at the first refused file,
    // or dropped the record with it, would fail here.
    fs::create_symlink(target, folder / "0-link.exe");

    CZelStringW found;
    ASSERT_EQ(HasDownloadedPackage(&found), 1);
    EXPECT_EQ(Narrow(found), package.string());
    EXPECT_FALSE(fs::exists(folder / "a-planted.exe"));
    EXPECT_TRUE(fs::exists(folder / UPDATE_DIGEST_RECORD));
    EXPECT_TRUE(VerifyPackage(Wide(package).c_str()));
    EXPECT_EQ(nrtest::ReadFile(target), "outside"); // a link is never followed
}

TEST_F(UpdatePackage, RecordOfAnotherPackageDoesNotVerify)
{
    fs::path package = Place("setup.exe", "bytes");
    // The copy has the same bytes and therefore the same digest; it is refused because the record
    // names setup.exe.
    fs::copy_file(package, folder / "other.exe");
    EXPECT_FALSE(VerifyPackage(Wide(folder / "other.exe").c_str()));
    EXPECT_TRUE(VerifyPackage(Wide(package).c_str()));
    chmod(folder.c_str(), 0755); // a folder others may write to is trusted no longer
    EXPECT_FALSE(VerifyPackage(Wide(package).c_str()));
}

TEST(UpdateLanguage, ReadsTheMachineValue)
{
    unsigned length = 10;
    wchar_t buffer[10] = {L'x'};
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\NocterraNR\\1.0", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t value[] = L"de-DE";
    // The size is in bytes and counts the terminator, as REG_SZ data expects.
    RegSetValueExW(key, L"LanguageSet", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value);
    // The length goes in as the buffer's capacity in characters and comes back as the value's
    // length without its terminator: 10 in, 5 out for "de-DE".
    ReadLanguageSet(&length, buffer);
    EXPECT_EQ(length, 5u);
    EXPECT_STREQ(buffer, L"de-DE");
    // Cut to the caller's size, without a terminator.
    unsigned small = 2;
    wchar_t two[3] = {L'.', L'.', L'!'};
    ReadLanguageSet(&small, two);
    // The full length is reported even though only two characters fit, which lets a caller notice
    // the cut. The untouched exclamation mark shows that nothing was written past the given size.
    EXPECT_EQ(small, 5u);
    EXPECT_EQ(two[0], L'd');
    EXPECT_EQ(two[1], L'e');
    EXPECT_EQ(two[2], L'!');
    RegDeleteValueW(key, L"LanguageSet");
    RegCloseKey(key);
}
