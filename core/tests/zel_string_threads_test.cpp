// Strings sharing one block across threads: counts stay exact, copies written on one thread
// never show on another. Runs under ThreadSanitizer too.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/zel_string.h"

namespace {

TEST(ZelStringThreads, SharedBlocksAreCountedAndCopiedSafely)
{
    const CZelStringW original(L"  shared text  ");
    const int kThreads = 6, kRounds = 3000;
    std::vector<std::thread> threads;
    std::vector<int> mismatches(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                CZelStringW copy(original);
                CZelStringW second;
                second = copy;
                if (i % 3 == 0)
                    copy.Trim();
                else if (i % 3 == 1)
                    copy += L"x";
                else
                    copy = copy.Mid(2, 6);
                if (second != original)
                    ++mismatches[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
    EXPECT_STREQ(original, L"  shared text  ");
    EXPECT_EQ(original.GetRefCount(), 1) << "every copy let go of the block";
}

} // namespace
