// The merge worker. The engine's progress callback carries only an int of the caller's, so a
// small table of running jobs maps that int back to its job.
#include "merge_job.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <semaphore>
#include <thread>

#include "core/gv_image.h"
#include "core/gv_photo_helper.h"
#include "core/gv_tracklog.h"
#include "engine_library.h"
#include "frame_reader.h"
#include "umbrafix.h"
#include "win/system_info.h"
#include "yuv420.h"

namespace {

// Share of the progress bar each stage takes: decoding and conversion, then the engine.
constexpr int kDecodeEnd = 40;
constexpr int kEngineEnd = 97;
// Photos decoded whole at once (turned, grey, not JPEG...): each holds a full-size picture, and
// while turned one more, until it is converted.
constexpr int kWholePicturesAtOnce = 3;

// A thread's turn on the general road, given back when it leaves it.
class CWholePictureTurn {
public:
    explicit CWholePictureTurn(std::counting_semaphore<kWholePicturesAtOnce>& turns) : m_turns(turns)
    {
        m_turns.acquire();
    }
    ~CWholePictureTurn() { m_turns.release(); }
    CWholePictureTurn(const CWholePictureTurn&) = delete;
    CWholePictureTurn& operator=(const CWholePictureTurn&) = delete;

private:
    std::counting_semaphore<kWholePicturesAtOnce>& m_turns;
};

// Photos read at once: one per core this process may use.
int ReadThreads()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

class CJobTable {
public:
    int Add(CMergeJob* job)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (int i = 0; i < kSlots; ++i)
            if (!m_jobs[i]) {
                m_jobs[i] = job;
                return i;
            }
        return -1;
    }
    void Remove(int slot)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (slot >= 0 && slot < kSlots)
            m_jobs[slot] = nullptr;
    }
    // Held while the job is told, so Remove cannot return while a callback still uses it.
    int32_t Progress(int32_t percent, int32_t slot)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (slot < 0 || slot >= kSlots || !m_jobs[slot])
            return 1;
        m_jobs[slot]->OnEngineProgress(percent);
        return m_jobs[slot]->IsCancelRequested() ? 1 : 0;
    }

private:
    static constexpr int kSlots = 16;
    std::mutex m_lock;
    CMergeJob* m_jobs[kSlots] = {};
};

CJobTable& Jobs()
{
    static CJobTable table;
    return table;
}

int32_t ReportEngineProgress(int32_t percent, int32_t /*reserved*/, int32_t user)
{
    return Jobs().Progress(percent, user);
}

// The photo helper asks between rows whether to go on; a negative answer cancels the read.
LONG OnDecodeProgress(LONG /*progress*/, void* user)
{
    return static_cast<CMergeJob*>(user)->IsCancelRequested() ? -1 : 0;
}

bool IsReadCancelled(void* user)
{
    return static_cast<CMergeJob*>(user)->IsCancelRequested();
}

const wchar_t* StateName(MergeState state)
{
    switch (state) {
    case MergeState::Done:
        return L"done";
    case MergeState::Cancelled:
        return L"cancelled";
    case MergeState::Failed:
        return L"failed";
    default:
        return L"?";
    }
}

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

CMergeJob::CMergeJob(std::vector<std::wstring> paths, std::wstring engineFolder, int level)
    : m_paths(std::move(paths)), m_engineFolder(std::move(engineFolder)), m_level(level)
{
}

CMergeJob::~CMergeJob()
{
    Cancel();
    Join();
}

bool CMergeJob::Start()
{
    if (m_started.exchange(true))
        return false;
    m_state.store(MergeState::Running, std::memory_order_release);
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        Finish(MergeState::Failed, MergeError::OutOfMemory);
        return false;
    }
    return true;
}

void CMergeJob::RunHere()
{
    if (m_started.exchange(true))
        return;
    m_state.store(MergeState::Running, std::memory_order_release);
    Run();
}

void CMergeJob::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

HRESULT CMergeJob::GetResult(IGVImage2** out)
{
    if (!out || GetState() != MergeState::Done || !m_result)
        return E_FAIL;
    *out = m_result;
    (*out)->AddRef();
    return S_OK;
}

