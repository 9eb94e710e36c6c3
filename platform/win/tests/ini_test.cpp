// Profile files: the reading semantics as a table, enumeration, encodings, rewriting, and odd
// files in a profile's place.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/bounded_run.h"
#include "testing/odd_file.h"
#include "testing/temp_dir.h"
#include "win/error.h"
#include "win/file_read.h"
#include "win/ini.h"
#include "testing/wide_path.h"
#include "win/text_convert.h"

namespace {

// Nearly every line here backs a row of the two tables below, so the order matters: "Dup" stands
// twice to show which one counts, and "[section]" repeats "[Section]" in another case with "Late"
// under it to show that the second one is not read. Moving "[  Other  ]" or adding a key can
// change what a row proves.
const char kSample[] = "; a comment line\r\n"
                       "[Section]\r\n"
                       "LOG = 1\r\n"
                       "  DetailLog=  0x1F  \r\n"
                       "Quoted=\"  spaced  \"\r\n"
                       "Single='x'\r\n"
                       "Empty=\r\n"
                       ";Hidden=5\r\n"
                       "Negative=-3\r\n"
                       "Text=12abc\r\n"
                       "Dup=first\r\n"
                       "Dup=second\r\n"
                       "Eq=a=b\r\n"
                       "[  Other  ]\r\n"
                       "log=2\r\n"
                       "[section]\r\n"
                       "Late=1\r\n";

// Gives the call one cell less than the buffer holds and fills everything with '#', so a missing
// terminator shows at buf[n]. The result is built from the returned count, not by searching for
// the terminator, which puts the count itself under test. The size must be at least 1: with 0 the
// call writes nothing and the '#' would fail the check.
std::wstring Get(const wchar_t* section, const wchar_t* key, const wchar_t* def, const std::wstring& file,
                 DWORD size = 64)
{
    std::vector<wchar_t> buf(size + 1, L'#');
    DWORD n = GetPrivateProfileStringW(section, key, def, buf.data(), size, file.c_str());
    EXPECT_EQ(buf[n], L'\0');
    return std::wstring(buf.data(), n);
}

} // namespace

TEST(Ini, ReadingSemanticsTable)
{
    nrtest::CTempDir dir;
    std::wstring file = nrtest::WidePath(dir.WriteFile("Log.ini", kSample));
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* def;
        const wchar_t* want;
    } cases[] = {
        {L"Section", L"LOG", L"d", L"1"},             // value trimmed
        {L"SECTION", L"log", L"d", L"1"},             // names ignore case
        {L"section", L"detaillog", L"d", L"0x1F"},    // key trimmed too
        {L"Section", L"Quoted", L"d", L"  spaced  "}, // one pair of quotes removed
        {L"Section", L"Single", L"d", L"x"},
        {L"Section", L"Empty", L"d", L""},            // present but empty: not the default
        {L"Section", L"Hidden", L"d", L"d"},          // commented out
        {L"Section", L"Missing", L"dflt  ", L"dflt"}, // default, trailing blanks removed
        {L"Section", L"Missing", nullptr, L""},
        {L"Section", L"Dup", L"d", L"first"}, // first occurrence counts
        {L"Section", L"Eq", L"d", L"a=b"},    // split at the first '='
        {L"Other", L"LOG", L"d", L"2"},       // section name trimmed
        {L"Nowhere", L"LOG", L"d", L"d"},
        {L"Section", L"Late", L"d", L"d"}, // only the first section of a name is read
    };
    for (const Case& c : cases)
        EXPECT_EQ(Get(c.section, c.key, c.def, file), c.want) << c.section << "/" << c.key;

    // The function answers a UINT, so negative numbers are expected in wrapped form: -3 is
    // 4294967293, and a default of -1 comes back as 4294967295. "0x1F" is read as hexadecimal, 16
    // + 15 = 31, and "12abc" stops at the 'a' and gives 12.
    struct IntCase {
        const wchar_t* key;
        INT def;
        UINT want;
    } ints[] = {
        {L"LOG", 7, 1u},
        {L"DetailLog", 7, 31u},
        {L"Negative", 7, static_cast<UINT>(-3)},
        {L"Text", 7, 12u},
        {L"Quoted", 7, 0u}, // no leading digits
        {L"Empty", 7, 7u},  // empty: the default
        {L"Missing", -1, static_cast<UINT>(-1)},
    };
    // A value that is present but not a number gives 0, while an empty or missing one gives the
    // default; "Quoted" and "Empty" hold these two apart.
    for (const IntCase& c : ints)
        EXPECT_EQ(GetPrivateProfileIntW(L"Section", c.key, c.def, file.c_str()), c.want) << c.key;
}

