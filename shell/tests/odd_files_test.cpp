// Every place the program reads settings, the folders list and update files from, with a
// FIFO, a socket, a link to /dev/zero, a folder, a damaged file and an oversized one in the
// file's place: each read runs in a child with a wall-clock bound and an address-space guard,
// and answers what a damaged file answers; nothing in the place is lost.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/gv_object.h"
#include "core/gv_tracklog.h"
#include "shell/profile_help.h"
#include "testing/bounded_run.h"
#include "testing/odd_file.h"
#include "testing/temp_dir.h"
#include "update/update_feed.h"
#include "update/update_package.h"
#include "win/file_read.h"
#include "win/ini.h"
#include "win/registry.h"
#include "win/shell_folders.h"
#include "win/text_convert.h"
#include "xml/com.h"

namespace {

namespace fs = std::filesystem;

enum class Kind { Good, Damaged, TooLarge, Fifo, Socket, DevZeroLink, Folder };

const char* Name(Kind kind)
{
    switch (kind) {
    case Kind::Good:
        return "good file";
    case Kind::Damaged:
        return "damaged file";
    case Kind::TooLarge:
        return "file past the bound";
    case Kind::Fifo:
        return nrtest::OddFileName(nrtest::COddFile::Fifo);
    case Kind::Socket:
        return nrtest::OddFileName(nrtest::COddFile::Socket);
    case Kind::DevZeroLink:
        return nrtest::OddFileName(nrtest::COddFile::LinkToDevZero);
    case Kind::Folder:
        return nrtest::OddFileName(nrtest::COddFile::Folder);
    }
    return "?";
}

// What a read found: the good file's value, or what a missing or damaged file gives.
constexpr int kDefault = 0, kGoodValue = 1, kOther = 2;

std::wstring W(const fs::path& path)
{
    return NrUtf8ToWide(path.string());
}

// One place the program reads: where the file lies below a private root, a good file's
// bytes, the bound it is read with (0: streamed, no bound) and the read, run in the child
// with HOME, XDG_CONFIG_HOME and NOCTERRA_HKLM_ROOT inside the root.
struct Place {
    const char* name;
    const char* relative;
    std::string good;
    size_t bound;
    bool keptAside; // a damaged file here is renamed aside and started afresh
    std::function<int(const fs::path& root)> read;
};

const std::string kProfile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Profile><Section Name=\"App\">"
                             "<Item Name=\"Probe\" Value=\"7\"/></Section></Profile>\n";
const std::string kPackageBytes = "MZ a package";

int ReadProfile(const fs::path& root, bool user)
{
    if (FAILED(CoInitialize(nullptr)))
        return kOther;
    CGVAutoPtr<CProfileHelp> profile(new CProfileHelp());
    if (profile->Open() != S_OK)
        return kOther;
    profile->SetFilePaths(W(root / "AppConfig.xml").c_str(), W(root / "UserConfig.xml").c_str());
    int probe = user ? profile->GetUserInt(L"App", L"Probe", 0) : profile->GetAppInt(L"App", L"Probe", 0);
    // A change of the run is saved to a fresh file when the damaged one went aside.
    if (user)
        profile->SetUserInt(L"App", L"Written", 1);
    profile = nullptr;
    CoUninitialize();
    return probe == 7 ? kGoodValue : probe == 0 ? kDefault : kOther;
}

std::vector<Place> Places()
{
    std::vector<Place> places;
    places.push_back(
        {"HKLM.reg (update feed)", "machine/HKLM.reg",
         "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\NocterraNR\\1.0]\n"
         "\"UpdateFeed\"=\"https://updates.example/feed\"\n",
         kNrRegistryHiveBound, false,
         [](const fs::path&) { return HasUpdateFeed() ? kGoodValue : kDefault; }});
    places.push_back(
        {"HKCU.reg", "config/Vantrel/registry/HKCU.reg",
         "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Vantrel\\NocterraNR]\n"
         "\"Probe\"=\"yes\"\n",
         kNrRegistryHiveBound, false, [](const fs::path&) {
             HKEY key = nullptr;
             wchar_t value[16] = {};
             DWORD type = 0, bytes = sizeof value - sizeof(wchar_t);
             int found = kDefault;
             if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Vantrel\\NocterraNR", 0, KEY_READ, &key) ==
                 ERROR_SUCCESS) {
                 LONG rc =
                     RegQueryValueExW(key, L"Probe", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
                 found = rc == ERROR_SUCCESS && std::wstring(value) == L"yes" ? kGoodValue : kOther;
                 RegCloseKey(key);
             }
             // A change: it must never replace what lies in the place.
             if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vantrel\\Other", 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
                 RegCloseKey(key);
             return found;
         }});
    places.push_back({"user-dirs.dirs", "config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Elsewhere\"\n",
                      kNrFolderListBound, false, [](const fs::path& root) {
                          wchar_t path[MAX_PATH] = {};
                          if (!SHGetSpecialFolderPathW(nullptr, path, CSIDL_MYPICTURES, FALSE))
                              return kOther;
                          return path == W(root / "Elsewhere")  ? kGoodValue
                                 : path == W(root / "Pictures") ? kDefault
                                                                : kOther;
                      }});
    places.push_back({"UserConfig.xml", "UserConfig.xml", kProfile, kNrXmlProfileBound, true,
                      [](const fs::path& root) { return ReadProfile(root, true); }});
    places.push_back({"AppConfig.xml", "AppConfig.xml", kProfile, kNrXmlProfileBound, false,
                      [](const fs::path& root) { return ReadProfile(root, false); }});
    places.push_back(
        {"Log.ini", "Log.ini", "[Section]\nLOG=1\n", kNrIniFileBound, false, [](const fs::path& root) {
             GVTrackLogSwitches().nLog = 0;
             GVReadTrackLogSwitchesFrom(W(root / "Log.ini").c_str());
             return GVTrackLogSwitches().nLog == 1 ? kGoodValue : kDefault;
         }});
    places.push_back(
        {"App.set", "App.set", "[USER]\nLangCode=de\n", kNrIniFileBound, false, [](const fs::path& root) {
             wchar_t code[16] = {};
             GetPrivateProfileStringW(L"USER", L"LangCode", L"en", code, 16, W(root / "App.set").c_str());
             return code == std::wstring(L"de")   ? kGoodValue
                    : code == std::wstring(L"en") ? kDefault
                                                  : kOther;
         }});
    // The digest record beside a downloaded package, and the package itself.
    places.push_back({"update digest record", "update/package.sha256", "", kNrUpdateRecordBound, false,
                      [](const fs::path& root) {
                          return VerifyPackage(W(root / "update/setup.exe").c_str()) ? kGoodValue : kDefault;
                      }});
    places.push_back(
        {"update package", "update/setup.exe", kPackageBytes, 0, false, [](const fs::path& root) {
             return VerifyPackage(W(root / "update/setup.exe").c_str()) ? kGoodValue : kDefault;
         }});
    return places;
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Puts the odd thing (or a file) in the place; false when this machine cannot make it.
bool Make(Kind kind, const Place& place, const fs::path& path)
{
    switch (kind) {
    case Kind::Good:
        WriteBytes(path, place.good);
        return true;
    case Kind::Damaged:
        WriteBytes(path, std::string("\x01\xfe not what this file should hold <<<\n", 39));
        return true;
    case Kind::TooLarge:
        // The good content, then blank lines past the bound: everything in it is readable.
        WriteBytes(path, place.good + std::string(place.bound + 1, '\n'));
        return true;
    case Kind::Fifo:
        return nrtest::MakeOddFile(nrtest::COddFile::Fifo, path);
    case Kind::Socket:
        return nrtest::MakeOddFile(nrtest::COddFile::Socket, path);
    case Kind::DevZeroLink:
        return nrtest::MakeOddFile(nrtest::COddFile::LinkToDevZero, path);
    case Kind::Folder:
        if (!nrtest::MakeOddFile(nrtest::COddFile::Folder, path))
            return false;
        WriteBytes(path / "keep.txt", "a user's file");
        return true;
    }
    return false;
}

mode_t KindOf(const fs::path& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

std::vector<fs::path> KeptAside(const fs::path& path)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        if (entry.path().filename().string().rfind(path.filename().string() + ".damaged-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

// One row: the thing made in the place, the read in a bounded child, then what is left there.
void CheckRow(const Place& place, Kind kind)
{
    SCOPED_TRACE(std::string(place.name) + " as " + Name(kind));
    nrtest::CTempDir dir;
    const fs::path root = dir.Path();
    const fs::path path = root / place.relative;
    fs::create_directories(path.parent_path());
    fs::permissions(path.parent_path(), fs::perms::owner_all);
    Place made = place;
    if (path.parent_path().filename() == "update") {
        // A downloaded package and the record naming it with its digest, one of them then
        // replaced.
        fs::path package = root / "update/setup.exe";
        WriteBytes(package, kPackageBytes);
        ASSERT_TRUE(WritePackageDigest(W(package).c_str(), ComputeFileSha256(W(package).c_str())));
        if (made.good.empty())
            made.good = nrtest::ReadFile(path);
        fs::remove(path);
    }
    ASSERT_TRUE(Make(kind, made, path)) << strerror(errno);
    const mode_t kindMade = KindOf(path);
    const uintmax_t size = kind == Kind::TooLarge ? fs::file_size(path) : 0;

    nrtest::CBoundedRun run = nrtest::RunBounded(
        [&] {
            setenv("HOME", root.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            setenv("NOCTERRA_HKLM_ROOT", (root / "machine").c_str(), 1);
            return place.read(root);
        },
        256, 20, 10);
    ASSERT_FALSE(run.timedOut) << "the read blocked";
    ASSERT_TRUE(run.exited) << "the read died (memory guard or a fault)";
    EXPECT_LT(run.peakGrowthMiB, 64u);
    EXPECT_EQ(run.answer, kind == Kind::Good ? kGoodValue : kDefault);
    if (kind == Kind::Good)
        return;

    // Nothing is lost: the odd thing stays as it is, or (where a damaged file is kept aside) is
    // renamed aside whole; a folder is never renamed.
    std::vector<fs::path> aside = KeptAside(path);
    if (place.keptAside && kind != Kind::Folder) {
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(KindOf(aside[0]), kindMade);
        EXPECT_EQ(KindOf(path), S_IFREG) << "started afresh";
        EXPECT_NE(nrtest::ReadFile(path).find("Written"), std::string::npos);
    } else if (kind != Kind::Damaged) {
        EXPECT_TRUE(aside.empty());
        EXPECT_EQ(KindOf(path), kindMade);
        if (kind == Kind::TooLarge) {
            EXPECT_EQ(fs::file_size(path), size);
        }
        if (kind == Kind::Folder) {
            EXPECT_EQ(nrtest::ReadFile(path / "keep.txt"), "a user's file");
        }
    }
}

} // namespace

TEST(OddFiles, EveryReaderAnswersAsForADamagedFileWithoutBlockingOrGrowing)
{
    const Kind kinds[] = {Kind::Good,   Kind::Damaged,     Kind::TooLarge, Kind::Fifo,
                          Kind::Socket, Kind::DevZeroLink, Kind::Folder};
    for (const Place& place : Places())
        for (Kind kind : kinds)
            if (kind != Kind::TooLarge || place.bound != 0)
                CheckRow(place, kind);
}
