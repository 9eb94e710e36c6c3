// Picture export: options for the imaging library's exporter and the EXIF items of an edited
// file.
#include "photoedit/picture_export.h"

#include <time.h>
#include <wchar.h>
#include <wctype.h>

#include <mutex>
#include <string>

#include "zel/zel_exif.h"
#include "zel/zel_io.h"
#include "zel/zel_numbers.h"

namespace {

// Exports a picture to a file with options picked by the path's extension, and opens pictures for
// reading their properties. Both public export functions go through Export, which writes the EXIF
// items of JPEG and TIFF targets into the picture itself before the imaging library writes the
// file. The caller's picture therefore keeps those changes afterwards. Import and export share one
// set of library plug-ins.
const DWORD kJpegOptionsTag = 0x3247504A; // "JPG2"

ZELPLUGS Plugs()
{
    // Loaded at the first call only; initialisation of a local static is thread-safe, and later
    // calls reuse the handle.
    static ZELPLUGS plugs = zelIOLoadPlugs();
    return plugs;
}

bool ExtIs(const wchar_t* extension, const wchar_t* want)
{
    return extension && wcscasecmp(extension, want) == 0;
}

// The extension of the path's last component, with its dot; empty when none.
std::wstring ExtensionOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"/\\");
    size_t dot = path.rfind(L'.');
    // A dot before the last separator belongs to a folder: in "a.b/photo" the dot is at 1 and the
    // slash at 3, so the result is empty.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return std::wstring();
    return path.substr(dot);
}

bool SetText(ZELPICTURE* picture, LONG item, const wchar_t* text)
{
    // The length is in bytes and includes the terminator: "abc" counts as 4 characters, or 16
    // bytes where wchar_t is 4 bytes wide.
    LONG bytes = LONG((wcslen(text) + 1) * sizeof(wchar_t));
    return zelSetExifInfo(picture, item, text, bytes) == ZEL_OK;
}

int Export(const wchar_t* text, ZELPICTURE* picture, const wchar_t* path, int quality, bool withDate)
{
    if (!picture || !path || !*path)
        return 0;
    // The whole path: a copy cut at a fixed length would write to another file.
    std::wstring target(path);
    std::wstring ext = ExtensionOf(target);

    // Declared outside the JPEG branch because options keeps a pointer to it that must stay valid
    // until zelExportImage returns.
    ZELJPEGOPTIONS jpeg{};
    ZELEXPORTOPTIONS options{};
    options.size = 40;
    options.reserved1 = 1;
    if (IsJpegExt(ext.c_str())) {
        LONG order = 0;
        zelGetPictureProp(picture, ZEL_PROP_EXIF_BYTE_ORDER, &order, sizeof order);
        jpeg.tag = kJpegOptionsTag;
        jpeg.quality = quality;
        jpeg.reserved[0] = -1;
        jpeg.reserved[1] = 2;
        jpeg.reserved[2] = 1;
        jpeg.reserved[3] = 0;
        // EXIF marks its byte order with 'I' or 'M'. Keeping the source's order maps these to 1
        // and 2; anything else, including the initial 0, gives 0.
        jpeg.byteOrder = order == 'I' ? 1 : order == 'M' ? 2 : 0;
        options.jpeg = 1;
        options.jpegOptions = &jpeg;
    }

    if (IsGifExt(ext.c_str())) {
        // A GIF palette holds at most 256 colours, hence 8 bits per pixel.
        LONG bits = 8;
        zelSetPictureProp(picture, ZEL_PROP_EXPORT_BITS, &bits, sizeof bits);
    } else if (IsJpegOrTiffExt(ext.c_str())) {
        // These steps come before the export so that the items reach the file; if one fails,
        // Export returns 0 without calling the exporter.
        if (withDate && !SetExifDateNow(picture))
            return 0;
        if (!SetExifSoftwareAndVersion(text, picture) || !SetExifPixelSize(picture))
            return 0;
        // The source's thumbnail shows the picture before the edit.
        zelRemoveExifThumbnail(picture);
    }
    return zelExportImage(Plugs(), target.c_str(), picture, &options) == ZEL_OK ? 1 : 0;
}

} // namespace

