// The diagnostic log: which lines print for each registry level and "Log.ini" switch, the
// level read without touching the registry, the line cut, and where "Log.ini" is looked for.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/gv_tracklog.h"
#include "testing/temp_dir.h"
#include "win/registry.h"
#include "win/text_convert.h"

namespace {

namespace fs = std::filesystem;

// Each test sets up the two inputs of the log, a registry level and a set of switches, prints some
// lines and compares the text that reached the debugger output. The fixture sends that output to a
// file in its own temporary folder, and TakeOutput reads and empties it, so each check sees only
// the lines printed since the last one. The switches and the registry key outlive a test, so the
// fixture resets the switches before and after it and removes the key at the end.
const wchar_t kKey[] = L"SOFTWARE\\Vantrel\\TrackLog";

// A missing key and a key without the value are set up separately, though both must read as -1 and
// so stay distinct from a stored 0.
enum class Level { NoKey, NoValue, Value };

// value counts only for Level::Value. A failed ASSERT in here leaves this helper but not the test
// that called it.
void SetLevel(Level how, DWORD value = 0)
{
    HKEY key = nullptr;
    if (how == Level::NoKey) {
        // A key that does not exist is already the wanted state, so a failed open is no error.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"LogLevel");
            RegCloseKey(key);
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
        }
        return;
    }
    // Opens the key if an earlier case left it, so a stored level may still be there; NoValue
    // therefore deletes it explicitly.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (how == Level::NoValue)
        RegDeleteValueW(key, L"LogLevel");
    else
        RegSetValueExW(key, L"LogLevel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// Captures the debugger output channel into a file for the test's lifetime.
class TrackLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_output = m_dir / "debug.txt";
        setenv("NOCTERRA_DEBUG_OUTPUT", m_output.c_str(), 1);
        ResetSwitches();
    }
    void TearDown() override
    {
        unsetenv("NOCTERRA_DEBUG_OUTPUT");
        ResetSwitches();
        SetLevel(Level::NoKey);
    }
    // GVTrackLogSwitches returns a reference to one shared set, so a switch left on would change
    // what later tests print.
    static void ResetSwitches()
    {
        GVTRACKLOG_SWITCHES& s = GVTrackLogSwitches();
        s.nLog = 0;
        s.nDetailLog = 0;
        s.nPerformanceLog = 0;
    }
    std::string TakeOutput()
    {
        std::string text = nrtest::ReadFile(m_output);
        // Emptied, not removed: the channel keeps its file open and appends.
        std::error_code ec;
        // The error_code form does not throw when the file does not exist, as in a test that has
        // printed nothing yet.
        fs::resize_file(m_output, 0, ec);
        return text;
    }
    // A null text means no file at all, which differs from a file without the keys. Switches and
    // file are cleared first so nothing carries over from the case before.
    void ReadIni(const std::string* text)
    {
        ResetSwitches();
        fs::path ini = m_dir / "Log.ini";
        fs::remove(ini);
        if (text)
            m_dir.WriteFile("Log.ini", *text);
        GVReadTrackLogSwitchesFrom(NrUtf8ToWide(ini.string()).c_str());
    }

    nrtest::CTempDir m_dir;
    fs::path m_output;
};

TEST_F(TrackLogTest, LevelTable)
{
    struct Case {
        const char* name;
        Level how;
        DWORD value;
        LONG level;
    };
    const Case cases[] = {
        {"no key", Level::NoKey, 0, -1}, {"no value", Level::NoValue, 0, -1}, {"0", Level::Value, 0, 0},
        {"1", Level::Value, 1, 1},       {"2", Level::Value, 2, 2},           {"5 counts as 2", Level::Value, 5, 2},
    };
    for (const Case& c : cases) {
        SetLevel(c.how, c.value);
        EXPECT_EQ(ReadTrackLogLevel(), c.level) << c.name;
    }
}

TEST_F(TrackLogTest, ReadingTheLevelNeverCreatesTheKey)
{
    SetLevel(Level::NoKey);
    EXPECT_EQ(ReadTrackLogLevel(), -1);
    // Printing has to look up the level too, so it is held to the same rule before the key is
    // checked.
    TrackLogPrint(1, L"nothing\n");
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(TakeOutput(), "");
}

