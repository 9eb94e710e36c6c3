// Key, character, flag and pointer-shape tables of the presenter.
#include <gtest/gtest.h>

#include "input_map.h"

namespace {

// Several keys may share one virtual key: left and right Shift both give VK_SHIFT, and the
// keypad's Enter gives VK_RETURN. The keypad's digits and signs keep codes apart from the main
// keys, as 0x60 for its 0 against '0'. The answer 0 means that the key has no virtual key here.
TEST(InputMap, KeysBecomeTheVirtualKeysTheWindowsTest)
{
    const struct {
        SDL_Keycode key;
        UINT vk;
    } cases[] = {
        {SDLK_a, 'A'},
        {SDLK_z, 'Z'},
        {SDLK_0, '0'},
        {SDLK_9, '9'},
        {SDLK_ESCAPE, VK_ESCAPE},
        {SDLK_RETURN, VK_RETURN},
        {SDLK_KP_ENTER, VK_RETURN},
        {SDLK_TAB, VK_TAB},
        {SDLK_BACKSPACE, VK_BACK},
        {SDLK_SPACE, VK_SPACE},
        {SDLK_LEFT, VK_LEFT},
        {SDLK_UP, VK_UP},
        {SDLK_RIGHT, VK_RIGHT},
        {SDLK_DOWN, VK_DOWN},
        {SDLK_DELETE, VK_DELETE},
        {SDLK_LSHIFT, VK_SHIFT},
        {SDLK_RSHIFT, VK_SHIFT},
        {SDLK_LCTRL, VK_CONTROL},
        {SDLK_RCTRL, VK_CONTROL},
        {SDLK_LALT, VK_MENU},
        {SDLK_RALT, VK_MENU},
        {SDLK_F1, 0x70},
        {SDLK_F12, 0x7B},
        {SDLK_HOME, 0x24},
        {SDLK_END, 0x23},
        {SDLK_PAGEUP, 0x21},
        {SDLK_PAGEDOWN, 0x22},
        {SDLK_KP_0, 0x60},
        {SDLK_KP_9, 0x69},
        {SDLK_CAPSLOCK, VK_CAPITAL},
        {SDLK_EQUALS, 0xBB}, // the US layout's plus key
        {SDLK_PLUS, 0xBB},
        {SDLK_MINUS, 0xBD},
        {SDLK_KP_PLUS, 0x6B},
        {SDLK_KP_MINUS, 0x6D},
        {SDLK_VOLUMEUP, 0},
        {SDLK_UNKNOWN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.vk, NrVirtualKeyFromSdl(c.key)) << SDL_GetKeyName(c.key);
}

// The input is UTF-8 and the result wide characters, so bytes and characters differ in number: the
// five bytes of the third case give two characters. DEL (0x7F) is dropped like the control
// characters below the space.
TEST(InputMap, TypedTextBecomesEveryPrintableCharacter)
{
    struct {
        const char* utf8;
        std::wstring chars;
    } cases[] = {
        {"aQ 7", L"aQ 7"},
        {"(tesT)!", L"(tesT)!"},
        {"\xC3\xA9\xE6\xBC\xA2", L"\u00E9\u6F22"},
        {"a\tb\r\x7F", L"ab"}, // control characters come from their keys
        {"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.chars, NrTypedChars(c.utf8)) << c.utf8;
}

// SDL's button mask cannot be passed on as it is, since the bits differ: SDL's right button is 4,
// which is MK_SHIFT in a mouse message, while MK_RBUTTON is 2. Either Shift or Ctrl key sets its
// flag.
TEST(InputMap, MouseFlagsCarryButtonsAndModifiers)
{
    EXPECT_EQ(0u, NrMouseKeyFlags(0, KMOD_NONE));
    EXPECT_EQ(static_cast<WPARAM>(MK_LBUTTON), NrMouseKeyFlags(SDL_BUTTON_LMASK, KMOD_NONE));
    EXPECT_EQ(static_cast<WPARAM>(MK_RBUTTON | MK_SHIFT), NrMouseKeyFlags(SDL_BUTTON_RMASK, KMOD_LSHIFT));
    EXPECT_EQ(static_cast<WPARAM>(MK_LBUTTON | MK_MBUTTON | MK_CONTROL),
              NrMouseKeyFlags(SDL_BUTTON_LMASK | SDL_BUTTON_MMASK, KMOD_RCTRL));
}

// The hit-test code is looked at before the program's cursor: 32514 gives the wait shape in the
// client area but is ignored on HTRIGHT, and 32649 gives no hand over the caption. With no program
// cursor (0) the client area shows the arrow.
TEST(InputMap, PointerShapesFollowTheHitTestAndTheProgramCursor)
{
    EXPECT_EQ(SDL_SYSTEM_CURSOR_SIZEWE, NrCursorFor(HTLEFT, 0));
    EXPECT_EQ(SDL_SYSTEM_CURSOR_SIZEWE, NrCursorFor(HTRIGHT, 32514));
    EXPECT_EQ(SDL_SYSTEM_CURSOR_SIZENS, NrCursorFor(HTBOTTOM, 0));
    EXPECT_EQ(SDL_SYSTEM_CURSOR_SIZENWSE, NrCursorFor(HTBOTTOMRIGHT, 0));
    EXPECT_EQ(SDL_SYSTEM_CURSOR_SIZENESW, NrCursorFor(HTTOPRIGHT, 0));
    EXPECT_EQ(SDL_SYSTEM_CURSOR_ARROW, NrCursorFor(HTCAPTION, 32649));
    EXPECT_EQ(SDL_SYSTEM_CURSOR_ARROW, NrCursorFor(HTCLIENT, 0));
    EXPECT_EQ(SDL_SYSTEM_CURSOR_HAND, NrCursorFor(HTCLIENT, 32649));
    EXPECT_EQ(SDL_SYSTEM_CURSOR_WAIT, NrCursorFor(HTCLIENT, 32514));
    EXPECT_EQ(SDL_SYSTEM_CURSOR_IBEAM, NrCursorFor(HTCLIENT, 32513));
    // HTCAPTION starts a drag too, but one that moves the window, so it must not count as sizing.
    EXPECT_TRUE(NrIsSizingHit(HTLEFT));
    EXPECT_TRUE(NrIsSizingHit(HTBOTTOMRIGHT));
    EXPECT_FALSE(NrIsSizingHit(HTCAPTION));
    EXPECT_FALSE(NrIsSizingHit(HTCLIENT));
    EXPECT_FALSE(NrIsSizingHit(HTBORDER));
}

} // namespace
