// The photo set: references, lookups by path, ranges, and the auto-group scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/media_set.h"
#include "browser_test_fixtures.h"

using namespace browsertest;

namespace {

// A set of records named /f/0.jpg, /f/1.jpg, ...
struct Fixture {
    CGVAutoPtr<CMediaSetBase> set{new CMediaSetBase()};
    // Keeps one reference per record beside the set's own, so after construction each count is 2.
    // Tests check against that number to show that a call gave back what it took.
    std::vector<CGVAutoPtr<CMediaInfo>> records;

    explicit Fixture(int count)
    {
        for (int i = 0; i < count; ++i) {
            // The number in the name is also the index in both the set and records, so records[3]
            // is /f/3.jpg.
            records.push_back(Record(L"/f/" + std::to_wstring(i) + L".jpg"));
            set->Add(records.back());
        }
    }
};

std::vector<std::wstring> Paths(const CMediaInfoArray& items)
{
    std::vector<std::wstring> paths;
    // An empty entry gets a visible name, so that comparisons also check where the gaps are.
    for (CMediaInfo* item : items)
        paths.push_back(item ? std::wstring(item->GetPath().GetString()) : L"<empty>");
    return paths;
}

} // namespace

TEST(MediaSet, HoldsOneReferencePerPhotoUntilClearedOrGone)
{
    CGVAutoPtr<CMediaInfo> a = Record(L"/f/a.jpg"), b = Record(L"/f/b.jpg");
    {
        CGVAutoPtr<CMediaSetBase> set(new CMediaSetBase());
        // Add refuses null and stores nothing, while AddRange keeps null as an empty entry. The
        // four entries counted below are a, b, empty, a.
        EXPECT_EQ(set->Add(nullptr), 0);
        EXPECT_EQ(set->Add(a), 1);
        EXPECT_EQ(set->AddRange({b, nullptr, a}), 1);
        EXPECT_EQ(set->GetCount(), 4);
        // One reference of the test's own plus one for each of the two entries: a photo added
        // twice is held twice.
        EXPECT_EQ(a->RefCount(), 3);
        EXPECT_EQ(b->RefCount(), 2);

        CMediaInfoArray out;
        EXPECT_EQ(set->AppendTo(out), 1);
        EXPECT_EQ(Paths(out), (std::vector<std::wstring>{L"/f/a.jpg", L"/f/b.jpg", L"<empty>", L"/f/a.jpg"}));
        // AppendTo takes a new reference per entry copied, 3 + 2 = 5, which ReleaseMediaInfoArray
        // gives back.
        EXPECT_EQ(a->RefCount(), 5);
        ReleaseMediaInfoArray(out);

        set->Clear();
        EXPECT_EQ(set->GetCount(), 0);
        EXPECT_EQ(a->RefCount(), 1);
        // Clear has already let go of b, so it is added again to give the destructor something to
        // release.
        set->Add(b);
    }
    EXPECT_EQ(b->RefCount(), 1) << "destroying a set releases its photos";
}

TEST(MediaSet, GetItemAsPlugInsSeeIt)
{
    CGVAutoPtr<CMediaInfo> a = Record(L"/f/a.jpg");
    CGVAutoPtr<CMediaSetBase> set(new CMediaSetBase());
    set->AddRange({a, nullptr});
    IMediaInfoSet* asSet = set;
    IMediaInfoBase* item = nullptr;
    // Index 1 is the empty entry and 2 is one past the end. 0xFFFFFFFF would be -1 as a signed
    // int, so a signed comparison with the count would let it through.
    struct Case {
        UINT index;
        bool withOut;
        int result;
    } cases[] = {{0, true, 1}, {0, false, 0}, {1, true, 0}, {2, true, 0}, {0xFFFFFFFFu, true, 0}};
    for (const Case& c : cases) {
        // Reset each time, because the previous case released its item and the check for null
        // below must not see that old pointer.
        item = nullptr;
        EXPECT_EQ(asSet->GetItem(c.index, c.withOut ? &item : nullptr), c.result) << c.index;
        if (c.result) {
            wchar_t path[MAX_PATH + 1];
            ASSERT_EQ(item->GetFilePath(path), S_OK);
            EXPECT_STREQ(path, L"/f/a.jpg");
            item->Release();
        } else {
            EXPECT_EQ(item, nullptr);
        }
    }
    // The test's reference and the set's remain: the successful GetItem was paired with a Release,
    // and the call without an out pointer took none.
    EXPECT_EQ(a->RefCount(), 2);
    void* out = nullptr;
    EXPECT_EQ(set->QueryInterface(IID_IMediaInfoSet, &out), S_OK);
    // Gives back the reference QueryInterface added. It is the same object, so releasing through
    // set serves as well as through out.
    set->Release();
    EXPECT_EQ(set->QueryInterface(IID_IMediaInfoBase, &out), E_FAIL);
}

