// Cursors from a skin's files: a picture with its hot spot, the animated busy cursor as the
// desktop's wait cursor, and clear failures for files that cannot be cursors.
#include "lumora_fixture.h"
#include "test_pictures.h"
#include "win/desktop.h"

namespace lumtest {
namespace {

class CursorFileTest : public LumoraTest {};

TEST_F(CursorFileTest, PicturesBecomeCursorsWithTheirHotSpot)
{
    auto png = m_dir.Path() / "hand.png";
    ASSERT_TRUE(WritePng(png, 24, 20, 0xFF3366CC));
    HCURSOR hand = LumLoadCursorFile(NrUtf8ToWide(png.string()).c_str(), 7, 3);
    ASSERT_NE(nullptr, hand) << LumGetLastErrorText();
    NR_CURSOR_IMAGE info{};
    std::vector<DWORD> pixels(24 * 20);
    ASSERT_TRUE(NrGetCursorImage(hand, &info, pixels.data()));
    EXPECT_EQ(24, info.width);
    EXPECT_EQ(20, info.height);
    EXPECT_EQ(7, info.hotX);
    EXPECT_EQ(3, info.hotY);
    EXPECT_EQ(0xFF3366CCu, pixels[5 * 24 + 9]);

    // Set on a shown window it is the current cursor at once.
    Ref<Element> root(Load(R"(<Canvas/>)"));
    Window* w = Show(root.Get(), 100, 80);
    w->SetCursor(hand);
    EXPECT_EQ(hand, GetCursor());
    w->SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_TRUE(DestroyCursor(hand));

    // The animated busy cursor is the desktop's wait cursor, whatever the file holds.
    HCURSOR busy = LumLoadCursorFile(L"/nowhere/UI/Icons/AniWati.ani", 0, 0);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), busy);
}

TEST_F(CursorFileTest, FilesThatCannotBeCursorsFailWithAReason)
{
    auto big = m_dir.Path() / "big.png";
    ASSERT_TRUE(WritePng(big, 300, 10, 0xFF000000));
    auto small = m_dir.Path() / "small.png";
    ASSERT_TRUE(WritePng(small, 16, 16, 0xFF000000));
    m_dir.WriteFile("broken.png", "not a picture");
    struct Case {
        std::string path;
        int x, y;
        const char* reason;
    };
    const Case cases[] = {
        {(m_dir.Path() / "missing.png").string(), 0, 0, "cursor:"},
        {(m_dir.Path() / "broken.png").string(), 0, 0, "cursor:"},
        {big.string(), 0, 0, "256"},
        {small.string(), 16, 0, "hot spot"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nullptr, LumLoadCursorFile(NrUtf8ToWide(c.path).c_str(), c.x, c.y)) << c.path;
        EXPECT_NE(std::string::npos, std::string(LumGetLastErrorText()).find(c.reason))
            << LumGetLastErrorText();
    }
    EXPECT_EQ(nullptr, LumLoadCursorFile(L"", 0, 0));
}

} // namespace
} // namespace lumtest
