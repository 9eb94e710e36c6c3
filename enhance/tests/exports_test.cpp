// The exported interface: version and default records, engine creation and destruction with
// and without a pool (including a failure at each of UFX_Init's allocations), the record
// layout as C sees it, and the library's export table.
#include <gtest/gtest.h>

#include <array>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <set>
#include <string>
#include <vector>

#include "engine.h"
#include "memory.h"
#include "testing/dynamic_symbols.h"
#include "umbrafix.h"

// Checks the library from its caller's side. Creation and release are tested on the heap by
// comparing live block counts, and in a pool by building a region of known size and requiring it
// to end as one free block again. The pool tests depend on the allocation sizes listed in
// InitPayloadBytes, so a change to what UFX_Init allocates has to be carried over there. Record
// offsets are compared with the values the C function returns.
extern "C" size_t UfxCLayout(int which);

namespace {

// This must equal the number of allocations in UFX_Init: it sizes the list below and bounds the
// failure loop.
constexpr int kInitAllocations = 10;

// A pool region: one free block of `payload` bytes and the end marker.
struct SPoolRegion {
    // The words hold an 8-byte header, the payload and an 8-byte end marker, with one word to
    // spare. Using uint64_t gives the region 8-byte alignment.
    explicit SPoolRegion(int32_t payload) : words(static_cast<size_t>(payload) / 8 + 3, 0)
    {
        Pool()->size = payload;
        Pool()->used = 0;
        reinterpret_cast<UfxMemPool*>(reinterpret_cast<uint8_t*>(words.data()) + 8 + payload)->size =
            UFX_POOL_END;
    }
    UfxMemPool* Pool() { return reinterpret_cast<UfxMemPool*>(words.data()); }
    // Succeeds only if the freed blocks were merged: a block left separate would make the first
    // size smaller than the payload.
    bool OneFreeBlock(int32_t payload)
    {
        UfxMemPool* h = Pool();
        UfxMemPool* next = reinterpret_cast<UfxMemPool*>(reinterpret_cast<uint8_t*>(h) + 8 + h->size);
        return h->size == payload && h->used == 0 && next->size == UFX_POOL_END;
    }
    std::vector<uint64_t> words;
};

int32_t InitPayloadBytes()
{
    const size_t sizes[kInitAllocations] = {sizeof(UfxEngine), 8000, 51200, 6168, 1024, 6240,
                                            8000, 51200, 6168, 1024};
    size_t total = 0;
    // Each block is rounded up to 8 bytes and has a header of 8, so 6168 takes 6176 and 1024 takes
    // 1032.
    for (size_t s : sizes)
        total += ((s + 7) & ~size_t{7}) + 8;
    return static_cast<int32_t>(total - 8); // the first header is the pool's own
}

TEST(Exports, VersionRecord)
{
    UfxVersion v;
    memset(&v, 0, sizeof(v));
    UFX_GetVersion(&v);
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 0);
    EXPECT_EQ(v.revision, 0);
    EXPECT_EQ(v.build, 66);
    EXPECT_STREQ(v.versionText, "1.0.0.66");
    EXPECT_STREQ(v.buildDate, "12/10/2012");
    ASSERT_NE(v.notice, nullptr);
    EXPECT_GT(strlen(v.notice), 0u);
    UFX_GetVersion(nullptr); // does nothing
}

TEST(Exports, DefaultParam)
{
    EXPECT_EQ(UFX_GetDefaultParam(nullptr), UFX_ERR_INVALID_ARG);
    UfxParam p;
    // A nonzero pattern shows up any field the call fails to set, above all those expected to be
    // 0.
    memset(&p, 0x7F, sizeof(p));
    EXPECT_EQ(UFX_GetDefaultParam(&p), UFX_OK);
    EXPECT_EQ(p.referenceIndex, -10);
    EXPECT_EQ(p.level, 7);
    EXPECT_EQ(p.sharpen, 0);
    EXPECT_EQ(p.reserved, 0);
}

TEST(Exports, InitAndUninitOnTheHeap)
{
    // Counts are compared with this starting value, so blocks already alive do not disturb the
    // test.
    const int32_t live = UfxTestLiveHeapBlocks();
    EXPECT_EQ(UFX_Init(nullptr, nullptr), UFX_ERR_INVALID_ARG);
    EXPECT_EQ(UfxTestLiveHeapBlocks(), live);

    UfxEngine* engine = nullptr;
    ASSERT_EQ(UFX_Init(nullptr, &engine), UFX_OK);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->tag, kUfxEngineTag);
    EXPECT_EQ(engine->dropLeastSharp, 1);
    EXPECT_EQ(UfxTestLiveHeapBlocks(), live + kInitAllocations);
    for (int k = 0; k < UFX_MAX_FRAMES; ++k) {
        // All vectors share one block: 128 entries per frame for the tiles, then pairs of global
        // vectors from entry 768, which is 6 x 128.
        EXPECT_EQ(engine->tileVectors[k], engine->vectorBlock + 128 * k);
        EXPECT_EQ(engine->globalVectors[k], engine->vectorBlock + 768 + 2 * k);
    }
    EXPECT_EQ(UFX_Uninit(&engine), UFX_OK);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(UFX_Uninit(&engine), UFX_OK); // a second release through the same pointer
    EXPECT_EQ(UFX_Uninit(nullptr), UFX_OK);
    EXPECT_EQ(UfxTestLiveHeapBlocks(), live);
}

