// The plug-in's own edit engine in a session launched through the real plug-in host: made by
// the manager through the registered factory, it renders an edit on both channels during the
// edit window's modal run, answers Save's wait, and is stopped by the host's Close.
#include <gtest/gtest.h>

#include "retaska_test_host.h"
#include "win/window.h"

namespace retaskatest {
namespace {

class RetaskaEngineTest : public RetaskaHostTest {};

TEST_F(RetaskaEngineTest, ASessionRendersThroughThePluginsOwnEngine)
{
    IAPPPluginBase* plugin = LoadPlugin();
    ASSERT_NE(plugin, nullptr);
    Control()->useRealEngine = 1;
    CGVAutoPtr<IGVImage2> image = MakeDibImage(3000, 2000);
    EXPECT_EQ(RunEdit(image), S_OK);
    const auto& e = Control()->engineSeen;
    EXPECT_EQ(Control()->doModalCalls, 1);
    EXPECT_EQ(Control()->engineMade, 0) << "not the fake";
    EXPECT_EQ(e.engineFound, 1);
    EXPECT_EQ(e.threadsRunning, 1);
    EXPECT_EQ(e.applyResult, 1);
    EXPECT_EQ(e.fullIsCurrent, 1);
    EXPECT_EQ(e.fullDiffers, 1) << "the full-size result is a developed picture";
    EXPECT_EQ(e.previewTag, Control()->seen.displayTag) << "tagged with the display copy's reduction";
    EXPECT_GT(e.previewTag, 1);
    EXPECT_EQ(e.waitFullResult, 1);
    EXPECT_EQ(e.backgroundCurrent, 1);
    // The host's Close stopped the engine with the rest of the session.
    EXPECT_EQ(plugin->GetRunState(), 0);
    EXPECT_EQ(Control()->managerClosed(plugin), 1);
    EXPECT_EQ(FindPluginAssistWindow(), nullptr);
}

} // namespace
} // namespace retaskatest
