// The host interface's plug-in slots on the application object itself: slots 25 to 27 reach
// the plug-in host, and ExitInstance releases the plug-ins before anything else goes.
#include <gtest/gtest.h>

#include "core/gv_image.h"
#include "host_test_doubles.h"
#include "plugin/gv_image2.h"
#include "shell/app_framework.h"
#include "test_plugin_control.h"

namespace {

// Runs the real application object against a fake frame, browser and photo set, and reaches a test
// plug-in through the host interface. The tests share a TestPluginControl with the plug-in by
// pointer, and the plug-in counts its launches, closes and release in it. TearDown calls
// ExitInstance before the object is dropped, also after a test that has called it already.
class AppFrameworkPluginsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_app = new CAPPFramework();
        m_frame.m_browser = &m_browser;
        m_browser.m_bin = new CFakeMediaSet({L"/photos/one.jpg"});
        m_app->GetPluginsMgr()->SetHostFrame(&m_frame);
    }
    void TearDown() override
    {
        m_app->ExitInstance();
        m_app = nullptr;
    }
    IAPPFramework* Host() { return m_app; }

    CGVAutoPtr<CAPPFramework> m_app;
    CFakePhotoBrowser m_browser;
    CFakeHostFrame m_frame;
};

} // namespace

TEST_F(AppFrameworkPluginsTest, RunPluginType2ThatSavedAPhotoClosesItsSessionAndAnswersTheCode)
{
    IAPPPluginBase* plugin = nullptr;
    ASSERT_EQ(Host()->GetPlugin(2, &plugin), S_OK);
    TestPluginControl control = {};
    control.launchResult = GV_S_PHOTO_SAVED;
    plugin->Reserved3(reinterpret_cast<LONG_PTR>(&control));
    // Gives back only the reference from GetPlugin; the host keeps the plug-in, so the calls below
    // still reach control.
    plugin->Release();

    CGVAutoPtr<CGVImage> image(new CGVImage());
    EXPECT_EQ(Host()->RunPlugin(2, static_cast<IGVImage2*>(image)), GV_S_PHOTO_SAVED);
    EXPECT_EQ(control.launchCalls, 1);
    // RunPlugin has closed the session itself; the explicit ClosePlugin below makes it two.
    EXPECT_EQ(control.closeCalls, 1);
    EXPECT_EQ(Host()->ClosePlugin(2), S_OK) << "slot 27 reaches the same plug-in";
    EXPECT_EQ(control.closeCalls, 2);

    // Not left to TearDown: the plug-in writes to control on release, and control ends with this
    // test body.
    m_app->ExitInstance();
    EXPECT_EQ(control.released, 1) << "ExitInstance released the plug-in";
    EXPECT_EQ(m_app->GetPluginsMgr()->GetPlugin(2, 0), nullptr);
}

TEST_F(AppFrameworkPluginsTest, UnknownTypesAnswerFailureAndLoadNothing)
{
    EXPECT_EQ(Host()->RunPlugin(3, nullptr), E_FAIL);
    EXPECT_EQ(Host()->RunPlugin(0, nullptr), E_FAIL);
    EXPECT_EQ(Host()->ClosePlugin(3), E_FAIL);
    IAPPPluginBase* plugin = nullptr;
    EXPECT_EQ(Host()->GetPlugin(3, &plugin), E_FAIL);
    EXPECT_EQ(plugin, nullptr);
    // Neither known type was loaded as a side effect of the refused calls.
    EXPECT_EQ(m_app->GetPluginsMgr()->GetPlugin(1, 0), nullptr);
    EXPECT_EQ(m_app->GetPluginsMgr()->GetPlugin(2, 0), nullptr);
}
