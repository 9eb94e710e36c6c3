// Damaged pictures through every entry of the photo helper and the EXIF picker: bytes
// overwritten, files cut short. Each call answers a code and never reads or writes outside
// its memory (run under -DNOCTERRA_SANITIZE=address to see that).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/gv_exif_picker.h"
#include "core/gv_photo_helper.h"
#include "gv_photo_helper_test_helpers.h"
#include "testing/temp_dir.h"

using namespace Galvane3;

namespace {

// Every entry on one damaged file; only the result kinds are checked.
void ReadEverything(const std::filesystem::path& path, const std::vector<BYTE>& bytes)
{
    std::wstring wide = gvphototest::Wide(path);
    for (LONG kind : {GVIMAGE_TYPE_DIB, GVIMAGE_TYPE_FILE}) {
        CGVImageBufferHolder out;
        HRESULT hr = CGVPhotoHelper::LoadPicture(wide.c_str(), nullptr, kind, *out, nullptr, nullptr);
        ASSERT_TRUE(hr == S_OK || hr == E_FAIL) << path;
        if (hr == S_OK)
            ASSERT_TRUE(GVImageBufferIsComplete(*out));
        else
            ASSERT_EQ(out->pixels.data, nullptr);
    }
    LONG size[2] = {0, 0};
    HRESULT hr = CGVPhotoHelper::GetImageSize(wide.c_str(), size);
    ASSERT_TRUE(hr == S_OK || hr == E_FAIL);
    GVEXIF_INFO info;
    memset(&info, 0, sizeof info);
    info.dwSize = sizeof info;
    hr = CGVExifMetaDataPicker::GetExifMetaData(wide.c_str(), GVEXIF_ALL, &info);
    ASSERT_TRUE(hr == S_OK || hr == E_FAIL);
    ZELHMEM handle = nullptr;
    if (BYTE* dib = CGVPhotoHelper::DecodeMemoryImage(bytes.data(), DWORD(bytes.size()), &handle)) {
        ASSERT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(dib)->biBitCount, 24);
        zelHeapUnlock(handle);
        zelHeapFree(handle);
    }
    // Thumbnail-first reads too.
    tagGVMEMSTREAM* s =
        CGVPhotoHelper::CreateMemoryStream(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()), FALSE);
    ASSERT_NE(s, nullptr);
    tagGVIMPORT_OPTIONS r{};
    r.size = 68;
    r.outputFlags = ZEL_OUT_24;
    r.mode = ZEL_IMPORT_THUMB_FIT;
    r.reqWidth = 64;
    r.reqHeight = 64;
    r.keepAspect = 1;
    int error = 0;
    if (ZELHMEM dib = CGVPhotoHelper::ReadImage(&s->hooks, r, &error))
        zelHeapFree(dib);
    else
        ASSERT_LT(error, 0);
    CGVPhotoHelper::ReleaseMemoryStream(s);
}

} // namespace

TEST(PhotoHelperDamaged, DamagedFilesAnswerACode)
{
    ASSERT_FALSE(gvphototest::Fixtures().empty());
    nrtest::CTempDir dir;
    for (const char* name : {"exif.jpg", "tags_mm.jpg", "png_rgba.png", "gif_transparent.gif", "exif.tif"}) {
        std::vector<BYTE> original = gvphototest::ReadBytes(gvphototest::Fixtures() / name);
        ASSERT_GT(original.size(), 64u);
        std::string ext = std::string(name).substr(std::string(name).rfind('.'));
        // Overwritten runs spread over the file, denser in the first kilobytes where the
        // headers and the EXIF block lie.
        uint32_t seed = 12345;
        for (int round = 0; round < 24; ++round) {
            std::vector<BYTE> bytes = original;
            seed = seed * 1103515245u + 12345u;
            size_t limit = round % 2 ? bytes.size() : std::min<size_t>(bytes.size(), 2048);
            size_t at = (seed >> 8) % limit;
            for (size_t i = 0; i < 8 && at + i < bytes.size(); ++i)
                bytes[at + i] = BYTE(seed >> (i % 4 * 8));
            auto path = dir / ("m" + std::to_string(round) + ext);
            gvphototest::WriteBytes(path, bytes);
            ReadEverything(path, bytes);
        }
        for (size_t keep :
             {size_t(1), size_t(20), original.size() / 4, original.size() / 2, original.size() - 1}) {
            std::vector<BYTE> bytes(original.begin(), original.begin() + ptrdiff_t(keep));
            auto path = dir / ("cut" + std::to_string(keep) + ext);
            gvphototest::WriteBytes(path, bytes);
            ReadEverything(path, bytes);
        }
    }
}
