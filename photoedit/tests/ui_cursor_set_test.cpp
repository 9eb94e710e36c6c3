// The edit window's cursor set and the save host's cursor and fallback answers.
#include <gtest/gtest.h>

#include "photoedit/photo_save_host.h"
#include "photoedit/ui_cursor_set.h"
#include "zel/zel_numbers.h"
#include "win/desktop.h"

namespace {

TEST(UICursorSet, SystemCursorsAndPicturesByKind)
{
    CUICursorSet set;
    struct {
        int kind;
        LPCWSTR system; // null: the plug-in's picture
    } cases[] = {{0, IDC_HAND},   {1, IDC_ARROW},  {2, IDC_WAIT},    {3, IDC_SIZENESW}, {4, IDC_SIZENWSE},
                 {5, IDC_SIZEWE}, {6, IDC_SIZENS}, {7, IDC_SIZEALL}, {8, nullptr},      {9, nullptr},
                 {10, IDC_CROSS}, {11, nullptr},   {12, IDC_WAIT}};
    set.SetStyleFolder(L"" RETASKA_UI_RESOURCES_TEXT "/Cursors");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        if (c.system) {
            EXPECT_NE(nullptr, set.GetCursor(c.kind));
            EXPECT_EQ(LoadCursorW(nullptr, c.system), set.GetCursor(c.kind));
        } else {
            EXPECT_EQ(nullptr, set.Record(c.kind).image);
            EXPECT_EQ(nullptr, set.GetCursor(c.kind)) << "no cursor of our own in the window model";
            ASSERT_NE(nullptr, set.Record(c.kind).image) << "its picture is loaded instead";
            LONG w = 0;
            zelGetPictureProp(set.Record(c.kind).image, ZEL_PROP_WIDTH, &w, sizeof w);
            EXPECT_EQ(32, w);
        }
    }
    EXPECT_EQ(nullptr, set.GetCursor(13));
    EXPECT_EQ(nullptr, set.GetCursor(-1));

    CUICursorSet missing;
    missing.SetStyleFolder(L"/no/such/folder");
    EXPECT_EQ(nullptr, missing.GetCursor(8));
    EXPECT_EQ(nullptr, missing.Record(8).image);
}

TEST(PhotoSaveHost, AnswersWithoutManagerOrEditWindow)
{
    CPhotoSaveHost host(nullptr);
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
    host.SetEditWindow(
        nullptr, nullptr, [](const char*) { return CZelStringW(L"text"); }, &cursors);
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), host.GetCursor(SAVE_HOST_CURSOR_ARROW));
    EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), host.GetCursor(SAVE_HOST_CURSOR_BUSY));
    EXPECT_EQ(nullptr, host.GetCursor(2));
    host.GetString(&text, "IDS_SAVE_TITLE");
    EXPECT_TRUE(text.IsEmpty()) << "no text without the edit window";
}

} // namespace
