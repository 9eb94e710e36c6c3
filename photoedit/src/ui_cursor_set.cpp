// The edit window's cursor set over the window model's system cursors and the plug-in's
// cursor pictures.
#include "photoedit/ui_cursor_set.h"

#include "photoedit/retaska_module.h"
#include "win/desktop.h"
#include "zel/zel_io.h"
#include "zel/zel_numbers.h"

namespace {

struct KindEntry {
    LPCWSTR system;
    const wchar_t* image;
};
const KindEntry kKinds[UI_CURSOR_COUNT] = {
    {IDC_HAND, nullptr},        {IDC_ARROW, nullptr},         {IDC_WAIT, nullptr},   {IDC_SIZENESW, nullptr},
    {IDC_SIZENWSE, nullptr},    {IDC_SIZEWE, nullptr},        {IDC_SIZENS, nullptr}, {IDC_SIZEALL, nullptr},
    {nullptr, L"OpenHand.png"}, {nullptr, L"GreyPicker.png"}, {IDC_CROSS, nullptr},  {nullptr, L"Rulers.png"},
    {IDC_WAIT, nullptr},
};

} // namespace

CUICursorSet::CUICursorSet() : m_module(RetaskaModuleHandle())
{
    m_styleFolder = RetaskaModuleFolder() + L"/UI/Cursors";
    for (int kind = 0; kind < UI_CURSOR_COUNT; ++kind) {
        CursorRecord& r = m_records[kind];
        r.kind = kind;
        r.imageName = kKinds[kind].image;
        r.cursor = kKinds[kind].system ? LoadCursorW(nullptr, kKinds[kind].system) : nullptr;
    }
}

CUICursorSet::~CUICursorSet()
{
    for (CursorRecord& r : m_records)
        if (r.image)
            zelDestroyPicture(r.image);
}

HCURSOR CUICursorSet::GetCursor(int kind)
{
    if (kind < 0 || kind >= UI_CURSOR_COUNT)
        return nullptr;
    CursorRecord& r = m_records[kind];
    if (r.cursor && !r.flag)
        return r.cursor;
    if (!r.image && r.imageName && !m_styleFolder.IsEmpty()) {
        CZelStringW path = m_styleFolder + L"/" + r.imageName;
        ZELIMPORTOPTIONS request{};
        request.size = sizeof request;
        request.mode = ZEL_IMPORT_FULL;
        ZELPICTURE* picture = zelCreatePicture(0);
        if (picture && zelImportToPicture(nullptr, picture, path, &request) == ZEL_OK)
            r.image = picture;
        else if (picture)
            zelDestroyPicture(picture);
    }
    return nullptr;
}
