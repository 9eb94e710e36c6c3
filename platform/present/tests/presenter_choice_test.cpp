// The presenter choice: a setting forces it, else a named display decides.
#include <gtest/gtest.h>

#include "present/presenter.h"
#include "testing/env_guard.h"

namespace {

struct ChoiceCase {
    const char* setting;
    const char* x11;
    const char* wayland;
    NR_PRESENTER_KIND expected;
};

TEST(PresenterChoice, SettingForcesItAndADisplayDecidesOtherwise)
{
    const ChoiceCase cases[] = {
        {nullptr, nullptr, nullptr, NR_PRESENTER_HEADLESS},
        {nullptr, "", "", NR_PRESENTER_HEADLESS},
        {nullptr, ":0", nullptr, NR_PRESENTER_SDL},
        {nullptr, nullptr, "wayland-0", NR_PRESENTER_SDL},
        {"headless", ":0", "wayland-0", NR_PRESENTER_HEADLESS},
        {"HEADLESS", ":0", nullptr, NR_PRESENTER_HEADLESS},
        {"sdl", nullptr, nullptr, NR_PRESENTER_SDL},
        {"Sdl", "", "", NR_PRESENTER_SDL},
        {"auto", ":1", nullptr, NR_PRESENTER_SDL},
        {"nonsense", nullptr, nullptr, NR_PRESENTER_HEADLESS},
        {"", ":1", nullptr, NR_PRESENTER_SDL},
    };
    for (const ChoiceCase& c : cases)
        EXPECT_EQ(c.expected, NrChoosePresenter(c.setting, c.x11, c.wayland))
            << (c.setting ? c.setting : "(none)") << " " << (c.x11 ? c.x11 : "(none)") << " "
            << (c.wayland ? c.wayland : "(none)");
}

TEST(PresenterChoice, WithoutADisplayTheProgramStaysHeadless)
{
    nrtest::CEnvGuard setting("NOCTERRA_PRESENTER", nullptr);
    nrtest::CEnvGuard display("DISPLAY", nullptr);
    nrtest::CEnvGuard wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(NR_PRESENTER_HEADLESS, NrStartPresenter());
    EXPECT_EQ(NR_PRESENTER_HEADLESS, NrGetPresenterKind());
    NrStopPresenter();
}

TEST(PresenterChoice, AForcedPresenterThatCannotStartFallsBackToHeadless)
{
    nrtest::CEnvGuard setting("NOCTERRA_PRESENTER", "sdl");
    nrtest::CEnvGuard driver("SDL_VIDEODRIVER", "no-such-driver");
    EXPECT_EQ(NR_PRESENTER_HEADLESS, NrStartPresenter());
    EXPECT_EQ(NR_PRESENTER_HEADLESS, NrGetPresenterKind());
    NrStopPresenter();
}

TEST(PresenterChoice, AForcedHeadlessPresenterIgnoresADisplay)
{
    nrtest::CEnvGuard setting("NOCTERRA_PRESENTER", "headless");
    nrtest::CEnvGuard display("DISPLAY", ":0");
    EXPECT_EQ(NR_PRESENTER_HEADLESS, NrStartPresenter());
    NrStopPresenter();
}

} // namespace
