// The edit window's cursor set over the window model's system cursors and cursors made from
// the plug-in's pictures by the UI layer.
#include "photoedit/ui_cursor_set.h"

#include "lumora/application.h"
#include "photoedit/retaska_module.h"
#include "win/desktop.h"

namespace {

struct KindEntry {
    LPCWSTR system;
    const wchar_t* image;
    POINT hotSpot; // where the picture points: the hand's palm, the picker's tip, the rulers' corner
};
const KindEntry kKinds[UI_CURSOR_COUNT] = {
    {IDC_HAND, nullptr, {}},
    {IDC_ARROW, nullptr, {}},
    {IDC_WAIT, nullptr, {}},
    {IDC_SIZENESW, nullptr, {}},
    {IDC_SIZENWSE, nullptr, {}},
    {IDC_SIZEWE, nullptr, {}},
    {IDC_SIZENS, nullptr, {}},
    {IDC_SIZEALL, nullptr, {}},
    {nullptr, L"OpenHand.png", {16, 16}},
    {nullptr, L"GreyPicker.png", {2, 30}},
    {IDC_CROSS, nullptr, {}},
    {nullptr, L"Rulers.png", {2, 2}},
    {IDC_WAIT, nullptr, {}},
};

} // namespace

CUICursorSet::CUICursorSet() : m_module(RetaskaModuleHandle())
{
    m_styleFolder = RetaskaModuleFolder() + L"/UI/Cursors";
    for (int kind = 0; kind < UI_CURSOR_COUNT; ++kind) {
        CursorRecord& r = m_records[kind];
        r.kind = kind;
        r.imageName = kKinds[kind].image;
        r.hotSpot = kKinds[kind].hotSpot;
        r.cursor = kKinds[kind].system ? LoadCursorW(nullptr, kKinds[kind].system) : nullptr;
    }
}

CUICursorSet::~CUICursorSet()
{
    for (CursorRecord& r : m_records)
        if (r.cursor && r.flag)
            DestroyCursor(r.cursor);
}

HCURSOR CUICursorSet::GetCursor(int kind)
{
    if (kind < 0 || kind >= UI_CURSOR_COUNT)
        return nullptr;
    CursorRecord& r = m_records[kind];
    if (!r.cursor && r.imageName && !m_styleFolder.IsEmpty()) {
        CZelStringW path = m_styleFolder + L"/" + r.imageName;
        r.cursor = LumLoadCursorFile(path, r.hotSpot.x, r.hotSpot.y);
        r.flag = r.cursor ? 1 : 0;
    }
    return r.cursor;
}