TEST(Ini, MissingFileGivesDefaultsAndNotFound)
{
    nrtest::CTempDir dir;
    std::wstring file = nrtest::WidePath(dir / "absent.ini");
    // Cleared first, so that the code checked below can only come from the read.
    SetLastError(0);
    EXPECT_EQ(Get(L"S", L"K", L"fallback", file), L"fallback");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // The number form falls back to its default for a missing file too, here 5.
    EXPECT_EQ(GetPrivateProfileIntW(L"S", L"K", 5, file.c_str()), 5u);
    // A folder where the file should be is no crash either.
    EXPECT_EQ(Get(L"S", L"K", L"f", nrtest::WidePath(dir.Path())), L"f");
}

TEST(Ini, TruncationKeepsSizeMinusOne)
{
    nrtest::CTempDir dir;
    std::wstring file = nrtest::WidePath(dir.WriteFile("a.ini", "[S]\nK=abcdef\n"));
    // The size counts the terminator: 4 leaves room for "abc", 1 for nothing but the terminator. A
    // default is cut by the same rule, so "default" in 3 cells becomes "de".
    EXPECT_EQ(Get(L"S", L"K", L"", file, 4), L"abc");
    EXPECT_EQ(Get(L"S", L"K", L"", file, 1), L"");
    EXPECT_EQ(Get(L"S", L"X", L"default", file, 3), L"de");
    // Called directly and not through Get, which expects a terminator. With a size of 0 not even
    // that may be written, so the '#' has to survive.
    wchar_t one[1] = {L'#'};
    EXPECT_EQ(GetPrivateProfileStringW(L"S", L"K", L"", one, 0, file.c_str()), 0u);
    EXPECT_EQ(one[0], L'#');
}

TEST(Ini, EnumeratesSectionsAndKeys)
{
    nrtest::CTempDir dir;
    std::wstring file = nrtest::WidePath(dir.WriteFile("e.ini", "[A]\nx=1\ny=2\n[B]\n"));
    wchar_t buf[32];
    // A null section lists the section names, and a section with a null key lists its keys. Each
    // name ends in a NUL and one more NUL closes the list.
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", buf, 32, file.c_str());
    // The count takes in the NUL of the last name but not the closing one: "A\0B\0" makes n = 4,
    // and n + 1 = 5 characters show the closing NUL as well. The expected text needs its explicit
    // length, since it would otherwise end at the first NUL.
    EXPECT_EQ(std::wstring(buf, n + 1), std::wstring(L"A\0B\0\0", 5));
    n = GetPrivateProfileStringW(L"a", nullptr, L"", buf, 32, file.c_str());
    EXPECT_EQ(std::wstring(buf, n + 1), std::wstring(L"x\0y\0\0", 5));
    n = GetPrivateProfileStringW(L"B", nullptr, L"", buf, 32, file.c_str());
    // A section without keys gives an empty list, which still has to be terminated.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buf[0], L'\0');
    // A list that does not fit is cut and double-terminated.
    n = GetPrivateProfileStringW(L"A", nullptr, L"", buf, 3, file.c_str());
    // The whole list "x\0y\0\0" needs 5 cells. With 3, two go to the closing NULs, which leaves
    // one character, so the answer is the size minus 2.
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(buf[0], L'x');
    EXPECT_EQ(buf[1], L'\0');
    EXPECT_EQ(buf[2], L'\0');
}

