// The session's image record as a launch builds it, seen from the test build's edit window:
// the display copy fitted to the monitor of the host's main window and made when first asked
// for, a photo that fits shared by three slots, type-2 pictures decoded first; and the timing
// lines (the loader's, the launch's moment) switched on by the host folder's "Log.ini".
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <regex>

#include "core/gv_path.h"
#include "core/gv_tracklog.h"
#include "plugin_host/launch_params.h"
#include "retaska_test_host.h"
#include "testing/machine_setting.h"
#include "testing/temp_dir.h"
#include "win/desktop.h"
#include "win/registry.h"
#include "win/text_convert.h"

namespace retaskatest {
namespace {

class RetaskaSessionImageTest : public RetaskaHostTest {
protected:
    RetaskaSeenSession Run(IGVImage2* image)
    {
        Control()->frameResult = S_OK;
        EXPECT_EQ(RunEdit(image), S_OK);
        return Control()->seen;
    }
};

TEST_F(RetaskaSessionImageTest, TheDisplayCopyFitsTheHostMonitor)
{
    ASSERT_NE(LoadPlugin(), nullptr);
    struct Case {
        LONG width, height;
        LONG monitorWidth, monitorHeight; // 0: no main window
        int level, tag;
        LONG displayWidth, displayHeight;
    } cases[] = {
        {4000, 3000, 1920, 1080, 2, 4, 1000, 750}, // fitted 1440 x 1080
        {3000, 2000, 1920, 1080, 1, 2, 1500, 1000},
        {1920, 1080, 1920, 1080, 0, 1, 1920, 1080}, // fits exactly
        {800, 600, 1280, 800, 0, 1, 800, 600},
        {3001, 1999, 1280, 800, 2, 4, 750, 500}, // quarters rounded half up: 750.25, 499.75
        {4000, 3000, 0, 0, 3, 8, 500, 375},      // without a main window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " on " +
                     std::to_string(c.monitorWidth) + "x" + std::to_string(c.monitorHeight));
        NR_DESKTOP_FACTS facts;
        NrGetDesktopFacts(&facts);
        facts.screenWidth = c.monitorWidth ? c.monitorWidth : 1920;
        facts.screenHeight = c.monitorHeight ? c.monitorHeight : 1080;
        facts.workArea = RECT{0, 0, facts.screenWidth, facts.screenHeight - 40};
        NrSetDesktopFacts(&facts);
        m_host->m_pMainWindow = c.monitorWidth ? m_mainWindow->GetNativeWindow() : nullptr;
        // The size is measured once per plug-in object: each case gets a new one.
        m_plugins.UnloadAll();
        ASSERT_NE(LoadPlugin(), nullptr);

        CGVAutoPtr<IGVImage2> image = MakeDibImage(c.width, c.height);
        RetaskaSeenSession s = Run(image);
        EXPECT_EQ(s.monitorWidth, c.monitorWidth);
        EXPECT_EQ(s.monitorHeight, c.monitorHeight);
        EXPECT_EQ(s.displayLevel, c.level);
        EXPECT_EQ(s.displayTag, c.tag);
        EXPECT_EQ(s.displayWidth, c.displayWidth);
        EXPECT_EQ(s.displayHeight, c.displayHeight);
        EXPECT_EQ(s.fullWidth, c.width);
        EXPECT_EQ(s.fullHeight, c.height);
        EXPECT_EQ(s.fullTag, 1);
        EXPECT_EQ(s.fullStatus, 16);
        EXPECT_EQ(s.fullResultStatus, 16);
        EXPECT_EQ(s.displayStatus, 16);
        EXPECT_EQ(s.displayHeld, c.level == 0 ? 1 : 0) << "a reduced copy is made when first asked for";
        EXPECT_EQ(s.fullIsResult, 1) << "the unedited photo is the full-size result";
        EXPECT_EQ(s.slotsShared, c.level == 0 ? 1 : 0);
        EXPECT_EQ(s.pictureWords[5], c.width);
        EXPECT_EQ(s.pictureWords[6], c.height);
        EXPECT_EQ(s.pictureWords[8], int32_t(image->GetDIB24Size()));
        EXPECT_EQ(s.pictureWords[0] | s.pictureWords[7] | s.pictureWords[9], 0);
        // The display copy is a whole 24-bit DIB of its size.
        size_t stride = size_t((c.displayWidth * 3 + 3) & ~3);
        EXPECT_EQ(s.displayBitsSize, int32_t(40 + stride * size_t(c.displayHeight)));
    }
}

TEST_F(RetaskaSessionImageTest, ATypeTwoPictureIsEditedAsItsDecodedTwin)
{
    ASSERT_NE(LoadPlugin(), nullptr);
    CGVAutoPtr<IGVImage2> dib = MakeDibImage(3000, 2000);
    CGVAutoPtr<IGVImage2> jpeg;
    ASSERT_EQ(dib->ConvertTo(GVIMAGE_TYPE_FILE, &jpeg), S_OK);
    ASSERT_EQ(jpeg->GetType(), GVIMAGE_TYPE_FILE);
    CGVAutoPtr<IGVImage2> twin;
    ASSERT_EQ(jpeg->ConvertTo(GVIMAGE_TYPE_DIB, &twin), S_OK);

    RetaskaSeenSession fromJpeg = Run(jpeg);
    RetaskaSeenSession fromTwin = Run(twin);
    EXPECT_EQ(fromJpeg.fullWidth, 3000);
    EXPECT_EQ(fromJpeg.fullHeight, 2000);
    EXPECT_EQ(fromJpeg.pictureWords[8], int32_t(twin->GetDIB24Size())) << "the size of the decoded bits";
    EXPECT_EQ(fromJpeg.displayLevel, 1);
    EXPECT_EQ(fromJpeg.displayWidth, fromTwin.displayWidth);
    EXPECT_EQ(fromJpeg.displayHeight, fromTwin.displayHeight);
    EXPECT_EQ(fromJpeg.displayBitsSize, fromTwin.displayBitsSize);
    EXPECT_EQ(fromJpeg.displayHash, fromTwin.displayHash) << "the same pixels as the type-1 twin";
}

// "Log.ini" of the host program's folder (the test program's) switches the loader's timing
// lines, read by each new plug-in object.
class RetaskaPerformanceLogTest : public RetaskaHostTest {
protected:
    void SetUp() override
    {
        RetaskaHostTest::SetUp();
        m_logIni = NrWideToUtf8(std::wstring(GVGetModuleFolder())) + "/Log.ini";
        m_output = m_dir / "debug-output.txt";
        setenv("NOCTERRA_DEBUG_OUTPUT", m_output.c_str(), 1);
        nrtest::SetMachineDword(L"SOFTWARE\\Vantrel\\TrackLog", L"LogLevel", 1);
    }
    void TearDown() override
    {
        // Switched off again for the plug-in library, which stays loaded for later tests.
        WriteLogIni(0);
        m_plugins.UnloadAll();
        LoadPlugin();
        std::filesystem::remove(m_logIni);
        unsetenv("NOCTERRA_DEBUG_OUTPUT");
        nrtest::SetMachineText(L"SOFTWARE\\Vantrel\\TrackLog", L"LogLevel", L"");
        RetaskaHostTest::TearDown();
    }
    // Emptied in place: the debug output keeps its file open.
    void ClearOutput() { std::ofstream(m_output, std::ios::trunc); }
    void WriteLogIni(int performance)
    {
        std::ofstream(m_logIni) << "[Section]\r\nLOG=0\r\nPERFORMANCELOG=" << performance << "\r\n";
    }

