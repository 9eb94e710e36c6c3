// The photo helper and the EXIF picker called from several threads at once, as the browser's
// reader and parser threads do: every call gives the bytes a lone call gives.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/gv_exif_picker.h"
#include "core/gv_photo_helper.h"
#include "gv_photo_helper_test_helpers.h"

using namespace Galvane3;

namespace {

// The bytes are copied out because the holder's buffer does not outlast this call. A failed load
// gives an empty vector.
std::vector<BYTE> LoadBytes(const std::wstring& path, LONG kind)
{
    CGVImageBufferHolder out;
    if (CGVPhotoHelper::LoadPicture(path.c_str(), nullptr, kind, *out, nullptr, nullptr) != S_OK)
        return {};
    return std::vector<BYTE>(out->pixels.data, out->pixels.data + out->dataSize);
}

} // namespace

TEST(PhotoHelperThreads, ConcurrentLoadsAndPicksMatchALoneCall)
{
    ASSERT_FALSE(gvphototest::Fixtures().empty());
    const std::wstring jpeg = gvphototest::Fixture("exif.jpg");
    const std::wstring gif = gvphototest::Fixture("gif_transparent.gif");
    // The expected values are made on this one thread before the others start. After that the
    // threads just read them, so they need no lock.
    const std::vector<BYTE> dib = LoadBytes(jpeg, GVIMAGE_TYPE_DIB);
    const std::vector<BYTE> file = LoadBytes(jpeg, GVIMAGE_TYPE_FILE);
    const std::vector<BYTE> gifDib = LoadBytes(gif, GVIMAGE_TYPE_DIB);
    ASSERT_FALSE(dib.empty());
    ASSERT_FALSE(file.empty());
    GVEXIF_INFO expected;
    // The structure is compared later with memcmp, padding included, so both sides have to start
    // from zeroed memory.
    memset(&expected, 0, sizeof expected);
    expected.dwSize = sizeof expected;
    ASSERT_EQ(CGVExifMetaDataPicker::GetExifMetaData(jpeg.c_str(), GVEXIF_ALL, &expected), S_OK);

    // The threads count mismatches rather than assert. Each comparison adds 0 or 1, and the atomic
    // keeps additions from being lost.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                // Thread 0 runs the cases 0, 1, 2, 3 and thread 1 runs 1, 2, 3, 0, so different
                // calls overlap.
                switch ((t + i) % 4) {
                case 0:
                    mismatches += LoadBytes(jpeg, GVIMAGE_TYPE_DIB) != dib;
                    break;
                case 1:
                    mismatches += LoadBytes(jpeg, GVIMAGE_TYPE_FILE) != file;
                    break;
                case 2:
                    mismatches += LoadBytes(gif, GVIMAGE_TYPE_DIB) != gifDib;
                    break;
                default: {
                    GVEXIF_INFO info;
                    memset(&info, 0, sizeof info);
                    info.dwSize = sizeof info;
                    LONG size[2] = {0, 0};
                    mismatches +=
                        CGVExifMetaDataPicker::GetExifMetaData(jpeg.c_str(), GVEXIF_ALL, &info) != S_OK ||
                        memcmp(&info, &expected, sizeof info) != 0 ||
                        CGVPhotoHelper::GetImageSize(jpeg.c_str(), size) != S_OK || size[0] != 300 ||
                        size[1] != 400;
                }
                }
            }
        });
    // The joins come before the count is read and before the captured locals go away.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}