TEST(Ini, ReadsUtf16AndUtf8WithByteOrderMarks)
{
    nrtest::CTempDir dir;
    // The last character of the name lies outside the 16-bit range. It takes two units in UTF-16
    // but a single wchar_t once read, so the test also covers the joining of surrogate pairs.
    std::u16string text = u"[USER]\r\nLangCode=fr\r\nName=\u00e9t\u00e9 \U0001F600\r\n";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    // Splits each unit into two bytes, low byte first for one file and high byte first for the
    // other. The halves of a surrogate pair keep their order; only the bytes inside each unit
    // change places.
    for (char16_t u : text) {
        le += static_cast<char>(u & 0xFF);
        le += static_cast<char>(u >> 8);
        be += static_cast<char>(u >> 8);
        be += static_cast<char>(u & 0xFF);
    }
    std::string utf8 = "\xEF\xBB\xBF" + NrUtf16ToUtf8(text);
    // The fourth file has no mark at all and must be read as UTF-8.
    for (const std::string& bytes : {le, be, utf8, NrUtf16ToUtf8(text)}) {
        std::wstring file = nrtest::WidePath(dir.WriteFile("App.set", bytes));
        EXPECT_EQ(Get(L"USER", L"LangCode", L"en", file), L"fr");
        EXPECT_EQ(Get(L"user", L"name", L"", file), L"\u00e9t\u00e9 \U0001F600");
    }
}

TEST(Ini, WritesKeepOtherLinesAndEncoding)
{
    nrtest::CTempDir dir;
    std::string original = "; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n";
    auto path = dir.WriteFile("w.ini", original);
    std::wstring file = nrtest::WidePath(path);
    // Set explicitly, because the mode of a new file depends on the process's umask. The check
    // further down then shows that a rewrite carries the permissions over.
    chmod(path.c_str(), 0640);
    EXPECT_TRUE(WritePrivateProfileStringW(L"a", L"X", L"10", file.c_str())); // replace, names ignore case
    EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"z", L"3", file.c_str()));  // add to a section
    EXPECT_TRUE(WritePrivateProfileStringW(L"C", L"k", L"v", file.c_str()));  // new section
    // The replaced key keeps its spelling "x" although the call said "X". "z=3" goes in after the
    // last key of [A], ahead of the blank line that separates it from [B], and the new section
    // goes to the end. Added lines take the file's CR LF endings.
    EXPECT_EQ(nrtest::ReadFile(path), "; keep me\r\n[A]\r\nx=10\r\nz=3\r\n\r\n[B]\r\ny=2\r\n[C]\r\nk=v\r\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(WritePrivateProfileStringW(L"A", L"x", nullptr, file.c_str()));    // delete a key
    EXPECT_TRUE(WritePrivateProfileStringW(L"B", nullptr, nullptr, file.c_str())); // delete a section
    // Deleting [B] takes its header and its keys along. The blank line above it belongs to [A] and
    // stays.
    EXPECT_EQ(nrtest::ReadFile(path), "; keep me\r\n[A]\r\nz=3\r\n\r\n[C]\r\nk=v\r\n");

    // UTF-16 files stay UTF-16.
    auto p16 = dir.WriteFile("u16.ini", std::string("\xFF\xFE[\0S\0]\0\n\0", 10));
    // The file starts out as 10 bytes: the two of the mark and four units for "[S]" and its line
    // feed. The value is not ASCII, so a line added in another encoding would not read back as the
    // same character.
    EXPECT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"\u00e9", nrtest::WidePath(p16).c_str()));
    std::string bytes = nrtest::ReadFile(p16);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // The mark alone does not prove the encoding of the new line; reading the value back through
    // the mark does.
    EXPECT_EQ(Get(L"S", L"k", L"", nrtest::WidePath(p16)), L"\u00e9");
}