    std::string m_logIni;
    std::filesystem::path m_output;
};

TEST_F(RetaskaPerformanceLogTest, LoadThumbnailPrintsItsTimingLine)
{
    CGVAutoPtr<IGVImage2> dib = MakeDibImage(640, 480);
    CGVAutoPtr<IGVImage2> jpeg;
    ASSERT_EQ(dib->ConvertTo(GVIMAGE_TYPE_FILE, &jpeg), S_OK);
    std::string bytes(reinterpret_cast<const char*>(jpeg->GetData()), jpeg->GetDataSize());
    std::filesystem::path photo = m_dir.WriteFile("photo.jpg", bytes);
    std::wstring wide = NrUtf8ToWide(photo.string());

    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        WriteLogIni(on);
        m_plugins.UnloadAll();
        ASSERT_NE(LoadPlugin(), nullptr);
        EXPECT_EQ(Control()->performanceSwitch(), on);
        ClearOutput();
        int32_t w = 0, h = 0;
        ASSERT_EQ(Control()->loadThumbnail(wide.c_str(), &w, &h), S_OK);
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 192);
        std::string printed = nrtest::ReadFile(m_output);
        std::string expected = "LoadThumbnail :" + photo.string() + " ,time = ";
        if (on) {
            EXPECT_NE(printed.find("---->(TID:"), std::string::npos) << printed;
            EXPECT_NE(printed.find(expected), std::string::npos) << printed;
        } else {
            EXPECT_EQ(printed.find("LoadThumbnail"), std::string::npos) << printed;
        }
    }
    // A failed load prints its line too.
    ClearOutput();
    int32_t w = 0, h = 0;
    EXPECT_EQ(Control()->loadThumbnail(L"/no/such/photo.jpg", &w, &h), E_FAIL);
    std::string printed = nrtest::ReadFile(m_output);
    EXPECT_NE(printed.find("LoadThumbnail :/no/such/photo.jpg ,time = "), std::string::npos) << printed;
}

// The editor's launch prints its moment on the monotonic clock (what bench/editor_first_look.sh
// times the first look from), only while timing lines are switched on.
TEST_F(RetaskaPerformanceLogTest, TheLaunchPrintsItsMomentOnTheMonotonicClock)
{
    CGVAutoPtr<IGVImage2> image = MakeDibImage(64, 48);
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        WriteLogIni(on);
        m_plugins.UnloadAll();
        ASSERT_NE(LoadPlugin(), nullptr);
        Control()->frameResult = S_OK;
        ClearOutput();
        const long long before = GVMonotonicMicroseconds();
        ASSERT_EQ(RunEdit(image), S_OK);
        const long long after = GVMonotonicMicroseconds();
        std::string printed = nrtest::ReadFile(m_output);
        std::smatch mark;
        const bool found = std::regex_search(
            printed, mark, std::regex("CRetaskaMgr::Launch begin, monotonic clock ([0-9]+) us\n"));
        ASSERT_EQ(found, on == 1) << printed;
        if (found) {
            const long long at = std::stoll(mark[1].str());
            EXPECT_LE(before, at);
            EXPECT_GE(after, at);
        }
    }
}

} // namespace
} // namespace retaskatest
