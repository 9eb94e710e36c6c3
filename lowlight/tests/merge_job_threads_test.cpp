// The merge worker's threads: cancel, destruction while running, the engine's progress
// callback reaching its job, a missing engine. Rerun under ThreadSanitizer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "lowlight_test_host.h"
#include "merge_job.h"
#include "win/text_convert.h"

namespace {

class MergeJobTest : public ::testing::Test {
protected:
    std::wstring Picture(const char* name, int width, int height)
    {
        const std::string path = (m_dir.Path() / name).string();
        const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                    " gradient:#503020-#102040 -quality 90 '" + path + "' 2>/dev/null";
        EXPECT_EQ(0, system(command.c_str())) << command;
        return NrUtf8ToWide(path);
    }
    static bool WaitEnd(const CMergeJob& job)
    {
        for (int i = 0; i < 3000 && job.GetState() == MergeState::Running; ++i)
            usleep(10000);
        return job.GetState() != MergeState::Running;
    }
    nrtest::CTempDir m_dir;
    const std::wstring m_engine = NrUtf8ToWide(NOCTERRA_BIN_DIR);
};

TEST_F(MergeJobTest, ProgressRisesToTheEndOfASmallMerge)
{
    CMergeJob job({Picture("a.jpg", 256, 200), Picture("b.jpg", 256, 200)}, m_engine);
    ASSERT_TRUE(job.Start());
    EXPECT_FALSE(job.Start()) << "once";
    int last = 0;
    bool rising = true;
    while (job.GetState() == MergeState::Running) {
        const int p = job.GetProgress();
        rising = rising && p >= last;
        last = p;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    job.Join();
    EXPECT_TRUE(rising);
    ASSERT_EQ(job.GetState(), MergeState::Done) << static_cast<int>(job.GetError());
    EXPECT_EQ(job.GetProgress(), 100);
}

// A cancel during decoding, and one while the engine runs: the engine's progress callback passes
// it on, so the engine stops before its end (its last report would bring the bar to 97). Either
// way nothing is handed out.
TEST_F(MergeJobTest, CancelStopsAMergeAndNothingIsHandedOut)
{
    std::vector<std::wstring> photos;
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg"})
        photos.push_back(Picture(name, 1600, 1200));
    const struct {
        const char* name;
        int cancelPast; // the progress the cancel waits to be passed; past 40 only the engine moves it
        int below;      // the progress the job must end under
    } cases[] = {{"during decoding", 0, 40}, {"while the engine runs", 40, 97}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMergeJob job(photos, m_engine);
        ASSERT_TRUE(job.Start());
        while (job.GetProgress() <= c.cancelPast && job.GetState() == MergeState::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(job.GetState(), MergeState::Running);
        job.Cancel();
        ASSERT_TRUE(WaitEnd(job));
        job.Join();
        EXPECT_EQ(job.GetState(), MergeState::Cancelled);
        EXPECT_LT(job.GetProgress(), c.below) << "the stage that was cancelled did not run to its end";
        CGVAutoPtr<IGVImage2> result;
        EXPECT_EQ(job.GetResult(&result), E_FAIL);
    }
}

// The end report comes once per merge, whatever the end, on the worker, with the end already
// published (what the plug-in's message to the UI thread relies on).
TEST_F(MergeJobTest, TheEndIsReportedOnceOnTheWorkerAfterItIsPublished)
{
    const std::wstring a = Picture("a.jpg", 256, 200), b = Picture("b.jpg", 256, 200);
    const struct {
        const char* name;
        std::vector<std::wstring> photos;
        std::wstring engine;
        MergeState end;
    } cases[] = {
        {"done", {a, b}, m_engine, MergeState::Done},
        {"failed", {a, b}, L"", MergeState::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMergeJob job(c.photos, c.engine);
        std::atomic<int> reports{0};
        std::atomic<bool> onWorker{false};
        std::atomic<MergeState> seen{MergeState::Idle};
        const std::thread::id ui = std::this_thread::get_id();
        job.SetEndReport([&] {
            seen = job.GetState();
            onWorker = std::this_thread::get_id() != ui;
            ++reports;
        });
        ASSERT_TRUE(job.Start());
        job.Join();
        EXPECT_EQ(job.GetState(), c.end);
        EXPECT_EQ(reports.load(), 1);
        EXPECT_EQ(seen.load(), c.end);
        EXPECT_TRUE(onWorker.load());
    }
}

TEST_F(MergeJobTest, DestroyingARunningMergeWaitsForItsWorker)
{
    std::vector<std::wstring> photos = {Picture("1.jpg", 1600, 1200), Picture("2.jpg", 1600, 1200),
                                        Picture("3.jpg", 1600, 1200)};
    int destroyedRunning = 0;
    for (int delayMs : {0, 5, 50, 200}) {
        auto job = std::make_unique<CMergeJob>(photos, m_engine);
        ASSERT_TRUE(job->Start());
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        destroyedRunning += job->GetState() == MergeState::Running;
        job.reset(); // must neither hang nor leave the worker running
    }
    // At least the undelayed one went while its worker ran (the later ones may have ended).
    EXPECT_GE(destroyedRunning, 1);
}

TEST_F(MergeJobTest, AMissingEngineOrTooFewPhotosFailCleanly)
{
    const std::wstring a = Picture("a.jpg", 256, 200), b = Picture("b.jpg", 256, 200);
    struct Case {
        std::vector<std::wstring> photos;
        std::wstring engine;
        MergeError error;
    } cases[] = {
        {{a, b}, NrUtf8ToWide(m_dir.Path().string()), MergeError::EngineMissing},
        {{a, b}, L"", MergeError::EngineMissing},
        {{a}, m_engine, MergeError::TooFewPhotos},
        {{a, b, a, b, a, b, a}, m_engine, MergeError::TooFewPhotos},
    };
    for (const Case& c : cases) {
        CMergeJob job(c.photos, c.engine);
        ASSERT_TRUE(job.Start());
        job.Join();
        EXPECT_EQ(job.GetState(), MergeState::Failed);
        EXPECT_EQ(job.GetError(), c.error);
    }
}

} // namespace
