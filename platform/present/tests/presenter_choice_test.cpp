// The presenter choice: a setting forces it, else a named display decides.
#include <gtest/gtest.h>

#include "present/presenter.h"
#include "testing/env_guard.h"

namespace {

// Null stands for a variable that is not set, which the table keeps apart from an empty string.
struct ChoiceCase {
    const char* setting;
    const char* x11;
    const char* wayland;
    NR_PRESENTER_KIND expected;
};

TEST(PresenterChoice, SettingForcesItAndADisplayDecidesOtherwise)
{
    // Empty display names count as no display, and the setting matches in any case. "auto",
    // "nonsense" and "" force nothing: "auto" with ":1" gives SDL, "nonsense" without a display
    // gives headless.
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

// Starts the presenter with the variables given (null unsets one) and answers the kind it took.
NR_PRESENTER_KIND StartWith(const char* setting, const char* display, const char* sdlDriver)
{
    nrtest::CEnvGuard settingGuard("NOCTERRA_PRESENTER", setting);
    nrtest::CEnvGuard displayGuard("DISPLAY", display);
    // Unset in every run, so a Wayland session around the tests cannot stand in for the display a
    // test leaves out.
    nrtest::CEnvGuard waylandGuard("WAYLAND_DISPLAY", nullptr);
    nrtest::CEnvGuard driverGuard("SDL_VIDEODRIVER", sdlDriver);
    // Kept in a local because the getter must answer headless once the presenter is stopped.
    NR_PRESENTER_KIND kind = NrStartPresenter();
    EXPECT_EQ(kind, NrGetPresenterKind());
    NrStopPresenter();
    EXPECT_EQ(NR_PRESENTER_HEADLESS, NrGetPresenterKind());
    return kind;
}

TEST(PresenterChoice, WithoutADisplayTheProgramStaysHeadless)
{
    EXPECT_EQ(NR_PRESENTER_HEADLESS, StartWith(nullptr, nullptr, nullptr));
    EXPECT_EQ(0, NrGetPresenterDrawPasses());
}

TEST(PresenterChoice, AForcedPresenterThatCannotStartFallsBackToHeadless)
{
    // The setting alone would choose SDL, as in the table; headless comes from the failed start,
    // since SDL has no driver of that name.
    EXPECT_EQ(NR_PRESENTER_HEADLESS, StartWith("sdl", nullptr, "no-such-driver"));
}

TEST(PresenterChoice, AForcedHeadlessPresenterIgnoresADisplay)
{
    EXPECT_EQ(NR_PRESENTER_HEADLESS, StartWith("headless", ":0", nullptr));
}

TEST(PresenterChoice, AForcedPresenterStartsOnADisplayAndStopsAgain)
{
    // SDL's offscreen driver needs no desktop, so DISPLAY can stay unset; StartWith itself checks
    // the return to headless.
    EXPECT_EQ(NR_PRESENTER_SDL, StartWith("sdl", nullptr, "offscreen"));
}

} // namespace
