// Heap blocks and memory operations of the imaging platform library.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "zel/zel_memory.h"

namespace {

TEST(ZelHeap, AllocLockUnlockFree)
{
    ZELHMEM block = zelHeapAlloc(64, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(zelHeapSize(block), 64u);
    EXPECT_EQ(zelHeapLockCount(block), 0);

    auto* bytes = static_cast<unsigned char*>(zelHeapLock(block));
    ASSERT_NE(bytes, nullptr);
    memset(bytes, 0xAB, 64);
    // A second lock answers the same address: blocks do not move while a handle lives.
    EXPECT_EQ(zelHeapLock(block), bytes);
    EXPECT_EQ(zelHeapLockCount(block), 2);
    EXPECT_EQ(zelHeapUnlock(block), 1);
    EXPECT_EQ(zelHeapUnlock(block), 0);
    // An unlock too many does not drive the count negative.
    EXPECT_EQ(zelHeapUnlock(block), 0);
    EXPECT_EQ(zelHeapLockCount(block), 0);

    bytes = static_cast<unsigned char*>(zelHeapLock(block));
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[63], 0xAB);
    zelHeapUnlock(block);
    zelHeapFree(block);
}

TEST(ZelHeap, ZeroInitAndEmptyBlocks)
{
    ZELHMEM block = zelHeapAlloc(4096, ZEL_HEAP_ZEROINIT);
    ASSERT_NE(block, nullptr);
    auto* bytes = static_cast<unsigned char*>(zelHeapLock(block));
    std::vector<unsigned char> zeros(4096, 0);
    EXPECT_EQ(memcmp(bytes, zeros.data(), zeros.size()), 0);
    zelHeapUnlock(block);
    zelHeapFree(block);

    ZELHMEM empty = zelHeapAlloc(0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(zelHeapSize(empty), 0u);
    EXPECT_NE(zelHeapLock(empty), nullptr);
    zelHeapFree(empty); // freeing a locked block is allowed
}

TEST(ZelHeap, NullHandlesAreHarmless)
{
    EXPECT_EQ(zelHeapLock(nullptr), nullptr);
    EXPECT_EQ(zelHeapUnlock(nullptr), 0);
    EXPECT_EQ(zelHeapSize(nullptr), 0u);
    zelHeapFree(nullptr);
}

TEST(ZelHeap, ImpossibleSizeFailsCleanly)
{
    EXPECT_EQ(zelHeapAlloc(SIZE_MAX - 16, 0), nullptr);
}

TEST(ZelMem, CopyHandlesOverlapInBothDirections)
{
    struct Case {
        size_t dest, source, bytes;
        const char* expected;
    };
    const Case cases[] = {
        {0, 2, 6, "cdefghgh"}, // forward overlap
        {2, 0, 6, "ababcdef"}, // backward overlap
        {0, 0, 8, "abcdefgh"}, // same range
        {4, 0, 0, "abcdefgh"}, // nothing to copy
    };
    for (const Case& c : cases) {
        char buf[9] = "abcdefgh";
        zelMemCopy(buf + c.dest, buf + c.source, c.bytes);
        EXPECT_STREQ(buf, c.expected) << "dest " << c.dest << " source " << c.source;
    }
}

TEST(ZelMem, SetAndZero)
{
    unsigned char buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    zelMemSet(buf + 1, 0x1FF, 3); // only the low byte of the value is stored
    const unsigned char afterSet[8] = {1, 0xFF, 0xFF, 0xFF, 5, 6, 7, 8};
    EXPECT_EQ(memcmp(buf, afterSet, 8), 0);
    zelMemZero(buf + 5, 3);
    const unsigned char afterZero[8] = {1, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0};
    EXPECT_EQ(memcmp(buf, afterZero, 8), 0);

    // Null pointers are ignored rather than dereferenced.
    zelMemCopy(nullptr, buf, 8);
    zelMemCopy(buf, nullptr, 8);
    zelMemSet(nullptr, 0, 8);
    zelMemZero(nullptr, 8);
    EXPECT_EQ(memcmp(buf, afterZero, 8), 0);
}

} // namespace