void CMergeJob::SetProgress(int percent)
{
    int old = m_progress.load();
    while (percent > old && !m_progress.compare_exchange_weak(old, percent)) {
    }
}

void CMergeJob::OnEngineProgress(int percent)
{
    SetProgress(kDecodeEnd + (kEngineEnd - kDecodeEnd) * std::clamp(percent, 0, 100) / 100);
}

void CMergeJob::Finish(MergeState state, MergeError error, int photo)
{
    m_error = error;
    m_errorPhoto = photo;
    if (state == MergeState::Done)
        SetProgress(100);
    // Read before the state is published, so no reaction to the end can come before it.
    const long long endUs = GVMonotonicMicroseconds();
    m_state.store(state, std::memory_order_release);
    // On the monotonic clock, so that what a user waits for after the merge (the editor, its
    // first frame) can be timed from outside against the moment the merged picture was there.
    GV_PERFORMANCE_LOG(L"---->(TID:%d)CMergeJob merge end (%s), monotonic clock %lld us\n",
                       int(GetCurrentThreadId()), StateName(state), endUs);
    if (m_onEnd)
        m_onEnd();
}

void CMergeJob::Run()
{
    using Clock = std::chrono::steady_clock;
    m_timings = Timings();
    const int count = static_cast<int>(m_paths.size());
    if (count < 2 || count > UFX_MAX_FRAMES)
        return Finish(MergeState::Failed, MergeError::TooFewPhotos);

    CEngineLibrary engine;
    if (!engine.Load(m_engineFolder))
        return Finish(MergeState::Failed, MergeError::EngineMissing);

    // Sizes from the headers first: a burst of mixed sizes is refused before anything is decoded.
    LONG first[2] = {0, 0};
    for (int i = 0; i < count; ++i) {
        LONG size[2] = {0, 0};
        if (FAILED(Galvane3::CGVPhotoHelper::GetImageSize(m_paths[i].c_str(), size)) || size[0] <= 0 ||
            size[1] <= 0)
            return Finish(MergeState::Failed, MergeError::Unreadable, i);
        if (i == 0) {
            first[0] = size[0];
            first[1] = size[1];
            if (size[0] < UFX_MIN_WIDTH || size[1] < UFX_MIN_HEIGHT)
                return Finish(MergeState::Failed, MergeError::TooSmall, i);
        } else if (size[0] != first[0] || size[1] != first[1]) {
            return Finish(MergeState::Failed, MergeError::UnequalSizes, i);
        }
    }

    // Decoding dominates the wait: photos are read on every core at once, a JPEG straight
    // into its frame; another picture is decoded whole (a few at a time) and converted, its
    // picture freed at once.
    std::vector<CYuv420Frame> frames(count);
    std::vector<MergeError> errors(count, MergeError::None);
    std::vector<double> decodeMs(count, 0), convertMs(count, 0);
    std::atomic<int> next{0}, done{0};
    std::counting_semaphore<kWholePicturesAtOnce> wholePictures(kWholePicturesAtOnce);
    auto readPhotos = [&] {
        for (int i = next++; i < count; i = next++) {
            if (IsCancelRequested())
                return;
            auto start = Clock::now();
            const FrameRead direct =
                ReadFrameYuv420(m_paths[i].c_str(), first[0], first[1], frames[i], IsReadCancelled, this);
            decodeMs[i] = MsSince(start);
            if (direct == FrameRead::Cancelled)
                return;
            if (direct != FrameRead::NotDirect) {
                if (direct != FrameRead::Done)
                    errors[i] =
                        direct == FrameRead::OutOfMemory ? MergeError::OutOfMemory : MergeError::Unreadable;
                SetProgress(kDecodeEnd * ++done / count);
                continue;
            }
            CWholePictureTurn turn(wholePictures);
            start = Clock::now();
            CGVImageBufferHolder picture;
            // The box applies before the EXIF turn: a square of the long side keeps a turned
            // photo at full size.
            const LONG side = std::max(first[0], first[1]);
            LONG size[2] = {side, side};
            const HRESULT hr = Galvane3::CGVPhotoHelper::LoadPicture(
                m_paths[i].c_str(), size, GVIMAGE_TYPE_DIB, *picture, OnDecodeProgress, this);
            decodeMs[i] += MsSince(start);
            if (hr == E_ABORT)
                return;
            if (FAILED(hr) || picture->width != first[0] || picture->height != first[1]) {
                errors[i] = MergeError::Unreadable;
                continue;
            }
            start = Clock::now();
            if (!DibToYuv420(picture->pixels.data, picture->dataSize, frames[i]))
                errors[i] = MergeError::OutOfMemory;
            convertMs[i] = MsSince(start);
            SetProgress(kDecodeEnd * ++done / count);
        }
    };
    const auto readStart = Clock::now();
    {
        const int threads = std::min(count, ReadThreads());
        std::vector<std::thread> helpers;
        try {
            for (int t = 1; t < threads; ++t)
                helpers.emplace_back(readPhotos);
        } catch (...) {
            // Fewer helpers only make the read slower.
        }
        readPhotos();
        for (std::thread& helper : helpers)
            helper.join();
    }
    m_timings.readMs = MsSince(readStart);
    for (int i = 0; i < count; ++i) {
        m_timings.decodeMs += decodeMs[i];
        m_timings.convertMs += convertMs[i];
    }
    if (IsCancelRequested())
        return Finish(MergeState::Cancelled);
    for (int i = 0; i < count; ++i)
        if (errors[i] != MergeError::None)
            return Finish(MergeState::Failed, errors[i], errors[i] == MergeError::Unreadable ? i : -1);
    m_frameWidth = frames[0].width;
    m_frameHeight = frames[0].height;

    std::vector<UfxImage> images(count);
    UfxFrameList list{};
    list.count = count;
    for (int i = 0; i < count; ++i) {
        images[i] = EngineImage(frames[i]);
        list.frames[i] = &images[i];
    }
    UfxParam param{};
    engine.GetDefaultParam(&param);
    if (m_level >= 0)
        param.level = m_level;

    auto start = Clock::now();
    const int slot = Jobs().Add(this);
    if (slot < 0)
        return Finish(MergeState::Failed, MergeError::EngineFailed);
    UfxEngine* handle = nullptr;
    int32_t rc = engine.Init(nullptr, &handle);
    if (rc == UFX_OK) {
        // Without an output record the result replaces the reference frame's pixels (the same
        // bytes as a separate output): no sixth frame at the peak.
        rc = engine.Enhancement(handle, &list, nullptr, &param, ReportEngineProgress, slot);
        engine.Uninit(&handle);
        m_referenceIndex = param.referenceIndex;
    }
    Jobs().Remove(slot);
    m_timings.engineMs = MsSince(start);
    if (rc == UFX_ERR_CANCELLED || IsCancelRequested())
        return Finish(MergeState::Cancelled);
    if (rc == UFX_ERR_NO_MEMORY)
        return Finish(MergeState::Failed, MergeError::OutOfMemory);
    if (rc != UFX_OK || m_referenceIndex < 0 || m_referenceIndex >= count)
        return Finish(MergeState::Failed, MergeError::EngineFailed);
    const CYuv420Frame merged = std::move(frames[m_referenceIndex]);
    frames.clear();

    start = Clock::now();
    const size_t dibSize = Yuv420DibSize(merged);
    BYTE* block = dibSize ? GVSharedBlockAllocate(dibSize) : nullptr;
    if (!block)
        return Finish(MergeState::Failed, MergeError::OutOfMemory);
    PreferLargePages(block, dibSize);
    CGVImageBufferHolder buffer;
    buffer->width = merged.PictureWidth();
    buffer->height = merged.PictureHeight();
    buffer->dataSize = static_cast<DWORD>(dibSize);
    GVSharedBlockReset(buffer->pixels, block);
    if (!Yuv420ToDib(merged, block))
        return Finish(MergeState::Failed, MergeError::OutOfMemory);
    CGVAutoPtr<CGVImage> image(new (std::nothrow) CGVImage());
    if (!image || FAILED(image->SetData(GVIMAGE_TYPE_DIB, *buffer)))
        return Finish(MergeState::Failed, MergeError::OutOfMemory);
    m_result = static_cast<IGVImage2*>(image);
    m_timings.outputMs = MsSince(start);
    Finish(MergeState::Done);
}
