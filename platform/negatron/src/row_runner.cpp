// Chunked row loop. Workers take chunks from a shared counter; the calling thread takes them
// too and is the one that polls, so the abort function is never called from a thread of ours.
#include "row_runner.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace negatron {
namespace {

constexpr unsigned kMaxThreads = 4; // two edit channels run at once; leave cores to the UI

} // namespace

bool RunRows(int rows, bool threads, IspAbortFunction abortFunction, void* abortUser,
             const std::function<void(int, int)>& body)
{
    const int chunks = (rows + kRowsPerPoll - 1) / kRowsPerPoll;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    auto work = [&](bool polls) {
        for (;;) {
            if (polls && abortFunction && abortFunction(abortUser))
                stop.store(true);
            if (stop.load())
                return;
            const int c = next.fetch_add(1);
            if (c >= chunks)
                return;
            body(c * kRowsPerPoll, std::min(rows, (c + 1) * kRowsPerPoll));
        }
    };
    std::vector<std::thread> workers;
    if (threads && chunks > 1) {
        const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
        const int extra = static_cast<int>(std::min({hw, kMaxThreads, static_cast<unsigned>(chunks)})) - 1;
        for (int i = 0; i < extra; ++i) {
            try {
                workers.emplace_back(work, false);
            } catch (const std::system_error&) {
                break; // fewer threads, same result
            }
        }
    }
    work(true);
    for (std::thread& t : workers)
        t.join();
    return !stop.load();
}

} // namespace negatron
