// CGVLock and its guard, and reference counts, under many threads at once. Runs under
// ThreadSanitizer too.
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/gv_object.h"

namespace {

struct Account {
    CGVLock lock;
    long balance = 0; // guarded by lock

    void Deposit(long amount)
    {
        CGVAutoLock_<CGVLock> guard(lock);
        AddInterest(amount); // re-enters the lock the guard holds
    }
    void AddInterest(long amount)
    {
        CGVAutoLock_<CGVLock> guard(&lock);
        balance += amount;
    }
};

TEST(GVLock, RecursiveGuardsKeepTheBalanceExact)
{
    Account account;
    const int kThreads = 8, kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
                account.Deposit(1);
        });
    for (auto& t : threads)
        t.join();
    CGVAutoLock_<CGVLock> guard(account.lock);
    EXPECT_EQ(account.balance, static_cast<long>(kThreads) * kRounds);
}

bool OtherThreadCanEnter(CGVLock& lock)
{
    bool entered = false;
    std::thread([&] {
        entered = ZelTryEnterCriticalSection(lock) != FALSE;
        if (entered)
            ZelLeaveCriticalSection(lock);
    }).join();
    return entered;
}

TEST(GVLock, GuardLeavesWhenItsScopeEndsAlsoByAnException)
{
    CGVLock lock;
    {
        CGVAutoLock_<CGVLock> guard(lock);
        EXPECT_FALSE(OtherThreadCanEnter(lock));
    }
    EXPECT_TRUE(OtherThreadCanEnter(lock));

    try {
        CGVAutoLock_<CGVLock> guard(lock);
        throw std::runtime_error("leave by exception");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(OtherThreadCanEnter(lock));

    // Entering directly pairs with leaving directly, and standard guards work as well.
    ZelEnterCriticalSection(lock);
    EXPECT_FALSE(OtherThreadCanEnter(lock));
    ZelLeaveCriticalSection(lock);
    {
        std::lock_guard<CGVLock> std_guard(lock);
        EXPECT_FALSE(OtherThreadCanEnter(lock));
    }
    EXPECT_TRUE(OtherThreadCanEnter(lock));

    CGVAutoLock_<CGVLock> none(static_cast<CGVLock*>(nullptr)); // guards nothing, leaves nothing
    EXPECT_TRUE(OtherThreadCanEnter(lock));
}

class CCounted : public Galvane3::CGVUnknown {
public:
    explicit CCounted(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
    ~CCounted() override
    {
        // A write the destructor must see complete: the last Release orders it after every
        // other thread's use.
        m_payload = -1;
        m_destroyed->fetch_add(1);
    }
    void Touch() { m_touched.fetch_add(1, std::memory_order_relaxed); }
    long m_payload = 7;

private:
    std::atomic<int>* m_destroyed;
    std::atomic<int> m_touched{0};
};

TEST(GVObject, ReferencesTakenAndDroppedOnManyThreadsDestroyOnce)
{
    std::atomic<int> destroyed{0};
    const int kObjects = 200, kThreads = 4;
    std::vector<CCounted*> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(new CCounted(&destroyed));
        // One reference per thread; each thread drops its own, the last one deletes.
        for (int t = 0; t < kThreads; ++t)
            objects.back()->AddRef();
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (CCounted* obj : objects) {
                obj->AddRef();
                obj->Touch();
                EXPECT_EQ(obj->m_payload, 7);
                obj->Release();
                obj->Release();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(destroyed.load(), kObjects);
}

} // namespace
