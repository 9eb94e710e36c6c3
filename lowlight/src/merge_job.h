// One merge of a burst on a worker thread: each photo decoded full size and converted to a
// planar 4:2:0 frame (its picture freed at once), the frames merged by the engine, the result
// turned into a 24-bit DIB picture. The UI thread starts, polls and cancels it.
#pragma once

#include <stdint.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/gv_object.h"
#include "plugin/gv_image2.h"

enum class MergeState : int { Idle, Running, Done, Failed, Cancelled };

enum class MergeError : int {
    None,
    TooFewPhotos,  // fewer than 2 or more than the engine takes
    Unreadable,    // a photo could not be decoded (GetErrorPhoto names it)
    UnequalSizes,  // a photo's size differs from the first one's (GetErrorPhoto names it)
    TooSmall,      // below the engine's smallest frame
    EngineMissing, // the engine library is not in its folder
    EngineFailed,  // the engine refused the frames or failed
    OutOfMemory,
};

class CMergeJob {
public:
    // `engineFolder` holds libumbrafix.so. `level` < 0 keeps the engine's default.
    CMergeJob(std::vector<std::wstring> paths, std::wstring engineFolder, int level = -1);
    // Cancels and joins a running merge.
    ~CMergeJob();
    CMergeJob(const CMergeJob&) = delete;
    CMergeJob& operator=(const CMergeJob&) = delete;

    // Called once the merge has ended, whatever its end, on the thread that ran it, after the
    // state is published; set before Start.
    void SetEndReport(std::function<void()> report) { m_onEnd = std::move(report); }
    // Starts the worker once; false when it is already started or cannot start.
    bool Start();
    // Runs the merge on the calling thread (tests and benchmarks).
    void RunHere();
    void Cancel() { m_cancel.store(true); }
    bool IsCancelRequested() const { return m_cancel.load(); }
    void Join();

    MergeState GetState() const { return m_state.load(std::memory_order_acquire); }
    // 0..100, rising.
    int GetProgress() const { return m_progress.load(); }
    MergeError GetError() const { return m_error; }
    // The photo a read or size error names; -1 otherwise.
    int GetErrorPhoto() const { return m_errorPhoto; }
    // The merged picture, referenced for the caller, once the state is Done.
    HRESULT GetResult(IGVImage2** out);
    // Frame size the engine worked on (the photos' size, an odd one with its last column or row
    // repeated); the merged picture has the photos' own size.
    int32_t GetFrameWidth() const { return m_frameWidth; }
    int32_t GetFrameHeight() const { return m_frameHeight; }
    // The photo the engine aligned the others to (the merged picture has its framing).
    int GetReferenceIndex() const { return m_referenceIndex; }

    // Milliseconds of the last run: decode and conversion summed over the photos (they run on
    // several threads), the wall time of reading them all, then the engine and the conversion of
    // its result.
    struct Timings {
        double decodeMs = 0, convertMs = 0, readMs = 0, engineMs = 0, outputMs = 0;
    };
    Timings GetTimings() const { return m_timings; }

    // The engine's progress, from its callback (any thread).
    void OnEngineProgress(int percent);

private:
    void Run();
    void Finish(MergeState state, MergeError error = MergeError::None, int photo = -1);
    void SetProgress(int percent);

    const std::vector<std::wstring> m_paths;
    const std::wstring m_engineFolder;
    const int m_level;
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_started{false};
    std::atomic<MergeState> m_state{MergeState::Idle};
    std::atomic<int> m_progress{0};
    // Written by the worker before the state leaves Running, read after.
    MergeError m_error = MergeError::None;
    int m_errorPhoto = -1;
    int32_t m_frameWidth = 0, m_frameHeight = 0;
    int m_referenceIndex = -1;
    Timings m_timings;
    CGVAutoPtr<IGVImage2> m_result;
    std::function<void()> m_onEnd;
};
