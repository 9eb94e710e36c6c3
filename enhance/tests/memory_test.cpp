// Block-chain pool: first fit, splitting, merging on release, foreign addresses, heap path.
#include <gtest/gtest.h>

#include <string.h>
#include <vector>

#include "memory.h"

namespace {

// A pool region of one free block of `payload` bytes followed by the end marker.
class CPool {
public:
    // The chain needs payload + 16 bytes: an 8-byte header in front and an 8-byte end marker
    // behind. For a payload of 64 the marker sits at offset 72 and the chain ends at 80, well
    // inside the vector.
    explicit CPool(int32_t payload) : m_words((payload + 16) / 4 + 2, 0)
    {
        Header(0)->size = payload;
        Header(0)->used = 0;
        // Copied bytewise because the marker's offset follows the payload: with 103 bytes it lands
        // at 111, where a direct structure write would be misaligned.
        const UfxMemPool end = {UFX_POOL_END, 0};
        memcpy(Bytes() + 8 + payload, &end, sizeof(end));
    }
    UfxMemPool* Pool() { return Header(0); }
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(m_words.data()); }
    UfxMemPool* Header(size_t offset) { return reinterpret_cast<UfxMemPool*>(Bytes() + offset); }
    // (size, used) of every block of the chain.
    std::vector<std::pair<int32_t, int32_t>> Chain()
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        // Each step skips the 8-byte header and the payload, so the walk reaches the marker only
        // if every size on the way is right; a damaged header shows up as a wrong chain.
        for (size_t at = 0;;) {
            UfxMemPool h;
            memcpy(&h, Bytes() + at, sizeof(h)); // headers after odd-sized blocks are unaligned
            if (h.size == UFX_POOL_END)
                return out;
            out.push_back({h.size, h.used});
            at += 8 + static_cast<size_t>(h.size);
        }
    }

private:
    std::vector<uint64_t> m_words; // 8-aligned region
};

using Chain = std::vector<std::pair<int32_t, int32_t>>;

// The rest is the block size less the rounded request less 8 for the new header. For 164 and 64
// that is 92, which becomes a free block of its own; below 32 the used block keeps its full size.
TEST(Pool, SplitOnlyWhenThirtyTwoOrMoreBytesRemain)
{
    struct Case {
        int32_t blockPayload;
        size_t request;
        Chain after;
    };
    const Case cases[] = {
        {64, 64, {{64, 1}}},                  // exact fit: rest -8, taken whole
        {64 + 39, 64, {{64 + 39, 1}}},        // rest 31: the caller gets 39 spare bytes
        {64 + 40, 64, {{64, 1}, {32, 0}}},    // rest 32: split
        {64 + 100, 64, {{64, 1}, {92, 0}}},
        {64 + 39, 61, {{64 + 39, 1}}},        // 61 rounds up to 64
    };
    for (const Case& c : cases) {
        CPool pool(c.blockPayload);
        void* p = UfxAlloc(pool.Pool(), c.request);
        ASSERT_EQ(p, pool.Bytes() + 8) << c.blockPayload;
        EXPECT_EQ(pool.Chain(), c.after) << c.blockPayload;
    }
}

// The pool is far larger than the request, so the block is split and its header shows the rounded
// size instead of the whole pool.
TEST(Pool, SmallSizesRoundUpToTheGranule)
{
    for (size_t size : {1, 2, 3, 4, 7, 8}) {
        CPool pool(1000);
        ASSERT_NE(UfxAlloc(pool.Pool(), size), nullptr);
        EXPECT_EQ(pool.Chain().front(), std::make_pair(static_cast<int32_t>(kUfxPoolGranule), 1)) << size;
    }
}

