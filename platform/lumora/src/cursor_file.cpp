// Cursors from the files a skin ships: pictures become cursors of the window model with their
// hot spot; an animated cursor file becomes the desktop's wait cursor, whose animation the
// display draws itself.
#include <algorithm>
#include <cwctype>
#include <string>

#include "app_core.h"
#include "lumora/application.h"
#include "lumora/controls.h"
#include "win/desktop.h"
#include "win/error.h"

using namespace PubLumora;

HCURSOR LumLoadCursorFile(const wchar_t* path, int hotX, int hotY)
{
    if (!path || !*path) {
        LumSetLastError("cursor: no file named");
        return nullptr;
    }
    std::wstring name(path);
    std::wstring ext = name.size() >= 4 ? name.substr(name.size() - 4) : L"";
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    if (ext == L".ani")
        return LoadCursorW(nullptr, IDC_WAIT);
    LumBitmap picture;
    std::string error;
    if (!LumDecodeImageFile(path, &picture, &error)) {
        LumSetLastError("cursor: " + error);
        return nullptr;
    }
    std::vector<DWORD> argb(picture.pixels.size());
    // The decoder's pixels are premultiplied (cairo's form); cursors take straight alpha.
    for (size_t i = 0; i < argb.size(); ++i) {
        uint32_t p = picture.pixels[i];
        uint32_t a = p >> 24;
        auto un = [a](uint32_t c) { return a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0; };
        argb[i] = (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
    }
    HCURSOR cursor = NrCreateImageCursor(picture.width, picture.height, argb.data(), hotX, hotY);
    if (!cursor)
        LumSetLastError("cursor: a picture of 1 to 256 pixels a side with the hot spot inside it is needed");
    return cursor;
}