TEST(Ini, WriteRefusesLineBreaksAndLeavesTheFileWhole)
{
    nrtest::CTempDir dir;
    auto path = dir.WriteFile("i.ini", "[A]\nx=1\n");
    std::wstring file = nrtest::WidePath(path);
    SetLastError(0);
    // Written as it stands, this value would end its line early and add a section [Evil] with a
    // key of its own.
    EXPECT_FALSE(WritePrivateProfileStringW(L"A", L"x", L"1\n[Evil]\ny=2", file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Section names are held to the same rule, and a lone carriage return counts as a line break.
    EXPECT_FALSE(WritePrivateProfileStringW(L"A\r", L"x", L"1", file.c_str()));
    EXPECT_EQ(nrtest::ReadFile(path), "[A]\nx=1\n");
    // A folder that does not exist: an error, nothing created.
    EXPECT_FALSE(
        WritePrivateProfileStringW(L"A", L"x", L"1", nrtest::WidePath(dir / "no/such/f.ini").c_str()));
    // Looks at the topmost missing folder, so that a partly created path would show as well.
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
    // A new file is created.
    EXPECT_TRUE(WritePrivateProfileStringW(L"New", L"k", L"v", nrtest::WidePath(dir / "n.ini").c_str()));
    // A file that did not exist starts without a byte order mark and with plain line feeds.
    EXPECT_EQ(nrtest::ReadFile(dir / "n.ini"), "[New]\nk=v\n");
}

// A file that is no profile (a FIFO, socket, device or folder in its place, or one past the
// bound) gives the defaults without blocking and is never written over.
TEST(Ini, OddFilesGiveDefaultsAndAreNeverWrittenOver)
{
    using nrtest::COddFile;
    struct Case {
        std::optional<COddFile> odd; // none: a file past the bound
        // The last error expected from the refused write. The read is judged by its default alone.
        DWORD error;
    } cases[] = {{COddFile::Fifo, ERROR_BAD_FILE_TYPE},
                 {COddFile::Socket, ERROR_BAD_FILE_TYPE},
                 {COddFile::LinkToDevice, ERROR_BAD_FILE_TYPE},
                 {COddFile::Folder, ERROR_DIRECTORY},
                 {std::nullopt, ERROR_FILE_TOO_LARGE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.odd ? nrtest::OddFileName(*c.odd) : "too large");
        nrtest::CTempDir dir;
        const std::string path = (dir / "App.set").string();
        // The oversized file begins with a valid LangCode=de. Getting "en" therefore shows that
        // the file was refused as a whole, not read up to the bound.
        if (c.odd)
            ASSERT_TRUE(nrtest::MakeOddFile(*c.odd, path));
        else
            dir.WriteFile("App.set", "[USER]\nLangCode=de\n" + std::string(kNrIniFileBound, '\n'));
        // Uses lstat, so that for the link to a device the link itself is compared and not the
        // device.
        struct stat before = {};
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        const std::wstring file = NrUtf8ToWide(path);
        // Opening a FIFO can wait forever for the other end, so the calls run under a time limit.
        // The body cannot use the test macros to report from there and answers a number instead.
        nrtest::CBoundedRun run = nrtest::RunBounded(
            [&] {
                wchar_t code[8] = {};
                GetPrivateProfileStringW(L"USER", L"LangCode", L"en", code, 8, file.c_str());
                if (std::wstring(code) != L"en")
                    return 1;
                if (WritePrivateProfileStringW(L"USER", L"LangCode", L"fr", file.c_str()))
                    return 2;
                // The last error is read right after the failed write, before another call can
                // change it.
                return GetLastError() == c.error ? 0 : 3;
            },
            256, 20, 10);
        // The order of the checks counts: the answer means something only for a run that ended by
        // itself.
        ASSERT_FALSE(run.timedOut) << "blocked";
        ASSERT_TRUE(run.exited);
        EXPECT_LT(run.peakGrowthMiB, 64u);
        EXPECT_EQ(run.answer, 0) << "1: not the default, 2: written, 3: another error";
        struct stat after = {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        // An unchanged inode shows that nothing was renamed over the path. The mode holds the file
        // type too, so a FIFO turned into a regular file would fail the check above.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
    }
}
