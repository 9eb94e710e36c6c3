// The 24-bit copy of a 32-bit image is built once even when many threads ask at once, and
// clones made and dropped on many threads leave the shared blocks counted right.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/gv_image.h"
#include "gv_image_test_helpers.h"

using namespace gvimagetest;

TEST(GVImageThreads, ConcurrentDib24RequestsBuildOneCopy)
{
    for (int round = 0; round < 20; ++round) {
        CGVImageBufferHolder buffer;
        FillBuffer(*buffer, 8, 8, MakeDib(8, 8, 32, [](LONG x, LONG y, BYTE* p) {
            p[0] = BYTE(x), p[1] = BYTE(y), p[2] = 3, p[3] = 128;
        }));
        CGVAutoPtr<CGVImage> image(new CGVImage());
        ASSERT_EQ(image->SetData(GVIMAGE_TYPE_DIB, *buffer), S_OK);
        std::vector<const BYTE*> seen(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&, i] {
                Galvane3::IGVImage2* clone = nullptr;
                if (image->Clone(&clone) == S_OK)
                    clone->Release();
                seen[i] = image->GetDIB24Bits();
            });
        for (auto& t : threads)
            t.join();
        for (const BYTE* p : seen)
            EXPECT_EQ(p, seen[0]);
        EXPECT_NE(seen[0], nullptr);
        EXPECT_EQ((*buffer).pixels.ref->count, 2); // the buffer and the image
    }
}