TEST(MediaSet, PathLookupsAreExact)
{
    Fixture f(5);
    // The temporary pointer ends with this statement, leaving the set as the only holder. The
    // record is the sixth entry, after /f/4.jpg.
    f.set->Add(Record(L"/f/Case.jpg"));
    CMediaInfo* found = nullptr;
    EXPECT_EQ(f.set->FindByPath(L"/f/3.jpg", &found), 1);
    ASSERT_EQ(found, f.records[3].Get());
    // The fixture, the set and the lookup each hold one, so the caller of FindByPath must release
    // what it finds.
    EXPECT_EQ(found->RefCount(), 3);
    found->Release();
    found = nullptr;
    // File names on Linux are case-sensitive: another spelling is another file.
    EXPECT_EQ(f.set->FindByPath(L"/f/case.jpg", &found), 0);
    EXPECT_EQ(f.set->FindByPath(L"/f/Case.jpg", &found), 1);
    found->Release();
    EXPECT_EQ(f.set->FindByPath(nullptr, &found), 0);
    EXPECT_EQ(f.set->FindByPath(L"/f/1.jpg", nullptr), 0);

    // Items run from the named photo in set order, and count is an upper limit: ten asked from
    // /f/3.jpg give the three that are left. A count of 0 gives result 0 even though the path is
    // known.
    struct Case {
        const wchar_t* path;
        int count;
        int result;
        std::vector<std::wstring> paths;
    } cases[] = {
        {L"/f/1.jpg", 2, 1, {L"/f/1.jpg", L"/f/2.jpg"}},
        {L"/f/3.jpg", 10, 1, {L"/f/3.jpg", L"/f/4.jpg", L"/f/Case.jpg"}},
        {L"/f/CASE.jpg", 3, 0, {}},
        {L"/f/0.jpg", 0, 0, {}},
        {nullptr, 3, 0, {}},
    };
    for (const Case& c : cases) {
        CMediaInfoArray out;
        EXPECT_EQ(f.set->GetItemsFrom(c.path, out, c.count), c.result);
        EXPECT_EQ(Paths(out), c.paths);
        ReleaseMediaInfoArray(out);
    }
    // Back to the fixture's 2: neither the lookup without an out pointer nor the released ranges
    // left a reference behind.
    EXPECT_EQ(f.records[1]->RefCount(), 2);
}

TEST(MediaSet, ReleaseThumbsInRange)
{
    struct Case {
        // The last index comes before the first, as in the method's parameters, and both ends are
        // included. A negative first is raised to 0, but a last below first gives 0 and releases
        // nothing.
        int last, first, result;
        std::vector<int> released; // indexes whose thumbnail went
    } cases[] = {
        {3, 1, 1, {1, 2, 3}},  {99, 4, 1, {4, 5}}, // last lowered to the end
        {2, -5, 1, {0, 1, 2}}, {1, 2, 0, {}},      {5, 5, 1, {5}},
    };
    for (const Case& c : cases) {
        Fixture f(6);
        // One image is shared by all six records, so dropping it from one must leave it in place
        // for the others.
        CGVAutoPtr<CGVImage> image(new CGVImage());
        for (auto& r : f.records) {
            r->SetThumbnail(image);
            r->SetThumbState(STATE_READY);
        }
        EXPECT_EQ(f.set->ReleaseThumbsInRange(c.last, c.first), c.result);
        for (int i = 0; i < 6; ++i) {
            bool released = std::find(c.released.begin(), c.released.end(), i) != c.released.end();
            Galvane3::IGVImage2* out = nullptr;
            // State and image must change together: a record outside the range keeps both, one
            // inside loses both.
            EXPECT_EQ(f.records[i]->GetThumbState(), released ? STATE_NONE : STATE_READY) << i;
            EXPECT_EQ(f.records[i]->GetThumbnail(&out), released ? 0 : 1) << i;
            if (out)
                out->Release();
        }
    }
    // An empty entry stops the walk with 0; what came before it is released.
    CGVAutoPtr<CMediaSetBase> set(new CMediaSetBase());
    CGVAutoPtr<CMediaInfo> a = Record(L"/a"), b = Record(L"/b");
    a->SetThumbState(STATE_READY);
    b->SetThumbState(STATE_READY);
    set->AddRange({a, nullptr, b});
    // The walk goes upward from first: a at 0 is released, the gap at 1 ends it, and b at 2 is
    // never reached.
    EXPECT_EQ(set->ReleaseThumbsInRange(2, 0), 0);
    EXPECT_EQ(a->GetThumbState(), STATE_NONE);
    EXPECT_EQ(b->GetThumbState(), STATE_READY);
}