TEST(Exports, ReciprocalTables)
{
    UfxEngine* engine = nullptr;
    ASSERT_EQ(UFX_Init(nullptr, &engine), UFX_OK);
    // Entry i is 4194304 / i cut to an integer: 4194304 / 3 gives 1398101 and 4194304 / 1541 gives
    // 2721. Entry 0 holds the same value as entry 1, as there is no quotient for it.
    const std::array<std::pair<int, int32_t>, 5> expected = {
        {{0, 4194304}, {1, 4194304}, {3, 1398101}, {256, 16384}, {1541, 2721}}};
    for (auto [i, value] : expected) {
        EXPECT_EQ(engine->reciprocals[i], value) << i;
        EXPECT_EQ(engine->reciprocals2[i], value) << i;
    }
    EXPECT_EQ(memcmp(engine->reciprocals, engine->reciprocals2, sizeof(int32_t) * kUfxReciprocalEntries), 0);
    UFX_Uninit(&engine);
}

TEST(Exports, UninitRefusesARecordWithoutTheTag)
{
    UfxEngine* engine = nullptr;
    ASSERT_EQ(UFX_Init(nullptr, &engine), UFX_OK);
    // The refusal must leave both handle and engine untouched; otherwise restoring the tag could
    // not make the second release succeed.
    engine->tag = 7;
    UfxEngine* handle = engine;
    EXPECT_EQ(UFX_Uninit(&handle), UFX_ERR_INVALID_ARG);
    EXPECT_EQ(handle, engine);
    engine->tag = kUfxEngineTag;
    EXPECT_EQ(UFX_Uninit(&handle), UFX_OK);
}

TEST(Exports, PoolOfExactlyTheInitSizeIsUsedUpAndGivenBack)
{
    const int32_t payload = InitPayloadBytes();
    SPoolRegion region(payload);
    UfxEngine* engine = nullptr;
    ASSERT_EQ(UFX_Init(region.Pool(), &engine), UFX_OK);
    EXPECT_EQ(engine->pool, region.Pool());
    EXPECT_EQ(UFX_Uninit(&engine), UFX_OK);
    EXPECT_TRUE(region.OneFreeBlock(payload));

    // Eight bytes less is the smallest cut that keeps the payload a multiple of 8, and it must
    // already make creation fail.
    SPoolRegion small(payload - 8);
    // The sentinel is just a recognizable nonnull address and is not dereferenced. It shows that a
    // failed call does not even write null.
    UfxEngine* sentinel = reinterpret_cast<UfxEngine*>(&small);
    engine = sentinel;
    EXPECT_EQ(UFX_Init(small.Pool(), &engine), UFX_ERR_NO_MEMORY);
    EXPECT_EQ(engine, sentinel); // the caller's pointer is left as it was
    EXPECT_TRUE(small.OneFreeBlock(payload - 8));
}

TEST(Exports, InitFailingAtEachAllocationGivesEverythingBack)
{
    // The extra room ensures that a failure comes from the hook and not from a full pool.
    const int32_t payload = InitPayloadBytes() + 4096;
    for (int n = 1; n <= kInitAllocations; ++n) {
        SPoolRegion region(payload);
        UfxEngine* engine = nullptr;
        UfxTestFailAllocation(n);
        EXPECT_EQ(UFX_Init(region.Pool(), &engine), UFX_ERR_NO_MEMORY) << n;
        EXPECT_EQ(engine, nullptr) << n;
        EXPECT_TRUE(region.OneFreeBlock(payload)) << n;

        const int32_t live = UfxTestLiveHeapBlocks();
        // The hook is set again so that the heap run fails at the same allocation as the pool run.
        UfxTestFailAllocation(n);
        EXPECT_EQ(UFX_Init(nullptr, &engine), UFX_ERR_NO_MEMORY) << n;
        EXPECT_EQ(UfxTestLiveHeapBlocks(), live) << n;
    }
    UfxTestFailAllocation(0);
}

TEST(Exports, RecordLayoutIsTheSameInC)
{
    EXPECT_EQ(UfxCLayout(0), sizeof(UfxImage));
    EXPECT_EQ(UfxCLayout(1), offsetof(UfxImage, planes));
    EXPECT_EQ(UfxCLayout(2), offsetof(UfxImage, pitches));
    EXPECT_EQ(UfxCLayout(3), sizeof(UfxFrameList));
    EXPECT_EQ(UfxCLayout(4), offsetof(UfxFrameList, frames));
    EXPECT_EQ(UfxCLayout(5), sizeof(UfxParam));
    EXPECT_EQ(UfxCLayout(6), sizeof(UfxVersion));
    EXPECT_EQ(UfxCLayout(7), offsetof(UfxVersion, versionText));
    EXPECT_EQ(UfxCLayout(8), sizeof(UfxMemPool));
    // Fields in the documented order with natural alignment: pointers stay pointer-sized.
    EXPECT_EQ(offsetof(UfxImage, height), 8u);
    EXPECT_EQ(offsetof(UfxImage, planes), 16u);
    // Four plane pointers precede the pitches, which puts them at byte 48 with 8-byte pointers and
    // at 32 with 4-byte ones.
    EXPECT_EQ(offsetof(UfxImage, pitches), 16u + 4 * sizeof(void*));
    EXPECT_EQ(offsetof(UfxFrameList, frames), sizeof(void*));
    EXPECT_EQ(sizeof(UfxParam), 16u);
    EXPECT_EQ(offsetof(UfxVersion, notice), 16u + 2 * sizeof(void*));
    EXPECT_EQ(sizeof(UfxMemPool), 8u);
}

TEST(Exports, LibraryExportsExactlyTheFiveFunctions)
{
    // Comparing whole sets makes an additional export fail as well as a missing one.
    const std::set<std::string> names = nrtest::DefinedDynamicSymbols(UMBRAFIX_LIBRARY_PATH);
    EXPECT_EQ(names, (std::set<std::string>{"UFX_Enhancement", "UFX_GetDefaultParam", "UFX_GetVersion",
                                            "UFX_Init", "UFX_Uninit"}));
}

} // namespace