TEST_F(TrackLogTest, RegistryLevelAndSwitchesDecideWhichLinesPrint)
{
    struct LevelCase {
        const char* name;
        Level how;
        DWORD value;
    };
    const LevelCase levels[] = {
        {"no key", Level::NoKey, 0}, {"no value", Level::NoValue, 0}, {"0", Level::Value, 0},
        {"1", Level::Value, 1},      {"2", Level::Value, 2},          {"5", Level::Value, 5},
    };
    struct IniCase {
        const char* name;
        bool present;
        std::string text;
        // Which switches the text should turn on. DETAILLOG has no column because none of the
        // lines printed here depends on it.
        bool log, performance;
    };
    const IniCase inis[] = {
        {"no Log.ini", false, "", false, false},
        {"all keys absent", true, "[Section]\n", false, false},
        {"LOG=0", true, "[Section]\nLOG=0\n", false, false},
        {"LOG=1", true, "[Section]\nLOG=1\n", true, false},
        {"DETAILLOG=1 alone", true, "[Section]\nDETAILLOG=1\n", false, false},
        {"PERFORMANCELOG=1", true, "[Section]\nPERFORMANCELOG=1\n", false, true},
        {"all on, other case", true, "[section]\nlog=2\nDetailLog=1\nPerformanceLog=1\n", true, true},
        {"other section", true, "[Other]\nLOG=1\n", false, false},
    };
    for (const LevelCase& l : levels) {
        SetLevel(l.how, l.value);
        // A stored 5 stays 5 here although ReadTrackLogLevel answers 2; the comparisons below are
        // with 1 and 2, so both give the same lines.
        LONG level = l.how == Level::Value ? static_cast<LONG>(l.value) : -1;
        for (const IniCase& i : inis) {
            ReadIni(i.present ? &i.text : nullptr);
            // The two macros need their switch and a level of at least 1, while direct
            // TrackLogPrint calls look only at the level. With level 1 and LOG=1 this gives the
            // InitInstance line and "level one".
            GV_TRACE_LOG(L"---->CAPPFramework::InitInstance begin :%d\n", 7);
            GV_PERFORMANCE_LOG(L"---->(TID:%d)LoadThumbnail :%s ,time = %d\n", 1, L"a.jpg", 3);
            TrackLogPrint(2, L"level two %s\n", L"line");
            TrackLogPrint(1, L"level one\n");

            // Built in the order of the prints above, so a line out of order fails as well as a
            // missing one.
            std::string expected;
            if (i.log && level >= 1)
                expected += "---->CAPPFramework::InitInstance begin :7\n";
            if (i.performance && level >= 1)
                expected += "---->(TID:1)LoadThumbnail :a.jpg ,time = 3\n";
            if (level >= 2)
                expected += "level two line\n";
            if (level >= 1)
                expected += "level one\n";
            EXPECT_EQ(TakeOutput(), expected) << "level " << l.name << ", " << i.name;
        }
    }
}

TEST_F(TrackLogTest, ASwitchedOffLineCostsNoFormatting)
{
    // A level that lets everything through, so only the switches can hold the lines back.
    SetLevel(Level::Value, 2);
    int evaluated = 0;
    // Counts its own evaluations, which shows whether a macro touched its arguments at all.
    auto argument = [&] { return ++evaluated; };
    GV_TRACE_LOG(L"%d\n", argument());
    GV_PERFORMANCE_LOG(L"%d\n", argument());
    EXPECT_EQ(evaluated, 0);
    GVTrackLogSwitches().nLog = 1;
    GV_TRACE_LOG(L"%d\n", argument());
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(TakeOutput(), "1\n");
}

TEST_F(TrackLogTest, LongLinesAreCutAndTerminated)
{
    SetLevel(Level::Value, 1);
    std::wstring text(5000, L'w');
    TrackLogPrint(1, L"%s", text.c_str());
    std::string out = TakeOutput();
    // One character of the buffer goes to the terminator, so the output is one shorter than the
    // buffer.
    EXPECT_EQ(out.size(), static_cast<size_t>(TRACKLOG_BUFFER_CHARS - 1));
    EXPECT_EQ(out.find_first_not_of('w'), std::string::npos);

    // The longest text that fits: it must come out whole, which catches a cut made one character
    // too early.
    std::wstring exact(TRACKLOG_BUFFER_CHARS - 1, L'e');
    TrackLogPrint(1, L"%s", exact.c_str());
    EXPECT_EQ(TakeOutput().size(), static_cast<size_t>(TRACKLOG_BUFFER_CHARS - 1));

    // A null format must print nothing at all.
    TrackLogPrint(1, nullptr);
    EXPECT_EQ(TakeOutput(), "");
}

TEST_F(TrackLogTest, LogIniIsReadFromTheProgramFolderOnly)
{
    // Beside another module (a plug-in's folder) it is not read.
    m_dir.WriteFile("Plugins/Retaska/Log.ini", "[Section]\nLOG=1\nPERFORMANCELOG=1\n");
    GVReadTrackLogSwitches();
    EXPECT_EQ(GVTrackLogSwitches().nLog.load(), 0);

    fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "Log.ini";
    // The test writes this file and later deletes it, so one already there ends the test before it
    // can be overwritten.
    ASSERT_FALSE(fs::exists(beside)) << "a Log.ini left beside the test program";
    {
        std::FILE* f = std::fopen(beside.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // LOG and DETAILLOG are on and PERFORMANCELOG is off, so the checks below would notice
        // values stored in the wrong switch.
        std::fputs("[Section]\nLOG=1\nDETAILLOG=1\nPERFORMANCELOG=0\n", f);
        std::fclose(f);
    }
    GVReadTrackLogSwitches();
    // The values are in the switches by now, so the file can go before the checks.
    fs::remove(beside);
    EXPECT_EQ(GVTrackLogSwitches().nLog.load(), 1);
    EXPECT_EQ(GVTrackLogSwitches().nDetailLog.load(), 1);
    EXPECT_EQ(GVTrackLogSwitches().nPerformanceLog.load(), 0);
}

} // namespace
