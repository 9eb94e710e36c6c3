// The file-backed registry: round trips through both hives, Windows call semantics, the .reg
// text form, malformed files, and two processes writing at once.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "registry_helpers.h"
#include "testing/bounded_run.h"
#include "testing/file_size_limit.h"
#include "testing/odd_file.h"
#include "testing/temp_dir.h"
#include "testing/unprivileged.h"
#include "win/registry.h"

namespace fs = std::filesystem;

namespace {

// XDG_CONFIG_HOME has to be set for the test run, since a path cannot be built from a null
// pointer.
fs::path HkcuFile()
{
    return fs::path(getenv("XDG_CONFIG_HOME")) / "Vantrel/registry/HKCU.reg";
}

// Points HKLM at a fresh folder for one test.
class HklmRoot {
public:
    // The "machine" folder is named but not created, so the store has to make it and starts with
    // an empty hive. The environment belongs to the whole process, so the object must exist before
    // the first HKLM call of a test.
    HklmRoot()
    {
        const char* old = getenv("NOCTERRA_HKLM_ROOT");
        // Copied at once, because the setenv below may invalidate the pointer that getenv gave.
        m_old = old ? old : "";
        setenv("NOCTERRA_HKLM_ROOT", (m_dir.Path() / "machine").c_str(), 1);
    }
    // Runs before the members are destroyed, so the variable no longer points into the temporary
    // folder when that goes.
    ~HklmRoot() { setenv("NOCTERRA_HKLM_ROOT", m_old.c_str(), 1); }
    // Only a path: the file is not there until the store writes it or a test puts one in place.
    fs::path File() const { return m_dir.Path() / "machine" / "HKLM.reg"; }

private:
    nrtest::CTempDir m_dir;
    std::string m_old;
};

// The struct starts zeroed, so a path that cannot be examined gives 0, which matches none of the
// modes expected here. The mask removes the file type.
mode_t Mode(const fs::path& p)
{
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(Registry, MachineRoundTripThroughTheEnvironmentOverride)
{
    HklmRoot root;
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\TrackLog", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // A new key also proves that the hive began empty and that the override took effect.
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(nrtest::SetDword(key, L"LogLevel", 10), ERROR_SUCCESS);
    EXPECT_EQ(nrtest::SetText(key, L"Name", L"a \"quoted\" \\ path \u00e9"), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    // The file is read while the process is still running: changes are on disk by the time the key
    // is closed, not put off until exit.
    ASSERT_TRUE(fs::exists(root.File()));
    // File and folder are open to their owner alone, whatever the umask of the test run.
    EXPECT_EQ(Mode(root.File()), 0600u);
    EXPECT_EQ(Mode(root.File().parent_path()), 0700u);
    std::string text = nrtest::ReadFile(root.File());
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // file begins with the header.
    EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\TrackLog]\n"), std::string::npos);
    // Numbers are written as eight hexadecimal digits in lower case, so 10 becomes 0000000a.
    EXPECT_NE(text.find("\"LogLevel\"=dword:0000000a\n"), std::string::npos);
    // Quotes and backslashes in a text get a backslash in front, and the accented letter is stored
    // as its two UTF-8 bytes.
    EXPECT_NE(text.find("\"Name\"=\"a \\\"quoted\\\" \\\\ path \xC3\xA9\"\n"), std::string::npos);

    // Read back the way the log level is read: the 8-bit functions with the create form.
    HKEY again = nullptr;
    // The path is spelled in lower case throughout. Finding the existing key shows that names
    // ignore case and that the create form does not make a second key beside it.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\vantrel\\tracklog", 0, nullptr, 0, KEY_READ,
                              nullptr, &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    int32_t level = -1;
    DWORD size = 4, type = 0;
    EXPECT_EQ(RegQueryValueExA(again, "LOGLEVEL", nullptr, &type, reinterpret_cast<BYTE*>(&level), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(level, 10);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    char narrow[64];
    size = sizeof narrow;
    EXPECT_EQ(RegQueryValueExA(again, "name", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(narrow, "a \"quoted\" \\ path \xC3\xA9");
    // The 8-bit form gives UTF-8 and counts bytes with the terminator, so the accented letter adds
    // two to the size.
    EXPECT_EQ(size, strlen(narrow) + 1);
    std::wstring wide;
    EXPECT_EQ(nrtest::GetText(again, L"NAME", wide), ERROR_SUCCESS);
    EXPECT_EQ(wide, L"a \"quoted\" \\ path \u00e9");
    RegCloseKey(again);
    // Nothing of it went to the user's hive.
    HKEY none = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Vantrel\\TrackLog", 0, KEY_READ, &none),
              ERROR_FILE_NOT_FOUND);
}

TEST(Registry, UserHiveLivesInTheConfigFolder)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vantrel\\NocterraNR\\1.0", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    DWORD marker = 0;
    // Unlike HKLM, the user's hive is not fresh for this test, so the key may already exist. Both
    // dispositions are accepted, and an old value is read before it is overwritten.
    if (disposition == REG_OPENED_EXISTING_KEY)
        nrtest::GetDword(key, L"HasBeenRun", marker);
    EXPECT_EQ(nrtest::SetDword(key, L"HasBeenRun", 2), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_TRUE(fs::exists(HkcuFile()));
    EXPECT_EQ(Mode(HkcuFile()), 0600u);
    EXPECT_EQ(Mode(HkcuFile().parent_path()), 0700u);
    EXPECT_NE(nrtest::ReadFile(HkcuFile()).find("[HKEY_CURRENT_USER\\Software\\Vantrel\\NocterraNR\\1.0]"),
              std::string::npos);
    // Reopened with other capitals in every part of the path, and the value below likewise.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\VANTREL\\nocterranr\\1.0", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(nrtest::GetDword(key, L"hasbeenrun", marker), ERROR_SUCCESS);
    EXPECT_EQ(marker, 2u);
    RegCloseKey(key);
}

TEST(Registry, QuerySizesAndErrors)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Test\\Query", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(nrtest::SetText(key, L"Text", L"hello"), ERROR_SUCCESS);
    DWORD size = 0, type = 0;
    // Null data: the size needed (wchar_t units with the terminator).
    EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // Five letters and the terminator, at 4 bytes each: 24.
    EXPECT_EQ(size, 6 * sizeof(wchar_t));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    wchar_t small[3];
    size = sizeof small;
    // Three wide characters are 12 bytes against the 24 needed. The call fails, but size still
    // comes back as the full need, so a caller can allocate and try again.
    EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 6 * sizeof(wchar_t));
    // A buffer without a size is refused, since nothing would say how much may be written to it.
    EXPECT_EQ(RegQueryValueExW(key, L"Text", nullptr, &type, reinterpret_cast<BYTE*>(small), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, L"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // A DWORD must be 4 bytes.
    uint16_t two = 1;
    EXPECT_EQ(RegSetValueExW(key, L"Bad", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 2),
              ERROR_INVALID_PARAMETER);
    // A value name that would break the file's lines is refused.
    EXPECT_EQ(nrtest::SetDword(key, L"two\nlines", 1), ERROR_INVALID_PARAMETER);
    // The default value.
    EXPECT_EQ(nrtest::SetText(key, nullptr, L"dflt"), ERROR_SUCCESS);
    std::wstring text;
    EXPECT_EQ(nrtest::GetText(key, L"", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"dflt");
    RegCloseKey(key);

    // Starts non-null, so the check below shows that a failed open clears the handle.
    HKEY result = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Test\\Nope", 0, KEY_READ, &result),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"x", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
    // A read-only handle may not write; a closed or made-up handle is refused, not followed.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Test\\Query", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(nrtest::SetDword(key, L"X", 1), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    // Creating a sub-key counts as writing to the parent, so a read-only handle is refused here
    // too, and the output is set to null.
    EXPECT_EQ(RegCreateKeyExW(key, L"New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(sub, nullptr);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The variable still holds the old handle value on purpose: closing it again and reading
    // through it below both have to be recognised as stale.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    DWORD v;
    EXPECT_EQ(nrtest::GetDword(key, L"X", v), ERROR_INVALID_HANDLE);
    EXPECT_EQ(nrtest::GetDword(reinterpret_cast<HKEY>(0x1234), L"X", v), ERROR_INVALID_HANDLE);
}

TEST(Registry, TextsAreReadWholeAtAnyLength)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Test\\Whole", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The fixed buffers readers used: 260, 1,024 and 2,048 characters with the terminator.
    for (size_t length : {size_t(0), size_t(259), size_t(260), size_t(1023), size_t(1024), size_t(2047),
                          size_t(2048), size_t(100000)}) {
        SCOPED_TRACE(length);
        // The last character differs from the rest and lies outside the 16-bit range, so a cut at
        // the end or a split character shows in the comparison.
        std::wstring value(length, L'v');
        if (length)
            value.back() = L'\U0001F600';
        ASSERT_EQ(nrtest::SetText(key, L"Text", value.c_str()), ERROR_SUCCESS);
        // Starts with other content, which the call has to replace; with a length of 0 the result
        // must be empty and not "junk".
        std::wstring text = L"junk";
        DWORD type = REG_NONE;
        EXPECT_EQ(NrRegQueryText(key, L"Text", &text, &type), ERROR_SUCCESS);
        EXPECT_EQ(text, value);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    }
    std::wstring text = L"junk";
    ASSERT_EQ(nrtest::SetDword(key, L"Number", 7), ERROR_SUCCESS);
    // A number is not converted to text. Here and for a missing value the output is emptied, so a
    // caller that ignores the error does not go on with old text.
    EXPECT_EQ(NrRegQueryText(key, L"Number", &text), ERROR_INVALID_DATATYPE);
    EXPECT_TRUE(text.empty());
    text = L"junk";
    EXPECT_EQ(NrRegQueryText(key, L"Missing", &text), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(NrRegQueryText(key, L"Text", nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    // The value exists, so the error can come only from the closed handle.
    EXPECT_EQ(NrRegQueryText(key, L"Text", &text), ERROR_INVALID_HANDLE);
}

TEST(Registry, DeleteValuesAndKeys)
{
    HKEY key = nullptr, child = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Test\\Del", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(key, L"Child", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(nrtest::SetDword(key, L"V", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueW(key, L"v"), ERROR_SUCCESS);
    // The first delete ignored case and removed the value, so the same call now finds nothing.
    EXPECT_EQ(RegDeleteValueW(key, L"v"), ERROR_FILE_NOT_FOUND);
    // A key with sub-keys stays.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Test\\Del"), ERROR_ACCESS_DENIED);
    // Works although a handle to the child is still open. That handle does not keep the key alive,
    // as the next checks show.
    EXPECT_EQ(RegDeleteKeyW(key, L"CHILD"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(key, L"CHILD"), ERROR_FILE_NOT_FOUND);
    // The open handle of a deleted key reports it.
    EXPECT_EQ(nrtest::SetDword(child, L"V", 1), ERROR_KEY_DELETED);
    DWORD v;
    EXPECT_EQ(nrtest::GetDword(child, L"V", v), ERROR_KEY_DELETED);
    // An empty path would mean the hive's root itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L""), ERROR_ACCESS_DENIED);
    // A handle to a deleted key still has to be closed.
    RegCloseKey(child);
    RegCloseKey(key);
    // The same call that was refused above succeeds now that the sub-key is gone.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Test\\Del"), ERROR_SUCCESS);
}

TEST(Registry, EnumeratesSubKeysInNameOrder)
{
    HKEY key = nullptr, sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Test\\Enum", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Created out of order, so the sorted result cannot come from the order of creation.
    // "beta\deeper" lies one level down and must not be listed.
    for (const wchar_t* name : {L"beta", L"Alpha", L"beta\\deeper", L"a b"}) {
        ASSERT_EQ(RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(sub);
    }
    std::vector<std::wstring> names;
    wchar_t buf[64];
    // The loop has no upper bound of its own and ends on ERROR_NO_MORE_ITEMS; any other failure
    // ends the test through the ASSERT.
    for (DWORD i = 0;; ++i) {
        // Set again in each round, because the call overwrites it with the length of the name. It
        // counts characters, not bytes.
        DWORD size = 64;
        LONG rc = RegEnumKeyExW(key, i, buf, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(size, wcslen(buf));
        names.push_back(buf);
    }
    // The order ignores case: "a b" comes before "Alpha" because a space sorts before 'l'. By
    // plain character codes the capital 'A' would have put "Alpha" first.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a b", L"Alpha", L"beta"}));
    DWORD tiny = 2;
    // Index 1 is "Alpha", whose 5 letters and terminator do not fit into 2 characters.
    EXPECT_EQ(RegEnumKeyExW(key, 1, buf, &tiny, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    RegCloseKey(key);
}

TEST(Registry, ReadsRegeditFilesAndSkipsMalformedLines)
{
    HklmRoot root;
    // The file is put in place before the store has written anything, so its folder has to be made
    // by hand.
    fs::create_directories(root.File().parent_path());
    // Good entries stand between broken ones, to show that one bad line costs only itself. "Bin"
    // goes on over a line end through its backslash. A header that names another hive, or lacks
    // its closing bracket, makes the values under it go nowhere; they must not fall to the key
    // before it. The last section shows that reading recovers at the next good header.
    std::u16string text = u"Windows Registry Editor Version 5.00\r\n\r\n"
                          u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\NocterraNR\\1.0]\r\n"
                          u"\"LanguageSet\"=\"fr\"\r\n"
                          u"@=\"default\"\r\n"
                          u"\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
                          u"\"Bin\"=hex:01,02,\\\r\n  03\r\n"
                          u"\"Broken\"=dword:xyz\r\n"
                          u"\"TooLong\"=dword:123456789\r\n"
                          u"\"Unclosed=\"x\"\r\n"
                          u"garbage line without meaning\r\n"
                          u"\"NoEquals\" \"x\"\r\n"
                          u"\"Odd\"=hex:1\r\n"
                          u"[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n"
                          u"\"Foreign\"=dword:00000001\r\n"
                          u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\NocterraNR\\1.0\r\n"
                          u"\"AfterBadHeader\"=dword:00000001\r\n"
                          u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\TrackLog]\r\n"
                          u"\"LogLevel\"=dword:00000002\r\n";
    std::string bytes = "\xFF\xFE";
    // Low byte first, as the mark FF FE announces.
    for (char16_t u : text) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    {
        std::FILE* f = std::fopen(root.File().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\NocterraNR\\1.0", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    std::wstring s;
    EXPECT_EQ(nrtest::GetText(key, L"LanguageSet", s), ERROR_SUCCESS);
    EXPECT_EQ(s, L"fr");
    EXPECT_EQ(nrtest::GetText(key, nullptr, s), ERROR_SUCCESS);
    EXPECT_EQ(s, L"default");
    DWORD type = 0;
    wchar_t buf[16];
    DWORD size = sizeof buf;
    EXPECT_EQ(RegQueryValueExW(key, L"Expand", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    // The 2 in "hex(2)" is the number of this type.
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    // The file's 8 bytes are UTF-16 units: 25 00 is '%', 41 00 is 'A', and 00 00 ends the text.
    // They come back as 4-byte wide characters, so the bytes are converted and not just copied.
    EXPECT_STREQ(buf, L"%A%");
    BYTE bin[8];
    size = sizeof bin;
    EXPECT_EQ(RegQueryValueExW(key, L"Bin", nullptr, &type, bin, &size), ERROR_SUCCESS);
    // 01 and 02 from the first line and 03 from the continued one.
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(bin[2], 3);
    // Null data with a size only asks whether the value is there. "TooLong" has nine digits where
    // a dword takes eight, and "Odd" has half a byte; neither may be stored in a shortened form.
    for (const wchar_t* bad :
         {L"Broken", L"TooLong", L"Unclosed", L"NoEquals", L"Odd", L"Foreign", L"AfterBadHeader"})
        EXPECT_EQ(RegQueryValueExW(key, bad, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND) << bad;
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\TrackLog", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD level = 0;
    EXPECT_EQ(nrtest::GetDword(key, L"LogLevel", level), ERROR_SUCCESS);
    EXPECT_EQ(level, 2u);
    RegCloseKey(key);

    // A file changed behind the store's back is read again.
    std::string replaced =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vantrel\\TrackLog]\n"
        "\"LogLevel\"=dword:00000001\n";
    {
        // Written around the store, in another encoding and much shorter than before.
        std::FILE* f = std::fopen(root.File().c_str(), "wb");
        std::fwrite(replaced.data(), 1, replaced.size(), f);
        std::fclose(f);
    }
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\TrackLog", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(nrtest::GetDword(key, L"LogLevel", level), ERROR_SUCCESS);
    EXPECT_EQ(level, 1u);
    RegCloseKey(key);
    // This key was in the old file only. Its absence shows that the new content replaces what was
    // held in memory and is not merged with it.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vantrel\\NocterraNR", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

TEST(Registry, RandomBytesAsAHiveFileNeverCrash)
{
    HklmRoot root;
    fs::create_directories(root.File().parent_path());
    // Ends in the middle of a continued hex value, so the random bytes begin inside the parser's
    // continuation state.
    std::string base = "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=hex:00,\\\n";
    // Made up mostly of characters that mean something to the format, so that the noise forms
    // half-valid headers and values. The last two bytes do not form valid UTF-8.
    const std::string alphabet = "[]\"\\=@:,hexdword0aF\n\r \xC3\xFF";
    // A fixed seed gives the same bytes on every run with the same C library, so a failure can be
    // repeated.
    std::srand(5);
    for (int round = 0; round < 50; ++round) {
        std::string bytes = base;
        for (int i = 0; i < 200; ++i)
            bytes += alphabet[static_cast<size_t>(std::rand()) % alphabet.size()];
        std::FILE* f = std::fopen(root.File().c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        HKEY key = nullptr;
        DWORD size = 0;
        // Either outcome is fine, as the noise decides whether the key survives. The calls are
        // made for their own sake, to walk through whatever was parsed.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"A", 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegQueryValueExW(key, L"v", nullptr, nullptr, nullptr, &size);
            RegCloseKey(key);
        }
        // Whatever was read, a write produces a file that reads back to the same value.
        HKEY w = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &w, nullptr),
            ERROR_SUCCESS);
        // The round's number is the value, so a result left over from an earlier round cannot
        // pass.
        ASSERT_EQ(nrtest::SetDword(w, L"n", static_cast<DWORD>(round)), ERROR_SUCCESS);
        RegCloseKey(w);
        DWORD n = 0;
        // Opened again under another spelling, so the check goes through a lookup and not through
        // the handle that wrote.
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"b", 0, KEY_READ, &w), ERROR_SUCCESS);
        EXPECT_EQ(nrtest::GetDword(w, L"N", n), ERROR_SUCCESS);
        EXPECT_EQ(n, static_cast<DWORD>(round));
        RegCloseKey(w);
    }
}

TEST(Registry, TextWithLineBreaksRoundTripsAsHex)
{
    HklmRoot root;
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // Each line of this text is valid syntax for a hive file. Written as a plain quoted string, it
    // would bring in a key named Evil on the next read.
    std::wstring odd = L"line1\n[HKEY_LOCAL_MACHINE\\Evil]\n\"x\"=dword:1 \U0001F600";
    ASSERT_EQ(nrtest::SetText(key, L"Odd", odd), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string text = nrtest::ReadFile(root.File());
    EXPECT_EQ(text.find("[HKEY_LOCAL_MACHINE\\Evil]"), std::string::npos);
    // The 1 is the number of REG_SZ: the value keeps its text type and only its written form
    // changes.
    EXPECT_NE(text.find("\"Odd\"=hex(1):"), std::string::npos);
    // Re-read from the file by touching it through another path: a fresh handle.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"K", 0, KEY_READ, &key), ERROR_SUCCESS);
    std::wstring back;
    EXPECT_EQ(nrtest::GetText(key, L"Odd", back), ERROR_SUCCESS);
    EXPECT_EQ(back, odd);
    RegCloseKey(key);
    // Checks the same through the registry functions: the text did not turn into a key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Evil", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    HklmRoot root;
    const int kEach = 40;
    // Opens and closes the key in each round, so the two processes keep taking turns at reading,
    // changing and rewriting the same file. It answers a bool because it also runs in the child,
    // where a failed test macro would not reach the parent's result.
    auto writeMany = [&](const wchar_t* prefix) {
        for (int i = 0; i < kEach; ++i) {
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr) != ERROR_SUCCESS)
                return false;
            std::wstring name = prefix + std::to_wstring(i);
            LONG rc = nrtest::SetDword(key, name.c_str(), static_cast<DWORD>(i));
            RegCloseKey(key);
            if (rc != ERROR_SUCCESS)
                return false;
        }
        return true;
    };
    // Forked after root is set up, so both processes write to the same hive file.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // Leaves by _exit so that the child runs neither the destructor of root nor the rest of the
    // test program.
    if (child == 0)
        _exit(writeMany(L"child") ? 0 : 1);
    // Kept for later: a failed ASSERT here would return before the child has been waited for.
    bool parentOk = writeMany(L"parent");
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(parentOk);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Shared", 0, KEY_READ, &key), ERROR_SUCCESS);
    // All 80 values must be there. If one process had written back a state read before the other's
    // change, some of the other's names would be missing.
    for (const wchar_t* prefix : {L"child", L"parent"})
        for (int i = 0; i < kEach; ++i) {
            // Outside the range 0 to 39, so a value that was not filled cannot match.
            DWORD v = 999;
            std::wstring name = prefix + std::to_wstring(i);
            EXPECT_EQ(nrtest::GetDword(key, name.c_str(), v), ERROR_SUCCESS) << name;
            EXPECT_EQ(v, static_cast<DWORD>(i));
        }
    RegCloseKey(key);
}

TEST(Registry, AFailedWriteIsAnErrorAndChangesNothing)
{
    HklmRoot root;
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(nrtest::SetDword(key, L"Kept", 1), ERROR_SUCCESS);
    // Taken before the limit is set. Its size becomes the limit, so the present file fits exactly
    // and one more value does not.
    std::string before = nrtest::ReadFile(root.File());
    // A file-size limit makes the next, longer file fail to write, as a full disk would.
    LONG rc = ERROR_SUCCESS;
    ASSERT_TRUE(nrtest::WithFileSizeLimit(before.size(), [&] { rc = nrtest::SetDword(key, L"New", 2); }));
    EXPECT_EQ(rc, ERROR_DISK_FULL);
    DWORD v = 0;
    // The change is undone in memory as well: the same handle must not show a value that never
    // reached the file.
    EXPECT_EQ(nrtest::GetDword(key, L"New", v), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(nrtest::GetDword(key, L"Kept", v), ERROR_SUCCESS);
    EXPECT_EQ(nrtest::ReadFile(root.File()), before);
    // No temporary file is left behind.
    int entries = 0;
    // The prefix ends in a dot, so HKLM.reg itself does not match, and the lock file is left out
    // by its extension. The comparison adds 1 for each other file.
    for (const auto& e : fs::directory_iterator(root.File().parent_path()))
        entries += e.path().filename().string().rfind("HKLM.reg.", 0) == 0 && e.path().extension() != ".lock";
    EXPECT_EQ(entries, 0);
    RegCloseKey(key);
}

// A hive whose folder refuses the write: each change answers the failure, one line on
// standard error names the file and why (once, however many changes fail), and the file keeps
// what it had. A link at the lock file is not followed (it made its target). Each case runs in
// a child, as an unprivileged user where root would write anyway. The old writer said
// nothing, and created the target of a link at the lock file.
TEST(Registry, AHiveThatCannotBeWrittenIsSaidOnceAndKeepsItsFile)
{
    struct Case {
        std::string what;
        // Prepares the hive's folder; `lock` is where its lock file lives.
        std::function<void(const fs::path& folder, const fs::path& lock)> prepare;
        // -1 stands for any failure, used where the exact code does not matter.
        LONG answer;      // of each change
        const char* said; // the reason named, null when the change is written
        // Set where permission bits cause the failure, since they do not hold root back.
        bool unprivileged = false;
    };
    // The full disk needs no preparation of the folder; the work below sets a size limit on itself
    // when it sees ERROR_DISK_FULL.
    std::vector<Case> cases = {
        {"a full disk", [](const fs::path&, const fs::path&) {}, ERROR_DISK_FULL, "the disk is full"},
        {"a read-only folder",
         [](const fs::path& folder, const fs::path&) {
             // Replaces all bits, so nobody may write. Others keep read and search, because the
             // unprivileged user still has to reach the hive file inside.
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
         },
         ERROR_ACCESS_DENIED, "Permission denied", true},
    };
    for (nrtest::COddFile kind : nrtest::kOddFiles) {
        // A FIFO is a lock file like any other: nothing is written to it.
        const bool works = kind == nrtest::COddFile::Fifo;
        cases.push_back({std::string(nrtest::OddFileName(kind)) + " at the lock file",
                         [kind](const fs::path&, const fs::path& lock) {
                             // The two set-up writes have left a real lock file there, which has
                             // to go before another kind of file can take its name.
                             fs::remove(lock);
                             ASSERT_TRUE(nrtest::MakeOddFile(kind, lock));
                         },
                         works ? LONG{ERROR_SUCCESS} : LONG{-1},
                         works ? nullptr : "no file stands where its lock file belongs"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HklmRoot root;
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        ASSERT_EQ(nrtest::SetDword(key, L"Kept", 1), ERROR_SUCCESS);
        // Larger than what standard error takes, which the file-size limit holds too.
        ASSERT_EQ(nrtest::SetText(key, L"Long", std::wstring(4000, L'k')), ERROR_SUCCESS);
        const fs::path file = root.File(), folder = file.parent_path(), lock = file.string() + ".lock";
        // Taken after both set-up values are written, so it is the state that a failed change has
        // to leave behind.
        const std::string before = nrtest::ReadFile(file);
        c.prepare(folder, lock);
        // Works through the handle opened before the child started, so the store already holds the
        // hive when the write fails.
        auto work = [&] {
            if (c.answer == ERROR_DISK_FULL) {
                // By default this signal ends the process when the limit is passed. Ignored, the
                // write fails with an error that the store can report.
                signal(SIGXFSZ, SIG_IGN);
                const struct rlimit small = {before.size(), before.size()};
                // Set inside the child, so the limit ends with it and does not touch the test
                // program. A process cannot raise its hard limit again without privileges.
                setrlimit(RLIMIT_FSIZE, &small);
            }
            int wrong = 0;
            // Two changes, since one could not show that the message comes once and not with every
            // failure.
            for (DWORD value : {2u, 3u}) {
                const LONG rc = nrtest::SetDword(key, L"New", value);
                // Counts the answers that differ from the expected one, so 0 means that both were
                // right.
                wrong += c.answer == -1 ? rc == ERROR_SUCCESS : rc != c.answer;
                // Shown when a check fails. The wording must not contain "registry file", which is
                // counted in the same output below.
                fprintf(stderr, "answer %ld\n", static_cast<long>(rc));
            }
            return wrong;
        };
        // Started before the child, which inherits the redirected stream, so its messages are
        // captured too.
        testing::internal::CaptureStderr();
        int wrong = -1;
        if (c.unprivileged) {
            // The hive file is private to its owner. The other user needs search permission on the
            // temporary folder and read permission on the file, so that only the refused write
            // makes the difference.
            fs::permissions(folder.parent_path(), fs::perms::others_exec, fs::perm_options::add);
            fs::permissions(file, fs::perms::others_read, fs::perm_options::add);
            wrong = nrtest::RunUnprivileged(work, folder.parent_path());
            // Gives the owner write permission back, without which the folder's files could not be
            // removed afterwards.
            fs::permissions(folder, fs::perms::owner_all);
        } else {
            const nrtest::CBoundedRun run = nrtest::RunBounded(work);
            // A run that did not end by itself counts as -1, which fails the check below.
            wrong = run.exited ? run.answer : -1;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(wrong, 0) << err;
        const std::string line = "NocterraNR: the registry file " + file.string() + " cannot be written (";
        size_t lines = 0;
        // Advances by one character after each hit, so the same place is not found twice.
        for (size_t at = 0; (at = err.find("registry file", at)) != std::string::npos; ++at)
            ++lines;
        if (c.said) {
            EXPECT_EQ(lines, 1u) << err;
            // Compares the full sentence with path and reason; the count above searches for two
            // words, so a second message with another reason would be noticed as well.
            EXPECT_NE(err.find(line + c.said + "); its changes of this run are not kept.\n"),
                      std::string::npos)
                << err;
            EXPECT_EQ(nrtest::ReadFile(file), before) << "the file keeps what it had";
        } else {
            EXPECT_EQ(lines, 0u) << err;
            // The later of the two values, so both changes went through and the second one is what
            // the file holds.
            EXPECT_NE(nrtest::ReadFile(file).find("\"New\"=dword:00000003"), std::string::npos);
        }
        EXPECT_FALSE(fs::exists(folder / "nowhere")) << "a link at the lock file is not followed";
        RegCloseKey(key);
    }
}