TEST(MediaSet, PhotosWithoutThumbnailInEitherDirection)
{
    Fixture f(6);
    // A busy record is left out just like a ready one, so a thumbnail already being made is not
    // asked for twice.
    f.records[1]->SetThumbState(STATE_BUSY);
    f.records[3]->SetThumbState(STATE_READY);
    struct Case {
        // Again last before first, both included. Unlike ReleaseThumbsInRange, bounds outside the
        // set are refused and not clamped: with six records, last = 6 gives 0 and an empty list.
        // With forward 0 the walk starts at last.
        int last, first, forward, result;
        std::vector<std::wstring> paths;
    } cases[] = {
        {4, 0, 1, 1, {L"/f/0.jpg", L"/f/2.jpg", L"/f/4.jpg"}},
        {4, 0, 0, 1, {L"/f/4.jpg", L"/f/2.jpg", L"/f/0.jpg"}},
        {5, 5, 1, 1, {L"/f/5.jpg"}},
        {6, 0, 1, 0, {}},  // beyond the set
        {2, -1, 1, 0, {}}, // before it
        {1, 2, 1, 0, {}},  // reversed
    };
    for (const Case& c : cases) {
        CMediaInfoArray out;
        EXPECT_EQ(f.set->GetMediaInfosWithNoThumb(c.last, c.first, out, c.forward), c.result);
        EXPECT_EQ(Paths(out), c.paths);
        ReleaseMediaInfoArray(out);
    }
    EXPECT_EQ(f.records[0]->RefCount(), 2);
}

// ---- auto groups ----

namespace {

// A frame-size set of a burst: the reference "/b/ref.jpg" shot at 10000 s and candidates at
// the given offsets in seconds, all of one camera and one frame size.
struct Burst {
    CGVAutoPtr<CMediaSetBase> set{new CMediaSetBase()};
    tagGroupCondition condition;
    // Member initialisers run before the constructor body, so this is filled by the time Info
    // takes its address there.
    tagPHOTO_EXIF_INFO exif = Exif();

    // The reference goes in just before the candidate with index referenceAt, or at the end when
    // that index doesn't exist. Candidates are named by their index in offsets, so with
    // referenceAt 4 the file 4.jpg is the set's sixth entry.
    explicit Burst(const std::vector<int>& offsets, int referenceAt = -1)
    {
        condition.strPath = L"/b/ref.jpg";
        condition.info = Info(10000, &exif);
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (static_cast<int>(i) == referenceAt)
                AddReference();
            Add(L"/b/" + std::to_wstring(i) + L".jpg", Info(10000 + offsets[i], &exif));
        }
        if (referenceAt < 0 || referenceAt >= static_cast<int>(offsets.size()))
            AddReference();
    }
    void Add(const std::wstring& path, const tagPHOTO_INFO& info) { set->Add(Parsed(path, info)); }
    void AddReference() { Add(L"/b/ref.jpg", condition.info); }
    // GetAutoGroup returns 1 even for an empty group, so only the list tells what was found.
    std::vector<std::wstring> Group(const std::atomic<int>* cancel = nullptr)
    {
        CMediaInfoArray out;
        EXPECT_EQ(set->GetAutoGroup(out, &condition, cancel), 1);
        std::vector<std::wstring> paths = Paths(out);
        ReleaseMediaInfoArray(out);
        return paths;
    }
};

} // namespace

