// CUICursorSet: the edit window's cursors by kind (0 hand, 1 arrow, 2 wait, 3 and 4 diagonal
// size, 5 horizontal, 6 vertical, 7 four-way size, 8 open hand, 9 grey-point picker, 10 cross,
// 11 rulers, 12 busy). Kinds 8, 9 and 11 are cursors made from the plug-in's pictures when first
// asked for (freed with the set); busy is the system wait cursor.
#pragma once

#include "core/zel_string.h"
#include "win/types.h"
#include "win/winmodel_api.h"

#define UI_CURSOR_COUNT 13

class CUICursorSet {
public:
    struct CursorRecord {
        int kind;
        const wchar_t* imageName; // below the style folder, or null
        POINT hotSpot;            // of the picture cursor
        HCURSOR cursor;
        int flag; // 1: made from the picture by this set, destroyed with it
    };

    CUICursorSet();
    ~CUICursorSet();
    CUICursorSet(const CUICursorSet&) = delete;
    CUICursorSet& operator=(const CUICursorSet&) = delete;

    // The cursor of a kind; null for 13 or more, and for a picture kind whose file cannot be
    // made into a cursor (asked again next time).
    HCURSOR GetCursor(int kind);
    // The folder of the cursor pictures (default: the plug-in's "UI/Cursors"); set before the
    // picture kinds are first asked for.
    void SetStyleFolder(const wchar_t* folder) { m_styleFolder = folder ? folder : L""; }
    const CursorRecord& Record(int kind) const { return m_records[kind]; }

private:
    CZelStringW m_styleFolder;
    HMODULE m_module = nullptr;
    CursorRecord m_records[UI_CURSOR_COUNT] = {};
};
