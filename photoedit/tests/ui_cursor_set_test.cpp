// The edit window's cursor set and the save host's cursor and fallback answers.
#include <gtest/gtest.h>

#include <vector>

#include "photoedit/photo_save_host.h"
#include "photoedit/ui_cursor_set.h"
#include "win/desktop.h"

namespace {

// Walks the cursor kinds through one set and tells its two sources apart: system cursors must
// equal the handle LoadCursorW gives, while picture cursors are read back through
// NrGetCursorImage. The picture handles are kept beyond the set's block, so that looking them up
// afterwards shows they were freed with it. The second test checks the save host's answers first
// with nothing attached, then with a cursor set but no edit window.
TEST(UICursorSet, SystemCursorsAndPictureCursorsByKind)
{
    struct {
        int kind;
        LPCWSTR system; // null: a cursor made from the plug-in's picture
        POINT hot;      // of a picture cursor
    } cases[] = {{0, IDC_HAND, {}},      {1, IDC_ARROW, {}},    {2, IDC_WAIT, {}},   {3, IDC_SIZENESW, {}},
                 {4, IDC_SIZENWSE, {}},  {5, IDC_SIZEWE, {}},   {6, IDC_SIZENS, {}}, {7, IDC_SIZEALL, {}},
                 {8, nullptr, {16, 16}}, {9, nullptr, {2, 30}}, {10, IDC_CROSS, {}}, {11, nullptr, {2, 2}},
                 {12, IDC_WAIT, {}}};
    std::vector<HCURSOR> made;
    {
        CUICursorSet set;
        set.SetStyleFolder(L"" RETASKA_UI_RESOURCES_TEXT "/Cursors");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.kind);
            HCURSOR cursor = set.GetCursor(c.kind);
            ASSERT_NE(nullptr, cursor);
            EXPECT_EQ(cursor, set.GetCursor(c.kind)) << "made once";
            NR_CURSOR_IMAGE info{};
            if (c.system) {
                EXPECT_EQ(LoadCursorW(nullptr, c.system), cursor);
                EXPECT_FALSE(NrGetCursorImage(cursor, &info, nullptr));
                continue;
            }
            std::vector<DWORD> argb(32 * 32);
            // The first call passes no pixel buffer and gives size and hot spot alone; the 32 x 32
            // buffer is handed over once the size is known to fit it.
            ASSERT_TRUE(NrGetCursorImage(cursor, &info, nullptr));
            ASSERT_EQ(32, info.width);
            ASSERT_EQ(32, info.height);
            EXPECT_EQ(c.hot.x, info.hotX);
            EXPECT_EQ(c.hot.y, info.hotY);
            ASSERT_TRUE(NrGetCursorImage(cursor, &info, argb.data()));
            // Pixels run row by row with alpha in the top byte: for kind 9 the hot spot (2, 30) is
            // index 30 * 32 + 2 = 962.
            EXPECT_GE(argb[c.hot.y * 32 + c.hot.x] >> 24, 128u) << "the hot spot lies on the drawing";
            EXPECT_EQ(0u, argb[0] >> 24) << "the corner around it is clear";
            made.push_back(cursor);
        }
        EXPECT_EQ(nullptr, set.GetCursor(13));
        EXPECT_EQ(nullptr, set.GetCursor(-1));

        // Made current, a picture cursor is what the window model shows.
        HCURSOR previous = SetCursor(set.GetCursor(9));
        EXPECT_EQ(set.GetCursor(9), GetCursor());
        EXPECT_EQ(0u, NrGetCursorKind()) << "a cursor of our own, no system kind";
        SetCursor(set.GetCursor(1));
        EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), GetCursor());
        // Restores the cursor that was current before, so that later tests don't inherit this
        // one's choice.
        SetCursor(previous);
    }
    for (HCURSOR cursor : made) {
        NR_CURSOR_IMAGE info{};
        EXPECT_FALSE(NrGetCursorImage(cursor, &info, nullptr)) << "freed with the set";
    }

    CUICursorSet missing;
    missing.SetStyleFolder(L"/no/such/folder");
    EXPECT_EQ(nullptr, missing.GetCursor(8));
    EXPECT_EQ(nullptr, missing.GetCursor(8)) << "still none, tried again";
    // System cursors need no style folder, so the arrow still comes where the picture of kind 8
    // fails.
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), missing.GetCursor(1));
}

TEST(PhotoSaveHost, AnswersWithoutManagerOrEditWindow)
{
    CPhotoSaveHost host(nullptr);
    // Filled beforehand, so that an empty text afterwards shows the host cleared it.
    CZelStringW text = L"x";
    host.GetString(&text, "IDS_SAVE_TITLE");
    EXPECT_TRUE(text.IsEmpty());
    text = L"x";
    host.GetAppTitle(&text);
    EXPECT_TRUE(text.IsEmpty());
    host.GetSourcePath(&text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(-1, host.MessageBox(nullptr, L"t", 1, 0, 1));
    EXPECT_EQ(E_FAIL, host.ReportUsage(2901, 1, "\0"));
    CImageData* image = nullptr;
    EXPECT_EQ(E_FAIL, host.GetImageData(&image));
    PubLumora::Resources* resources = nullptr;
    EXPECT_EQ(E_FAIL, host.GetResources(&resources));
    IAPPProfile* profile = nullptr;
    EXPECT_EQ(E_FAIL, host.GetProfile(&profile));
    EXPECT_EQ(nullptr, host.GetCursor(SAVE_HOST_CURSOR_BUSY));

    CUICursorSet cursors;
    // The callback would answer "text", yet GetString below must give an empty text while the
    // first two arguments are null.
    host.SetEditWindow(
        nullptr, nullptr, [](const char*) { return CZelStringW(L"text"); }, &cursors);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), host.GetCursor(SAVE_HOST_CURSOR_ARROW));
    EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), host.GetCursor(SAVE_HOST_CURSOR_BUSY));
    // Host cursor numbers are not the set's kinds: kind 2 of the set is the wait cursor, but
    // number 2 has no cursor here.
    EXPECT_EQ(nullptr, host.GetCursor(2));
    host.GetString(&text, "IDS_SAVE_TITLE");
    EXPECT_TRUE(text.IsEmpty()) << "no text without the edit window";
}

} // namespace