TEST(MediaSetAutoGroup, ReferenceWithoutShotFactsIsAGroupOfItself)
{
    tagPHOTO_EXIF_INFO isoZero = Exif();
    isoZero.nISOSpeed = 0;
    tagPHOTO_EXIF_INFO full = Exif();
    struct Case {
        const char* name;
        tagPHOTO_INFO reference;
    } cases[] = {
        {"no EXIF", Info(10000, nullptr)},
        {"ISO 0", Info(10000, &isoZero)},
        {"no shooting time", Info(-1, &full)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Burst burst({1, 2, 3});
        // Only the condition changes. The reference's record in the set keeps its full facts, so
        // the outcome shows that the scan judges by the condition.
        burst.condition.info = c.reference;
        EXPECT_EQ(burst.Group(), (std::vector<std::wstring>{L"/b/ref.jpg"}));
        // Not in the set: an empty group.
        burst.condition.strPath = L"/b/REF.jpg";
        EXPECT_TRUE(burst.Group().empty());
    }
}

// The distances in order are 5, 10, 10, 20 and 150, so files 7, 1, 2, 5 and 3 stay and those at
// 200, 290 and 300 drop out. The tie between files 1 and 2 needs a sort that keeps equal items in
// order.
TEST(MediaSetAutoGroup, EightCandidatesGiveTheFiveNearestThenTheReference)
{
    // Set order: offsets -200, 10, -10, 150, 290, 20, -300, 5; the reference in the middle.
    Burst burst({-200, 10, -10, 150, 290, 20, -300, 5}, 4);
    // Nearest first; 10 and -10 are equally near and keep their folder order.
    EXPECT_EQ(burst.Group(), (std::vector<std::wstring>{L"/b/7.jpg", L"/b/1.jpg", L"/b/2.jpg", L"/b/5.jpg",
                                                        L"/b/3.jpg", L"/b/ref.jpg"}));
    // The scan stores each candidate's signed difference in the record itself, where it can still
    // be read after the group is released: 9990 - 10000 = -10.
    CMediaInfo* found = nullptr;
    ASSERT_EQ(burst.set->FindByPath(L"/b/2.jpg", &found), 1);
    EXPECT_EQ(found->GetShotTimeDiff(), -10) << "the candidate shot earlier has a negative difference";
    found->Release();
}

// Up to five candidates are all kept in folder order (the reference last); from six on, the
// five nearest are kept, nearest first.
TEST(MediaSetAutoGroup, FiveOrFewerKeepFolderOrder)
{
    // In the last case the distances 1, 2, 5, 40 and 100 win and file 0 at 300 is dropped. In the
    // first two it is kept, so a distance of exactly 300 seconds is still within the limit.
    struct Case {
        std::vector<int> offsets;
        std::vector<std::wstring> group;
    } cases[] = {
        {{300, -5, 100, 2}, {L"/b/0.jpg", L"/b/1.jpg", L"/b/2.jpg", L"/b/3.jpg", L"/b/ref.jpg"}},
        {{300, -5, 100, 2, -40},
         {L"/b/0.jpg", L"/b/1.jpg", L"/b/2.jpg", L"/b/3.jpg", L"/b/4.jpg", L"/b/ref.jpg"}},
        {{300, -5, 100, 2, -40, 1},
         {L"/b/5.jpg", L"/b/3.jpg", L"/b/1.jpg", L"/b/4.jpg", L"/b/2.jpg", L"/b/ref.jpg"}},
    };
    for (const Case& c : cases) {
        Burst burst(c.offsets);
        EXPECT_EQ(burst.Group(), c.group) << c.offsets.size() << " candidates";
    }
}

TEST(MediaSetAutoGroup, CandidatesThatDifferAreLeftOut)
{
    // With no offsets the set starts with the reference alone, so it stands first in the set and
    // yet must come last in the group.
    Burst burst({});
    tagPHOTO_EXIF_INFO otherIso = burst.exif;
    otherIso.nISOSpeed = 1600;
    tagPHOTO_EXIF_INFO makerInCaps = burst.exif;
    // The maker is compared without regard to case, so this one stays in the group, whereas paths
    // are compared exactly.
    makerInCaps.strMaker = L"VANTREL";
    // 301 seconds after the reference, one more than the limit allows.
    burst.Add(L"/b/late.jpg", Info(10301, &burst.exif));
    burst.Add(L"/b/size.jpg", Info(10001, &burst.exif, 3000, 4000));
    burst.Add(L"/b/notime.jpg", Info(-1, &burst.exif));
    burst.Add(L"/b/noexif.jpg", Info(10001, nullptr));
    burst.Add(L"/b/iso.jpg", Info(10001, &otherIso));
    burst.Add(L"/b/caps.jpg", Info(10001, &makerInCaps));
    burst.Add(L"/b/REF.jpg", Info(10002, &burst.exif)); // another file, not the reference
    burst.set->Add(nullptr);
    EXPECT_EQ(burst.Group(), (std::vector<std::wstring>{L"/b/caps.jpg", L"/b/REF.jpg", L"/b/ref.jpg"}));
}

TEST(MediaSetAutoGroup, ACancelledScanLeavesTheOutputUnchanged)
{
    Burst burst({1, 2, 3});
    std::atomic<int> cancel{1};
    CGVAutoPtr<CMediaInfo> earlier = Record(L"/x/earlier.jpg");
    CMediaInfoArray out{earlier};
    // The array holds plain pointers, so it needs a reference of its own for ReleaseMediaInfoArray
    // to give back.
    earlier->AddRef();
    // A cancelled scan also returns 1, so a caller has to look at the flag itself to tell it from
    // a finished one.
    EXPECT_EQ(burst.set->GetAutoGroup(out, &burst.condition, &cancel), 1);
    EXPECT_EQ(Paths(out), (std::vector<std::wstring>{L"/x/earlier.jpg"}));
    EXPECT_EQ(earlier->RefCount(), 2);
    ReleaseMediaInfoArray(out);
    // With the flag down, the same set gives its three candidates and the reference: the cancelled
    // scan left nothing behind that spoils a later one.
    cancel = 0;
    EXPECT_EQ(burst.Group(&cancel).size(), 4u);
}
