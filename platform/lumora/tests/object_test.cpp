// Reference counting of the layer's objects and LumPtr, the holder the layer keeps its
// references in: every way a reference is taken, handed on or let go keeps the count exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumora/object.h"

namespace {

using PubLumora::LumPtr;
using PubLumora::Object;

// Records its own end in a log shared by a test, and may run a step as it goes.
class CProbe : public Object {
public:
    // The new probe carries one reference that belongs to the caller, and the tests pass it to
    // Adopt or Attach. With constructor and destructor protected, a test can neither place a probe
    // on the stack nor delete it directly.
    static CProbe* Create(std::vector<std::string>* log, std::string name)
    {
        return new CProbe(log, std::move(name));
    }
    // Optional step run by the destructor, used to look at or change holders while the object is
    // going away.
    std::function<void()> onDelete;

protected:
    CProbe(std::vector<std::string>* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    ~CProbe() override
    {
        // The name is logged before the step runs, so if the step ends another probe, that one's
        // name comes later in the log.
        m_log->push_back(m_name);
        if (onDelete)
            onDelete();
    }

private:
    // Borrowed, and written to by the destructor. The log must outlive the probe, which is why the
    // tests declare it before their holders.
    std::vector<std::string>* m_log;
    std::string m_name;
};

// Gives the conversion test a holder type that differs from its base. It logs itself as "derived".
class CDerivedProbe : public CProbe {
public:
    static CDerivedProbe* Create(std::vector<std::string>* log) { return new CDerivedProbe(log); }

protected:
    explicit CDerivedProbe(std::vector<std::string>* log) : CProbe(log, "derived") {}
};

TEST(LumPtrTest, AdoptTakesOverTheBirthReferenceAndSharingTakesOneOfItsOwn)
{
    std::vector<std::string> log;
    CProbe* raw = CProbe::Create(&log, "a");
    {
        // Adopt leaves the count at 1, while building a holder from the plain pointer, as sharer
        // does below, raises it to 2.
        auto owner = LumPtr<CProbe>::Adopt(raw);
        EXPECT_EQ(1, raw->RefCount());
        {
            LumPtr<CProbe> sharer(raw);
            EXPECT_EQ(2, raw->RefCount());
            EXPECT_EQ(raw, sharer.Get());
            EXPECT_EQ(raw, static_cast<CProbe*>(sharer));
        }
        EXPECT_EQ(1, raw->RefCount());
        EXPECT_TRUE(log.empty());
    }
    // The inner holder only gave back its own share. The object ends when owner, the last holder,
    // leaves its block.
    EXPECT_EQ(std::vector<std::string>{"a"}, log);
}

TEST(LumPtrTest, CopiesShareAndMovesHandOverWithoutTouchingTheCount)
{
    std::vector<std::string> log;
    auto a = LumPtr<CProbe>::Adopt(CProbe::Create(&log, "a"));
    CProbe* raw = a.Get();

    LumPtr<CProbe> copy = a;
    EXPECT_EQ(2, raw->RefCount());
    LumPtr<CProbe> moved = std::move(copy);
    // A moved-from holder is null, so its destructor has nothing to release and the count stays at
    // 2.
    EXPECT_EQ(nullptr, copy.Get());
    EXPECT_EQ(raw, moved.Get());
    EXPECT_EQ(2, raw->RefCount());

    LumPtr<CProbe> target;
    target = std::move(moved);
    EXPECT_EQ(nullptr, moved.Get());
    EXPECT_EQ(2, raw->RefCount());

    LumPtr<CProbe> assigned;
    assigned = target;
    // The three holders are a, target and assigned; copy and moved were emptied by the moves.
    EXPECT_EQ(3, raw->RefCount());
    assigned = nullptr;
    target.Reset();
    // Assigning null and calling Reset() each drop one share, so 3 becomes 1 and a alone keeps the
    // object alive.
    EXPECT_EQ(1, raw->RefCount());
    EXPECT_TRUE(log.empty());
}

TEST(LumPtrTest, AssigningOverAHeldObjectReleasesIt)
{
    std::vector<std::string> log;
    auto a = LumPtr<CProbe>::Adopt(CProbe::Create(&log, "a"));
    auto b = LumPtr<CProbe>::Adopt(CProbe::Create(&log, "b"));
    a = b; // copy: "a" goes, "b" is shared
    EXPECT_EQ(std::vector<std::string>{"a"}, log);
    EXPECT_EQ(2, b->RefCount());
    auto c = LumPtr<CProbe>::Adopt(CProbe::Create(&log, "c"));
    a = std::move(c); // move: a's share of "b" goes, "c" is handed over
    EXPECT_EQ(1, b->RefCount());
    EXPECT_EQ(1, a->RefCount());
    EXPECT_EQ(nullptr, c.Get());
    // "b" is still held by b and "c" by a, so "a" remains the only object that has ended.
    EXPECT_EQ(std::vector<std::string>{"a"}, log);
}

TEST(LumPtrTest, SelfAssignmentAndResetToTheHeldObjectKeepIt)
{
    std::vector<std::string> log;
    auto a = LumPtr<CProbe>::Adopt(CProbe::Create(&log, "a"));
    CProbe* raw = a.Get();
    LumPtr<CProbe>& same = a; // through a reference, so the compiler sees no self-assignment

    // With a count of 1, releasing the old object before taking the new one would destroy it here.
    a = same;
    EXPECT_EQ(raw, a.Get());
    EXPECT_EQ(1, raw->RefCount());
    // A self-move must not leave the holder empty, as a move from another holder does.
    a = std::move(same);
    EXPECT_EQ(raw, a.Get());
    EXPECT_EQ(1, raw->RefCount());
    // Reset takes a share of its own and drops the old one, so for the object already held the
    // count ends where it began.
    a.Reset(raw);
    EXPECT_EQ(raw, a.Get());
    EXPECT_EQ(1, raw->RefCount());
    EXPECT_TRUE(log.empty());
}

TEST(LumPtrTest, ResetToAnObjectOnlyTheHeldOneKeepsAliveKeepsIt)
{
    // A parent holds its child; the holder moves from the parent to the child.
    std::vector<std::string> log;
    auto parent = LumPtr<CProbe>::Adopt(CProbe::Create(&log, "parent"));
    CProbe* child = CProbe::Create(&log, "child");
    // The shared_ptr lets copies of the callback refer to one and the same holder, so the child's
    // count stays at 1.
    auto childHeldByParent = std::make_shared<LumPtr<CProbe>>(LumPtr<CProbe>::Adopt(child));
    parent->onDelete = [childHeldByParent] { childHeldByParent->Reset(); };

    // Reset has to take the child before it lets go of the parent. The child goes from 1 to 2,
    // then the dying parent's callback drops its share and leaves 1. In the opposite order the
    // child would be gone before it was taken.
    parent.Reset(child);
    EXPECT_EQ(std::vector<std::string>{"parent"}, log);
    ASSERT_EQ(child, parent.Get());
    EXPECT_EQ(1, child->RefCount());
}

TEST(LumPtrTest, TheOldObjectGoesAfterTheHolderAnswersTheNewOne)
{
    std::vector<std::string> log;
    LumPtr<CProbe> slot = LumPtr<CProbe>::Adopt(CProbe::Create(&log, "old"));
    auto next = LumPtr<CProbe>::Adopt(CProbe::Create(&log, "new"));
    // Neither null nor a probe, so a callback that never ran cannot pass for one that saw the
    // right value.
    CProbe* seen = reinterpret_cast<CProbe*>(1);
    // The callback belongs to the object, not to the holder: it runs while "old" is being
    // destroyed and reads what slot answers at that moment.
    slot->onDelete = [&] { seen = slot.Get(); };
    slot = next;
    EXPECT_EQ(next.Get(), seen);

    slot->onDelete = [&] { seen = slot.Get(); };
    // next gives up its share of "new" first, so that clearing slot is what ends the object.
    next = nullptr;
    slot = nullptr;
    EXPECT_EQ(nullptr, seen);
    EXPECT_EQ((std::vector<std::string>{"old", "new"}), log);
}

TEST(LumPtrTest, AttachDetachAndOutParameters)
{
    std::vector<std::string> log;
    LumPtr<CProbe> h;
    CProbe* raw = CProbe::Create(&log, "a");
    h.Attach(raw);
    // Unlike Reset, Attach takes over the caller's reference and adds none.
    EXPECT_EQ(1, raw->RefCount());

    // Attaching a second reference to the object held leaves one.
    raw->AddRef();
    h.Attach(raw);
    EXPECT_EQ(1, raw->RefCount());

    // Detach hands the reference back without releasing it, so out owns it until it is attached
    // again below.
    CProbe* out = h.Detach();
    EXPECT_EQ(nullptr, h.Get());
    EXPECT_EQ(raw, out);
    EXPECT_EQ(1, raw->RefCount());

    // Out() lets go of what was held before handing out the slot.
    h.Attach(out);
    CProbe** slot = h.Out();
    EXPECT_EQ(std::vector<std::string>{"a"}, log);
    EXPECT_EQ(nullptr, *slot);
    *slot = CProbe::Create(&log, "b");
    // The reference written through the slot is taken over as it is, so the count remains the 1 it
    // was created with.
    EXPECT_EQ(1, h->RefCount());
}

TEST(LumPtrTest, AHolderOfADerivedClassConvertsToOneOfItsBase)
{
    std::vector<std::string> log;
    auto derived = LumPtr<CDerivedProbe>::Adopt(CDerivedProbe::Create(&log));
    CDerivedProbe* raw = derived.Get();
    LumPtr<Object> shared = derived;
    EXPECT_EQ(2, raw->RefCount());
    // The converting move passes on derived's share, so the count of 2 now stands for shared and
    // handed.
    LumPtr<Object> handed = std::move(derived);
    EXPECT_EQ(nullptr, derived.Get());
    EXPECT_EQ(2, raw->RefCount());
    shared = nullptr;
    handed = nullptr;
    // The last release came through a holder of Object, yet the probe's own destructor ran and
    // logged its name.
    EXPECT_EQ(std::vector<std::string>{"derived"}, log);
}

TEST(LumPtrTest, HoldersInAVectorReleaseAsTheyGo)
{
    std::vector<std::string> log;
    auto a = LumPtr<CProbe>::Adopt(CProbe::Create(&log, "a"));
    {
        std::vector<LumPtr<CProbe>> many(3, a);
        // The three copies in the vector and a itself make 4.
        EXPECT_EQ(4, a->RefCount());
        // Erasing the first entry shifts the others down, and exactly one share may be lost in the
        // process: 4 becomes 3.
        many.erase(many.begin());
        EXPECT_EQ(3, a->RefCount());
        EXPECT_NE(many.end(), std::find(many.begin(), many.end(), a.Get()));
    }
    EXPECT_EQ(1, a->RefCount());
}

} // namespace
