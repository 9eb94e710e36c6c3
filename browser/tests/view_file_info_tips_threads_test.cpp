// The photo tip beside the metadata cache's flush timer: the thumbnail reader adds that timer
// from its own thread, and the UI thread's timers, the tip's among them, keep firing.
#include <gtest/gtest.h>

#include <thread>

#include "tips_fixture.h"

namespace {

// Stands in for the cache manager's flush timer: counts its ticks.
class CFlushTimerOwner : public IUnknown, public Galvane3::CGVUnknown {
public:
    GV_IMPLEMENT_IUNKNOWN()
    void OnFlush(UINT, int*) { ++ticks; }
    AppTimerInfo Key() { return MakeAppTimerInfo(this, &CFlushTimerOwner::OnFlush, 1); }
    std::atomic<int> ticks{0};
};

} // namespace

TEST_F(TipsTest, TheTipStillAppearsAfterTheReaderAddedItsFlushTimer)
{
    CGVAutoPtr<CFlushTimerOwner> flush(new CFlushTimerOwner());
    AppTimerInfo key = flush->Key();
    HRESULT added = E_FAIL;
    std::thread reader([&] { added = m_timers->AddTimer(&key, 5000); });
    reader.join();
    ASSERT_EQ(added, S_OK);

    Show({browsertest::Parsed(L"/p/night.jpg", browsertest::Info(-1, nullptr))});
    ASSERT_TRUE(Hover(0)) << m_driver.LastError();
    RunUi(1010);
    EXPECT_TRUE(TipShown());
    RunUi(4000);
    EXPECT_EQ(flush->ticks.load(), 1) << "the flush timer runs on the UI loop too";
    m_timers->RemoveTimer(&key);
}
