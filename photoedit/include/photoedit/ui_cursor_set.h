// CUICursorSet: the edit window's cursors by kind (0 hand, 1 arrow, 2 wait, 3 and 4 diagonal
// size, 5 horizontal, 6 vertical, 7 four-way size, 8 open hand, 9 grey-point picker, 10 cross,
// 11 rulers, 12 busy). The window model makes system cursors only: kinds 8, 9 and 11 are the
// plug-in's pictures, loaded as images when first asked for, and busy is the system wait cursor.
#pragma once

#include "core/zel_string.h"
#include "win/types.h"
#include "win/winmodel_api.h"
#include "zel/zel_picture.h"

#define UI_CURSOR_COUNT 13

class CUICursorSet {
public:
    struct CursorRecord {
        int kind;
        const wchar_t* imageName; // below the style folder, or null
        ZELPICTURE* image;        // the picture with its mask, once loaded
        void* bitmaps[2];         // unused by the window model
        HCURSOR cursor;
        int flag;
    };

    CUICursorSet();
    ~CUICursorSet();

    // The cursor of a kind; null for 13 or more and, the first time, for a kind drawn from
    // the plug-in's picture (whose image is then loaded).
    HCURSOR GetCursor(int kind);
    // The folder of the cursor pictures (default: the plug-in's "UI/Cursors").
    void SetStyleFolder(const wchar_t* folder) { m_styleFolder = folder ? folder : L""; }
    const CursorRecord& Record(int kind) const { return m_records[kind]; }

private:
    CZelStringW m_styleFolder;
    HMODULE m_module = nullptr;
    CursorRecord m_records[UI_CURSOR_COUNT] = {};
};