int ExportPictureToFile(const wchar_t* text, ZELPICTURE* picture, const wchar_t* path)
{
    // Uses quality 90 and stamps the current time, unlike the variant below, which takes the
    // caller's quality and leaves the date item alone.
    return Export(text, picture, path, 90, true);
}

int ExportPictureToFileQ(const wchar_t* text, ZELPICTURE* picture, const wchar_t* path, int quality)
{
    return Export(text, picture, path, quality, false);
}

ZELPICTURE* OpenPictureForProperties(const wchar_t* path)
{
    if (!path || !*path)
        return nullptr;
    ZELIMPORTOPTIONS request{};
    request.size = 68;
    request.outputFlags = ZEL_OUT_24;
    request.importWord = 1;
    request.mode = ZEL_IMPORT_HEADER;
    request.keepAspect = 1;
    // The import fills an existing picture, so a failed import has to destroy it here; on success
    // it belongs to the caller.
    ZELPICTURE* picture = zelCreatePicture(0);
    if (!picture)
        return nullptr;
    if (zelImportToPicture(Plugs(), picture, path, &request) != ZEL_OK) {
        zelDestroyPicture(picture);
        return nullptr;
    }
    return picture;
}

bool SetExifDateNow(ZELPICTURE* picture)
{
    if (!picture)
        return false;
    time_t now = time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local))
        return false;
    wchar_t text[32];
    // EXIF dates use colons in the date part too. tm_year counts from 1900 and tm_mon from 0, so
    // 124 and 0 print as "2024:01". The usual 19 characters and terminator fit the 32 allowed.
    swprintf(text, 32, L"%4d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
             local.tm_hour, local.tm_min, local.tm_sec);
    return SetText(picture, ZEL_EXIF_DATETIME, text);
}

bool SetExifSoftwareAndVersion(const wchar_t* text, ZELPICTURE* picture)
{
    if (!picture)
        return false;
    // No text is not an error: both items are left as they were and the export goes on.
    if (!text || !*text)
        return true;
    if (!SetText(picture, ZEL_EXIF_SOFTWARE, text))
        return false;
    static const BYTE kVersion[10] = {'0', '2', '2', '0'};
    return zelSetExifInfo(picture, ZEL_EXIF_VERSION, kVersion, sizeof kVersion) == ZEL_OK;
}

bool SetExifPixelSize(ZELPICTURE* picture)
{
    if (!picture)
        return false;
    LONG width = 0, height = 0;
    // Read from the picture as it is now, so the EXIF size matches the pixels about to be
    // exported.
    if (zelGetPictureProp(picture, ZEL_PROP_WIDTH, &width, sizeof width) != ZEL_OK ||
        zelGetPictureProp(picture, ZEL_PROP_HEIGHT, &height, sizeof height) != ZEL_OK)
        return false;
    // Fixed-width copies make the byte counts passed below 4, 4 and 2, whatever the width of LONG.
    int32_t x = width, y = height;
    // Orientation 1 means the rows are shown as stored; a rotated value left from the source would
    // make viewers turn the picture.
    uint16_t upright = 1;
    // Stops at the first item that fails; items already set stay in the picture.
    return zelSetExifInfo(picture, ZEL_EXIF_PIXEL_X, &x, sizeof x) == ZEL_OK &&
           zelSetExifInfo(picture, ZEL_EXIF_PIXEL_Y, &y, sizeof y) == ZEL_OK &&
           zelSetExifInfo(picture, ZEL_EXIF_ORIENTATION, &upright, sizeof upright) == ZEL_OK;
}

HRESULT DestroyPicture(ZELPICTURE* picture)
{
    // A null picture is reported as a failure, not ignored.
    return picture && zelDestroyPicture(picture) == ZEL_OK ? S_OK : E_FAIL;
}

bool IsJpegExt(const wchar_t* extension)
{
    return ExtIs(extension, L".jpg") || ExtIs(extension, L".jpeg");
}

bool IsJpegOrTiffExt(const wchar_t* extension)
{
    return IsJpegExt(extension) || ExtIs(extension, L".tif") || ExtIs(extension, L".tiff");
}

bool IsGifExt(const wchar_t* extension)
{
    // Accepts the extension with or without its dot; Export passes the dotted form or an empty
    // string.
    return ExtIs(extension, L".gif") || ExtIs(extension, L"gif");
}