// A payload starts 8 bytes after its header and the next header follows the payload directly, so
// one block whose size is not a multiple of 8 would misalign the ones after it.
TEST(Pool, PayloadsStayAligned)
{
    CPool pool(4096);
    for (size_t size : {1, 13, 100, 7, 33}) {
        void* p = UfxAlloc(pool.Pool(), size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << size;
    }
}

TEST(Pool, ZeroSizeAndTooLargeGiveNull)
{
    CPool pool(256);
    EXPECT_EQ(UfxAlloc(pool.Pool(), 0), nullptr);
    EXPECT_EQ(UfxAlloc(pool.Pool(), 257), nullptr);
    // This size does not fit the 32-bit size field, and its low 32 bits are all zero, so it has to
    // be refused before any narrowing.
    EXPECT_EQ(UfxAlloc(pool.Pool(), static_cast<size_t>(1) << 40), nullptr);
    EXPECT_EQ(pool.Chain(), (Chain{{256, 0}}));
}

// The very first header is already the end marker, so the search must test for it before it looks
// at a size.
TEST(Pool, EmptyChainGivesNull)
{
    uint64_t region[2] = {0, 0};
    UfxMemPool* end = reinterpret_cast<UfxMemPool*>(region);
    end->size = UFX_POOL_END;
    EXPECT_EQ(UfxAlloc(end, 4), nullptr);
}

TEST(Pool, FirstFitSkipsUsedAndSmallBlocks)
{
    CPool pool(1000);
    void* a = UfxAlloc(pool.Pool(), 64);
    void* b = UfxAlloc(pool.Pool(), 16);
    void* c = UfxAlloc(pool.Pool(), 200);
    ASSERT_TRUE(a && b && c);
    UfxFree(pool.Pool(), b); // a 16-byte hole that 100 bytes do not fit
    void* d = UfxAlloc(pool.Pool(), 100);
    // The search passes the free hole at b and takes the space behind c, hence the higher address.
    EXPECT_GT(d, c);
    void* e = UfxAlloc(pool.Pool(), 12); // fits the hole; rest 16-16-8 < 32, taken whole
    EXPECT_EQ(e, b);
}

// The payload is 208, as the first header is not counted in it. The requests leave 136, then 64,
// then an exact fit, so no free tail can hide a missed merge.
TEST(Pool, ReleaseMergesWithBothNeighbours)
{
    // Three used blocks filling the pool exactly: released middle, first, last.
    const int32_t payload = 3 * 64 + 2 * 8;
    for (int order = 0; order < 6; ++order) {
        CPool pool(payload);
        void* p[3];
        for (void*& q : p)
            q = UfxAlloc(pool.Pool(), 64);
        ASSERT_EQ(pool.Chain(), (Chain{{64, 1}, {64, 1}, {64, 1}}));
        // Each row lists block indices in the order of release; the six rows are all the orders of
        // three blocks.
        static const int kOrders[6][3] = {{1, 0, 2}, {0, 1, 2}, {2, 1, 0}, {0, 2, 1}, {2, 0, 1}, {1, 2, 0}};
        for (int i : kOrders[order])
            UfxFree(pool.Pool(), p[i]);
        EXPECT_EQ(pool.Chain(), (Chain{{payload, 0}})) << order;
    }
}

// Freeing b finds no free neighbour. Freeing a joins it forward, 64 + 8 + 64 = 136, and freeing c
// joins it backward, 136 + 8 + 64 = 208: each merge also wins back a header.
TEST(Pool, MiddleThenFirstThenLastStepByStep)
{
    const int32_t payload = 3 * 64 + 2 * 8;
    CPool pool(payload);
    void* a = UfxAlloc(pool.Pool(), 64);
    void* b = UfxAlloc(pool.Pool(), 64);
    void* c = UfxAlloc(pool.Pool(), 64);
    UfxFree(pool.Pool(), b);
    EXPECT_EQ(pool.Chain(), (Chain{{64, 1}, {64, 0}, {64, 1}}));
    UfxFree(pool.Pool(), a);
    EXPECT_EQ(pool.Chain(), (Chain{{136, 0}, {64, 1}}));
    UfxFree(pool.Pool(), c);
    EXPECT_EQ(pool.Chain(), (Chain{{payload, 0}}));
}

// An address counts only if it is the payload start of a block in the chain; the chain is compared
// whole, so a changed size or flag would be seen.
TEST(Pool, ForeignAddressesChangeNothing)
{
    CPool pool(512);
    void* a = UfxAlloc(pool.Pool(), 64);
    ASSERT_NE(a, nullptr);
    const Chain before = pool.Chain();
    int outside = 0;
    UfxFree(pool.Pool(), &outside);                            // not in the region at all
    UfxFree(pool.Pool(), static_cast<uint8_t*>(a) + 4);        // inside a payload
    UfxFree(pool.Pool(), nullptr);
    EXPECT_EQ(pool.Chain(), before);
    UfxFree(pool.Pool(), a);
    UfxFree(pool.Pool(), a); // a second release of a free block
    EXPECT_EQ(pool.Chain(), (Chain{{512, 0}}));
}

TEST(Heap, NullPoolUsesTheHeap)
{
    const int32_t live = UfxTestLiveHeapBlocks();
    void* p = UfxAlloc(nullptr, 100);
    ASSERT_NE(p, nullptr);
    // Only the low byte of the fill value is stored, so 0x1234 fills the block with 0x34.
    UfxFill(p, 0x1234, 100);
    EXPECT_EQ(static_cast<uint8_t*>(p)[99], 0x34);
    uint8_t copy[100];
    UfxCopy(copy, p, 100);
    EXPECT_EQ(copy[0], 0x34);
    EXPECT_EQ(UfxTestLiveHeapBlocks(), live + 1);
    UfxFree(nullptr, p);
    EXPECT_EQ(UfxTestLiveHeapBlocks(), live);
}

// The count starts at the call that arms it and the failure strikes once: the second request gets
// null and the third succeeds again.
TEST(Heap, InjectedFailureHitsTheNthAllocation)
{
    UfxTestFailAllocation(2);
    void* a = UfxAlloc(nullptr, 8);
    void* b = UfxAlloc(nullptr, 8);
    void* c = UfxAlloc(nullptr, 8);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    UfxFree(nullptr, a);
    UfxFree(nullptr, c);
    UfxTestFailAllocation(0);
}

} // namespace
